// The Graph page's spectrometer panel on the simulated spectrometer (product 0x1002, 400 nm + 0.25 nm a
// pixel) plugged into the USB host in process: it opens on the live spectrum when the spectrometer comes,
// its rows reach the device, the integration time follows its unit, a refused wavelength is clamped, the
// scan page waits for a dark and a reference spectrum, closing deletes exactly the runs it made, and a run
// beside the spectrometer or after it was pulled out keeps every sample of the other sensors.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fw/apps/graph_app.h"
#include "fw/apps/home.h"
#include "fw/apps/table_app.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/measurement/group.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/spectrometer_sensor.h"
#include "fw/platform/kernel.h"
#include "fw/platform/tagged_record.h"
#include "fw/platform/usb_host.h"
#include "fw/ui/experiment.h"
#include "fw/ui/form_list.h"
#include "fw/ui/menu.h"
#include "fw/ui/tab_control.h"
#include "devicesim/device_record.h"
#include "ostro/unit_scenario.h"
#include "sensors_fixture.h"
#include "testsupport/TempFolder.h"

using namespace fw;

namespace {

constexpr float kFirst = 400.0f, kLast = 400.0f + 0.25f * 2047;

class FwSpectroPanel : public fwtest::SensorsTest {
protected:
    void SetUp() override {
        SensorsTest::SetUp();
        RegisterGraphApp();
        RegisterTableApp();
        RegisterHomeApps();
        App().InstallExperiment();
    }
    void TearDown() override {
        if (App().IsSampling()) App().StopSamplingNow();
        if (plugged_) UsbController::ToggleAttachedDevice();
        SetUsbTransport(nullptr);
        ExperimentHooks() = ExperimentServices{};
        // The concentration column a Beer's law scan made belongs to the experiment.
        for (LoggerDataSource* s : LoggerDataSource::ListByKind(kSourceUser)) delete s;
        SensorsTest::TearDown();
    }
    // Plugs the spectrometer into the USB host; the manager takes it as sensor 3000.
    SpectrometerSensor* Plug() {
        const auto file = folder_.Put("unit.txt", "usb spectrometer 0x1002 400 0.25 0 0\n");
        std::string error;
        scenario_ = std::make_unique<ostro::UnitScenario>();
        EXPECT_TRUE(scenario_->Run(file, &error)) << error;
        SetUsbTransport(scenario_.get());
        UsbController::ToggleAttachedDevice();
        plugged_ = true;
        Handle();
        return dynamic_cast<SpectrometerSensor*>(manager->FindSensorById(kSensorIdSpectrometer));
    }
    // Pulls the spectrometer out of the USB host, as a person does with the unit running.
    void Pull() {
        UsbController::ToggleAttachedDevice();
        plugged_ = false;
        Handle();
    }
    // The Graph app with the spectrometer attached: the page opens the panel on its own.
    GraphView* OpenWithSpectrometer() {
        spectrometer = Plug();
        EXPECT_NE(spectrometer, nullptr);
        Open(kAppGraph);
        return Page();
    }
    static GraphView* Page() {
        auto* app = dynamic_cast<GraphApp*>(CurrentWindow());
        return app ? app->current : nullptr;
    }
    static TabControl* Tabs() { return Page() ? Page()->SpectroTabs() : nullptr; }
    static FormList* Form(uint16_t id) { return Tabs() ? dynamic_cast<FormList*>(Tabs()->GetPage(id)) : nullptr; }
    static FormItem* Row(uint16_t form, uint16_t row) { return Form(form) ? Form(form)->FindItem(row) : nullptr; }
    static std::u16string Shown(uint16_t form, uint16_t row) {
        FormItem* item = Row(form, row);
        return item && item->control ? std::u16string(item->control->GetText()) : u"<none>";
    }
    static std::vector<std::u16string> KeyTexts() {
        std::vector<std::u16string> out;
        if (GuiMenu* m = App().softKeyBar.menu)
            for (const GuiMenuItem& item : m->items) out.push_back(item.text);
        return out;
    }
    static uint32_t HighestRun() { return ExperimentHooks().highestRun ? ExperimentHooks().highestRun() : 0; }
    // A page setting as its row commits it.
    template <class T>
    static void Commit(T& setting, T value, uint16_t row) {
        setting = value;
        Page()->OnPanelItemChanged(row);
    }

