// Display items on workbook pages, driving the recording display module: creation through the
// class registry, the record, the road of a sample, re-delivery, the services and the tool bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RecordingDisplay.h"
#include "acquisition/sources/SignalInterface.h"
#include "VeltrixTexts.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/files/TextExchange.h"
#include "app/DisplayButtonSlots.h"
#include "app/DisplayItem.h"
#include "app/ExperimentWindow.h"
#include "app/MainFrame.h"
#include "app/WorkbookClipboard.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/dialog.h"
#include "platform/gui/tabctrl.h"
#include "platform/gui/testing.h"
#include "platform/bytes.h"
#include "platform/module.h"
#include "toolwindows/CurveFitWindow.h"
#include "toolwindows/DisplayPreferences.h"
#include "placed_display.h"
#include "workbook_fixture.h"

namespace {

using platform::Rect;
namespace com = platform::com;
using workbook_test::Workbook;
using namespace display_item_test;

constexpr const char16_t* kRecorderKey = u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\Recorder";

class DisplayItems : public Workbook {
protected:
    void SetUp() override {
        Workbook::SetUp();
        std::string error;
        ASSERT_EQ(com::CallModuleRegistration(VX_RECORDING_MODULE, false, &error), com::S_OK) << error;
        RegistryWriteString(kRecorderKey, u"0", u"ID", HKEY_CURRENT_USER);
        RegistryWriteString((std::u16string(kRecorderKey) + u"\\CLSID").c_str(), kRecordingDisplayClsid, nullptr,
                            HKEY_CURRENT_USER);
        module = platform::modules::LoadModule(VX_RECORDING_MODULE);
        ASSERT_NE(module, nullptr);
        state = platform::modules::FindFunction<RecordingDisplayLogFn>(module, "RecordingDisplayLog")();
        *state = RecordingDisplayState{};
        SetWorkbookItemFactory(&displays);
        page = NewWorkbook();
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override {
        Workbook::TearDown();
        for (Publisher* p : publishers) delete p;
        platform::modules::FreeModule(module);
    }

    // A second of a live run at 100 samples a second on the page, the clock moving with the samples (sample
    // i of value(i) at i / 100 s): how often the item's pixels changed, that is how often the display drew.
    int RedrawsInOneSecond(DisplayItem* item, DataPublisher* sensor, const std::function<double(int)>& value) {
        page->Repaint();
        platform::gui::testing::RunUntilIdle();
        item->Plugin()->SetRunState(1);
        auto picture = [&] {
            return platform::gui::testing::PicturePrint(page->GetBackingImage(), item->DisplayRect());
        };
        int redraws = 0;
        uint64_t last = picture();
        for (int i = 0; i < 100; ++i) {
            Add(sensor, i * 0.01, value(i));
            const uint64_t now = picture();
            if (now != last) ++redraws, last = now;
            clock.Advance(10);
        }
        return redraws;
    }
    DisplayItem* NewDisplay() {
        DisplayItem* item = PlaceDisplay(page, WString(kRecordingDisplayClsid));
        EXPECT_NE(item, nullptr);
        return item;
    }
    // A new display item showing a new run of the publisher as its active input (the run in *run).
    DisplayItem* NewDisplayShowing(DataPublisher* p, DataStore** run) {
        DisplayItem* item = NewDisplay();
        *run = Begin(p, 1);
        EXPECT_EQ(item->SubscribeInput(p, *run), 0);
        item->SetActiveInput(item->FindEntry(p, *run));
        return item;
    }
    DataPublisher* Measurement(const char16_t* var) {
        auto* p = new DataPublisher();
        ChannelSensorInfo info{};
        std::copy_n(var, std::char_traits<char16_t>::length(var), info.name);
        std::copy_n(var, std::char_traits<char16_t>::length(var), info.variableName);
        info.enabled = 1;
        info.sourceKey = 1001;
        info.dimensionCount = 2;
        p->SetDimensionCount(2);
        p->SetDescription(&info);
        EXPECT_EQ(p->Register(), 0);
        EXPECT_EQ(Dm()->AddPublisher(p), 0);
        return p;
    }
    static DataStore* Begin(Publisher* p, uint32_t run) {
        DataStore* ds = nullptr;
        EXPECT_EQ(p->BeginDataSet(run, &ds, nullptr), 0);
        return ds;
    }
    static void Add(Publisher* p, double t, double v) {
        SampleRecord s{};
        s.valueCount = 2;
        s.values[0] = t;
        s.values[1] = v;
        p->AddDataPoint(&s);
    }
    // A new item on the page loaded from the item's saved record; null when saving or loading failed.
    std::unique_ptr<DisplayItem> SavedAndLoaded(DisplayItem* item) { return Reopened(item, SavedRecord(item)); }
    // The classic source on the test driver, which records each call (a trigger's level exactly), and the
    // output voltage as a trigger source (kind 3 on channel 0). The record of calls starts empty.
    static constexpr const char16_t* kClassicCalls = u"Software\\ClassicTestDriver";
    void ConnectRecordingClassicDriver(DataPublisher** output) {
        ASSERT_EQ(com::CallModuleRegistration(VX_CLASSIC_TEST_DRIVER, false), com::S_OK);
        SignalInterface::ResetProcessState();
        auto* classic = new SignalInterface();
        classic->SetSourceActive(true);
        delete Dm()->GetSignalInterface();
        Dm()->SetDataSources(classic, Dm()->GetPlugAndPlay(), Dm()->GetMicrophone());
        classic->Connect(SignalInterface::kDorvix);
        ASSERT_TRUE(classic->HasDriver());
        RegistryWriteString(kClassicCalls, u"", u"Calls", HKEY_CURRENT_USER);
        *output = Measurement(u"Output");
        ChannelSensorInfo info = (*output)->Description();
        info.sourceKey = SourceKey::SignalOutput;
        (*output)->SetDescription(&info);
    }
    static std::u16string ClassicDriverCalls() {
        WString recorded;
        EXPECT_EQ(RegistryReadString(kClassicCalls, recorded, 65536, u"Calls", HKEY_CURRENT_USER), 0);
        return recorded.ToU16();
    }
    // Pixels of a run's colour inside a display item as its window shows them, repainted first.
    static int RunInk(DisplayContainer* window, DisplayItem* item, DataStore* run) {
        window->Repaint();
        platform::gui::testing::RunUntilIdle();
        const platform::gui::Bitmap picture = window->GetBackingImage();
        const COLORREF colour = run->Style().colour;
        const Rect r = item->DisplayRect();
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += picture.GetPixel(x, y) == colour;
        return n;
    }
    // The item's record as saved; empty when saving failed.
    static std::vector<uint8_t> SavedRecord(DisplayItem* item) {
        TaggedFile record;
        if (record.Create(0, false) != 0 || item->Save(record) != 0) return {};
        uint32_t size = 0;
        std::unique_ptr<uint8_t[]> bytes = record.ReadAll(&size);
        return bytes ? std::vector<uint8_t>(bytes.get(), bytes.get() + size) : std::vector<uint8_t>{};
    }
    // A saved record opened again into a new item of the page; null when loading failed.
    std::unique_ptr<DisplayItem> Reopened(DisplayItem* item, const std::vector<uint8_t>& bytes) {
        auto copy = std::make_unique<DisplayItem>(page, item->rect);
        TaggedFile back;
        if (bytes.empty() || back.OpenMemory(bytes.data(), uint32_t(bytes.size())) != 0 || copy->Load(back, 0) != 0)
            return nullptr;
        return copy;
    }
    // The experiment saved as `name` in the user folder, closed and opened again: the first item of the
    // reopened page (that page in reopenedPage); null when a step failed.
    DisplayItem* SavedAndOpenedExperiment(const char* name) {
        const std::filesystem::path file = scratch.path() / "user" / name;
        Dm()->SetExperimentPath(WString(file.u16string()));
        if (Dm()->SaveExperiment() != 0 || Dm()->CloseExperiment(false, false, false) != 0) return nullptr;
        platform::gui::testing::RunUntilIdle();
        if (Dm()->LoadExperiment(WString(file.u16string())) != 0) return nullptr;
        platform::gui::testing::RunUntilIdle();
        reopenedPage = NextPageWindow(nullptr);
        if (!reopenedPage || reopenedPage->pages[0]->count != 1) return nullptr;
        return dynamic_cast<DisplayItem*>(reopenedPage->pages[0]->items[0]);
    }
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : state->calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    DisplayItemFactory displays{&factory};
    platform::modules::Module* module = nullptr;
    RecordingDisplayState* state = nullptr;
    DisplayContainer* page = nullptr;
    DisplayContainer* reopenedPage = nullptr;
    std::vector<Publisher*> publishers;
};

TEST_F(DisplayItems, CreatedThroughTheClassRegistryInTheSlotOrder) {
    DisplayItem* item = NewDisplay();
    ASSERT_NE(item->Plugin(), nullptr);
    ASSERT_GE(state->calls.size(), 3u);
    EXPECT_EQ(state->calls[0].rfind("Initialize", 0), 0u);
    EXPECT_EQ(state->calls[1], "GetDefaultSize");
    EXPECT_EQ(state->calls[2], "SetRect");
    // The plug-in's preferred size, at the item's place (no buttons yet: no bar).
    EXPECT_EQ(item->rect.Width(), 240);
    EXPECT_EQ(item->GetClassIdText(), WString(kRecordingDisplayClsid));
}

TEST_F(DisplayItems, QueryInterfaceAnswersOnlyIUnknownAndReleaseNeverFrees) {
    DisplayItem* item = NewDisplay();
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(item->QueryInterface(IID_IZarvoDisplay, &object), com::E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(item->QueryInterface(com::IID_IUnknown, &object), com::S_OK);
    EXPECT_EQ(object, static_cast<IZarvoDisplayServices*>(item));
    EXPECT_EQ(item->Release(), 0u);
    EXPECT_EQ(item->Release(), static_cast<uint32_t>(-1));
}

TEST_F(DisplayItems, RecordSavesInputsAndReloadsThemSubscribed) {
    DataPublisher* a = Measurement(u"A");
    DataPublisher* b = Measurement(u"B");
    DataStore* run1 = Begin(b, 1);
    DisplayItem* item = NewDisplay();
    ASSERT_EQ(item->SubscribeInput(a, nullptr), 0);
    ASSERT_EQ(item->SubscribeInput(b, run1), 0);

    TaggedFile record;
    ASSERT_EQ(record.Create(0, false), 0);
    ASSERT_EQ(item->Save(record), 0);
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = record.ReadAll(&size);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(workbook_test::FieldTags(bytes.get(), size, 5), (std::vector<uint16_t>{1, 5, 6, 8, 2, 3, 4, 2, 3, 4, 7}));

    state->calls.clear();
    auto* copy = new DisplayItem(page, Rect{0, 0, 200, 200});
    TaggedFile back;
    ASSERT_EQ(back.OpenMemory(bytes.get(), size), 0);
    ASSERT_EQ(copy->Load(back, 0), 0);
    EXPECT_NE(copy->FindEntry(a, nullptr), nullptr);
    EXPECT_NE(copy->FindEntry(b, run1), nullptr);
    EXPECT_EQ(Calls("AddInput"), (std::vector<std::string>{"AddInput:0:1", "AddInput:1:1"}));
    EXPECT_EQ(Calls("RestoreState"), (std::vector<std::string>{"RestoreState:4321"}));
    // The refresh after the page was loaded tells the display its data are back as a restore (it keeps its
    // saved ranges); a later change is an ordinary one.
    state->calls.clear();
    copy->RefreshSelections();
    EXPECT_EQ(Calls("DataHasChanged"), (std::vector<std::string>{"DataHasChanged:0:7", "DataHasChanged:1:7"}));
    state->calls.clear();
    copy->DataSetChanged(copy->FindEntry(b, run1));
    EXPECT_EQ(Calls("DataHasChanged"), (std::vector<std::string>{"DataHasChanged:1:3"}));
    delete copy;
}

TEST_F(DisplayItems, UnregisteredClassLoadsMinusOne) {
    TaggedFile record;
    ASSERT_EQ(record.Create(0, false), 0);
    record.WriteString(kDisplayTagClassId, WString(u"{00000000-1111-2222-3333-444444444444}"));
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = record.ReadAll(&size);
    TaggedFile back;
    ASSERT_EQ(back.OpenMemory(bytes.get(), size), 0);
    DisplayItem item(page, Rect{0, 0, 100, 100});
    EXPECT_EQ(item.Load(back, 0), -1);
    EXPECT_EQ(item.Plugin(), nullptr);
}

TEST_F(DisplayItems, SamplesWhileWaitingMonitorOnlyAndHidden) {
    DataPublisher* a = Measurement(u"A");
    DisplayItem* item = NewDisplay();
    // A whole-publisher input follows the data set that begins.
    ASSERT_EQ(item->SubscribeInput(a, nullptr), 0);
    DataStore* run = Begin(a, 1);
    DataHandle* input = item->FindSubscription(a, nullptr);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->dataSet, run);
    Add(a, 1.5, 7.0);
    Add(a, 2.5, 8.0);
    Dm()->ChangeRunState(kRunWaiting, nullptr);
    Add(a, 3.5, 9.0);
    Dm()->ChangeRunState(kRunIdle, nullptr);
    a->SetMonitorOnly(1);
    Add(a, 4.5, 10.0);
    a->SetMonitorOnly(0);
    EXPECT_EQ(Calls("ReceiveData"), (std::vector<std::string>{"ReceiveData:0:1.5:7:0", "ReceiveData:0:2.5:8:1",
                                                              "ReceiveData:0:0:9:0", "ReceiveData:0:4.5:10:3"}));
    // A page that is not shown passes nothing on.
    state->calls.clear();
    item->isShown = false;
    Add(a, 5.5, 11.0);
    EXPECT_TRUE(Calls("ReceiveData").empty());
    // Kept up to date while hidden: refreshed when its page comes forward.
    item->updatesWhenHidden = true;
    item->DataSetChanged(input);
    EXPECT_EQ(item->needsRefresh, 1);
    state->calls.clear();
    item->isShown = true;
    item->RefreshIfNeeded();
    EXPECT_EQ(item->needsRefresh, 0);
    EXPECT_EQ(Calls("DataHasChanged"), (std::vector<std::string>{"DataHasChanged:0:3"}));
}

// A display that shows a monitoring publisher reads the monitored samples as it reads a kept run's: each
// comes with its place among them, and a repaint gets them all again (counted, by index, by window). When
// the monitoring ends they are gone from every service, and the display is told.
TEST_F(DisplayItems, MonitoredSamplesAreReadLikeAKeptRunsUntilTheMonitoringEnds) {
    DataPublisher* a = Measurement(u"A");
    DataStore* run1 = Begin(a, 1);
    Add(a, 0.5, 1.0);
    DisplayItem* item = NewDisplay();
    ASSERT_EQ(item->SubscribeInput(a, nullptr), 0);
    DataHandle* input = item->FindSubscription(a, nullptr);
    ASSERT_NE(input, nullptr);
    a->BeginMonitoring();
    a->SetMonitorOnly(1);
    ASSERT_EQ(input->dataSet, nullptr);
    state->calls.clear();
    for (int i = 0; i < 4; ++i) Add(a, i * 0.5, 20.0 + i);
    EXPECT_EQ(Calls("ReceiveData"), (std::vector<std::string>{"ReceiveData:0:0:20:0", "ReceiveData:0:0.5:21:1",
                                                              "ReceiveData:0:1:22:2", "ReceiveData:0:1.5:23:3"}));
    const std::vector<std::string> live = Calls("ReceiveData");
    int32_t count = -1;
    ASSERT_EQ(item->GetSampleCount(input, &count), 0);
    EXPECT_EQ(count, 4);
    SampleRecord third{};
    ASSERT_EQ(item->GetSample(input, 2, &third, nullptr), 0);
    EXPECT_EQ(third.values[1], 22.0);
    state->calls.clear();
    ASSERT_EQ(item->ResendRange(input, -1.0, 10.0, 0.0, -1e9, 1e9, 0.0), 0);
    EXPECT_EQ(Calls("ReceiveData"), live);
    state->calls.clear();
    ASSERT_EQ(item->ResendSample(input, 1), 0);
    EXPECT_EQ(Calls("ReceiveData"), (std::vector<std::string>{"ReceiveData:0:0.5:21:1"}));
    // Nothing of it is a run of the experiment.
    EXPECT_EQ(a->GetDataSetCount(), 1);
    EXPECT_EQ(run1->GetSampleCount(), 1u);

    a->SetMonitorOnly(0);
    state->calls.clear();
    a->EndMonitoring(nullptr, 0);
    EXPECT_EQ(Calls("DataHasChanged").size(), 1u);
    ASSERT_EQ(item->GetSampleCount(input, &count), 0);
    EXPECT_EQ(count, 0);
    state->calls.clear();
    EXPECT_EQ(item->ResendRange(input, -1.0, 10.0, 0.0, -1e9, 1e9, 0.0), -1);
    EXPECT_EQ(item->ResendSample(input, 1), -1);
    EXPECT_TRUE(Calls("ReceiveData").empty());
}

// A run kept by hand: the sensor only monitors, and a keep stores its latest sample at the keep's time. The
// display is handed the stored sample (the keep's time, its row) as the keep stores it, so it shows during
// the run what the run holds after it, not the monitored sample's own time.
TEST_F(DisplayItems, ASampleKeptByHandReachesTheDisplayAtTheKeepsTime) {
    DataPublisher* a = Measurement(u"A");
    ChannelMeasurementInfo time = a->Dimension(0);
    time.kind = 1;
    ASSERT_EQ(a->SetDimension(0, &time), 0);
    DisplayItem* item = NewDisplay();
    ASSERT_EQ(item->SubscribeInput(a, nullptr), 0);
    DataStore* run = Begin(a, 1);
    Dm()->SetKeepMode(true, false, nullptr);
    Dm()->ChangeRunState(kRunRecording, nullptr);
    a->SetMonitorOnly(1);
    Add(a, 3.5, 9.0);
    state->calls.clear();
    a->KeepLatestSample(4.012);
    ASSERT_EQ(run->GetSampleCount(), 1u);
    SampleRecord stored{};
    ASSERT_EQ(run->GetSample(0, &stored), 0);
    EXPECT_EQ(stored.values[0], 4.012);
    EXPECT_EQ(Calls("ReceiveData"), (std::vector<std::string>{"ReceiveData:0:4.012:9:0"}));
    Dm()->ChangeRunState(kRunStopped, nullptr);
    a->SetMonitorOnly(0);
    Dm()->SetKeepMode(false, false, nullptr);
}

TEST_F(DisplayItems, ResendRangeAndItsRunsPassTheWindowsSamplesWithNeighbours) {
    DataPublisher* a = Measurement(u"A");
    DataStore* set = Begin(a, 1);
    DisplayItem* item = NewDisplay();
    ASSERT_EQ(item->SubscribeInput(a, set), 0);
    DataHandle* input = item->FindEntry(a, set);
    // X goes back and forth, so the greedy rule holds.
    const double xs[] = {-5, 1, 1.01, 3, 12, 4, -1, 2};
    for (double x : xs) {
        SampleRecord s{};
        s.valueCount = 2;
        s.values[0] = x;
        s.values[1] = 0.5;
        set->AppendSample(&s);
    }
    state->calls.clear();
    ASSERT_EQ(item->ResendRange(input, 0.0, 10.0, 0.1, 0.0, 1.0, 0.1), 0);
    std::vector<std::string> indices;
    for (const std::string& c : Calls("ReceiveData")) indices.push_back(c.substr(c.rfind(':') + 1));
    EXPECT_EQ(indices, (std::vector<std::string>{"0", "1", "3", "4", "4", "5", "6", "6", "7"}));
    // The runs a display may ask for instead: the same samples with the same values, in the same order,
    // and no ReceiveData; one at a time (E_NOTIMPL, nothing passed) where time control must see each.
    const std::vector<std::string> delivered = Calls("ReceiveData");
    IZarvoDisplayServices* services = item;
    IZarvoResendRuns* runs = nullptr;
    ASSERT_EQ(services->QueryInterface(IID_IZarvoResendRuns, reinterpret_cast<void**>(&runs)), com::S_OK);
    ASSERT_NE(runs, nullptr);
    runs->Release();
    std::vector<std::string> got;
    auto sink = [](void* c, const uint32_t* at, const double* v, uint32_t n, int32_t dims) {
        // As the recording display writes what ReceiveData gets.
        for (uint32_t k = 0; k < n; ++k, v += dims) {
            char line[96];
            std::snprintf(line, sizeof line, "ReceiveData:0:%g:%g:%u", v[0], v[1], at[k]);
            static_cast<std::vector<std::string>*>(c)->push_back(line);
        }
    };
    state->calls.clear();
    ASSERT_EQ(runs->ResendRangeInRuns(input, 0.0, 10.0, 0.1, 0.0, 1.0, 0.1, sink, &got), 0);
    EXPECT_TRUE(Calls("ReceiveData").empty());
    EXPECT_EQ(got, delivered);
    got.clear();
    item->timeControlled = 1;
    item->controlTime = 2;
    EXPECT_EQ(runs->ResendRangeInRuns(input, 0.0, 10.0, 0.1, 0.0, 1.0, 0.1, sink, &got), com::E_NOTIMPL);
    item->timeControlled = 0;
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(runs->ResendRangeInRuns(nullptr, 0, 1, 1, 0, 1, 1, sink, &got), -1);
    // Nothing while the run waits for its start condition.
    state->calls.clear();
    Dm()->ChangeRunState(kRunWaiting, nullptr);
    EXPECT_EQ(item->ResendSample(input, 1), 0);
    Dm()->ChangeRunState(kRunIdle, nullptr);
    EXPECT_TRUE(Calls("ReceiveData").empty());
    EXPECT_EQ(item->ResendSample(input, 1), 0);
    EXPECT_EQ(Calls("ReceiveData"), (std::vector<std::string>{"ReceiveData:0:1:0.5:1"}));
    EXPECT_EQ(item->ResendRange(nullptr, 0, 1, 1, 0, 1, 1), -1);
}

TEST_F(DisplayItems, CreateDataSourceTwiceReusesThePublisher) {
    DisplayItem* item = NewDisplay();
    ChannelSensorInfo info{};
    std::copy_n(u"Generated", 9, info.name);
    info.dimensionCount = -2;
    ChannelMeasurementInfo m[2]{};
    std::copy_n(u"Time", 4, m[0].name);
    std::copy_n(u"Level", 5, m[1].name);
    Dm()->SetLastRunNumber(4);
    ASSERT_EQ(item->CreateDataSource(&info, m), 0);
    Publisher* first = item->generatedSource;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(item->CreateDataSource(&info, m), 0);
    EXPECT_EQ(item->generatedSource, first);
    EXPECT_EQ(first->GetDataSetCount(), 2);
    EXPECT_EQ(item->CountSubscriptions(first), 2);
    // Each data set takes the next number of the run counter.
    EXPECT_EQ(first->GetDataSet(0)->GetRunNumber(), 5u);
    EXPECT_EQ(first->GetDataSet(1)->GetRunNumber(), 6u);
    EXPECT_EQ(Dm()->GetLastRunNumber(), 6u);
}

TEST_F(DisplayItems, DropOfAnUnknownPublisherChangesNothing) {
    DisplayItem* item = NewDisplay();
    DataPublisher stranger;
    DataDropRecord record{};
    record.kind = DataDropKind::Data;
    record.publisher = &stranger;
    EXPECT_NE(item->AddInputData(record), 0);
    EXPECT_EQ(item->CountSubscriptions(nullptr), 0);
    // A known publisher with a data set of another publisher is refused too.
    DataPublisher* a = Measurement(u"A");
    DataPublisher* b = Measurement(u"B");
    DataStore* ofB = Begin(b, 1);
    record.publisher = a;
    record.target = ofB;
    EXPECT_NE(item->AddInputData(record), 0);
    EXPECT_EQ(item->CountSubscriptions(nullptr), 0);
    // Dragged over the display, such a record does not reach the plug-in either.
    state->calls.clear();
    EXPECT_EQ(item->PluginDragDrop(20, 20, DragPhase::Over, &record), 0);
    EXPECT_EQ(item->PluginDragDrop(20, 20, DragPhase::Drop, &record), 0);
    EXPECT_TRUE(Calls("DragDrop").empty());
    record.target = nullptr;
    EXPECT_EQ(item->AddInputData(record), 0);
    EXPECT_NE(item->FindEntry(a, nullptr), nullptr);
}

TEST_F(DisplayItems, ToolBarTakesTwentyButtonsAndRestartsAt1044) {
    DisplayItem* item = NewDisplay();
    ToolBarButtonRecord button{};
    button.type = 0;
    for (int i = 0; i < 20; ++i) {
        button.key = 100 + i;
        EXPECT_EQ(item->AddToolBarButton(button), 0) << i;
    }
    button.key = 200;
    EXPECT_NE(item->AddToolBarButton(button), 0);
    EXPECT_EQ(item->buttonCount, 20);
    EXPECT_EQ(item->SetToolBarButtonState(100, 1), -1);
    EXPECT_EQ(item->DisplayRect().top, item->rect.top + kItemToolbarHeight);
    // Separators and entries without a command take no number.
    ToolBarMenuItemRecord entry{};
    entry.itemId = -1;
    item->AddToolBarMenuItem(100, entry);
    entry.itemId = 0;
    item->AddToolBarMenuItem(100, entry);
    EXPECT_EQ(item->Bar().buttons.nextCommand, 1064);
    entry.itemId = 7;
    item->AddToolBarMenuItem(100, entry);
    EXPECT_EQ(item->Bar().buttons.nextCommand, 1065);
    // A button's command reaches the plug-in with its key.
    state->calls.clear();
    item->OnCommand(1045, -1);
    EXPECT_EQ(Calls("ToolBarCommand"), (std::vector<std::string>{"ToolBarCommand:101:1"}));

    EXPECT_EQ(item->ClearToolBar(), 0);
    EXPECT_EQ(item->buttonCount, 0);
    EXPECT_FALSE(item->Bar().IsVisible());
    EXPECT_EQ(item->DisplayRect().top, item->rect.top);
    button.key = 1;
    EXPECT_EQ(item->AddToolBarButton(button), 0);
    EXPECT_EQ(item->Bar().buttons.slots[0].command, 1044);
}

TEST_F(DisplayItems, DataSetMenuOpensBelowTheDataButtonAndAllLeavesOneWholeInput) {
    DataPublisher* a = Measurement(u"A");
    DataStore* r1 = Begin(a, 1);
    DataStore* r2 = Begin(a, 2);
    DisplayItem* item = NewDisplay();
    ASSERT_EQ(item->SubscribeInput(a, r1), 0);
    ASSERT_EQ(item->SubscribeInput(a, r2), 0);
    item->SetActiveInput(item->FindEntry(a, r1));
    ToolBarButtonRecord data{};
    data.type = 3;
    ASSERT_EQ(item->AddToolBarButton(data), 0);
    int entries = -1;
    platform::Point at{};
    platform::gui::SetTrackMenuHook([&](platform::gui::MenuTracker& tracker) {
        entries = tracker.Current().GetMenuItemCount();
        at = tracker.PopupWindow() ? tracker.PopupWindow()->GetWindowRect().TopLeft() : platform::Point{};
        tracker.Choose(kDataSetMenuFirst + 2);
    });
    item->OnCommand(kFirstDisplayCommand, -1);
    platform::gui::SetTrackMenuHook(nullptr);
    EXPECT_EQ(entries, 4);  // two data sets, a separator, all
    const platform::Rect button = item->Bar().buttons.slots[0].button->GetWindowRect();
    EXPECT_EQ(at.x, button.left);
    EXPECT_EQ(at.y, button.bottom);
    EXPECT_EQ(item->CountSubscriptions(a), 1);
    EXPECT_NE(item->FindEntry(a, nullptr), nullptr);
}

// The XY graph shows a live sensor on a workbook page: created on the page from its registered module, fed
// by the publisher, and repainted from the stored samples it asks for again.
TEST_F(DisplayItems, XyGraphShowsALiveSensorOnAPage) {
    // The type number the plug-in list gives it at start-up.
    DisplayItem* item = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        OpenDisplay(page, VX_PLOTCAST_MODULE, u"XY Graph", u"1", u"{31B7B559-FD30-11D0-835B-006097DF6F3A}", &item));
    EXPECT_GT(item->buttonCount, 0);  // the graph's own buttons on the item's strip
    DataPublisher* sensor = Measurement(u"Voltage");
    ASSERT_EQ(item->SubscribeInput(sensor, nullptr), 0);
    DataStore* run = Begin(sensor, 1);
    const int empty = RunInk(page, item, run);  // the run's name and title in its colour, no curve
    for (int i = 0; i < 200; ++i) Add(sensor, i * 0.05, std::sin(i * 0.1));
    EXPECT_EQ(run->GetSampleCount(), 200u);
    EXPECT_GT(RunInk(page, item, run), empty + item->DisplayRect().Width() / 2);  // the curve
    // Saved and loaded again, it shows the same run.
    std::unique_ptr<DisplayItem> copy = SavedAndLoaded(item);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->FindEntry(sensor, run), nullptr);
}

