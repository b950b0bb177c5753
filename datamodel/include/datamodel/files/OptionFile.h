// The user's preferences: option files ("*.opt", and "Master.opt" in the user folder, which holds the
// current ones), the start-up action with its `Ask` registry values, the user folder, and the list of
// display default settings that the option file carries.
//
// An option file is a DiskFile in UTF-16LE (FF FE) followed directly by top-level tagged records, each
// with its own mark: kind 5 start-up choices, 3 window and message options, 2 one per display plug-in
// (then one for the workbook), 4 the classic sensor list, 1 the default folders.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/TaggedFile.h"
#include "base/WString.h"

// Start-up actions; the application carries the stored one out at the end of start-up.
enum StartAction : int32_t {
    kStartNone = 0,
    kStartOpenFile = 1,
    kStartReconnect = 2,
    kStartDataEntry = 3,
    kStartCalculation = 4,
};

inline constexpr const char16_t* kMasterOptionFile = u"Master.opt";
inline constexpr const char16_t* kWorkbookClassId = u"Veltrix Workbook GUID";

// Main-window commands of the experiment window's list styles (style 0, 1, 2).
inline constexpr int kDataListStyleCommands[3] = {1037, 1036, 1035};
inline constexpr int kDisplayListStyleCommands[3] = {1040, 1039, 1038};

class DataManagerOptions;

// An error told in a box the user answers with OK, so that it is not gone before it is read (the help window
// is hidden or taken over by what follows: the start-up dialog after the first start's choice).
void TellAnswered(const WString& text);

// What the option file reads from and applies to the windows and the classic sensor index. The shell
// implements it; every default does nothing, so the data model runs without windows.
class OptionHost {
public:
    virtual ~OptionHost() = default;
    // The main tool bar's eight group-visibility flags. False when there is no tool bar.
    virtual bool GetToolbarGroups(bool /*flags*/[8]) { return false; }
    virtual void SetToolbarGroups(const bool /*flags*/[8]) {}
    virtual void RecalcToolbarLayout() {}
    // The experiment window's list styles; HasExperimentWindow false: there is none.
    virtual bool HasExperimentWindow() { return false; }
    virtual int GetDataListStyle() { return 1; }
    virtual int GetDisplayListStyle() { return 1; }
    // One of the list-style commands 1035 to 1040.
    virtual void ExperimentWindowCommand(int /*command*/) {}
    // The UI services' switches of message kinds 4 (questions) and 1 (tips).
    virtual bool GetMessageSwitch(int /*kind*/) { return true; }
    virtual void SetMessageSwitch(int /*kind*/, bool /*on*/) {}
    // Shows or hides the experiment bar (main tool-bar button 0 follows).
    virtual void ShowExperimentBar(bool /*show*/) {}
    // The classic sensor index: entry count, 16-bit sensor type and list flag of an entry.
    virtual int SensorCount() { return 0; }
    virtual uint16_t SensorType(int /*entry*/) { return 0; }
    virtual bool SensorListFlag(int /*entry*/) { return true; }
    virtual void SetSensorListFlag(int /*entry*/, bool /*on*/) {}
    // The LoadDefaultPreference dialog: the chosen option set, false when cancelled.
    virtual bool ChooseOptionSet(WString& /*path*/) { return false; }
    // The preferences sheet on the options; true on OK. optionSetPath gets the option set the sheet
    // holds (empty: none).
    virtual bool RunPreferences(DataManagerOptions& /*options*/, WString& /*optionSetPath*/) { return false; }
};

// One display default-settings entry: the plug-in's class identifier text and its settings record.
struct DisplaySettingsEntry {
    WString classId;
    std::unique_ptr<TaggedFile> settings;
};

class DataManagerOptions {
public:
    explicit DataManagerOptions(OptionHost* host = nullptr);  // not owned; null: no windows
    virtual ~DataManagerOptions();
    DataManagerOptions(const DataManagerOptions&) = delete;
    DataManagerOptions& operator=(const DataManagerOptions&) = delete;

    // Applies "Master.opt" of the user folder and the `Ask` values.
    void LoadOptions();
    // Writes an option file. 0, or -1 when the file cannot be opened or a record cannot be made.
    int SaveOptions(const WString& path);
    // The kind-2 records into the open option file. 0 or -1.
    int SaveDisplayPreferences(DiskFile& file);
    // The LoadDefaultPreference dialog, then the chosen set replaces "Master.opt" and is applied.
    // 0, or -1 when cancelled or the copy failed (the old "Master.opt" is then intact).
    int LoadPreferenceFile();
    // The same without the dialog. A file that is not an option file is refused.
    int ApplyPreferenceFile(const WString& path);
    // The preferences sheet; on OK saves to the sheet's option set or to "Master.opt". 0, or -1.
    int EditPreferences();

    void SetStartAction(int action, bool apply);
    void ReadAskAction();
    int GetStartAction() const { return startAction; }

    // Writes the folder of the file path, with its separator, as `UserPath` (HKEY_LOCAL_MACHINE).
    void SetUserPath(const WString& filePath);

    // The display-settings list; entries are matched by exact text.
    int AddDisplaySettings(const WString& classId, TaggedFile* settings);
    int SetDisplaySettings(const WString& classId, TaggedFile* settings);
    int RemoveDisplaySettings(const WString& classId);
    void ClearDisplaySettings();
    TaggedFile* FindDisplaySettings(const WString& classId) const;
    const std::vector<DisplaySettingsEntry>& DisplaySettings() const { return displaySettings; }

    // The list-style setters (0, 1, 2; any other value does nothing).
    void SetDataListStyle(int style);
    void SetDisplayListStyle(int style);

    // Fields the option file fills.
    uint8_t startDataEntry = 0;
    uint8_t startOpenFile = 0;
    uint8_t startReconnect = 0;
    uint8_t startCalculation = 0;
    uint8_t askAtStart = 1;
    uint8_t showExperimentWindow = 1;
    uint8_t workbookFlag = 1;
    int32_t startAction = kStartNone;
    int32_t mainWindowStyle = 2;
    WString saveFolder;
    WString openFolder;
    bool toolbarGroups[8] = {true, true, true, false, false, true, false, true};

private:
    void ReadRecord(TaggedFile& record);
    void ReadAskValues();
    void ApplyToolbarGroups();
    void Tip(unsigned id);

    OptionHost* host_;
    OptionHost noHost_;
    // The problem with "Master.opt" told last: the same one is not told again at every later reading (each
    // experiment opened reads the file again), a new one is.
    WString toldProblem_;
    std::vector<DisplaySettingsEntry> displaySettings;
};

// The user folder: HKEY_LOCAL_MACHINE ...\Options `UserPath`, else `DefaultPath`. Fills out and answers it.
WString& GetUserPath(WString& out);

// The top-level records of an option file, in file order. False (with a message naming the file and the
// offset) when the file cannot be opened or a record runs past the end. trust: DiskFile::kOwnFile for the
// user's own option file ("Master.opt"), which another user's file in a folder others can write never is.
bool ReadOptionRecords(const WString& path, const std::function<void(TaggedFile&)>& each, WString* error,
                       DiskFile::Trust trust = DiskFile::kAnyFile);