    testsupport::TempFolder folder_{"spectro-panel"};
    std::unique_ptr<ostro::UnitScenario> scenario_;
    bool plugged_ = false;
    SpectrometerSensor* spectrometer = nullptr;
};

TEST_F(FwSpectroPanel, AnAttachedSpectrometerOpensThePanelOnTheLiveSpectrum) {
    GraphView* page = OpenWithSpectrometer();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->panelKind, 1);
    EXPECT_EQ(page->mode, kGraphSpectrum);
    EXPECT_EQ(spectrometer->shownInPanel, 1);
    EXPECT_EQ(spectrometer->scopeMode, 1);
    EXPECT_TRUE(App().IsSampling());
    EXPECT_EQ(page->active->source, spectrometer->GetMeasurementSource(0));
    EXPECT_FALSE(page->active->cursorA.visible);
    EXPECT_FLOAT_EQ(page->panes[0].xAxis->minimum, kFirst - 10);
    EXPECT_FLOAT_EQ(page->panes[0].xAxis->span, kLast - kFirst + 20);
    EXPECT_FLOAT_EQ(page->panes[0].yAxis->minimum, 0.0f);
    EXPECT_FLOAT_EQ(page->panes[0].yAxis->span, 1.0f);

    // Three pages of rows; the device's settings shown in the page's unit (ms).
    ASSERT_NE(Tabs(), nullptr);
    EXPECT_EQ(CurrentWindow()->focusId, GraphView::kSpectroTabs);
    const std::vector<std::pair<uint16_t, std::vector<uint16_t>>> pages = {
        {82, {87, 88, 89, 90}}, {83, {92, 93, 91}}, {84, {94, 95, 96, 97}}};
    for (const auto& [form, rows] : pages) {
        ASSERT_NE(Form(form), nullptr) << form;
        std::vector<uint16_t> ids;
        for (FormItem* r : Form(form)->root->children) ids.push_back(r->id);
        EXPECT_EQ(ids, rows) << form;
    }
    EXPECT_EQ(Shown(82, 87), u"100");
    EXPECT_EQ(Shown(82, 88), u"Milliseconds");
    EXPECT_EQ(std::u16string(Row(83, 91)->label.c_str()), u"Color Temperature (K)");
    EXPECT_EQ(Shown(83, 91), u"3100.00");
    EXPECT_EQ(std::u16string(Row(84, 97)->label.c_str()), u"Sample Rate (Hz)");
    EXPECT_EQ(KeyTexts(), (std::vector<std::u16string>{u"Save Dark", u"Save Ref", u"Clear Scans", u"Close"}));
    EXPECT_EQ(Tabs()->pages[2]->enabled, 0) << "no dark and reference spectrum yet";
    EXPECT_LT(page->rect.height, AppClientRect().height) << "the plot gives the panel its room";

    // The tabs take Left and Right from the form they show.
    Press(kKeyRight);
    Handle();
    EXPECT_EQ(Tabs()->selected, 1);
    Press(kKeyRight);
    Handle();
    EXPECT_EQ(Tabs()->selected, 0) << "the disabled scan page is passed over";
    // A live spectrum arrives and is plotted above the panel.
    for (int i = 0; i < 100; ++i) {
        manager->ProcessSampling();
        SleepMs(10);
        Handle();
    }
    for (int i = 0; i < 1000 && page->IsBusy(); ++i) page->OnIdle();
    EXPECT_GT(spectrometer->GetMeasurementSource(0)->GetCount(page->active->run), 0);
    EXPECT_TRUE(Golden("graph", "spectro-panel"));
}