// The item's strip on the page: the pointer resting on one of the graph's buttons and then on the next
// shows each button's own tip (one tip control covers the whole strip).
TEST_F(DisplayItems, TheStripsButtonsEachShowTheirOwnTip) {
    DisplayItem* item = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        OpenDisplay(page, VX_PLOTCAST_MODULE, u"XY Graph", u"1", u"{31B7B559-FD30-11D0-835B-006097DF6F3A}", &item));
    Toolbar& strip = item->Bar();
    ASSERT_TRUE(strip.IsVisible() && strip.tooltip);
    ASSERT_NE(strip.buttons.slots[0].tip, strip.buttons.slots[1].tip);
    for (int i : {0, 1, 0}) {
        const DisplayButtonSlots::Slot& slot = strip.buttons.slots[i];
        ASSERT_TRUE(slot.button && slot.button->IsVisible()) << i;
        platform::gui::testing::InjectMouse(slot.button.get(), platform::gui::WM_MOUSEMOVE, {5, 5});
        platform::gui::testing::RunFor(300);
        ASSERT_TRUE(strip.tooltip->IsShowing()) << i;
        EXPECT_EQ(strip.tooltip->ShownText(), slot.tip.View()) << i;
    }
}

// The histogram counts a live sensor on a workbook page: created from its registered module, its bars
// counted from the samples the publisher stored and painted in the run's colour.
TEST_F(DisplayItems, HistogramShowsALiveSensorOnAPage) {
    DisplayItem* item = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        OpenDisplay(page, VX_HISTOGRAM_MODULE, u"Histogram", u"2", u"{C502E651-1B9E-11D2-83C3-006097DF6F3A}", &item));
    DataPublisher* sensor = Measurement(u"Voltage");
    ASSERT_EQ(item->SubscribeInput(sensor, nullptr), 0);
    DataStore* run = Begin(sensor, 1);
    const int empty = RunInk(page, item, run);  // the legend's row in the run's colour, no bars
    for (int i = 0; i < 200; ++i) Add(sensor, i * 0.05, std::sin(i * 0.1));
    EXPECT_EQ(run->GetSampleCount(), 200u);
    const int bars = RunInk(page, item, run);
    EXPECT_GT(bars, empty + item->DisplayRect().Width() * 2);
    // Painted again, the same bars.
    EXPECT_EQ(RunInk(page, item, run), bars);
}

