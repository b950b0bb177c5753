// DisplayItem: the workbook item that hosts one display plug-in (XY graph, table, meter, ...). It makes
// the plug-in as an in-process object from its class identifier, feeds it the samples of its inputs
// (its Subscriber entries), forwards painting, sizing, mouse, keys, timer ticks and tool-bar commands,
// saves and restores it inside the page's record, and is the plug-in's IZarvoDisplayServices. The
// services are in DisplayServices.cpp, the item's button strip in DisplayToolbar.cpp.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "app/DisplayToolbar.h"
#include "app/WorkbookItem.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/publishers/Publisher.h"
#include "display/IZarvoDisplay.h"
#include "display/DisplayServicesOverrides.h"
#include "display/IZarvoDisplayServices.h"

class DataManager;

// The record tags of a display item.
enum DisplayItemTag : uint16_t {
    kDisplayTagClassId = 1,
    kDisplayTagInputName = 2,
    kDisplayTagInputKey = 3,
    kDisplayTagInputRun = 4,
    kDisplayTagToolBarShown = 5,
    kDisplayTagUpdatesWhenHidden = 6,
    kDisplayTagPluginState = 7,
    kDisplayTagReceivesUpdates = 8,
};

// Command numbers of the host's menus.
inline constexpr int kDataSetMenuFirst = 2024;
inline constexpr int kDataSetMenuLast = 2174;
inline constexpr int kCurveFitMenuFirst = 1524;
inline constexpr int kCurveFitMenuLast = 1540;

// The calculator and curve-fit windows as the display services reach them (the tool windows install
// theirs; without one, the services that need them answer -1).
class DisplayToolWindows {
public:
    virtual ~DisplayToolWindows() = default;
    // A fit of the input made through the curve-fit window; null when none was made.
    virtual Publisher* FitFromDisplay(DataHandle* input, int model) = 0;
    // Deletes a curve fit (its publisher).
    virtual void RemoveFit(Publisher* fit) = 0;
    // The calculator shown with that calculation selected, or a new calculation from an input (null:
    // an empty one); the calculation's publisher, null when none was made.
    virtual Publisher* ShowCalculation(Publisher* calculation) = 0;
    virtual Publisher* NewCalculationFrom(Publisher* publisher, DataStore* dataSet) = 0;
    virtual void ShowFit(Publisher* fit) = 0;
};
void SetDisplayToolWindows(DisplayToolWindows* windows);
DisplayToolWindows* GetDisplayToolWindows();

// PageDisplay's Subscribe has the Subscriber's signature with another result: the page's call comes
// through here.
class PageDisplaySide : public PageDisplay {
public:
    bool Subscribe(Publisher* publisher, DataStore* dataSet) final { return SubscribeForPage(publisher, dataSet); }

protected:
    virtual bool SubscribeForPage(Publisher* publisher, DataStore* dataSet) = 0;
};

// The Subscriber's slot 2, reached as SubscribeInput (the page's Subscribe has the same arguments).
class DisplaySubscriberSide : public Subscriber {
public:
    int Subscribe(Publisher* publisher, DataStore* dataSet) final { return SubscribeInput(publisher, dataSet); }

protected:
    virtual int SubscribeInput(Publisher* publisher, DataStore* dataSet) = 0;
};