// Fifteen seconds without a key take the window's focus away (the time-out's Esc): the panel still takes the
// arrows. Closed, the plot takes the whole page again and the panel's strip is drawn over.
TEST_F(FwSpectroPanel, ThePanelKeepsTheArrowsAfterTheFocusTimeOutAndClosingGivesThePlotItsRoom) {
    // Plugged in while the Graph shows, as a person does it.
    Open(kAppGraph);
    GraphView* page = Page();
    ASSERT_NE(page, nullptr);
    spectrometer = Plug();
    ASSERT_NE(spectrometer, nullptr);
    Handle();
    ASSERT_EQ(page->panelKind, 1);
    ASSERT_NE(Tabs(), nullptr);
    EXPECT_EQ(CurrentWindow()->focusId, GraphView::kSpectroTabs);
    SleepMs(uint16_t(kFocusTimeoutMs + 100));
    App().OnIdle();
    Handle();
    EXPECT_EQ(CurrentWindow()->focusId, 0) << "the time-out's Esc took the window's focus";
    struct Step {
        uint16_t key;
        int selected;
    } steps[] = {{kKeyRight, 1}, {kKeyLeft, 0}, {kKeyLeft, 1}};
    for (const Step& step : steps) {
        Press(step.key);
        Handle();
        EXPECT_EQ(Tabs()->selected, step.selected) << "key " << step.key;
    }
    EXPECT_EQ(CurrentWindow()->focusId, GraphView::kSpectroTabs);

    // The panel's rows of the screen as it draws them, and once it has closed.
    const GuiRect panel = page->PanelRect();
    ASSERT_GT(panel.height, 0);
    int16_t x = panel.x, y = panel.y;
    CurrentWindow()->ClientToScreen(x, y);
    const auto rows = [y, &panel] {
        for (int i = 0; i < 1000 && Page()->IsBusy(); ++i) Page()->OnIdle();
        const uint8_t* bits = FrameBuffer() + size_t(y) * kLcdStride;
        return std::vector<uint8_t>(bits, bits + size_t(panel.height) * kLcdStride);
    };
    const std::vector<uint8_t> open = rows();
    Post(kEventMenuCommand, GraphView::kCommandSpectroClose);
    Handle();
    ASSERT_EQ(page->panelKind, 0);
    const GuiRect client = CurrentWindow()->GetClientRect();
    EXPECT_EQ(page->rect.y, client.y);
    EXPECT_EQ(page->rect.height, client.height) << "the page lays the plot out over the panel's room";
    EXPECT_GE(page->panes[0].xAxis->labelBand.y, panel.y) << "the X axis goes down to the page's bottom";
    EXPECT_NE(rows(), open) << "the panel's strip is left on the screen";
    const GuiMenuItem* again = CurrentWindow()->menu->FindItem(kGraphSpectrum);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->flags & kItemDisabled, 0) << "Tools offers the panel again";

    // The pane still plots the raw spectrum (no dark and reference were stored); pulled out, the spectrometer
    // takes its sources with it and the pane lets go of the one it plotted.
    ASSERT_EQ(page->active->source, spectrometer->GetMeasurementSource(0));
    Pull();
    EXPECT_EQ(page->active->source, nullptr);
}

TEST_F(FwSpectroPanel, TheIntegrationTimeFollowsItsUnitAndTheWavelengthIsClamped) {
    GraphView* page = OpenWithSpectrometer();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->panelKind, 1);
    GraphView::SpectrometerSettings& s = page->spectro;
    struct Case {
        int32_t unit, time, newUnit, shown, device;
        double step;
    } cases[] = {
        {1, 100, 0, 100, 100, 10},  // 100 ms becomes 100 µs, within 10..655000
        {0, 2, 1, 3, 3000, 1},      // 2 µs is raised to the 3 ms minimum
        {0, 655000, 1, 65500, 65500000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        s.unit = c.unit;
        s.integrationTime = c.time;
        Commit(s.unit, c.newUnit, GraphView::kSpectroRowUnit);
        EXPECT_EQ(s.integrationTime, c.shown);
        EXPECT_EQ(spectrometer->integrationTime, c.device);
        EXPECT_EQ(Row(82, 87)->step, c.step);
        const std::string digits = std::to_string(c.shown);
        EXPECT_EQ(Shown(82, 87), std::u16string(digits.begin(), digits.end()));
    }

    const struct { float asked, kept; } wavelengths[] = {{500.0f, 500.0f}, {50.0f, kFirst}, {5000.0f, kLast}};
    for (const auto& w : wavelengths) {
        Commit(s.wavelength, w.asked, GraphView::kSpectroRowWavelength);
        EXPECT_FLOAT_EQ(s.wavelength, w.kept) << w.asked;
    }
    EXPECT_FLOAT_EQ(spectrometer->kineticsWavelength, 500.0f) << "a refused wavelength never reaches the device";

    // The other rows reach the device at once.
    Commit(s.average, 4, GraphView::kSpectroRowAverage);
    Commit(s.boxcar, 3, GraphView::kSpectroRowBoxcar);
    Commit(s.darkCorrection, 1, GraphView::kSpectroRowDark);
    Commit(s.bandwidth, 2, GraphView::kSpectroRowBandwidth);
    Commit(s.sampleRate, 10, GraphView::kSpectroRowRate);
    EXPECT_EQ(spectrometer->averageCount, 4);
    EXPECT_EQ(spectrometer->boxcar, 3);
    EXPECT_EQ(spectrometer->correctDark, 1);
    EXPECT_EQ(spectrometer->kineticsBandwidth, 2);
    EXPECT_DOUBLE_EQ(spectrometer->GetSamplePeriod(), 0.1);
}