// The Digits display follows a live sensor on a workbook page: created from its registered module, the
// publisher's samples drawn as they come but at most five times a second, and its item saved and
// opened again with the same data and settings.
TEST_F(DisplayItems, DigitsFollowALiveSensorOnAPage) {
    DisplayItem* item = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        OpenDisplay(page, VX_DIGITS_MODULE, u"Digits", u"3", u"{E306A375-7893-11D1-8169-00609730B9EA}", &item));
    EXPECT_GT(item->buttonCount, 0);  // remove and options on the item's strip
    DataPublisher* sensor = Measurement(u"Voltage");
    ASSERT_EQ(item->SubscribeInput(sensor, nullptr), 0);
    DataStore* run = Begin(sensor, 1);
    EXPECT_EQ(RedrawsInOneSecond(item, sensor, [](int i) { return 1.5 + i * 0.25; }), 5);
    EXPECT_EQ(run->GetSampleCount(), 100u);
    item->Plugin()->SetRunState(0);
    EXPECT_TRUE(
        platform::gui::testing::SaveWindowPng(page, std::string(VX_APP_DISPLAY_TEST_OUT) + "/digits_on_page.png"));
    // Saved and loaded again: the same run, and the settings the display saved.
    item->Plugin()->ToolBarCommand(1799, 0);  // options for one input only
    const std::vector<uint8_t> saved = SavedRecord(item);
    ASSERT_FALSE(saved.empty());
    std::unique_ptr<DisplayItem> copy = Reopened(item, saved);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->Plugin(), nullptr);
    EXPECT_NE(copy->FindEntry(sensor, run), nullptr);
    EXPECT_EQ(SavedRecord(copy.get()), saved);
}

