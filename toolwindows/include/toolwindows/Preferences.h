// The preferences: the sheet with its five pages (start-up, miscellaneous, displays, sensors, folders),
// the option-set name and option-set choice dialogs, the tool-bar groups dialog, and the display
// services object a display plug-in gets while it edits its type's default settings. The pages keep no
// settings of their own: they copy them out of the options and the windows when they open and back on OK.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/WString.h"
#include "display/IZarvoDisplayServices.h"
#include "platform/gui/checklist.h"
#include "platform/gui/propsheet.h"
#include "toolwindows/OptionSheets.h"

class DataManagerOptions;
class OptionHost;
class TaggedFile;

// The check list of the sensor and display pages: a new line always goes after the others.
class CheckList : public platform::gui::CheckListBox {
public:
    int CompareItem(const platform::gui::CompareItemStruct&) override { return 1; }
};

// Tool-bar group flag of each group check box (the same ids on the Misc page and in the groups dialog).
struct ToolbarGroupCheck {
    uint32_t id;
    int group;
};
inline constexpr ToolbarGroupCheck kToolbarGroupChecks[8] = {{1355, 0}, {1356, 1}, {1357, 2}, {1377, 3},
                                                             {1378, 4}, {1354, 5}, {1359, 6}, {1358, 7}};

class MiscPreferences : public platform::gui::PropertyPage {
public:
    MiscPreferences(DataManagerOptions& options, OptionHost& host);
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    // The group flags, message switches and experiment-bar flag from the windows and options.
    void LoadValues();
    void ShowValues();
    // The tool-bar group flags into the options and onto the tool bar.
    void ApplyGroups();

    int mainStyle = 2, dataListStyle = 1, displayListStyle = 1;  // 1561, 1560, 1559
    bool groups[8] = {};
    bool tips = true;       // 1360, messages of kind 1
    bool questions = true;  // 1361, messages of kind 4
    bool experimentBar = true;

private:
    void ReadValues();
    DataManagerOptions& options_;
    OptionHost& host_;
};

class StartupPreference : public platform::gui::PropertyPage {
public:
    StartupPreference(DataManagerOptions& options, OptionHost& host);
    int LoadFromOptions(MiscPreferences* misc);
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;

    // 1369 data entry, 1370 open a file, 1368 reconnect, 1379 calculation, 1380 ask at start.
    int checks[5] = {};

private:
    void ReadChecks();
    DataManagerOptions& options_;
    MiscPreferences* misc_ = nullptr;
    bool groupsChanged_ = false;  // 1368 chose the tool-bar groups
};

class SensorPreferences : public platform::gui::PropertyPage {
public:
    SensorPreferences();
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    CheckList list;
};

class DirectoryPreferences : public platform::gui::PropertyPage {
public:
    explicit DirectoryPreferences(DataManagerOptions& options);
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;

private:
    DataManagerOptions& options_;
};