TEST_F(FwSpectroPanel, TheScanPageWaitsForDarkAndReferenceAndClearScansTakesItAway) {
    GraphView* page = OpenWithSpectrometer();
    ASSERT_NE(page, nullptr);
    auto enabled = [] { return Tabs()->pages[2]->enabled != 0; };
    Post(kEventMenuCommand, GraphView::kCommandSaveDark);
    Handle();
    EXPECT_FALSE(enabled()) << "a dark spectrum alone";
    Post(kEventMenuCommand, GraphView::kCommandSaveReference);
    Handle();
    EXPECT_TRUE(enabled());
    page->spectro.scanMode = GraphView::kScanTime;
    Post(kEventMenuCommand, GraphView::kCommandClearScans);
    Handle();
    EXPECT_FALSE(enabled());
    EXPECT_EQ(spectrometer->darkStored + spectrometer->referenceStored, 0);
    EXPECT_EQ(page->spectro.scanMode, GraphView::kScanScope);
    EXPECT_EQ(Shown(84, 94), u"Scope");
}

TEST_F(FwSpectroPanel, ClosingDeletesExactlyThePanelsRunsAndSetsUpTheScan) {
    Plug();
    ASSERT_EQ(App().StartSampling(), 0);
    App().StopSamplingNow();
    const uint32_t before = HighestRun();
    ASSERT_GE(before, 1u);
    spectrometer = dynamic_cast<SpectrometerSensor*>(manager->FindSensorById(kSensorIdSpectrometer));
    Open(kAppGraph);
    GraphView* page = Page();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->panelKind, 1);
    EXPECT_GT(HighestRun(), before) << "the live spectrum records a run";
    Post(kEventMenuCommand, GraphView::kCommandSaveDark);
    Post(kEventMenuCommand, GraphView::kCommandSaveReference);
    Handle();
    page->spectro.scanMode = GraphView::kScanBeersLaw;

    Post(kEventMenuCommand, GraphView::kCommandSpectroClose);
    Handle();
    EXPECT_EQ(page->panelKind, 0);
    EXPECT_EQ(page->mode, kGraphSingle);
    EXPECT_FALSE(App().IsSampling());
    EXPECT_EQ(HighestRun(), before);
    EXPECT_TRUE(spectrometer->GetMeasurementSource(0)->HasRun(uint16_t(before))) << "the older run stays";
    EXPECT_EQ(Tabs(), nullptr);
    EXPECT_EQ(spectrometer->shownInPanel, 0);
    EXPECT_EQ(spectrometer->scopeMode, 0) << "kinetics for a Beer's law scan";
    EXPECT_EQ(manager->spectrometerAcquisitionMode, 2);
    // Absorbance against the concentrations typed in.
    LoggerDataSource* shown = page->active->source;
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->kind(), kSourceGroup);
    auto* group = static_cast<DataSourceGroup*>(shown);
    EXPECT_EQ(group->GetMember(1), spectrometer->GetMeasurementSource(2));
    ASSERT_NE(group->GetMember(0), nullptr);
    EXPECT_EQ(std::u16string(group->GetMember(0)->GetName().c_str()), u"Concentration");
    EXPECT_EQ(std::u16string(group->GetMember(0)->GetUnits().c_str()), u"mol/L");
    EXPECT_EQ(KeyTexts().size(), 4u);
    EXPECT_NE(KeyTexts()[0], u"Save Dark") << "the app's own menu is back";
    const GuiMenuItem* again = CurrentWindow()->menu->FindItem(kGraphSpectrum);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->flags & kItemDisabled, 0) << "Tools offers the panel while the spectrometer is there";

    // Opened again and stored: the page closes the panel first and never stores the live spectrum.
    Post(kEventMenuCommand, kGraphSpectrum);
    Handle();
    ASSERT_EQ(page->panelKind, 1);
    RecordSink sink;
    EXPECT_EQ(page->Save(sink), 0);
    EXPECT_EQ(page->panelKind, 0);
    EXPECT_EQ(page->mode, kGraphSingle);

    // Opened again and the spectrometer pulled out: the page forgets it and the panel closes.
    Post(kEventMenuCommand, kGraphSpectrum);
    Handle();
    ASSERT_EQ(page->panelKind, 1);
    Pull();
    EXPECT_EQ(page->panelKind, 0);
    EXPECT_EQ(page->spectrometer, nullptr);
    EXPECT_EQ(Tabs(), nullptr);
}