// The FFT display shows the spectrum of a stored run on a workbook page: one spike, at the top of its
// relative amplitude axis, in the run's colour; painted again, the same picture.
TEST_F(DisplayItems, FftShowsTheSpectrumOfAStoredRunOnAPage) {
    ASSERT_NO_FATAL_FAILURE(RegisterDisplay(VX_FFT_MODULE, u"FFT", u"3"));
    DataPublisher* sensor = Measurement(u"Voltage");
    DataStore* run = Begin(sensor, 1);
    // 512 samples at 2500 Hz of a tone on the transform's bin 10.
    for (int i = 0; i < 512; ++i) Add(sensor, i / 2500.0, 0.8 * std::sin(2 * 3.141592653589793 * 10 * i / 512));
    const WString fft(u"{7B14A451-5C69-11D2-83DF-006097DF6F3A}");
    DisplayItem* item = PlaceDisplay(page, fft);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->Plugin(), nullptr);
    ASSERT_EQ(item->SubscribeInput(sensor, run), 0);
    const int ink = RunInk(page, item, run);
    // The spike: the columns in which the run's colour, with the next column's, covers more than half the
    // item's height (the line up to the peak bin and down from it may each step over a column boundary).
    const platform::gui::Bitmap picture = page->GetBackingImage();
    const Rect r = item->DisplayRect();
    const COLORREF colour = run->Style().colour;
    auto inkOf = [&](int x) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y) n += picture.GetPixel(x, y) == colour;
        return n;
    };
    int tall = 0, spike = -1;
    for (int x = r.left; x + 1 < r.right; ++x)
        if (inkOf(x) + inkOf(x + 1) > r.Height() / 2) ++tall, spike = x;
    EXPECT_GE(tall, 1);
    EXPECT_LE(tall, 3);
    EXPECT_LT(spike, r.left + r.Width() / 3);  // 48.8 Hz of 1250 Hz, in the left part of the plot
    EXPECT_EQ(RunInk(page, item, run), ink);
    // Line width 2 and half the transform length; saved and loaded again, the same settings and spectrum.
    ASSERT_EQ(item->Plugin()->ToolBarCommand(1905, 0), 0);
    ASSERT_EQ(item->Plugin()->ToolBarCommand(1902, 0), 0);
    const std::vector<uint8_t> first = SavedRecord(item);
    EXPECT_GT(first.size(), 128u * 8u);  // the 128 amplitudes of the shown spectrum are part of it
    std::unique_ptr<DisplayItem> copy = Reopened(item, first);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->FindEntry(sensor, run), nullptr);
    EXPECT_EQ(SavedRecord(copy.get()), first);
}