// What a display plug-in may ask while its default-settings dialog is open: only help. It lives on the
// stack of its user, so Release never deletes it.
class DisplayServicesItem : public IZarvoDisplayServices {
public:
    using HRESULT = platform::com::HRESULT;
    HRESULT QueryInterface(platform::com::REFIID, void** object) override;
    uint32_t AddRef() override { return ++count; }
    uint32_t Release() override { return --count; }
    HRESULT GetSourceInfo(DataHandle*, ChannelSensorInfo*) override { return -1; }
    HRESULT GetMeasurementCount(DataHandle*, int32_t*) override { return -1; }
    HRESULT GetStatistics(DataHandle*, int32_t, int32_t, DataStatistics*) override { return -1; }
    HRESULT FindSampleByValue(DataHandle*, int32_t, double, SampleRecord*, int32_t*, int32_t) override { return -1; }
    HRESULT FindNearestSample(DataHandle*, const double*, double, int32_t*, SampleRecord*, int32_t) override {
        return -1;
    }
    HRESULT GetMeasurementInfo(DataHandle*, int32_t, ChannelMeasurementInfo*) override { return -1; }
    HRESULT GetSample(DataHandle*, int32_t, SampleRecord*, int32_t*) override { return -1; }
    HRESULT ResendSample(DataHandle*, int32_t) override { return -1; }
    HRESULT ResendRange(DataHandle*, double, double, double, double, double, double) override { return -1; }
    HRESULT GetSampleCount(DataHandle*, int32_t*) override { return -1; }
    HRESULT GetRunInfo(DataHandle*, RunHeader*) override { return -1; }
    HRESULT ShowMessage(const char16_t*, int32_t, MessageOptions*, int32_t) override { return -1; }
    HRESULT ShowHelp(const char16_t* helpFile, int32_t context) override;
    HRESULT RemoveInputData(DataHandle*) override { return -1; }
    HRESULT SetInputID(DataHandle*, int32_t) override { return -1; }
    HRESULT AddInputData(DataDropRecord) override { return -1; }
    HRESULT ReplaceInputData(DataHandle*, DataDropRecord) override { return -1; }
    HRESULT SetIndependentData(DataHandle*, DataDropRecord) override { return -1; }
    HRESULT SelectByValue(DataHandle*, SampleRecord*, SampleRecord*, int32_t) override { return -1; }
    HRESULT SelectByIndex(DataHandle*, int32_t, int32_t, int32_t) override { return -1; }
    HRESULT CreateEditableData(DataHandle*) override { return -1; }
    HRESULT SetSample(DataHandle*, int32_t, SampleRecord*) override { return -1; }
    HRESULT InsertSamples(DataHandle*, int32_t, int32_t, SampleRecord*, int32_t) override { return -1; }
    HRESULT DeleteSamples(DataHandle*, int32_t, int32_t) override { return -1; }
    HRESULT SetActiveInput(DataHandle*) override { return -1; }
    HRESULT IsInputComplete(DataHandle*, int32_t*) override { return -1; }
    HRESULT ClearToolBar() override { return -1; }
    HRESULT AddToolBarButton(ToolBarButtonRecord) override { return -1; }
    HRESULT SetToolBarButtonState(int32_t, int32_t) override { return -1; }
    HRESULT ToolBarReserved1(int32_t, int32_t) override { return -1; }
    HRESULT EnableToolBarButton(int32_t, int32_t*) override { return -1; }
    HRESULT AddToolBarMenuItem(int32_t, ToolBarMenuItemRecord) override { return -1; }
    HRESULT CheckToolBarMenuItem(int32_t, int32_t, int32_t) override { return -1; }
    HRESULT ToolBarReserved2(int32_t, int32_t, int32_t) override { return -1; }
    HRESULT ToolBarReserved3(int32_t, int32_t, int32_t) override { return -1; }
    HRESULT ShowCalculation(DataHandle*) override { return -1; }
    HRESULT ShowCurveFit(DataHandle*) override { return -1; }
    HRESULT GetCurveFitInfo(DataHandle*, CurveFitInfo*) override { return -1; }
    HRESULT SetSampleRate(double) override { return -1; }
    HRESULT SetTrigger(DataHandle*, double, int32_t, int32_t*) override { return -1; }
    HRESULT CreateDataSource(ChannelSensorInfo*, ChannelMeasurementInfo*) override { return -1; }
    HRESULT AddGeneratedSample(SampleRecord*) override { return -1; }
    HRESULT InputRequest(int32_t, void*) override { return -1; }
    HRESULT GetRunTimes(DataHandle*, char16_t*, char16_t*) override { return -1; }
    uint32_t count = 0;
};

class DisplayPreferences : public platform::gui::PropertyPage {
public:
    struct Entry {
        TaggedFile* settings = nullptr;
        WString classId;
        bool ownsSettings = false;  // made by this page (not the options' record)
    };
    explicit DisplayPreferences(DataManagerOptions& options);
    ~DisplayPreferences() override;
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    // 0, or -1 when the name is empty, its class cannot be read or created.
    int EditPluginPreferences(const WString& name, Entry* entry, bool lookupOnly);
    void UpdateButtons();

    CheckList list;
    std::vector<std::unique_ptr<Entry>> entries;

private:
    Entry* SelectedEntry(WString* name);
    DataManagerOptions& options_;
};

// The option-set name (template 341).
class FileNameDlg : public ToolSmallDialog {
public:
    FileNameDlg();
    bool OnInitDialog() override;
    void OnOK() override;
    void PaintHeader(platform::gui::DeviceContext& dc) override;
    WString name;
};

// The option sets of the user folder (template 322); after OK `chosen` is the chosen set's whole path.
class LoadDefaultPreference : public ToolSmallDialog {
public:
    // fill adds the option-set names to the list box.
    explicit LoadDefaultPreference(std::function<void(platform::gui::Window*)> fill);
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    bool OnHelp(const platform::gui::HelpInfo& info) override;
    void PaintHeader(platform::gui::DeviceContext& dc) override;
    WString chosen;

private:
    std::function<void(platform::gui::Window*)> fill_;
};

// The eight tool-bar group check boxes (template 342).
class ActivityOptionsDlg : public platform::gui::Dialog {
public:
    static constexpr uint32_t kIds[8] = {1354, 1359, 1378, 1377, 1356, 1357, 1355, 1358};
    ActivityOptionsDlg();
    bool OnInitDialog() override;
    void OnOK() override;
    int values[8] = {};
};

class PreferenceSheet : public platform::gui::PropertySheet {
public:
    PreferenceSheet();
    bool OnInitDialog() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    bool OnHelp(const platform::gui::HelpInfo& info) override;
    WString optionSetPath;
};

// The sheet on the options: true on OK, with the option set's path (empty: "Master.opt").
bool RunPreferenceSheet(DataManagerOptions& options, OptionHost& host, WString& optionSetPath);
// The option-set choice: true on OK with the chosen set's path.
bool RunLoadDefaultPreference(WString& path, const std::function<void(platform::gui::Window*)>& fill);
// The groups dialog on the tool bar's flags: true on OK with the flags changed.
bool RunActivityOptions(bool flags[8]);
// An option-set name that cannot name a file of the user folder: empty, "." or "..", or holding a
// separator or a control character.
bool IsBadOptionSetName(const WString& name);
