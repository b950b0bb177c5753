// The importers of the files that other programs of the family write: the datalogger's experiment
// (".ostro"), the full-screen programs' hand-off file (".qd") and the older text experiment (".qks"). Each rebuilds the
// file's content as the current experiment of the data manager (runs, publishers, calculations) and, through the data
// manager's workbook shell, as workbook pages. They draw nothing themselves: what only a window can
// do (a page's title, the notes as text items, cascading, the MDI client's area) goes through
// ImportPageHost, so the readers run without a shell too (tests, fuzzing).
//
// Both read every count from the file only as a bound on what is there: a count never sizes an
// allocation, and a loop over occurrences ends at the first one that is missing.
#pragma once

#include <memory>
#include <vector>

#include "base/WString.h"
#include "platform/geometry.h"

class DataManager;
class TaggedFile;
class WorkbookPage;

// What the importers need of the main frame and its workbook windows. Every default does nothing.
class ImportPageHost {
public:
    virtual ~ImportPageHost() = default;
    // The page's document title (the data manager numbers display pages; an imported graph keeps its own).
    virtual void SetPageTitle(WorkbookPage* /*page*/, const WString& /*title*/) {}
    // The datalogger's notes as text items, one page per note.
    virtual void ImportNotes(WorkbookPage* /*page*/, TaggedFile& /*notes*/) {}
    virtual void CascadeWorkbookWindows() {}
    // The main window's area for documents; false without one.
    virtual bool GetDocumentArea(platform::Rect* /*area*/) { return false; }
    // The tool windows an older text experiment shows or hides.
    virtual void ShowSignalGenerator(bool /*show*/) {}
    virtual void ShowSetupWindow(bool /*show*/) {}
    virtual void ShowCalculator(bool /*show*/) {}
    // The signal generator's settings of an older experiment: waveform number, amplitude in volts,
    // frequency, DC level and the automatic flag.
    virtual void LoadSignalGeneratorLegacy(int /*waveform*/, double /*volts*/, double /*frequency*/, double /*level*/,
                                           bool /*automatic*/) {}
    // A text item of width x height at (x, y) on the page; false when it cannot be added.
    virtual bool AddTextItem(WorkbookPage* /*page*/, const WString& /*text*/, int /*x*/, int /*y*/, int /*width*/,
                             int /*height*/) {
        return false;
    }
};

// The classic interface as the older text import drives it. The program's port (MakeClassicPort) works
// on the classic data source and its driver; tests give their own.
class LegacyClassicPort {
public:
    static constexpr int kAnalog = 1, kDigital = 2;
    virtual ~LegacyClassicPort() = default;
    virtual bool IsConnected() = 0;
    // What the connected model's signal output can drive, and what is switched on now.
    virtual void GetOutputCapabilities(bool* voltage, bool* current) = 0;
    virtual void GetOutputState(bool* voltage, bool* current) = 0;
    virtual void EnableOutput(bool voltage, bool current) = 0;
    // Places the database sensor of that type on a channel of a kind (digital 0..3, analog 0..2): the
    // placed sensor's source key, 0 when it was not placed.
    virtual int PlaceSensor(int sensorType, int kind, int channel) = 0;
    // The placed sensor on a channel: its source key and type (0 when none).
    virtual int SensorKey(int kind, int channel) = 0;
    virtual int SensorType(int kind, int channel) = 0;
    // The timing measurements a digital sensor defines (their names), and whether it has a state one.
    virtual std::vector<WString> TimingMeasurements(int channel) = 0;
    virtual bool HasStateMeasurement(int channel) = 0;
    virtual void SetMotionRate(int channel, double rate) = 0;
    virtual void SetGain(int analogChannel, int gain) = 0;
    virtual void SetSampleRate(double hz) = 0;
};

// The port over the data manager's classic data source; null without one.
std::unique_ptr<LegacyClassicPort> MakeClassicPort(DataManager& dm);

// Display class identifiers the importers place.
inline constexpr const char16_t* kImportGraphClsid = u"{31B7B559-FD30-11D0-835B-006097DF6F3A}";
inline constexpr const char16_t* kImportTableClsid = u"{1D3D2003-AD5E-11D1-918B-006008C60881}";

// Whether the importers below would take the file at all (its root record reads; a hand-off file
// carries its signature), checked before the open experiment is closed; else false with the problem
// as the message names it.
bool CheckOstroFile(const WString& path, WString& problem);
bool CheckQuickdeckFile(const WString& path, WString& problem);
// An older text experiment begins with the header record of one of its groups.
bool CheckLegacyTextFile(const WString& path, WString& problem);

// Imports the datalogger experiment file at path into the (cleared) experiment. 0 when the file's
// root record was read, whatever parts of it were usable; -1 when the root cannot be opened.
int ImportOstroFile(DataManager& dm, const WString& path, ImportPageHost* pages);

// The names of the runs a hand-off file holds, in the file's order, each once, joined by ", " (at most
// eight, then "..."); empty when the file cannot be read.
WString HandedRunNames(const WString& path);

// Imports a hand-off file. 0, or -1 when its root cannot be opened or its signature is not the
// hand-off signature (compared without regard to case).
int ImportQuickdeckFile(DataManager& dm, const WString& path, ImportPageHost* pages);

// Imports an older text experiment. 0 when it was read to its end, 1 when a read error stopped it
// (what was read stays), -1 when no classic interface is connected (nothing is imported).
int ImportLegacyTextExperiment(DataManager& dm, const WString& path, LegacyClassicPort* classic, ImportPageHost* pages);