// A histogram on a page goes into the experiment file with its settings and comes back from it with the
// same bars, counted again from the stored samples.
TEST_F(DisplayItems, AHistogramSavedInTheExperimentFileOpensWithTheSameBars) {
    ASSERT_NO_FATAL_FAILURE(RegisterDisplay(VX_HISTOGRAM_MODULE, u"Histogram", u"2"));
    const WString histogram(u"{C502E651-1B9E-11D2-83C3-006097DF6F3A}");
    DisplayItem* item = PlaceDisplay(page, histogram);
    ASSERT_NE(item, nullptr);
    DataPublisher* sensor = Measurement(u"Voltage");
    DataStore* run = Begin(sensor, 1);
    for (int i = 0; i < 200; ++i) Add(sensor, i * 0.05, std::sin(i * 0.1));
    ASSERT_EQ(item->SubscribeInput(sensor, run), 0);
    ASSERT_NE(item->Plugin(), nullptr);
    item->Plugin()->ToolBarCommand(1204, 0);  // wider bins: a setting the file must keep
    const int bars = RunInk(page, item, run);
    ASSERT_GT(bars, item->DisplayRect().Width() * 2);
    // The bins as the histogram writes them out: edges and counts.
    auto binsOf = [&](DisplayItem* shown, const char* name) {
        const std::filesystem::path out = scratch.path() / name;
        EXPECT_EQ(shown->Plugin()->ExportData(out.u16string().c_str()), 0);
        std::ifstream in(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = binsOf(item, "before.txt");
    ASSERT_GT(std::count(before.begin(), before.end(), '\n'), 5);
    const Rect where = item->rect;

    DisplayItem* again = SavedAndOpenedExperiment("histogram.vx");
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->Plugin(), nullptr);
    EXPECT_EQ(again->rect, where);
    DataHandle* input = again->NextSubscription(nullptr);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(input->dataSet, nullptr);
    EXPECT_EQ(input->dataSet->GetSampleCount(), 200u);
    // The first item went with the experiment it belonged to: the reopened one is measured.
    EXPECT_GT(RunInk(reopenedPage, again, input->dataSet), again->DisplayRect().Width() * 2);
    EXPECT_EQ(binsOf(again, "after.txt"), before);
}

// The Meter display follows a live sensor on a workbook page: created from its registered module, its
// needles moved by the publisher's samples at most five times a second, and its item saved and opened
// again with the same data.
TEST_F(DisplayItems, MeterFollowsALiveSensorOnAPage) {
    DisplayItem* item = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        OpenDisplay(page, VX_METER_MODULE, u"Meter", u"4", u"{D04A0CF7-0631-11D2-9200-006008C60881}", &item));
    EXPECT_EQ(item->buttonCount, 3);  // automatic scale, remove and options
    DataPublisher* sensor = Measurement(u"Voltage");
    ASSERT_EQ(item->SubscribeInput(sensor, nullptr), 0);
    DataStore* run = Begin(sensor, 1);
    EXPECT_EQ(RedrawsInOneSecond(item, sensor, [](int i) { return i * 0.01; }), 5);  // across the sensor's scale
    item->Plugin()->SetRunState(0);
    page->Repaint();
    platform::gui::testing::RunUntilIdle();
    EXPECT_TRUE(
        platform::gui::testing::SaveWindowPng(page, std::string(VX_APP_DISPLAY_TEST_OUT) + "/meter_on_page.png"));
    item->Plugin()->ToolBarCommand(2000, 0);  // options for one input only
    item->Plugin()->ToolBarCommand(1710, 0);  // the vertical scale
    const std::vector<uint8_t> saved = SavedRecord(item);
    ASSERT_FALSE(saved.empty());
    std::unique_ptr<DisplayItem> copy = Reopened(item, saved);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->Plugin(), nullptr);
    EXPECT_NE(copy->FindEntry(sensor, run), nullptr);
    EXPECT_EQ(SavedRecord(copy.get()), saved);  // the same dials: styles, scales and options
}

TEST_F(DisplayItems, CopyPutsThePictureTheActiveInputsTextAndTheReference) {
    DataPublisher* a = Measurement(u"A");
    DisplayItem* item = NewDisplay();
    // Without an active input the host cannot write the data either.
    EXPECT_EQ(item->ExportText(WString((scratch.path() / "none.txt").u16string())), 902);
    DataStore* run = Begin(a, 1);
    ASSERT_EQ(item->SubscribeInput(a, run), 0);
    item->SetActiveInput(item->FindEntry(a, run));
    Add(a, 0.5, 2.0);
    Add(a, 1.5, 3.0);
    ASSERT_EQ(item->EditCommand(kEditCopy), 0);
    EXPECT_FALSE(platform::gui::GetClipboardBitmap().IsNull());
    const std::optional<std::u16string> text = platform::gui::ClipboardDataObject().Text();
    ASSERT_TRUE(text);
    std::vector<std::u16string> lines;
    for (size_t at = 0; at < text->size();) {
        const size_t end = text->find(u"\r\n", at);
        lines.push_back(text->substr(at, end - at));
        if (end == std::u16string::npos) break;
        at = end + 2;
    }
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], u"A: " + std::u16string(run->GetName().View()));
    EXPECT_NE(lines[2].find(u'\t'), std::u16string::npos);
    EXPECT_TRUE(platform::gui::IsClipboardFormatAvailable(platform::gui::RegisterClipboardFormat(kDisplayItemFormat)));
}

TEST_F(DisplayItems, CurveFitMenuListsTheModelsAndRemoveAll) {
    DataPublisher* a = Measurement(u"A");
    DataStore* run = nullptr;
    DisplayItem* item = NewDisplayShowing(a, &run);
    std::vector<uint32_t> commands;
    platform::gui::SetTrackMenuHook([&](platform::gui::MenuTracker& tracker) {
        platform::gui::Menu menu = tracker.Current();
        for (int i = 0; i < menu.GetMenuItemCount(); ++i) commands.push_back(menu.GetMenuItemID(i));
        tracker.Choose(kCurveFitMenuLast);
    });
    platform::Point at{5, 5};
    item->ShowCurveFitMenu(at, page);
    platform::gui::SetTrackMenuHook(nullptr);
    ASSERT_EQ(commands.size(), 18u);
    EXPECT_EQ(commands.front(), 1524u);
    EXPECT_EQ(commands[15], 1539u);
    EXPECT_EQ(commands.back(), 1540u);
    // Nothing to remove: the input stays.
    EXPECT_NE(item->FindEntry(a, run), nullptr);
}

// A model chosen in the fit menu is fitted once and checked; chosen again, the check showed that the
// display had it, and the choice takes it away: never a second fit of one model.
TEST_F(DisplayItems, AModelChosenTwiceInTheFitMenuIsCheckedOnceFittedThenRemoved) {
    DataPublisher* ramp = Measurement(u"Ramp");
    DataStore* run = Begin(ramp, 1);
    for (int i = 0; i < 10; ++i) Add(ramp, i, 2.0 * i + 1.0);
    DisplayItem* item = NewDisplay();
    ASSERT_EQ(item->SubscribeInput(ramp, run), 0);
    item->SetActiveInput(item->FindEntry(ramp, run));
    auto fitsShown = [&] {
        int n = 0;
        for (DataHandle* h = item->NextSubscription(nullptr); h; h = item->NextSubscription(h))
            n += h->publisher->GetKind() == PublisherKind::CurveFit;
        return n;
    };
    auto fitsMade = [&] {
        int n = 0;
        for (CurveFit* f = Dm()->NextCurveFit(nullptr, SourceKey::Any); f; f = Dm()->NextCurveFit(f, SourceKey::Any))
            ++n;
        return n;
    };
    struct Step {
        bool checkedBefore;
        int shownAfter;
    };
    const Step steps[] = {{false, 1}, {true, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shownAfter);
        std::u16string name;
        bool checked = false;
        platform::gui::SetTrackMenuHook([&](platform::gui::MenuTracker& tracker) {
            platform::gui::Menu menu = tracker.Current();
            const uint32_t linear = menu.GetMenuItemID(1);
            name = menu.GetMenuString(linear, platform::gui::MF_BYCOMMAND);
            checked = (menu.GetMenuState(linear, platform::gui::MF_BYCOMMAND) & platform::gui::MF_CHECKED) != 0;
            tracker.Choose(linear);
        });
        platform::Point at{5, 5};
        item->ShowCurveFitMenu(at, page);
        platform::gui::SetTrackMenuHook(nullptr);
        EXPECT_EQ(name, u"Linear");
        EXPECT_EQ(checked, step.checkedBefore);
        EXPECT_EQ(fitsShown(), step.shownAfter);
        EXPECT_EQ(fitsMade(), step.shownAfter);
    }
}

// The calculator and fit services (a display's calculator and fit buttons) ask before they make something
// new of a display's data, naming it: No makes nothing, Yes makes it and the display shows it.
TEST_F(DisplayItems, TheCalculatorAndFitButtonsAskFirst) {
    DataPublisher* ramp = Measurement(u"Ramp");
    DataStore* run = Begin(ramp, 1);
    for (int i = 0; i < 10; ++i) Add(ramp, i, 2.0 * i + 1.0);
    DisplayItem* item = NewDisplay();
    ASSERT_EQ(item->SubscribeInput(ramp, run), 0);
    DataHandle* input = item->FindEntry(ramp, run);
    ASSERT_NE(input, nullptr);
    struct Case {
        const char* name;
        std::function<com::HRESULT()> press;
        std::function<Publisher*()> made;
        std::u16string question;
    };
    const Case cases[] = {
        {"calculator", [&] { return item->ShowCalculation(input); },
         [&]() -> Publisher* { return Dm()->NextCalculation(nullptr, SourceKey::Any); },
         u"Make a new calculation from Ramp?"},
        {"fit", [&] { return item->ShowCurveFit(input); },
         [&]() -> Publisher* { return Dm()->NextCurveFit(nullptr, SourceKey::Any); }, u"Fit a curve to Ramp?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.shown.clear();
        ui.answers = {2};
        EXPECT_EQ(c.press(), 0);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].kind, kMessageQuestion);
        EXPECT_EQ(ui.shown[0].text.ToU16(), c.question);
        EXPECT_EQ(c.made(), nullptr);
        ui.answers = {1};
        EXPECT_EQ(c.press(), 0);
        Publisher* made = c.made();
        ASSERT_NE(made, nullptr);
        bool shown = false;
        for (DataHandle* h = item->NextSubscription(nullptr); h; h = item->NextSubscription(h))
            shown = shown || h->publisher == made;
        EXPECT_TRUE(shown);
    }
}

TEST_F(DisplayItems, PlottingAgainstTimeHandsThePluginATimeDrop) {
    DataPublisher* a = Measurement(u"A");
    Measurement(u"B");
    DisplayItem* item = NewDisplay();
    ASSERT_EQ(item->SubscribeInput(a, nullptr), 0);
    DataHandle* input = item->FindEntry(a, nullptr);
    uint32_t timeEntry = 0;
    platform::gui::SetTrackMenuHook([&](platform::gui::MenuTracker& tracker) {
        platform::gui::Menu menu = tracker.Current();
        timeEntry = menu.GetMenuItemID(menu.GetMenuItemCount() - 1);
        tracker.Choose(timeEntry);
    });
    DataDropRecord none{};
    EXPECT_EQ(item->SetIndependentData(input, none), 0);
    platform::gui::SetTrackMenuHook(nullptr);
    // The listed publishers (at least A and B) come first, then a separator and the time entry.
    EXPECT_GE(timeEntry, 4u);
    EXPECT_EQ(Calls("DragDrop"), (std::vector<std::string>{"DragDrop:4:@TIME@"}));
}