// Runs beside a temperature probe on the link, stepped with the device's clock and checked against what
// devicesim's record says the probe sent.
class FwSpectroRun : public FwSpectroPanel {
protected:
    void SetUp() override {
        FwSpectroPanel::SetUp();
        device_->SetRecord(devicesim::RecordSink{&record_, "usb0"});
        // The run's notifications reach the application as in the firmware: a stop closes the runs' state.
        AppNotifications& n = Hooks().app;
        n.samplingStarted = [] { App().OnSamplingStarted(); };
        n.samplingStopped = [] { App().OnSamplingStopped(); };
    }
    // `ms` of the device's clock and the firmware's tick, the sensor manager taking what the link delivered.
    void Step(int ms) {
        for (int i = 0; i < ms; ++i) {
            deviceUs_ += 1000;
            ASSERT_TRUE(usb_.WithModel(0, [this](platform::devices::UsbDeviceModel&) { device_->Advance(deviceUs_); }));
            SystemTick();
            ServiceSensorPorts();
            manager->ProcessSampling();
            Handle();
        }
    }
    // A run started and stopped with the Start/Stop key, `ms` of the device's clock apart, and 50 ms more for
    // what was on its way: its number, 0 when it did not start or did not stop.
    uint16_t RunFromTheKeys(int ms) {
        Press(kKeyStartStop);
        Handle();
        if (!App().IsSampling()) return 0;
        const uint16_t run = uint16_t(HighestRun());
        Step(ms);
        Press(kKeyStartStop);
        Handle();
        App().OnIdle();
        if (App().IsSampling()) return 0;
        Step(50);
        return run;
    }
    // The samples devicesim's record holds for port 0 between its last start and stop.
    size_t RecordedSamples() const {
        size_t n = 0;
        std::istringstream lines(record_.Text());
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" usb0/0 start") != std::string::npos) n = 0;
            if (line.find(" usb0/0 sample ") != std::string::npos) ++n;
        }
        return n;
    }

    devicesim::DeviceRecord record_;
    uint64_t deviceUs_ = 0;
};

// A spectrometer used in the panel, closed and pulled out: the next run of a temperature probe on the link
// holds every sample the device sent, and keeps them once the experiment's runs are looked at again.
using FwSpectroPulled = FwSpectroRun;

TEST_F(FwSpectroPulled, TheNextRunHoldsEveryTemperatureSample) {
    Sensor* probe = SensorsTest::Plug(0, "Temperature", "ramp:1");
    ASSERT_NE(probe, nullptr);
    probe->SetSamplePeriod(0.1);
    LoggerDataSource* temperature = probe->GetMeasurementSource(0);
    ASSERT_NE(temperature, nullptr);
    // A run before the spectrometer comes.
    ASSERT_EQ(App().StartSampling(), 0);
    Step(1000);
    App().StopSamplingNow();
    Handle();

    // Plugged in with the Graph shown, its live spectrum recorded a while, closed and pulled out: the
    // spectrometer stays known (it recorded a run) with the panel's runs deleted.
    Open(kAppGraph);
    GraphView* page = Page();
    ASSERT_NE(page, nullptr);
    spectrometer = Plug();
    ASSERT_NE(spectrometer, nullptr);
    Handle();
    ASSERT_EQ(page->panelKind, 1);
    Step(2000);
    Post(kEventMenuCommand, GraphView::kCommandSpectroClose);
    Handle();
    ASSERT_EQ(page->panelKind, 0);
    for (SensorMeasurement* m = spectrometer->measurements; m; m = m->next)
        EXPECT_EQ(m->run, nullptr) << "measurement " << m->id << " keeps the deleted run's file";
    Pull();
    ASSERT_EQ(manager->FindSensorById(kSensorIdSpectrometer), spectrometer);

    // Started and stopped from the Table.
    Open(kAppTable);
    const uint16_t run = RunFromTheKeys(4000);
    ASSERT_NE(run, 0);
    const size_t sent = RecordedSamples();
    ASSERT_GT(sent, 30u);
    EXPECT_EQ(temperature->GetCount(run), int32_t(sent)) << "right after the stop";
    Open(kAppHome);
    Open(kAppTable);
    EXPECT_EQ(temperature->GetCount(run), int32_t(sent)) << "the Table shown again";
}