class DisplayItem : public WorkbookItem,
                    public DisplaySubscriberSide,
                    public IZarvoDisplayServices,
                    public IZarvoResendRuns,
                    public PageDisplaySide,
                    public SamplingDisplayItem {
public:
    using HRESULT = platform::com::HRESULT;
    DisplayItem(DisplayContainer* page, const platform::Rect& rect);
    ~DisplayItem() override;

    // ---- Creation ----
    // 0 or -1 (the page deletes the item on -1).
    int CreatePlugin(const platform::com::CLSID& id, int typeIndex, bool sizeFromPlugin);
    WString GetClassIdText() override;

    // ---- WorkbookItem ----
    void SetTimeControlled(bool on) override;
    void SetTime(double time) override;
    int Save(TaggedFile& record) override;
    int Load(TaggedFile& record, int version) override;
    int ExportText(const WString& fileName) override;
    int RenderTo(platform::gui::DeviceContext* dc, platform::Rect area) override;
    void OnMoved() override;
    void OnResized() override;
    void Paint(const platform::Rect& invalid) override;
    void OnDoubleClick(MouseEvent& event) override;
    bool OnButtonDown(MouseEvent& event) override;
    void OnButtonUp(MouseEvent& event) override;
    void OnMouseMove(MouseEvent& event) override;
    void OnKeyDown(KeyEvent& event) override;
    int EditCommand(int code) override;
    void SetActive(bool active) override;
    void OnCommand(int commandId, int menuItem) override;
    void ChooseDataSet(int index) override;
    void ChooseCurveFit(int index) override;
    void ShowCurveFitMenu(platform::Point& screenPoint, platform::gui::Window* owner) override;
    int ShowButtonMenu(platform::Point& screenPoint) override;
    void ShowDataMenu(platform::Point& screenPoint, platform::gui::Window* owner) override;
    void AppendButtonsToMenu(platform::gui::Menu& menu) override;
    void ShowHelp() override;
    void RefreshSelections() override;
    void SetVisible(bool shown) override;

    // ---- PageDisplay ----
    void SetSubscriberActive(bool on) override { Subscriber::SetActive(on ? 1 : 0); }
    void ShowItemToolbar(bool shown) override;
    void RefreshIfNeeded() override;
    void SetPluginRunState(int runState) override;
    void SetPluginSampleRate(double hz) override;
    bool DrivesSampling() override;
    void PluginTick(unsigned tickBits) override;
    bool SubscribeForPage(Publisher* publisher, DataStore* dataSet) override {
        return SubscribeInput(publisher, dataSet) == 0;
    }
    int CreatePlugin(const WString& classId, int typeIndex) override;
    int PluginDragDrop(int x, int y, int phase, const void* record) override;
    int FirstInputKey() override;
    void TakeEditInProgress() override;

    // ---- Subscriber ----
    int SubscribeInput(Publisher* publisher, DataStore* dataSet) override;
    int ChangeSubscription(DataHandle* handle, Publisher* publisher, DataStore* dataSet) override;
    int OnSubscribed(DataHandle* handle) override;
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void DataSetChanged(DataHandle* handle) override;
    void Notify(DataHandle* handle, int code) override;
    void DescriptionChanged(DataHandle* handle) override;
    void OnSubscriptionChanged(DataHandle* handle) override;
    void MonitorOnlyChanged(DataHandle* handle, int on) override;

    // A sample on its way to the plug-in: time control and aligner times, then ReceiveData.
    void PassSample(DataHandle* entry, const SampleRecord& sample, int index);

    // ---- IZarvoDisplayServices (DisplayServices.cpp) ----
    HRESULT QueryInterface(const platform::com::IID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    ZARVO_DISPLAY_SERVICES_OVERRIDES;
    // ResendRange's samples in runs; E_NOTIMPL where they go one at a time (a calculated curve, an
    // input under time control).
    ZARVO_RESEND_RUNS_OVERRIDES;

    // The data-source menu of AddInputData, ReplaceInputData and SetIndependentData: the chosen
    // publisher's number (from 1), publisher count + 2 for the time entry, 0 for none.
    int DataSourceMenu(Publisher* current, bool withTime, Publisher** chosen);
    // Whether a drop record's publisher (and data set) are live objects of the experiment.
    static bool IsLiveDrop(const DataDropRecord& record);

    IZarvoDisplay* Plugin() const { return plugin; }
    Toolbar& Bar() { return toolBar; }
    const platform::Rect& DisplayRect() const { return displayRect; }
    bool InDisplayWindow() const;

    // ---- Fields, in order ----
    IZarvoDisplay* plugin = nullptr;
    DataHandle* activeInput = nullptr;
    Publisher* generatedSource = nullptr;
    DataStore* generatedDataSet = nullptr;
    MouseEvent lastMouse{};
    int restoring = 0;
    int needsRefresh = 0;
    int moving = 0;
    int buttonCount = 0;
    int refCount = 0;
    Toolbar toolBar;
    platform::com::CLSID classId{};
    int ratePending = 0;
    platform::Rect displayRect{};

private:
    DataManager* Manager() const;
    bool ReviewMode() const { return false; }
    bool LiveMonitoring() const;
    // A run whose samples are kept by hand: its publishers only monitor until a keep stores one.
    bool KeepingByHand() const;
    // The rate of the run going on (recording or waiting for its start); 0 when none goes on. With `kept`,
    // only of a run that is kept (a monitoring run is paced by its displays).
    double RunRate(bool kept) const;
    // The input is the data set being recorded now.
    bool IsRecordingInput(const DataHandle* entry) const;
    void MapToRawSignal(Publisher** publisher, DataStore** dataSet);
    void DataChangedRule(DataHandle* handle);
    void RemoveCurveFitsOf(Publisher* publisher, DataStore* dataSet);
    // The input a curve-fit menu acts on: the active input, or the input the active fit fits.
    bool FittedInput(Publisher** publisher, DataStore** dataSet);
    // The entry of a fit of that model of the input that the item shows; null when none.
    DataHandle* FindFit(Publisher* publisher, DataStore* dataSet, int model);
    void MarkChanged();
    // The display's record as the experiment file would hold it now; empty when it cannot be made.
    std::vector<uint8_t> SavedRecord();
    // Marks the experiment changed when what the display saves differs from `before` (a settings dialog
    // cancelled, a command that changed nothing saved, leave it as it was).
    void MarkChangedIfSavedDiffers(const std::vector<uint8_t>& before);
    int ExportAllInputs(const WString& fileName);
    // A display window grows by as much as its display's preferred size grew since it was made (a table
    // given more columns), within the main window's client area.
    void GrowWindowWithDisplay();
    bool busyPaint_ = false;
    platform::Size preferredSize_{};
};

// Makes display items for the page (kind 0) and leaves every other kind to the factory it wraps.
class DisplayItemFactory : public ChainedItemFactory {
public:
    explicit DisplayItemFactory(WorkbookItemFactory* others = nullptr) : ChainedItemFactory(others) {}
    WorkbookItem* MakeItem(int kind, DisplayContainer* page, const platform::Rect& rect) override;
};