TEST_F(DisplayItems, ServicesAnswerNullHandlesAndDefaults) {
    DataPublisher* a = Measurement(u"A");
    DisplayItem* item = NewDisplay();
    int32_t count = 77;
    EXPECT_EQ(item->GetSampleCount(nullptr, &count), 0);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(item->GetSourceInfo(nullptr, nullptr), -1);
    EXPECT_EQ(item->RemoveInputData(nullptr), 0);
    EXPECT_EQ(item->SetInputID(nullptr, 3), 0);
    EXPECT_EQ(item->InputRequest(3, nullptr), -1);
    RunHeader header{};
    EXPECT_EQ(item->GetRunInfo(nullptr, &header), 0);
    EXPECT_EQ(header.symbol, 64);
    EXPECT_EQ(WString(header.name), LoadResString(veltrix_texts::kTextAllDataSets));
    ASSERT_EQ(item->SubscribeInput(a, nullptr), 0);
    DataHandle* whole = item->FindEntry(a, nullptr);
    int32_t complete = 0;
    EXPECT_EQ(item->IsInputComplete(whole, &complete), 0);
    EXPECT_EQ(complete, 1);
    DataStatistics stats{};
    ChannelMeasurementInfo m = a->Dimension(1);
    m.upperLimit = 10.0;
    m.lowerLimit = -2.0;
    a->SetDimension(1, &m);
    EXPECT_EQ(item->GetStatistics(whole, 1, 0, &stats), 0);
    EXPECT_EQ(stats.count, 0u);
    EXPECT_EQ(stats.minimum, -2.0);
    EXPECT_EQ(stats.maximum, 10.0);
    // Under time control only the samples up to the control time count.
    DataStore* run = whole->dataSet ? whole->dataSet : Begin(a, 1);
    for (int i = 0; i < 10; ++i) Add(a, i, i);
    DataHandle* input = item->FindSubscription(a, nullptr);
    ASSERT_EQ(input->dataSet, run);
    item->timeControlled = 1;
    item->controlTime = 4.5;
    EXPECT_EQ(item->GetSampleCount(input, &count), 0);
    EXPECT_EQ(count, 5);
    item->timeControlled = 0;
    EXPECT_EQ(item->GetSampleCount(input, &count), 0);
    EXPECT_EQ(count, 10);
}

TEST_F(DisplayItems, TriggerLevelReachesTheClassicDriverExact) {
    DataPublisher* output = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectRecordingClassicDriver(&output));
    DisplayItem* item = NewDisplay();
    ASSERT_EQ(item->SubscribeInput(output, nullptr), 0);
    DataHandle* source = item->FindEntry(output, nullptr);
    std::u16string expected;
    for (double level : {0.1, 1.3, -2.5}) {
        int32_t accepted = -1;
        EXPECT_EQ(item->SetTrigger(source, level, 1, &accepted), 0);
        EXPECT_EQ(accepted, 1);
        char exact[40];
        std::snprintf(exact, sizeof exact, "SetTrigger 3 0 %a 1;", level);
        expected += std::u16string(exact, exact + std::strlen(exact));
    }
    int32_t accepted = -1;
    EXPECT_EQ(item->SetTrigger(kNoTriggerSource, 0.5, 1, &accepted), 0);
    EXPECT_EQ(accepted, 0);
    expected += u"SetTrigger 0 0 0x0p+0 0;";
    EXPECT_EQ(item->SetTrigger(nullptr, 0.5, 1, &accepted), -1);
    EXPECT_EQ(ClassicDriverCalls(), expected);
}

// The Scope on a page asks the classic interface to trigger at the level typed into its settings: the
// level reaches the driver exact, and the item saved and loaded again gives its new Scope the same level.
TEST_F(DisplayItems, ScopeTriggerLevelReachesTheClassicDriverAndSurvivesSaving) {
    DataPublisher* output = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectRecordingClassicDriver(&output));
    DisplayItem* item = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        OpenDisplay(page, VX_SCOPE_MODULE, u"Scope", u"3", u"{9F5096D9-3082-11D2-83C7-006097DF6F3A}", &item));
    ASSERT_EQ(item->SubscribeInput(output, nullptr), 0);
    // The level typed on the trigger page of the Scope's settings (its tool bar's settings button).
    namespace gui = platform::gui;
    gui::SetModalDialogHook([](gui::Dialog& d) {
        static_cast<gui::TabControl*>(d.Item(249))->SetCurSel(1);
        gui::NMHDR hdr{};
        hdr.idFrom = 249;
        hdr.code = gui::TCN_SELCHANGE;
        d.Send(gui::WM_NOTIFY, 249, gui::LPARAM(&hdr));
        gui::Dialog* trigger = nullptr;
        for (gui::Window* w = d.GetWindow(gui::GW_CHILD); w; w = w->GetWindow(gui::GW_HWNDNEXT))
            if (auto* page = dynamic_cast<gui::Dialog*>(w)) trigger = page;
        ASSERT_NE(trigger, nullptr);
        trigger->SetDlgItemText(236, u"0.1");
        trigger->Send(gui::WM_COMMAND, gui::MAKEWPARAM(236, gui::EN_CHANGE), gui::LPARAM(trigger->Item(236)->Handle()));
        d.Send(gui::WM_COMMAND, gui::MAKEWPARAM(gui::IDOK, gui::BN_CLICKED), gui::LPARAM(d.Item(gui::IDOK)->Handle()));
    });
    item->Plugin()->ToolBarCommand(19, 0);
    gui::SetModalDialogHook(nullptr);
    RegistryWriteString(kClassicCalls, u"", u"Calls", HKEY_CURRENT_USER);
    item->Plugin()->ToolBarCommand(12, 0);  // the trigger button: on
    char exact[40];
    std::snprintf(exact, sizeof exact, "SetTrigger 3 0 %a 1;", 0.1);
    const std::u16string once(exact, exact + std::strlen(exact));
    EXPECT_EQ(ClassicDriverCalls(), once);

    std::unique_ptr<DisplayItem> copy = SavedAndLoaded(item);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->Plugin(), nullptr);
    ASSERT_NE(copy->FindEntry(output, nullptr), nullptr);
    RegistryWriteString(kClassicCalls, u"", u"Calls", HKEY_CURRENT_USER);
    copy->Plugin()->ToolBarCommand(1206, 0);  // the rising slope from the trigger button's menu
    EXPECT_EQ(ClassicDriverCalls(), once);
}

TEST_F(DisplayItems, MouseAndKeysReachThePluginWithItsFlags) {
    DisplayItem* item = NewDisplay();
    state->calls.clear();
    const platform::Rect area = item->DisplayRect();
    MouseEvent press{area.left + 5, area.top + 5,
                     static_cast<int>(platform::gui::MK_CONTROL | platform::gui::MK_SHIFT)};
    EXPECT_FALSE(item->OnButtonDown(press));
    MouseEvent outside{area.left - 5, area.top - 5, 0};
    item->OnButtonDown(outside);
    KeyEvent letter{'a', 'A', 0};
    item->OnKeyDown(letter);
    KeyEvent arrow{0, platform::gui::VK_LEFT, 0};
    item->OnKeyDown(arrow);
    item->OnCommand(-99, 0);
    EXPECT_EQ(state->calls, (std::vector<std::string>{"MouseButton:1:1:6", "KeyDown:0:97:0", "KeyDown:37:0:0"}));
}

// What the main frame's drop of the graph does: a display window of the XY graph showing the sensor, whose
// live samples then reach the graph.
TEST_F(DisplayItems, DataManagerOpensAnXyGraphWindowOnASensor) {
    ASSERT_NO_FATAL_FAILURE(RegisterDisplay(VX_PLOTCAST_MODULE, u"XY Graph", u"1"));
    DataPublisher* sensor = Measurement(u"Voltage");
    DataStore* run = Begin(sensor, 1);
    WorkbookPage* opened = nullptr;
    ASSERT_EQ(Dm()->CreateDisplay(WString(u"XY Graph"), sensor, run, nullptr, &opened), 0);
    platform::gui::testing::RunUntilIdle();
    auto* window = dynamic_cast<DisplayContainer*>(opened);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->displayWindow);
    auto* item = dynamic_cast<DisplayItem*>(window->pages[0]->items[0]);
    ASSERT_NE(item, nullptr);
    EXPECT_NE(item->FindEntry(sensor, run), nullptr);
    EXPECT_EQ(window->WindowKey(), 1);
    // In a display window the graph's buttons are on the frame's bar, not on the item's strip.
    CChildFrame* frame = window->GetChildFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_GT(frame->displayToolbar.buttons.Count(), 0);
    EXPECT_EQ(item->Bar().buttons.Count(), 0);
    EXPECT_EQ(item->DisplayRect().top, item->rect.top);
    const int empty = RunInk(window, item, run);
    for (int i = 0; i < 100; ++i) Add(sensor, i * 0.1, std::cos(i * 0.1));
    EXPECT_EQ(run->GetSampleCount(), 100u);
    EXPECT_GT(RunInk(window, item, run), empty + item->DisplayRect().Width() / 2);  // the curve
}