// A spectrometer scanning over time (or for a Beer's law scan) beside the probe: the run asks the link to stream
// as well, and the probe's column holds every sample it sent while the spectrometer's holds its spectra.
TEST_F(FwSpectroRun, TheProbeBesideASpectrometerScanningOverTimeHoldsEverySampleItSent) {
    Sensor* probe = SensorsTest::Plug(0, "Temperature", "ramp:1");
    ASSERT_NE(probe, nullptr);
    probe->SetSamplePeriod(0.1);
    LoggerDataSource* temperature = probe->GetMeasurementSource(0);
    ASSERT_NE(temperature, nullptr);
    Open(kAppTable);
    spectrometer = Plug();
    ASSERT_NE(spectrometer, nullptr);
    spectrometer->SetScopeMode(0);

    for (const int acquisition : {1, 2}) {
        SCOPED_TRACE(acquisition == 1 ? "time scan" : "Beer's law scan");
        manager->spectrometerAcquisitionMode = acquisition;
        const uint16_t run = RunFromTheKeys(3000);
        ASSERT_NE(run, 0);
        const size_t sent = RecordedSamples();
        EXPECT_GT(sent, 20u) << "the probe was asked to stream";
        EXPECT_EQ(temperature->GetCount(run), int32_t(sent));
        EXPECT_GT(spectrometer->GetMeasurementSource(0)->GetCount(run), 0) << "the spectrometer's spectra";
    }
}

// The spectrometer pulled out, its panel open or closed before, in a fresh experiment or after a run: the
// Graph shows the sensors left on the unit again (the probe's temperature over time, with its run when it
// has one), not the spectrometer's emptied spectrum.
TEST_F(FwSpectroRun, APulledSpectrometerGivesTheGraphBackToTheSensorsLeft) {
    Sensor* probe = SensorsTest::Plug(0, "Temperature", "ramp:1");
    ASSERT_NE(probe, nullptr);
    probe->SetSamplePeriod(0.1);
    LoggerDataSource* temperature = probe->GetMeasurementSource(0);
    ASSERT_NE(temperature, nullptr);
    Open(kAppGraph);
    GraphView* page = Page();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->panes[0].source, temperature);

    struct Case {
        const char* what;
        bool afterARun, closedFirst;
    };
    for (const Case& c :
         {Case{"fresh, pulled with the panel open", false, false}, Case{"fresh, closed, then pulled", false, true},
          Case{"after a run, pulled with the panel open", true, false},
          Case{"after a run, closed, then pulled", true, true}}) {
        SCOPED_TRACE(c.what);
        if (c.afterARun && HighestRun() == 0) {
            Press(kKeyStartStop);
            Handle();
            Step(1000);
            Press(kKeyStartStop);
            Handle();
            ASSERT_EQ(HighestRun(), 1u);
        }
        const uint16_t run = uint16_t(HighestRun());
        spectrometer = Plug();
        ASSERT_NE(spectrometer, nullptr);
        Handle();
        ASSERT_EQ(page->panelKind, 1);
        Step(1000);
        if (c.closedFirst) {
            Post(kEventMenuCommand, GraphView::kCommandSpectroClose);
            Handle();
            ASSERT_EQ(page->panelKind, 0);
        }
        Pull();
        EXPECT_EQ(page->panelKind, 0);
        EXPECT_EQ(page->mode, kGraphSingle);
        const GraphPane& shown = page->panes[0];
        EXPECT_EQ(shown.source, temperature);
        EXPECT_EQ(shown.run, run);
        if (run) EXPECT_NE(std::u16string(shown.runLabel.c_str()), std::u16string(GetUiText(texts::kTextNoData)));
        EXPECT_EQ(std::u16string(shown.xAxis->title.c_str()), u"Time");
        EXPECT_EQ(std::u16string(shown.yAxis->title.c_str()), u"Temperature");
    }
}

}  // namespace
