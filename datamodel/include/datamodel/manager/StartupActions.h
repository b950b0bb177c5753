// What the data manager decides around its dialogs and start-up actions, apart from the windows
// themselves: the last interface and reconnecting it, the main window's title, the rectangles of the
// data-entry pages, the `Ask` values, and the sampling options record with the rules its sheet follows.
#pragma once
#include <cstdint>
#include <functional>

#include "base/SharedKeys.h"
#include "base/WString.h"
#include "platform/geometry.h"

class DataManager;
class DataSource;
class Publisher;

// The default value of HKEY_CURRENT_USER ...\Veltrix\LastInterface; empty when missing.
void GetLastInterface(WString& out);
// Writes the `Ask` values: the ask-at-start flag and the start action, as decimal text. 0 or -1.
int WriteAskValues(bool askAtStart, int startAction);

// The hint after the first measurement was added (kTextFirstMeasurementHint, help topic "68"): not while
// an experiment loads, not without a plug-and-play or classic source, not before the classic box answered
// and has sensors, not once a run or a page exists. True when shown.
bool ShowFirstMeasurementHint(DataManager& manager);
// The notice that no run exists yet while live sensors are shown (kTextNoRunNotice, help topic "13"). True
// when shown.
bool ShowNoRunNotice(DataManager& manager);

// The class identifier (`CLSID` default value, checked) and the display number (`ID`) of the display
// plug-in registered under that name. 0, or -1 when a key or value is missing or damaged.
int ReadDisplayPluginEntry(const WString& displayName, WString& classId, int& displayId);

// The main window's title: kTextMainTitle, and " - " with the experiment's file name when it has a path.
WString MakeWindowTitle(const WString& experimentPath);

// The pages of StartDataEntry in the main window's client area: the table in the left quarter, the
// XY graph over the rest.
void DataEntryRectangles(const platform::Rect& client, platform::Rect* table, platform::Rect* graph);

// Reconnects the interface used last. The first call remembers whether the plug-and-play and the classic
// hardware were detected; later calls use those answers.
class InterfaceReconnector {
public:
    // Model 4096 lets the classic interface choose its model itself.
    static constexpr int kAutomaticModel = 4096;

    // chooseInterface: the interface choice dialog. findModel: the classic interface's model of an
    // interface-type identifier.
    InterfaceReconnector(std::function<void()> chooseInterface, std::function<int(const WString&)> findModel)
        : chooseInterface_(std::move(chooseInterface)), findModel_(std::move(findModel)) {}

    // On the sources of the data manager (any may be null).
    void ReconnectLastInterface(DataSource* plugAndPlay, DataSource* classic, DataSource* microphone);
    bool IsFirstCall() const { return firstCall_; }

private:
    static void Connect(DataSource* source, int type);
    static void Disconnect(DataSource* source);

    std::function<void()> chooseInterface_;
    std::function<int(const WString&)> findModel_;
    bool firstCall_ = true;
    bool plugAndPlayDetected_ = false;
    bool classicDetected_ = false;
};

// The record that the sampling options sheet and its three pages edit.
struct SamplingOptions {
    int32_t startMode = 0;
    Publisher* startPublisher = nullptr;
    double startThreshold = 0.0;
    double preTrigger = 0.0;
    int32_t stopMode = 0;
    Publisher* stopPublisher = nullptr;
    double stopThreshold = 0.0;
    uint8_t keepMode = 0;
    Publisher* keepPublisher = nullptr;
    uint8_t keepPrompt = 0;
    uint8_t signalOutputAtStart = 0;
    // The columns of entered data that the keep page made while the sheet is open (0 when it opens);
    // Cancel deletes them.
    int32_t createdCount = 0;
    Publisher* createdPublishers[16]{};
};

// The record filled from the data manager: conditions with their publishers, thresholds and pre-trigger,
// the keep publisher and prompt, the signal output at start; manual keeping only while no display
// drives the sampling; the last field 0.
SamplingOptions FillSamplingOptions(const DataManager& manager);

// The sheet's pages, in the order they are added.
enum SamplingPage : int { kManualPage = 0, kStartPage = 1, kStopPage = 2 };
// The page that opens first: start when a start condition is set, else stop when a stop condition is
// set, else manual.
int SamplingStartPage(const SamplingOptions& options);
// The sheet's OK: manual keeping clears both conditions and the signal output at start; without it the
// keep publisher and prompt are cleared.
void SettleSamplingOptions(SamplingOptions& options);
// Stores an accepted record into the data manager: the old condition publishers that are no longer
// used lose the data manager's subscription, the new ones are subscribed, every field is stored and
// the experiment is marked modified.
void ApplySamplingOptions(DataManager& manager, const SamplingOptions& before, const SamplingOptions& after);