TEST_F(DisplayItems, TheXyGraphsFitButtonMakesAFitThatTheCurveFitWindowShowsAndTheGraphPlots) {
    ASSERT_NO_FATAL_FAILURE(RegisterDisplay(VX_PLOTCAST_MODULE, u"XY Graph", u"1"));
    DataPublisher* sensor = Measurement(u"Voltage");
    DataStore* run = Begin(sensor, 1);
    for (int i = 0; i < 20; ++i) Add(sensor, i * 0.5, 2.0 * i * 0.5 + 1.0);
    WorkbookPage* opened = nullptr;
    ASSERT_EQ(Dm()->CreateDisplay(WString(u"XY Graph"), sensor, run, nullptr, &opened), 0);
    platform::gui::testing::RunUntilIdle();
    auto* window = dynamic_cast<DisplayContainer*>(opened);
    ASSERT_NE(window, nullptr);
    auto* item = dynamic_cast<DisplayItem*>(window->pages[0]->items[0]);
    ASSERT_NE(item, nullptr);
    item->SetActiveInput(item->FindEntry(sensor, run));
    // The graph's fit button on the window's bar, pressed as the bar's command.
    CChildFrame* frame = window->GetChildFrame();
    ASSERT_NE(frame, nullptr);
    int fitCommand = 0;
    for (int c = kFirstDisplayCommand; c <= kLastDisplayCommand && !fitCommand; ++c) {
        int code = 0;
        platform::Point below{};
        if (frame->displayToolbar.buttons.ResolveCommand(c, &code, &below) && code == kCurveFitButtonCode)
            fitCommand = c;
    }
    ASSERT_NE(fitCommand, 0) << "the graph shows no fit button";
    uint32_t linear = 0;
    platform::gui::SetTrackMenuHook([&](platform::gui::MenuTracker& tracker) {
        platform::gui::Menu menu = tracker.Current();
        linear = menu.GetMenuItemID(kModelLinear - 1);  // the models in their order, from model 1
        tracker.Choose(linear);
    });
    window->Send(platform::gui::WM_COMMAND, platform::gui::WPARAM(fitCommand), 0);
    platform::gui::SetTrackMenuHook(nullptr);
    platform::gui::testing::RunUntilIdle();
    EXPECT_EQ(linear, static_cast<uint32_t>(kCurveFitMenuFirst + 1));
    // The fit exists, fitted to the sensor's line, current in the curve-fit window and plotted by the graph.
    CurveFit* fit = Dm()->NextCurveFit(nullptr, SourceKey::Any);
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fit->GetModel(), kModelLinear);
    EXPECT_EQ(fit->GetInputPublisher(), sensor);
    EXPECT_EQ(fit->GetInputDataSet(), run);
    ASSERT_EQ(fit->GetParameterCount(), 2);
    std::vector<double> values{fit->Parameter(0).fittedValue, fit->Parameter(1).fittedValue};
    std::sort(values.begin(), values.end());
    EXPECT_NEAR(values[0], 1.0, 1e-9);
    EXPECT_NEAR(values[1], 2.0, 1e-9);
    auto* fits = dynamic_cast<CurveFitView*>(Frame()->GetCurveFitView(0));
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(fits->current, fit);
    EXPECT_NE(item->FindEntry(fit, fit->GetDataSet(0)), nullptr);
}

TEST_F(DisplayItems, ExperimentWindowListsADisplayWindowAndDragsItsDisplay) {
    ASSERT_NO_FATAL_FAILURE(RegisterDisplay(VX_PLOTCAST_MODULE, u"XY Graph", u"1"));
    DataPublisher* sensor = Measurement(u"Voltage");
    DataStore* run = Begin(sensor, 1);
    WorkbookPage* opened = nullptr;
    ASSERT_EQ(Dm()->CreateDisplay(WString(u"XY Graph"), sensor, run, nullptr, &opened), 0);
    platform::gui::testing::RunUntilIdle();
    auto* window = dynamic_cast<DisplayContainer*>(opened);
    ASSERT_NE(window, nullptr);
    ExpFrameWindow* exp = Frame()->experimentWindow.frame.get();
    ASSERT_NE(exp, nullptr);
    ASSERT_EQ(exp->FillDisplayTree(), 0);
    platform::gui::TreeView* tree = exp->sections[1].tree;
    platform::gui::HTREEITEM item = nullptr;
    for (auto r = tree->GetRootItem(); r && !item; r = tree->GetNextSiblingItem(r))
        if (tree->GetItemText(r) == u"XY Graph") item = tree->GetChildItem(r);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(tree->GetItemText(item), window->GetDocument()->GetTitle());
    // The window's display drags as a display record naming the window; the page itself is not.
    const DataDropRecord record = exp->MakeDragRecord(1, item);
    EXPECT_EQ(record.kind, DataDropKind::Display);
    EXPECT_EQ(std::u16string(record.text), u"XY Graph");
    EXPECT_EQ(record.target, static_cast<void*>(window));
    EXPECT_EQ(exp->FindDropWindow(record.target), opened);
    EXPECT_EQ(exp->MakeDragRecord(1, tree->GetParentItem(item)).target, nullptr);
}

TEST_F(DisplayItems, NewDisplayCommandPutsTheChosenXyGraphOnANewPage) {
    ASSERT_NO_FATAL_FAILURE(RegisterDisplay(VX_PLOTCAST_MODULE, u"XY Graph", u"1"));
    OptionSheetDialogs dialogs;
    Dm()->SetToolWindows(&dialogs);
    platform::gui::SetModalDialogHook([](platform::gui::Dialog& d) {
        const auto at =
            platform::gui::SendDlgItemMessage(&d, 1061, platform::gui::LB_FINDSTRINGEXACT, platform::gui::WPARAM(-1),
                                              reinterpret_cast<platform::gui::LPARAM>(u"XY Graph"));
        ASSERT_GE(at, 0);
        platform::gui::SendDlgItemMessage(&d, 1061, platform::gui::LB_SETCURSEL, platform::gui::WPARAM(at));
        platform::gui::SendDlgItemMessage(&d, platform::gui::IDOK, platform::gui::BM_CLICK);
    });
    Dm()->NewDisplayPage();
    platform::gui::SetModalDialogHook(nullptr);
    Dm()->SetToolWindows(nullptr);
    platform::gui::testing::RunUntilIdle();
    auto* window = dynamic_cast<DisplayContainer*>(Dm()->NextDisplayContainer(1, nullptr));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->displayWindow);
    auto* item = dynamic_cast<DisplayItem*>(window->pages[0]->items[0]);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->Plugin(), nullptr);
    // The graph is live: a sensor's samples reach it.
    DataPublisher* sensor = Measurement(u"Voltage");
    ASSERT_EQ(item->SubscribeInput(sensor, nullptr), 0);
    DataStore* run = Begin(sensor, 1);
    EXPECT_NE(item->FindEntry(sensor, run), nullptr);
    const int empty = RunInk(window, item, run);
    for (int i = 0; i < 50; ++i) Add(sensor, i * 0.1, std::sin(i * 0.1));
    EXPECT_GT(RunInk(window, item, run), empty + item->DisplayRect().Width() / 2);  // the curve
}

// Values typed into a Table item on a page go into the data set through the item's editing services (an
// editable copy of the recorded run, a changed sample and one added after the last) and come back from
// the saved experiment.
TEST_F(DisplayItems, ValuesTypedIntoATableSurviveSavingAndOpeningTheExperiment) {
    std::string error;
    ASSERT_EQ(com::CallModuleRegistration(VX_TABLE_MODULE, false, &error), com::S_OK) << error;
    RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\Table", u"5", u"ID",
                        HKEY_CURRENT_USER);
    const WString table(u"{1D3D2003-AD5E-11D1-918B-006008C60881}");
    ASSERT_EQ(page->AddDisplayItem(table, 0, 10, 10, false, false, nullptr, nullptr), 0);
    auto* item = dynamic_cast<DisplayItem*>(page->currentPage->items[page->currentPage->count - 1]);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->Plugin(), nullptr);
    EXPECT_EQ(item->buttonCount, 9);
    DataPublisher* sensor = Measurement(u"Voltage");
    DataStore* run = Begin(sensor, 1);
    for (int i = 0; i < 3; ++i) Add(sensor, i, 1.5 * i);
    ASSERT_EQ(item->SubscribeInput(sensor, run), 0);
    IZarvoDisplay* plugin = item->Plugin();
    plugin->ToolBarCommand(13, 0);  // edit: the recorded run becomes an editable copy, the cursor on row 0
    DataHandle* input = item->NextSubscription(nullptr);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(input->publisher, sensor);
    ASSERT_TRUE(input->publisher->Description().editable);
    auto type = [&](const std::u16string& text, uint32_t key) {
        for (char16_t ch : text) plugin->KeyDown(0, ch, 0);
        plugin->KeyDown(int32_t(key), 0, 0);
    };
    type(u"7.25", platform::gui::VK_TAB);   // row 0, the first measurement
    type(u"-3", platform::gui::VK_RETURN);  // its second: on to row 1
    plugin->KeyDown(platform::gui::VK_DOWN, 0, 0);
    plugin->KeyDown(platform::gui::VK_DOWN, 0, 0);  // the empty row after the last
    type(u"9", platform::gui::VK_TAB);
    ASSERT_EQ(input->dataSet->GetSampleCount(), 4u);
    page->Repaint();
    platform::gui::testing::RunUntilIdle();
    EXPECT_TRUE(
        platform::gui::testing::SaveWindowPng(page, std::string(VX_APP_DISPLAY_TEST_OUT) + "/table_on_page.png"));

    DisplayItem* again = SavedAndOpenedExperiment("table.vx");
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->Plugin(), nullptr);
    DataHandle* reopened = again->NextSubscription(nullptr);
    ASSERT_NE(reopened, nullptr);
    ASSERT_NE(reopened->dataSet, nullptr);
    ASSERT_EQ(reopened->dataSet->GetSampleCount(), 4u);
    // The row typed after the last keeps its second cell empty (no number).
    const double expected[4][2] = {{7.25, -3}, {1, 1.5}, {2, 3}, {9, NAN}};
    for (uint32_t row = 0; row < 4; ++row) {
        SampleRecord s{};
        ASSERT_EQ(reopened->dataSet->GetSample(row, &s), 0);
        for (int m = 0; m < 2; ++m) {
            if (std::isnan(expected[row][m]))
                EXPECT_TRUE(std::isnan(s.values[m])) << row << ": " << s.values[m];
            else
                EXPECT_EQ(s.values[m], expected[row][m]) << row;
        }
    }
}

// The clipboard's text as lines, each split at its tabs.
std::vector<std::vector<std::u16string>> ClipboardFields() {
    std::vector<std::vector<std::u16string>> out;
    const std::optional<std::u16string> text = platform::gui::ClipboardDataObject().Text();
    if (!text) return out;
    for (size_t at = 0; at < text->size();) {
        size_t end = text->find(u"\r\n", at);
        if (end == std::u16string::npos) end = text->size();
        std::vector<std::u16string> fields;
        for (size_t f = at;;) {
            const size_t tab = std::min(text->find(u'\t', f), end);
            fields.push_back(text->substr(f, tab - f));
            if (tab >= end) break;
            f = tab + 1;
        }
        out.push_back(fields);
        at = end + 2;
    }
    return out;
}

// Entered rows with an empty cell, selected, are copied whole (the rows a delete of that selection takes),
// their empty cells as "NAN" and an infinity as "INF", and the copied text imports again into the same rows.
TEST_F(DisplayItems, ACopyOfSelectedRowsKeepsThoseWithAnEmptyCell) {
    DataPublisher* a = Measurement(u"A");
    DataStore* run = nullptr;
    DisplayItem* item = NewDisplayShowing(a, &run);
    const double rows[6][2] = {{5, 1}, {6, NAN}, {7, 3.5}, {NAN, 4.25}, {8, INFINITY}, {9, 9}};
    for (const auto& r : rows) Add(a, r[0], r[1]);
    for (int v = 0; v < 2; ++v) {
        a->GetFormat(v)->SetNotation(NotationFixed);
        a->GetFormat(v)->SetDigits(2);
    }
    run->SetSelection(1, 4);
    ASSERT_EQ(item->EditCommand(kEditCopy), 0);
    std::vector<std::vector<std::u16string>> lines = ClipboardFields();
    while (!lines.empty() && lines.back() == std::vector<std::u16string>{u""}) lines.pop_back();
    ASSERT_GE(lines.size(), 2u);
    const std::vector<std::vector<std::u16string>> data(lines.begin() + 2, lines.end());
    EXPECT_EQ(data, (std::vector<std::vector<std::u16string>>{
                        {u"6.00", u"NAN"}, {u"7.00", u"3.50"}, {u"NAN", u"4.25"}, {u"8.00", u"INF"}}));
    // Deleting the selection takes the same four rows.
    ASSERT_EQ(run->DeleteCurrentSelection(), 0);
    EXPECT_EQ(run->GetSampleCount(), 2u);

    // The copied text read back: each empty cell in its own column.
    const std::filesystem::path file = scratch.path() / "copied.txt";
    {
        std::ofstream out(file, std::ios::binary);
        for (const auto& line : lines) {
            for (size_t f = 0; f < line.size(); ++f) out << (f ? "\t" : "") << WString(line[f].c_str()).ToAnsiString();
            out << "\r\n";
        }
    }
    DataStore* back = nullptr;
    ASSERT_EQ(ImportText(*Dm(), WString(file.u16string()), false, nullptr, &back), 0);
    ASSERT_EQ(back->GetSampleCount(), 4u);
    const double want[4][2] = {{6, NAN}, {7, 3.5}, {NAN, 4.25}, {8, INFINITY}};
    for (uint32_t i = 0; i < 4; ++i) {
        SampleRecord s{};
        ASSERT_EQ(back->GetSample(i, &s), 0);
        for (int m = 0; m < 2; ++m)
            EXPECT_TRUE(std::isnan(want[i][m]) ? std::isnan(s.values[m]) : s.values[m] == want[i][m]) << i << m;
    }
}

// A copy of every input (Alt held) writes a sample one input lacks as "NAN": every line keeps the header's
// columns, so no value slides into its neighbour's column when the text is read back.
TEST_F(DisplayItems, ACopyOfAllInputsWritesAMissingSampleAsNoNumber) {
    DataPublisher* a = Measurement(u"A");
    DataPublisher* b = Measurement(u"B");
    DisplayItem* item = NewDisplay();
    DataStore* runA = Begin(a, 1);
    DataStore* runB = Begin(b, 1);
    ASSERT_EQ(item->SubscribeInput(a, runA), 0);
    ASSERT_EQ(item->SubscribeInput(b, runB), 0);
    const struct {
        DataPublisher* who;
        int samples;
    } cases[] = {{a, 3}, {b, 1}};
    for (const auto& c : cases)
        for (int i = 0; i < c.samples; ++i) Add(c.who, i, 10.0 * (i + 1));
    platform::gui::testing::InjectKey(platform::gui::VK_MENU, true);
    const int copied = item->EditCommand(kEditCopy);
    platform::gui::testing::InjectKey(platform::gui::VK_MENU, false);
    ASSERT_EQ(copied, 0);
    std::vector<std::vector<std::u16string>> lines = ClipboardFields();
    while (!lines.empty() && lines.back() == std::vector<std::u16string>{u""}) lines.pop_back();
    ASSERT_EQ(lines.size(), 4u);  // the header and one line per sample of the longest input
    for (size_t n = 1; n < lines.size(); ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(lines[n].size(), lines[0].size());
        EXPECT_EQ(lines[n][0], std::u16string(1, char16_t(u'0' + n)));
        EXPECT_NE(lines[n][2], u"NAN");                                                          // A has every sample
        EXPECT_EQ(lines[n][3] == u"NAN", n > 1) << WString(lines[n][3].c_str()).ToAnsiString();  // B only the first
    }
}

// A copy of every input (Alt held): an input sampled at the first input's times shares its time column; one of
// another rate or another run writes its own times beside its values, so each value keeps the time it was
// measured at.
TEST_F(DisplayItems, ACopyOfAllInputsGivesAnInputOfOtherTimesItsOwnTimeColumn) {
    DataPublisher* a = Measurement(u"A");
    DataPublisher* b = Measurement(u"B");
    DataPublisher* c = Measurement(u"C");
    for (DataPublisher* p : {a, b, c})
        for (int v = 0; v < 2; ++v) {
            p->GetFormat(v)->SetNotation(NotationFixed);
            p->GetFormat(v)->SetDigits(2);
        }
    DisplayItem* item = NewDisplay();
    DataStore* a1 = Begin(a, 1);
    DataStore* b1 = Begin(b, 1);
    DataStore* c1 = Begin(c, 1);
    for (int i = 0; i < 3; ++i) Add(a, 0.5 * i, 10.0 * (i + 1));   // A: every half second
    for (int i = 0; i < 4; ++i) Add(b, 0.25 * i, 10.0 * (i + 1));  // B: every quarter second
    for (int i = 0; i < 2; ++i) Add(c, 0.5 * i, 10.0 * (i + 1));   // C: at A's times, fewer
    DataStore* a2 = Begin(a, 2);
    for (int i = 0; i < 3; ++i) Add(a, 0.5 * i, 1.0 * (i + 1));  // A's second run: A's times, another run
    const std::pair<DataPublisher*, DataStore*> inputs[] = {{a, a1}, {c, c1}, {b, b1}, {a, a2}};
    for (auto [p, run] : inputs) ASSERT_EQ(item->SubscribeInput(p, run), 0);
    platform::gui::testing::InjectKey(platform::gui::VK_MENU, true);
    const int copied = item->EditCommand(kEditCopy);
    platform::gui::testing::InjectKey(platform::gui::VK_MENU, false);
    ASSERT_EQ(copied, 0);
    std::vector<std::vector<std::u16string>> lines = ClipboardFields();
    while (!lines.empty() && lines.back() == std::vector<std::u16string>{u""}) lines.pop_back();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].size(), 8u);  // the number; A's time and A; C; B's time and B; A's second run's time and A
    EXPECT_EQ(lines[0][2], u"A");
    EXPECT_EQ(lines[0][3], u"C");
    EXPECT_EQ(lines[0][5], u"B");
    EXPECT_EQ(lines[0][7], u"A");
    const std::vector<std::vector<std::u16string>> data(lines.begin() + 1, lines.end());
    EXPECT_EQ(data, (std::vector<std::vector<std::u16string>>{
                        {u"1", u"0.00", u"10.00", u"10.00", u"0.00", u"10.00", u"0.00", u"1.00"},
                        {u"2", u"0.50", u"20.00", u"20.00", u"0.25", u"20.00", u"0.50", u"2.00"},
                        {u"3", u"1.00", u"30.00", u"NAN", u"0.50", u"30.00", u"1.00", u"3.00"},
                        {u"4", u"NAN", u"NAN", u"NAN", u"0.75", u"40.00", u"NAN", u"NAN"}}));
}

}  // namespace
