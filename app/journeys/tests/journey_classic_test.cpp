// The classic boxes through the running program: devicesim's box as a real process, the interface chosen
// in the setup window, a sensor placed from the sensor chooser, a run of two seconds at 10 per second whose
// samples are the box's generator, a box pulled out mid-run, and an older text experiment opened on the box.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ScopeSavedState.h"
#include "VeltrixTexts.h"
#include "widgets/DataDropRecords.h"
#include "widgets/ToolbarTimer.h"
#include "app/DisplayContainer.h"
#include "app/DisplayItem.h"
#include "app/TarvoldView.h"
#include "acquisition/sources/SignalInterface.h"
#include "base/LanguageResources.h"
#include "app/HelpWindow.h"
#include "app/MainFrame.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/ClassicInterfaceControl.h"
#include "datamodel/publishers/DataSource.h"
#include "datamodel/publishers/IZarvoInterfaceDriver.h"
#include "journey_fixture.h"
#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"
#include "platform/gui/controls.h"
#include "platform/gui/messages.h"
#include "platform/gui/tabctrl.h"
#include "platform/gui/testing.h"
#include "toolwindows/CommonCalDlg.h"
#include "toolwindows/InterfaceChooser.h"
#include "toolwindows/SensorChooser.h"
#include "toolwindows/SetupWindow.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

constexpr uint32_t kCalibrationLiveRaw = 1698;  // the calibration dialog's live reading
constexpr uint32_t kMotionLiveDistance = 1687;  // the motion sensor page's live distance

// A classic box: the devicesim line that attaches it and the clock devicesim runs on, its button in the
// interface chooser, and its generators on channels A and B (the volts of sample n at 10 samples a second).
// A box whose signals are of its own time (the Dorvix, the Corvix) names instead what devicesim records of it
// ("dorvix:usb0/"): its channels' volts are what the box sent in the run.
struct ClassicBox {
    const char* name;
    std::string attach;
    DeviceClock clock;
    uint32_t chooserButton;
    double (*generator)(size_t n);
    double (*generatorB)(size_t n) = nullptr;
    // The devicesim command that takes the box off its bus.
    const char* pull = "unplug 0";
    const char* recorded = nullptr;
    // What devicesim records of the box's stream when its values come from the generators ("ardix:adapter0/").
    const char* stream = nullptr;
};

// A channel whose volts come from devicesim's record (the box's sine or ramp of its own time).
double Recorded(size_t) { return std::nan(""); }

class JourneyClassic : public SetupJourney {
protected:
    // What channel A (or B) of the run held, sample by sample: the generator's values, or for a box devicesim
    // records, the volts it sent in its latest run.
    std::vector<double> Expected(const ClassicBox& box, bool channelB, size_t count) {
        std::vector<double> volts;
        if (!box.recorded) {
            for (size_t n = 0; n < count; ++n) volts.push_back((channelB ? box.generatorB : box.generator)(n));
            return volts;
        }
        testsupport::DevicesimRecord record;
        std::string error;
        EXPECT_TRUE(driver.Devices().Record(&record, &error)) << error;
        for (const auto& l : record.LatestStream(std::string(box.recorded) + (channelB ? "B" : "A")))
            if (volts.size() < count) volts.push_back(l.value);
        EXPECT_EQ(volts.size(), count) << "what the box sent";
        return volts;
    }
    // The program started plain with the box attached; the setup window shown and the box chosen there.
    void StartAndChoose(const ClassicBox& box) {
        ASSERT_NO_FATAL_FAILURE(StartDevices({box.attach}, box.clock));
        ASSERT_TRUE(StartPlain());
        // The driver registered itself when the program started.
        WString clsid;
        const std::u16string key =
            u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Interface\\" + WString(box.name).ToU16() + u"\\CLSID";
        EXPECT_EQ(RegistryReadString(key.c_str(), clsid, 64, nullptr, HKEY_CURRENT_USER), 0) << box.name;
        ASSERT_TRUE(ShowSetup());
        ASSERT_TRUE(ChooseClassicBox(box.chooserButton)) << Shown();
    }
    // A voltage sensor placed on A (and one on B when the box has a generator there); Start, two seconds,
    // Stop: twenty samples 0.1 s apart on each channel, each the box's generator.
    void VoltageRecordsTheGenerators(const ClassicBox& box) {
        std::vector<std::pair<Publisher*, double (*)(size_t)>> channels;
        for (double (*generator)(size_t) : {box.generator, box.generatorB}) {
            if (!generator) continue;
            const std::vector<Publisher*> added = AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Voltage Sensor");
            ASSERT_EQ(added.size(), 1u) << Shown();
            auto* classic = static_cast<SignalInterface*>(driver.Dm()->GetSignalInterface());
            bool analog = false;
            int channel = -1;
            EXPECT_TRUE(classic->FindPlacedSensor(added[0]->GetSourceKey(), &analog, &channel));
            EXPECT_TRUE(analog);
            EXPECT_EQ(channel, int(channels.size()));
            channels.emplace_back(added[0], generator);
        }
        ASSERT_NE(RecordRun(channels.back().first, 2000, 20), nullptr) << Shown();
        for (size_t c = 0; c < channels.size(); ++c) {
            const std::vector<double> samples = SamplesOf(channels[c].first->GetCurrentDataSet());
            EXPECT_GE(samples.size(), 40u) << Shown() << "; devicesim: " << driver.Devices().Send("status");
            const std::vector<double> sent = Expected(box, c == 1, 20);
            for (size_t n = 0; n < sent.size() && 2 * n + 1 < samples.size(); ++n) {
                EXPECT_NEAR(samples[2 * n], 0.1 * double(n), 1e-9) << n;
                EXPECT_NEAR(samples[2 * n + 1], sent[n], 1e-3) << n;
            }
        }
    }
    // Time moves for the box as for the program, on devicesim's stepped clock as on the wall clock, until
    // `done` holds.
    testing::AssertionResult After(const std::function<bool()>& done) {
        return driver.WaitUntil([&] {
            driver.Advance(JourneyDriver::kStepMs);
            return done();
        });
    }
    // A voltage sensor placed and a run started, until it holds ten samples; the sensor's measurement (null
    // after a failure).
    Publisher* VoltageRunning() {
        const std::vector<Publisher*> voltage = AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Voltage Sensor");
        EXPECT_EQ(voltage.size(), 1u) << Shown();
        if (voltage.size() != 1 || !driver.Menu(cmd::kStart)) return nullptr;
        EXPECT_TRUE(After([&] {
            DataStore* ds = voltage[0]->GetCurrentDataSet();
            return ds && ds->GetSampleCount() >= 10;
        })) << Shown();
        return voltage[0];
    }
    // devicesim takes the box off its bus mid-run: the run ends, what it recorded stays, and the driver says
    // why (a message, or the help window's text).
    void PulledMidRunKeepsTheSamples(const ClassicBox& box) {
        Publisher* const sensor = VoltageRunning();
        ASSERT_NE(sensor, nullptr);
        const std::vector<Publisher*> voltage{sensor};
        const size_t shownBefore = driver.Messages().size();
        const std::u16string helpBefore = driver.HelpWindowText();
        bool ok = false;
        driver.Devices().Send(box.pull, &ok);
        ASSERT_TRUE(ok) << box.pull;
        EXPECT_TRUE(After([&] { return driver.Dm()->GetRunState() != kRunRecording; })) << Shown();
        EXPECT_TRUE(driver.Messages().size() > shownBefore || driver.HelpWindowText() != helpBefore) << Shown();
        const std::vector<double> samples = SamplesOf(voltage[0]->GetCurrentDataSet());
        ASSERT_GE(samples.size(), 20u);
        const std::vector<double> sent = Expected(box, false, samples.size() / 2);
        for (size_t n = 0; n < sent.size(); ++n) {
            EXPECT_NEAR(samples[2 * n], 0.1 * double(n), 1e-9) << n;
            EXPECT_NEAR(samples[2 * n + 1], sent[n], 1e-3) << n;
        }
        // Every sample the box sent before it was pulled is in the run, the last ones too.
        if (const char* stream = box.recorded ? box.recorded : box.stream) {
            testsupport::DevicesimRecord record;
            std::string error;
            ASSERT_TRUE(driver.Devices().Record(&record, &error)) << error;
            EXPECT_EQ(samples.size() / 2, record.LatestStream(std::string(stream) + "A").size())
                << "samples the box sent before it was pulled that the run lost";
        }
    }
    // The box pulled out while no run goes: Start begins nothing and says why (the setup picture offers to
    // connect it); the box put back is found and connected without a click, and a run records it.
    void PulledBoxRefusesStartAndReconnects(const ClassicBox& box) {
        const std::vector<Publisher*> voltage = AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Voltage Sensor");
        ASSERT_EQ(voltage.size(), 1u) << Shown();
        DataSource* classic = driver.Dm()->GetSignalInterface();
        bool ok = false;
        driver.Devices().Send(box.pull, &ok);
        ASSERT_TRUE(ok) << box.pull;
        // Twice: the first Start (the menu's) finds the box gone, the second (the tool bar's button) is
        // refused at once; neither leaves a run.
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            if (attempt == 0)
                ASSERT_TRUE(driver.Menu(cmd::kStart));
            else
                driver.Command(cmd::kStart);
            driver.Advance(JourneyDriver::kStepMs);
            EXPECT_NE(driver.Dm()->GetRunState(), kRunRecording);
            EXPECT_EQ(voltage[0]->GetDataSetCount(), 0) << Shown();
            EXPECT_TRUE(driver.HelpWindowShows(veltrix_texts::kTextInterfaceNoAnswer)) << Shown();
            EXPECT_FALSE(classic->IsConnected());
        }
        driver.SavePng(driver.Frame(), "journey_" + std::string(box.name) + "_pulled_start_refused");

        // Put back: the program finds it on its own and says so.
        driver.Devices().Send(box.attach, &ok);
        ASSERT_TRUE(ok) << box.attach;
        ASSERT_TRUE(driver.WaitUntil([&] {
            driver.Advance(JourneyDriver::kStepMs);
            return classic->IsConnected();
        })) << Shown();
        EXPECT_TRUE(driver.HelpWindowShows(veltrix_texts::kTextInterfaceConnected)) << Shown();
        DataStore* run = RecordRun(voltage[0], 1000, 10);
        ASSERT_NE(run, nullptr) << Shown();
        const std::vector<double> samples = SamplesOf(run);
        ASSERT_GE(samples.size(), 20u) << Shown();
        const std::vector<double> sent = Expected(box, false, 10);
        for (size_t n = 0; n < sent.size(); ++n) {
            EXPECT_NEAR(samples[2 * n], 0.1 * double(n), 1e-9) << n;
            EXPECT_NEAR(samples[2 * n + 1], sent[n], 1e-3) << n;
        }
    }
    // Add Sensor in the setup window; the measurements it gave the classic source.
    std::vector<Publisher*> AddSensor(unsigned kindText, std::u16string_view name) {
        return SetupJourney::AddSensor(kindText, name, driver.Dm()->GetSignalInterface());
    }
    std::vector<Publisher*> ClassicPublishers() const { return Publishers(driver.Dm()->GetSignalInterface()); }
};

// The Dorvix on its own USB port: the same sine of its time on A and B.
const ClassicBox kDorvix{"Dorvix", "dorvix usb0", {},         ChooseIfaceDlg::kDorvix,
                         Recorded, Recorded,      "unplug 0", "dorvix:usb0/"};
const ClassicBox kDorvixTwoVolts{
    "Dorvix", "dorvix usb0 amplitude=2", {}, ChooseIfaceDlg::kDorvix, Recorded, nullptr, "unplug 0", "dorvix:usb0/"};
// Constants on B: the count as volts at gain 1.
double Constant1600(size_t) { return 1600 * 10.0 / 32767.0; }
double Constant8000(size_t) { return 8000 * 10.0 / 32767.0; }
// The Brovix behind the USB-serial adapter: a ramp of 8 counts a record.
double BrovixRamp(size_t n) { return double(int16_t(8 * n)) * 10.0 / 32767.0; }
const ClassicBox kBrovix{"Brovix",          "adapter 0 box=brovix a=ramp:8 b=const:1600",
                         {.wall = true},    ChooseIfaceDlg::kBrovix,
                         BrovixRamp,        Constant1600,
                         "unplug 0",        nullptr,
                         "brovix:adapter0/"};

// The Ardix behind the USB-serial adapter: a ramp of 16 counts a word.
double ArdixRamp(size_t n) { return double(int16_t(16 * n)) * 10.0 / 32767.0; }
const ClassicBox kArdix{"Ardix",          "adapter 0 box=ardix a=ramp:16 b=const:1600",
                        {.wall = true},   ChooseIfaceDlg::kArdix,
                        ArdixRamp,        Constant1600,
                        "unplug 0",       nullptr,
                        "ardix:adapter0/"};
// The Corvix on the SCSI bus: a ramp of 3 counts every 0.1 s of its time, a constant on B.
const ClassicBox kCorvix{"Corvix",
                         "corvix 0 0 3 a=ramp:3 b=const:8000",
                         {.scsi = true},
                         ChooseIfaceDlg::kCorvix,
                         Recorded,
                         Constant8000,
                         "scsi-remove 0 0 3",
                         "corvix:0:0:3/"};

class JourneyArdix : public JourneyClassic {};

TEST_F(JourneyArdix, VoltageOnAAndBRecordsTheGenerators) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kArdix));
    VoltageRecordsTheGenerators(kArdix);
}

TEST_F(JourneyArdix, PulledMidRunKeepsTheSamples) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kArdix));
    PulledMidRunKeepsTheSamples(kArdix);
}

class JourneyCorvix : public JourneyClassic {};

TEST_F(JourneyCorvix, VoltageOnAAndBRecordsTheGenerators) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kCorvix));
    VoltageRecordsTheGenerators(kCorvix);
}

TEST_F(JourneyCorvix, PulledMidRunKeepsTheSamples) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kCorvix));
    PulledMidRunKeepsTheSamples(kCorvix);
}

// Two temperature sensors, on A (a ramp) and B (a constant); the one on A removed in the setup picture and
// another placed, which lands on A: the calibration dialog's live reading of the sensor on B is B's
// constant, read under B's own measurement id (the box's count under the sensor's gain of 10).
TEST_F(JourneyCorvix, AfterARemoveAndAPlaceTheCalibrationDialogReadsTheRightSensor) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kCorvix));
    const std::vector<Publisher*> a = AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Temperature Sensor");
    const std::vector<Publisher*> b = AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Temperature Sensor");
    ASSERT_EQ(a.size(), 1u) << Shown();
    ASSERT_EQ(b.size(), 1u) << Shown();
    auto* classic = static_cast<SignalInterface*>(driver.Dm()->GetSignalInterface());
    bool analog = false;
    int channel = -1;
    ASSERT_TRUE(classic->FindPlacedSensor(b[0]->GetSourceKey(), &analog, &channel));
    ASSERT_EQ(channel, 1);

    // The sensor on A clicked in the picture, Delete, Yes.
    ASSERT_TRUE(ClickSensorIcon(a[0]));
    driver.AnswerMessage(veltrix_texts::kTextSetupRemoveSensor, 1);
    driver.Key(gui::VK_DELETE);
    ASSERT_TRUE(driver.Asked(veltrix_texts::kTextSetupRemoveSensor)) << Shown();
    ASSERT_EQ(ClassicPublishers().size(), 1u);
    const std::vector<Publisher*> c = AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Temperature Sensor");
    ASSERT_EQ(c.size(), 1u) << Shown();
    ASSERT_TRUE(classic->FindPlacedSensor(c[0]->GetSourceKey(), &analog, &channel));
    ASSERT_EQ(channel, 0);

    // Calibrate: the dialog reads for a second, as the person watches it.
    std::u16string live;
    int32_t shown = 0;
    driver.OnDialog<CommonCalDlg>([&](CommonCalDlg& d) {
        gui::testing::RunFor(1000);
        live = d.GetDlgItemText(kCalibrationLiveRaw);
        shown = d.currentSetup ? d.currentSetup->sourceKey : 0;
        d.EndDialog(gui::IDCANCEL);
    });
    ASSERT_TRUE(ClickSensorIcon(b[0]));
    JourneyDriver::ClickControl(view, SetupWindowView::kCalibrate);
    driver.Pump();
    EXPECT_EQ(shown, b[0]->GetSourceKey());
    bool bad = true;
    const double reading = WString(live).ToDouble(&bad);
    ASSERT_FALSE(live.empty() || bad) << "live reading \"" << WString(live).ToUtf8() << "\" " << Shown();
    EXPECT_NEAR(reading, 8000 * 10.0 / 32767.0 / 10, 1e-4);
}

TEST_F(JourneyCorvix, APulledBoxRefusesStartAndReconnectsWhenPutBack) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kCorvix));
    PulledBoxRefusesStartAndReconnects(kCorvix);
}

class JourneyBrovix : public JourneyClassic {};

TEST_F(JourneyBrovix, VoltageOnAAndBRecordsTheGenerators) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kBrovix));
    VoltageRecordsTheGenerators(kBrovix);
}

TEST_F(JourneyBrovix, PulledMidRunKeepsTheSamples) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kBrovix));
    PulledMidRunKeepsTheSamples(kBrovix);
}

class JourneyDorvix : public JourneyClassic {};

// The frequency of the highest bin above 0 Hz of an FFT's spectrum given as (frequency, amplitude) pairs.
double PeakFrequency(const std::vector<double>& spectrum) {
    size_t peak = 1;
    for (size_t k = 1; k < spectrum.size() / 2; ++k)
        if (spectrum[2 * k + 1] > spectrum[2 * peak + 1]) peak = k;
    return spectrum[2 * peak];
}

TEST_F(JourneyDorvix, VoltageOnAAndBRecordsTheGenerators) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kDorvix));
    VoltageRecordsTheGenerators(kDorvix);
}

TEST_F(JourneyDorvix, PulledMidRunKeepsTheSamples) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kDorvix));
    PulledMidRunKeepsTheSamples(kDorvix);
}

TEST_F(JourneyDorvix, APulledBoxRefusesStartAndReconnectsWhenPluggedIn) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kDorvix));
    PulledBoxRefusesStartAndReconnects(kDorvix);
}

// An FFT open on a Dorvix channel: Start monitors (nothing is kept) at the rate the FFT asks for, its table's
// 2500 samples a second where the box's own rate is 10, and the FFT shows the spectrum of the channel within
// a second of the box's time: its 50 Hz sine peaks at 50 Hz.
TEST_F(JourneyDorvix, AnOpenFftMonitorsAtItsOwnRateAndShowsTheChannelsSpectrum) {
    const ClassicBox fifty{"Dorvix", "dorvix usb0 hz=50", {}, ChooseIfaceDlg::kDorvix, Recorded};
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(fifty));
    const std::vector<Publisher*> voltage = AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Voltage Sensor");
    ASSERT_EQ(voltage.size(), 1u) << Shown();
    gui::MDIChildWnd* window = OpenDisplay(u"FFT");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(DropSensor(voltage[0], window->GetActiveView()));
    ASSERT_TRUE(driver.Menu(cmd::kStart));
    EXPECT_TRUE(driver.Dm()->InSamplingDisplayMode());
    driver.Advance(1000);
    ASSERT_TRUE(driver.WaitUntil([&] { return voltage[0]->GetLatest().values[0] >= 0.9; }))
        << "monitored up to " << voltage[0]->GetLatest().values[0] << " s; " << Shown();
    ASSERT_TRUE(driver.Menu(cmd::kStop));
    EXPECT_EQ(voltage[0]->GetDataSetCount(), 0) << "a monitored run is not kept";
    // The box's time goes on after the stop, and the FFT keeps what it drew.
    driver.Advance(3000);
    window->GetActiveView()->Invalidate(false);
    driver.Pump();
    FFTSavedDisplay shown;
    std::vector<FFTSavedInput> spectra;
    ASSERT_TRUE(SavedFft(window, shown, spectra));
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_TRUE(spectra[0].hasSpectrum) << "the FFT went blank after the stop";

    const std::vector<double> spectrum = FftSpectrum(window);
    ASSERT_GE(spectrum.size(), 16u) << Shown();
    const size_t bins = spectrum.size() / 2;
    const double step = spectrum[2] - spectrum[0];
    EXPECT_NEAR(2 * (spectrum[2 * (bins - 1)] + step), 2500.0, 1e-6) << "the rate of the spectrum";
    EXPECT_NEAR(PeakFrequency(spectrum), 50.0, 1.5 * step);
}

// The FFT beside a run kept at the box's own 10 samples a second: it shows that run's spectrum on an axis
// to 5 Hz. Start monitors at the FFT's 2500 a second: its frequency axis fits the monitored rate (to
// 1250 Hz). The monitored run is not kept: after Stop the FFT shows the kept run's spectrum on its axis
// again, as the other displays show what they showed before, through the box's time after it.
TEST_F(JourneyDorvix, AnFftFitsItsAxisToTheMonitoredRateAndShowsTheKeptRunAgainAfterStop) {
    const ClassicBox fifty{"Dorvix", "dorvix usb0 hz=50", {}, ChooseIfaceDlg::kDorvix, Recorded};
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(fifty));
    const std::vector<Publisher*> voltage = AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Voltage Sensor");
    ASSERT_EQ(voltage.size(), 1u) << Shown();
    ASSERT_NE(RecordRun(voltage[0], 3000, 20), nullptr) << Shown();
    gui::MDIChildWnd* window = OpenDisplay(u"FFT");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(DropSensor(voltage[0], window->GetActiveView()));
    driver.Pump();
    FFTSavedDisplay shown;
    std::vector<FFTSavedInput> spectra;
    ASSERT_TRUE(SavedFft(window, shown, spectra));
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_NEAR(spectra[0].spectrumRate, 10.0, 1e-6) << "the kept run's spectrum";
    EXPECT_NEAR(shown.frequencyMaximum, 5.0, 1e-6);
    const std::vector<double> kept = FftSpectrum(window);
    ASSERT_GE(kept.size(), 16u) << Shown();

    ASSERT_TRUE(driver.Menu(cmd::kStart));
    ASSERT_TRUE(driver.Dm()->InSamplingDisplayMode());
    driver.Advance(1000);
    ASSERT_TRUE(driver.WaitUntil([&] {
        return SavedFft(window, shown, spectra) && spectra.size() == 1 && spectra[0].hasSpectrum &&
               spectra[0].spectrumRate == 2500.0;
    })) << "the FFT showed no spectrum of the monitored samples; "
        << Shown();
    EXPECT_NEAR(shown.frequencyMaximum, 1250.0, 1e-6) << "the axis of the monitored rate";
    ASSERT_TRUE(driver.Menu(cmd::kStop));
    EXPECT_EQ(voltage[0]->GetDataSetCount(), 1) << "the monitored run is not kept";

    // The box's time goes on after the stop; the FFT shows the kept run's spectrum on its 5 Hz axis again.
    driver.Advance(3000);
    ASSERT_TRUE(driver.WaitUntil([&] { return driver.Dm()->GetRunState() == kRunStopped; }));
    window->GetActiveView()->Invalidate(false);
    driver.Pump();
    driver.SavePng(window, "journey_fft_after_monitoring");
    ASSERT_TRUE(SavedFft(window, shown, spectra));
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_TRUE(spectra[0].hasSpectrum) << "the FFT went blank after the stop";
    EXPECT_NEAR(spectra[0].spectrumRate, 10.0, 1e-6);
    EXPECT_NEAR(shown.frequencyMaximum, 5.0, 1e-6);
    EXPECT_EQ(FftSpectrum(window), kept);
}

// A display opened while a kept run goes: the box's 5 Hz sine on A at the rate set in the setup window, Start
// with no display open (the run is kept), then the display opened and the channel dropped on it. The run goes
// on at the rate set, and the display goes by that rate; the run's times and what the box sent agree.
class JourneyDorvixDisplayRate : public JourneyClassic {
protected:
    static constexpr uint32_t kRateText = 1670, kRateSpin = 1042;  // the sampling page's rate and its arrows
    // The sensor's rate stepped on the sampling page's arrows until it shows `rate`; false when none does.
    bool SetRate(Publisher* sensor, const std::string& rate) {
        if (!ClickSensorIcon(sensor)) return false;
        gui::Window* spin = view->samplingPage.GetDlgItem(kRateSpin);
        if (!spin) return false;
        for (int position = 0; position < 64; ++position) {
            spin->Send(gui::UDM_SETPOS32, 0, position);
            view->samplingPage.Send(gui::WM_VSCROLL, gui::MAKEWPARAM(gui::SB_THUMBPOSITION, position),
                                    static_cast<gui::LPARAM>(spin->Handle()));
            if (WString(view->samplingPage.GetDlgItemText(kRateText)).ToUtf8() == rate) return true;
        }
        return false;
    }
    // The box chosen and a voltage sensor on A at `rate`; the channel (null after a failure).
    Publisher* VoltageAt(double rate) {
        const ClassicBox fiveHertz{"Dorvix", "dorvix usb0 hz=5", {}, ChooseIfaceDlg::kDorvix, Recorded};
        StartAndChoose(fiveHertz);
        if (HasFatalFailure()) return nullptr;
        const std::vector<Publisher*> voltage = AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Voltage Sensor");
        EXPECT_EQ(voltage.size(), 1u) << Shown();
        if (voltage.size() != 1) return nullptr;
        EXPECT_TRUE(SetRate(voltage[0], std::to_string(int(rate)))) << Shown();
        EXPECT_EQ(driver.Dm()->GetSignalInterface()->GetSampleRate(), rate);
        return voltage[0];
    }
    // VoltageAt(rate), a kept run started, and `display` opened with the channel dropped on it during the run;
    // the run then goes on for `seconds` more of the box's time. The display's window (null after a failure);
    // *sensor the channel.
    gui::MDIChildWnd* OpenedDuringAKeptRun(double rate, const char16_t* display, double seconds, Publisher** sensor) {
        Publisher* voltage = *sensor = VoltageAt(rate);
        if (!StartRunning(voltage, 0, 10)) return nullptr;
        EXPECT_FALSE(driver.Dm()->InSamplingDisplayMode()) << "no display paces the run: it is kept";
        // The FFT tells in the help window that 40 is not among its rates: its window need not stay the active one.
        EXPECT_TRUE(NewDisplay(display));
        gui::MDIChildWnd* window = WindowTitled(driver.Frame(), WString(std::u16string_view(display)).ToUtf8().c_str());
        EXPECT_NE(window, nullptr) << Shown();
        if (!window || !DropSensor(voltage, window->GetActiveView())) return nullptr;
        const double from = voltage->GetLatest().values[0];
        EXPECT_TRUE(After([&] { return voltage->GetLatest().values[0] >= from + seconds; })) << Shown();
        return window;
    }
    // The position in its table of the rate the Scope in `window` shows, as it saves it; -1 when it saves none.
    static int ScopeRateIndex(gui::MDIChildWnd* window) {
        std::unique_ptr<uint8_t[]> bytes;
        TaggedFile back;
        if (!ReadSavedDisplay(window, bytes, back)) return -1;
        ScopeSavedDisplay shown;
        bool read = false;
        ReadScopeDisplay(back, shown, &read);
        return read ? shown.rateIndex : -1;
    }
    // The run still going at `rate`: its times a period apart, and so is each sample the box sent since it
    // started, the sent values those the run holds.
    void RunWentAtItsRate(Publisher* sensor, double rate) {
        EXPECT_EQ(driver.Dm()->GetRunState(), kRunRecording);
        EXPECT_EQ(driver.Dm()->GetSignalInterface()->GetSampleRate(), rate) << "the run's rate changed";
        const std::vector<double> samples = SamplesOf(sensor->GetCurrentDataSet());
        ASSERT_GE(samples.size(), 4u);
        for (size_t n = 1; 2 * n < samples.size(); ++n)
            ASSERT_NEAR(samples[2 * n] - samples[2 * n - 2], 1.0 / rate, 1e-6) << "sample " << n;
        testsupport::DevicesimRecord record;
        std::string error;
        ASSERT_TRUE(driver.Devices().Record(&record, &error)) << error;
        const std::vector<testsupport::RecordedLine> sent = record.LatestStream("dorvix:usb0/A");
        ASSERT_GE(sent.size(), samples.size() / 2) << "the box started again during the run";
        for (size_t n = 1; n < sent.size(); ++n)
            ASSERT_NEAR(double(sent[n].timeUs - sent[n - 1].timeUs), 1e6 / rate, 1.0) << "sent sample " << n;
        for (size_t n = 0; 2 * n + 1 < samples.size(); ++n) ASSERT_NEAR(samples[2 * n + 1], sent[n].value, 1e-3) << n;
    }
};

// An FFT at 40 samples a second (not among its own rates): it shows 40 samples/s and a frequency axis to
// 20 Hz, and the spectrum of its first block (512 samples) peaks at the sine's 5 Hz.
TEST_F(JourneyDorvixDisplayRate, AnFftOpenedDuringTheRunShowsItsRateAndLeavesIt) {
    Publisher* voltage = nullptr;
    gui::MDIChildWnd* window = OpenedDuringAKeptRun(40, u"FFT", 14.0, &voltage);
    ASSERT_NE(window, nullptr);
    FFTSavedDisplay shown;
    std::vector<FFTSavedInput> spectra;
    ASSERT_TRUE(SavedFft(window, shown, spectra));
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_TRUE(spectra[0].hasSpectrum) << Shown();
    EXPECT_EQ(spectra[0].spectrumRate, 40.0) << "the rate of the spectrum";
    EXPECT_EQ(shown.frequencyMaximum, 20.0) << "the frequency axis";
    const std::vector<double> spectrum = FftSpectrum(window);
    ASSERT_GE(spectrum.size(), 16u) << Shown();
    EXPECT_NEAR(PeakFrequency(spectrum), 5.0, 1.5 * (spectrum[2] - spectrum[0]));
    RunWentAtItsRate(voltage, 40);
}

// An FFT opened during a 10 per second run and closed, then another opened during a 40 per second run: its
// frequency axis goes to 20 Hz (it stayed at the first run's 5 Hz while a stored spectrum set it).
TEST_F(JourneyDorvixDisplayRate, AnFftOpenedDuringALaterRunFitsItsAxisToThatRunsRate) {
    Publisher* voltage = VoltageAt(10);
    ASSERT_NE(voltage, nullptr);
    const auto fftDuringARun = [&]() -> gui::MDIChildWnd* {
        if (!StartRunning(voltage, 0, 10) || !NewDisplay(u"FFT")) return nullptr;
        gui::MDIChildWnd* window = WindowTitled(driver.Frame(), "FFT");
        return window && DropSensor(voltage, window->GetActiveView()) ? window : nullptr;
    };
    gui::MDIChildWnd* first = fftDuringARun();
    ASSERT_NE(first, nullptr) << Shown();
    const double from = voltage->GetLatest().values[0];
    ASSERT_TRUE(After([&] { return voltage->GetLatest().values[0] >= from + 6.0; })) << Shown();
    ASSERT_TRUE(driver.Menu(cmd::kStop));
    driver.AnswerMessage(veltrix_texts::kTextCloseDisplayQuestion, 1);
    first->Send(gui::WM_CLOSE);
    driver.Pump();
    ASSERT_EQ(WindowTitled(driver.Frame(), "FFT"), nullptr) << "the first FFT closed";
    ASSERT_TRUE(SetRate(voltage, "40")) << Shown();
    gui::MDIChildWnd* second = fftDuringARun();
    ASSERT_NE(second, nullptr) << Shown();
    FFTSavedDisplay shown;
    std::vector<FFTSavedInput> spectra;
    ASSERT_TRUE(SavedFft(second, shown, spectra));
    EXPECT_EQ(shown.frequencyMaximum, 20.0) << "the frequency axis";
    ASSERT_TRUE(driver.Menu(cmd::kStop));
}

// A Scope at 50 samples a second, through many of its sweeps: it shows the run's rate (the sixth of its
// rates: 1, 2, 5, 10, 20, 50, ...) where it would show its own 2500 samples/s.
TEST_F(JourneyDorvixDisplayRate, AScopeOpenedDuringTheRunShowsItsRateAndLeavesIt) {
    Publisher* voltage = nullptr;
    gui::MDIChildWnd* window = OpenedDuringAKeptRun(50, u"Scope", 3.0, &voltage);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ScopeRateIndex(window), 5) << "the Scope's rate";
    RunWentAtItsRate(voltage, 50);
}

// A Scope opened while no run goes, the box at 40 samples a second: its 5 ms/div ask for 5000 samples a second
// (the 14th of its rates), which it shows, and the run it paces goes at that rate. It showed 2500, a rate no run
// had: it asked before its window was among the pages told the answer. The box is started once, at that rate
// (it was started at 40 and at once again at 5000).
TEST_F(JourneyDorvixDisplayRate, AStoppedScopeShowsTheRateItPacesTheRunAt) {
    Publisher* voltage = VoltageAt(40);
    ASSERT_NE(voltage, nullptr);
    driver.Pump();  // the pages are told the box's new rate before the Scope comes
    gui::MDIChildWnd* window = OpenDisplay(u"Scope");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ScopeRateIndex(window), 13) << "the Scope's rate";
    ASSERT_TRUE(driver.Devices().ClearRecord());
    ASSERT_TRUE(driver.Menu(cmd::kStart));
    EXPECT_TRUE(driver.Dm()->InSamplingDisplayMode()) << "the Scope paces the run";
    EXPECT_EQ(driver.Dm()->GetSignalInterface()->GetSampleRate(), 5000.0);
    ASSERT_TRUE(After([&] { return voltage->GetLatest().values[0] >= 0.01; })) << Shown();
    ASSERT_TRUE(driver.Menu(cmd::kStop));
    testsupport::DevicesimRecord record;
    std::string error;
    ASSERT_TRUE(driver.Devices().Record(&record, &error)) << error;
    const std::vector<testsupport::RecordedLine> starts = record.Of("dorvix:usb0", "start");
    EXPECT_EQ(starts.size(), 1u) << "the box started more than once at the Start";
    const std::vector<testsupport::RecordedLine> sent = record.LatestStream("dorvix:usb0/A");
    ASSERT_GE(sent.size(), 2u);
    EXPECT_NEAR(double(sent[1].timeUs - sent[0].timeUs), 200.0, 1.0) << "at 5000 a second";
}

// A display that paced a run gives the person's rate back when the run ends: the box at 10 samples a second,
// an FFT (2500 a second) and then a Scope at its 5 ms/div (5000 a second) each opened, a run they pace, and
// closed. Each kept run after them records at 10 a second in devicesim's record, and the setup window says 10
// between the runs (it said the display's rate, which the next kept run then took).
TEST_F(JourneyDorvixDisplayRate, APacingDisplayGivesThePersonsRateBack) {
    Publisher* voltage = VoltageAt(10);
    ASSERT_NE(voltage, nullptr);
    DataSource* classic = driver.Dm()->GetSignalInterface();
    const auto setupSays = [&] { return WString(view->samplingPage.GetDlgItemText(kRateText)).ToUtf8(); };
    // The display's rate as it shows it, by its place in the display's table (FFT 2500: 11, Scope 5000: 13).
    const auto displayShows = [&](gui::MDIChildWnd* window, bool fft) {
        if (!fft) return ScopeRateIndex(window);
        FFTSavedDisplay shown;
        std::vector<FFTSavedInput> spectra;
        return SavedFft(window, shown, spectra) ? int(shown.sampleRateIndex) : -1;
    };
    const std::tuple<const char16_t*, double, int> displays[] = {{u"FFT", 2500.0, 11}, {u"Scope", 5000.0, 13}};
    for (const auto& [display, paced, pacedIndex] : displays) {
        SCOPED_TRACE(WString(std::u16string_view(display)).ToUtf8());
        gui::MDIChildWnd* window = OpenDisplayWith(voltage, display);
        ASSERT_NE(window, nullptr) << Shown();
        ASSERT_TRUE(driver.Menu(cmd::kStart));
        ASSERT_TRUE(driver.Dm()->InSamplingDisplayMode()) << "the display paces the run";
        EXPECT_EQ(classic->GetSampleRate(), paced);
        const double from = voltage->GetLatest().values[0];
        ASSERT_TRUE(After([&] { return voltage->GetLatest().values[0] >= from + 0.5; })) << Shown();
        ASSERT_TRUE(driver.Menu(cmd::kStop));
        EXPECT_EQ(classic->GetSampleRate(), 10.0) << "the rate after the paced run";
        EXPECT_EQ(setupSays(), "10") << "the setup window after the paced run";
        driver.Pump();
        const bool fft = std::u16string_view(display) == u"FFT";
        EXPECT_EQ(displayShows(window, fft), pacedIndex) << "the display between runs shows the rate it paces at";
        // Paced again: the run goes at the rate the display showed, and it still shows it after.
        ASSERT_TRUE(driver.Menu(cmd::kStart));
        EXPECT_EQ(classic->GetSampleRate(), paced);
        ASSERT_TRUE(driver.Menu(cmd::kStop));
        driver.Pump();
        EXPECT_EQ(displayShows(window, fft), pacedIndex) << "after the second paced run";
        EXPECT_EQ(setupSays(), "10");
        CloseWindow(window);
        ASSERT_EQ(WindowTitled(driver.Frame(), WString(std::u16string_view(display)).ToUtf8().c_str()), nullptr);
        EXPECT_EQ(setupSays(), "10") << "the setup window after the display closed";

        // The kept run: its times and devicesim's 0.1 s apart, its values what the box sent.
        ASSERT_NE(StartRunning(voltage, 0, 0), nullptr) << Shown();
        EXPECT_FALSE(driver.Dm()->InSamplingDisplayMode());
        ASSERT_TRUE(After([&] { return voltage->GetCurrentDataSet()->GetSampleCount() >= 8; })) << Shown();
        RunWentAtItsRate(voltage, 10);
        ASSERT_TRUE(driver.Menu(cmd::kStop));
        ClickSensorIcon(voltage);
        EXPECT_EQ(setupSays(), "10") << "the setup window after the kept run";
    }
}

// The box at 100 a second with its output connector placed; a Scope's monitoring run, then the Scope closed by its
// close box while the box is pulled as "Close this display window?" is up, and the box plugged in again: the
// next Start records every sample the box sends and the clock after Stop reads the run's length (the box's
// refused output aborted the run inside its own start, which then went on: the box started, nothing stored,
// the clock at 0 and a later pull unnoticed). A run after it pulled mid-run ends and is told.
TEST_F(JourneyDorvixDisplayRate, ABoxPulledAsAScopesCloseIsAskedRecordsOncePluggedIn) {
    const std::vector<Publisher*> voltage{VoltageAt(100)};
    ASSERT_NE(voltage[0], nullptr);
    ASSERT_TRUE(ClickOutputConnector()) << Shown();
    DataSource* classic = driver.Dm()->GetSignalInterface();
    gui::MDIChildWnd* scope = OpenDisplay(u"Scope");
    ASSERT_NE(scope, nullptr) << Shown();
    ASSERT_TRUE(driver.Menu(cmd::kStart));
    ASSERT_TRUE(driver.Dm()->InSamplingDisplayMode()) << Shown();
    const double from = voltage[0]->GetLatest().values[0];
    ASSERT_TRUE(After([&] { return voltage[0]->GetLatest().values[0] >= from + 0.5; })) << Shown();
    ASSERT_TRUE(driver.Menu(cmd::kStop));

    bool pulled = false;
    driver.WhileAsking(veltrix_texts::kTextCloseDisplayQuestion, [&] { driver.Devices().Send(kDorvix.pull, &pulled); });
    scope->Send(gui::WM_CLOSE);
    driver.Pump();
    ASSERT_TRUE(pulled);
    driver.Advance(3000);
    ASSERT_EQ(WindowTitled(driver.Frame(), "Scope"), nullptr) << "the Scope closed";
    bool ok = false;
    driver.Devices().Send("dorvix usb0 hz=0.37", &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(After([&] { return classic->IsConnected(); })) << Shown();

    ASSERT_TRUE(driver.Devices().ClearRecord());
    DataStore* run = StartRunning(voltage[0], 1000, 50);
    ASSERT_NE(run, nullptr) << Shown();
    EXPECT_FALSE(driver.Dm()->InSamplingDisplayMode()) << "the run is kept";
    const ToolbarTimer& clock = driver.Frame()->toolbar.clock;
    EXPECT_EQ(clock.GetText(), u"Recording\nand kept");
    EXPECT_TRUE(After([&] { return clock.time >= 0.5; })) << "the clock of the kept run: " << clock.time;
    ASSERT_TRUE(driver.Menu(cmd::kStop));
    driver.Pump();
    const std::vector<double> first = SamplesOf(run);
    ASSERT_GE(first.size(), 100u);
    EXPECT_GE(clock.time, first[first.size() - 2]) << "the clock after Stop reads the run's length";
    {
        testsupport::DevicesimRecord record;
        std::string error;
        ASSERT_TRUE(driver.Devices().Record(&record, &error)) << error;
        const std::vector<testsupport::RecordedLine> sent = record.LatestStream("dorvix:usb0/A");
        ASSERT_EQ(first.size() / 2, sent.size()) << "samples the box sent that the run does not hold";
        for (size_t n = 0; n < sent.size(); ++n) EXPECT_NEAR(first[2 * n + 1], sent[n].value, 1e-3) << n;
    }

    // Started again and pulled mid-run: the run ends and the reason is on screen.
    ASSERT_TRUE(driver.Devices().ClearRecord());
    ASSERT_NE(StartRunning(voltage[0], 500, 20), nullptr) << Shown();
    const size_t shownBefore = driver.Messages().size();
    const std::u16string helpBefore = driver.HelpWindowText();
    driver.Devices().Send(kDorvix.pull, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(After([&] { return driver.Dm()->GetRunState() != kRunRecording; })) << Shown();
    EXPECT_TRUE(driver.Messages().size() > shownBefore || driver.HelpWindowText() != helpBefore) << Shown();
    EXPECT_FALSE(classic->IsConnected());

    ASSERT_EQ(voltage[0]->GetDataSetCount(), 2) << "two kept runs";
    const std::vector<double> samples = SamplesOf(voltage[0]->GetCurrentDataSet());
    testsupport::DevicesimRecord record;
    std::string error;
    ASSERT_TRUE(driver.Devices().Record(&record, &error)) << error;
    const std::vector<testsupport::RecordedLine> sent = record.LatestStream("dorvix:usb0/A");
    ASSERT_GE(sent.size(), 20u) << "what the box sent";
    ASSERT_EQ(samples.size() / 2, sent.size()) << "samples the box sent that the run does not hold";
    for (size_t n = 0; n < sent.size(); ++n) {
        EXPECT_NEAR(samples[2 * n], 0.01 * double(n), 1e-9) << n;
        EXPECT_NEAR(samples[2 * n + 1], sent[n].value, 1e-3) << n;
    }
}

// Experiment > Connect Interface with no classic box chosen: the interface chooser comes (the command did
// nothing), and the box chosen there answers.
TEST_F(JourneyDorvix, ConnectInterfaceWithNoBoxChosenOffersTheChooser) {
    constexpr uint32_t kConnectInterface = 32822;
    ASSERT_NO_FATAL_FAILURE(StartDevices({kDorvix.attach}, kDorvix.clock));
    ASSERT_TRUE(StartPlain());
    DataSource* source = driver.Dm()->GetSignalInterface();
    auto* classic = dynamic_cast<ClassicInterfaceControl*>(source);
    ASSERT_NE(classic, nullptr);
    ASSERT_FALSE(classic->HasDriver()) << "a classic box was chosen already";
    bool offered = false;
    driver.OnDialog<ChooseIfaceDlg>([&](ChooseIfaceDlg& d) {
        offered = true;
        if (d.IsDlgButtonChecked(kDorvix.chooserButton) != gui::BST_CHECKED)
            JourneyDriver::ClickControl(&d, kDorvix.chooserButton);
        JourneyDriver::ClickControl(&d, gui::IDOK);
    });
    ASSERT_TRUE(driver.Menu(kConnectInterface)) << "the command is offered";
    EXPECT_TRUE(offered) << "the command did nothing; " << Shown();
    EXPECT_TRUE(driver.WaitUntil([&] { return source->IsConnected(); })) << Shown();
}

// The box pulled out and at once plugged in again while no run goes: the first Start records (it was refused,
// "The interface does not answer", and only the second recorded), its samples what the box sent.
TEST_F(JourneyDorvix, ABoxRepluggedWhileIdleRecordsAtTheFirstStart) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kDorvix));
    const std::vector<Publisher*> voltage = AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Voltage Sensor");
    ASSERT_EQ(voltage.size(), 1u) << Shown();
    bool ok = false;
    driver.Devices().Send(kDorvix.pull, &ok);
    ASSERT_TRUE(ok);
    driver.Devices().Send(kDorvix.attach, &ok);
    ASSERT_TRUE(ok);
    driver.Advance(JourneyDriver::kStepMs);
    const size_t shownBefore = driver.Messages().size();
    ASSERT_TRUE(driver.Menu(cmd::kStart));
    EXPECT_EQ(driver.Dm()->GetRunState(), kRunRecording) << Shown();
    EXPECT_FALSE(driver.HelpWindowShows(veltrix_texts::kTextInterfaceNoAnswer)) << Shown();
    EXPECT_EQ(driver.Messages().size(), shownBefore) << Shown();
    ASSERT_TRUE(After([&] {
        DataStore* ds = voltage[0]->GetCurrentDataSet();
        return ds && ds->GetSampleCount() >= 10;
    })) << Shown();
    ASSERT_TRUE(driver.Menu(cmd::kStop));
    EXPECT_EQ(voltage[0]->GetDataSetCount(), 1) << "one run, the first Start's";
    const std::vector<double> samples = SamplesOf(voltage[0]->GetCurrentDataSet());
    driver.Pump();
    ASSERT_GE(samples.size(), 2u);
    EXPECT_GE(driver.Frame()->toolbar.clock.time, samples[samples.size() - 2]) << "the clock after Stop";
    const std::vector<double> sent = Expected(kDorvix, false, samples.size() / 2);
    for (size_t n = 0; n < sent.size(); ++n) {
        EXPECT_NEAR(samples[2 * n], 0.1 * double(n), 1e-9) << n;
        EXPECT_NEAR(samples[2 * n + 1], sent[n], 1e-3) << n;
    }
}

// A box with an old program, the Dorvix chosen and "Update" answered: the update's messages come in the
// help window one after the other while it runs, each painted before the next step (the window was frozen
// for the whole update and showed none of them), and the box is connected with its new program after it.
TEST_F(JourneyDorvix, TheUpdateShowsEachStepWhileItRuns) {
    const ClassicBox old{"Dorvix", "dorvix usb0 revision=U02_", {}, ChooseIfaceDlg::kDorvix, Recorded};
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(old));
    const std::u16string question = u"The firmware of the Dorvix interface can be updated. Update it now?";
    const ShownMessage* asked = nullptr;
    for (const ShownMessage& m : driver.Messages())
        if (m.text == question) asked = &m;
    ASSERT_NE(asked, nullptr) << Shown();
    EXPECT_EQ(asked->answer, 1) << "Update";
    char16_t revision[8] = {};
    auto* classic = static_cast<SignalInterface*>(driver.Dm()->GetSignalInterface());
    ASSERT_NE(classic->GetDriver(), nullptr);
    classic->GetDriver()->GetRevision(8, revision);
    EXPECT_EQ(std::u16string(revision), u"U05 ") << "the box's program after the update";

    // The steps in their order, each seen on the screen, its picture another than the step's before.
    const std::vector<std::u16string> steps = {
        u"Updating the Dorvix interface: writing the start-up program...",
        u"Updating the Dorvix interface: writing the main program...",
        u"Updating the Dorvix interface: oscillator configuration...",
        u"Updating the Dorvix interface: digital input/output configuration...",
        u"Updating the Dorvix interface: clock generator configuration...",
        u"Updating the Dorvix interface: auxiliary clock configuration...",
        u"Updating the Dorvix interface: starting the new configuration...",
        u"Updating the Dorvix interface: writing the waveform tables...",
        u"Writing waveform table 1 (sine)...",
        u"Writing waveform table 2 (square)...",
        u"Writing waveform table 3 (triangle)...",
        u"Writing waveform table 4 (falling ramp)...",
        u"Writing waveform table 5 (rising ramp)...",
        u"Writing waveform table 6 (pulse)...",
        u"Writing waveform table 7 (falling half ramp)...",
        u"Writing waveform table 8 (rising half ramp)...",
    };
    const std::vector<JourneyDriver::HelpWindowPicture>& shown = driver.HelpWindowPictures();
    std::string seen;
    for (const JourneyDriver::HelpWindowPicture& p : shown) seen += "[" + WString(p.text).ToUtf8() + "] ";
    size_t at = 0;
    for (const std::u16string& step : steps) {
        while (at < shown.size() && shown[at].text != step) ++at;
        ASSERT_LT(at, shown.size()) << "not shown: " << WString(step).ToUtf8() << "; shown: " << seen;
        ASSERT_GT(at, 0u);
        EXPECT_NE(shown[at].pixels, shown[at - 1].pixels) << "not repainted: " << WString(step).ToUtf8();
    }
}

// A cable wiggle mid-run (the box pulled and at once plugged in again): the run stops, and why stays on
// screen, naming the box, through the reconnection and the time after it, until the person acts.
TEST_F(JourneyDorvix, TheReasonARunStoppedStaysOnScreenUntilThePersonActs) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kDorvix));
    Publisher* const voltage = VoltageRunning();
    ASSERT_NE(voltage, nullptr);
    DataSource* classic = driver.Dm()->GetSignalInterface();
    bool ok = false;
    driver.Devices().Send(kDorvix.pull, &ok);
    ASSERT_TRUE(ok);
    driver.Devices().Send(kDorvix.attach, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(After([&] { return driver.Dm()->GetRunState() != kRunRecording; })) << Shown();
    // The box may be found again before this first look (it was plugged straight back): the reason is then
    // already followed by the news, which is taken off to compare the reason alone.
    std::u16string reason = driver.HelpWindowText();
    WString news;
    news.FormatId(veltrix_texts::kTextInterfaceBackAfterLoss, u"");
    if (reason.ends_with(news.ToU16())) reason.resize(reason.size() - news.ToU16().size());
    EXPECT_NE(reason.find(u"Dorvix"), std::u16string::npos) << WString(reason).ToUtf8();
    const std::string told = WString(LoadResString(veltrix_texts::kTextInterfaceLostDuringRun)).ToUtf8();
    EXPECT_TRUE(WString(reason).ToUtf8().ends_with(told.substr(told.rfind("%s") + 2))) << WString(reason).ToUtf8();
    EXPECT_GE(voltage->GetCurrentDataSet()->GetSampleCount(), 10u);

    // Found again on its own: the news comes with the reason, which stays while time goes by.
    ASSERT_TRUE(After([&] { return classic->IsConnected(); })) << Shown();
    WString back;
    back.FormatId(veltrix_texts::kTextInterfaceBackAfterLoss, WString(reason).c_str());
    auto shows = [&](const WString& text) {
        HelpWindowFrame* help = FindHelpWindowFrame(*driver.Frame());
        return help && help->IsVisible() && driver.HelpWindowText() == text.ToU16();
    };
    EXPECT_TRUE(shows(back)) << WString(driver.HelpWindowText()).ToUtf8();
    driver.Advance(4000);
    EXPECT_TRUE(shows(back)) << WString(driver.HelpWindowText()).ToUtf8();

    // The person starts again: the run records, and the reason has gone with the help window.
    DataStore* next = RecordRun(voltage, 1000, 5);
    ASSERT_NE(next, nullptr) << Shown();
    EXPECT_FALSE(shows(back));
}

// The box pulled while a Scope monitors its channel: nothing of the monitoring is kept, and the reason on
// screen names the box and says so, without a word of anything recorded.
TEST_F(JourneyDorvix, ABoxPulledWhileMonitoredSaysNothingWasKept) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kDorvix));
    const std::vector<Publisher*> voltage = AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Voltage Sensor");
    ASSERT_EQ(voltage.size(), 1u) << Shown();
    ASSERT_NE(OpenDisplay(u"Scope"), nullptr) << Shown();
    ASSERT_TRUE(driver.Menu(cmd::kStart));
    ASSERT_TRUE(driver.Dm()->InSamplingDisplayMode()) << Shown();
    ASSERT_TRUE(After([&] { return voltage[0]->GetLatest().values[0] > 0.0; })) << Shown();
    bool ok = false;
    driver.Devices().Send(kDorvix.pull, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(After([&] { return driver.Dm()->GetRunState() != kRunRecording; })) << Shown();

    const WString reason(driver.HelpWindowText());
    EXPECT_NE(reason.ToUtf8().find("Dorvix"), std::string::npos) << reason.ToUtf8();
    // The text's own words after the box and its connection.
    const std::string told = WString(LoadResString(veltrix_texts::kTextInterfaceLostDuringMonitoring)).ToUtf8();
    const std::string tail = told.substr(told.rfind("%s") + 2);
    ASSERT_FALSE(tail.empty());
    EXPECT_TRUE(reason.ToUtf8().ends_with(tail)) << reason.ToUtf8();
    EXPECT_EQ(voltage[0]->GetDataSetCount(), 0) << "a monitored run is not kept";
}

// Two kept runs of a voltage sensor, then a Scope given the sensor (its runs): Start monitors, and the Scope
// draws the channel live sweep by sweep, though the runs it was given take no samples.
TEST_F(JourneyDorvix, AScopeGivenTheKeptRunsDrawsTheMonitoredChannel) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kDorvix));
    const std::vector<Publisher*> voltage = AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Voltage Sensor");
    ASSERT_EQ(voltage.size(), 1u) << Shown();
    for (int run = 0; run < 2; ++run) ASSERT_NE(RecordRun(voltage[0], 1000, 5), nullptr) << Shown();
    ASSERT_EQ(voltage[0]->GetDataSetCount(), 2);
    gui::MDIChildWnd* window = OpenDisplayWith(voltage[0], u"Scope");
    ASSERT_NE(window, nullptr) << Shown();
    gui::Window* view = window->GetActiveView();
    // The trace: pixels of a colour (not the grid's greys, the white or the black) left of the input panels.
    const auto traced = [&] {
        view->Invalidate(false);
        driver.Pump();
        const gui::Bitmap picture = view->GetBackingImage();
        int coloured = 0;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width() * 3 / 5; ++x) {
                const COLORREF c = picture.GetPixel(x, y);
                const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
                coloured += std::max({r, g, b}) - std::min({r, g, b}) > 80;
            }
        return coloured;
    };
    ASSERT_EQ(traced(), 0) << "a Scope that drives the runs shows no kept run";
    ASSERT_TRUE(driver.Menu(cmd::kStart));
    ASSERT_TRUE(driver.Dm()->InSamplingDisplayMode()) << Shown();
    EXPECT_TRUE(After([&] { return traced() > 20; })) << "the Scope drew " << traced() << " pixels; " << Shown();
    driver.SavePng(window, "journey_scope_given_kept_runs");
    ASSERT_TRUE(driver.Menu(cmd::kStop));
    EXPECT_EQ(voltage[0]->GetDataSetCount(), 2) << "a monitored run is not kept";
}

// A voltage sensor on A at its 10 per second, then a temperature sensor on B and a motion sensor on the first
// plug, the rate left alone: each sensor's page shows 10 per second, and the run records each 0.1 s apart.
TEST_F(JourneyDorvix, FurtherSensorsLeaveTheRateAsShownAndTheRunRecordsIt) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kDorvix));
    std::vector<Publisher*> placed;
    for (auto [kind, name] : {std::pair{veltrix_texts::kTextSensorKindAnalog, u"Voltage Sensor"},
                              std::pair{veltrix_texts::kTextSensorKindAnalog, u"Temperature Sensor"},
                              std::pair{veltrix_texts::kTextSensorKindDigital, u"Motion Sensor"}}) {
        const std::vector<Publisher*> added = AddSensor(kind, name);
        ASSERT_FALSE(added.empty()) << WString(name).ToUtf8() << "; " << Shown();
        placed.push_back(added[0]);
    }
    constexpr uint32_t kRateText = 1670;  // the sampling page's rate
    for (Publisher* p : placed) {
        SCOPED_TRACE(WString(p->Description().name).ToUtf8());
        ASSERT_TRUE(ClickSensorIcon(p));
        EXPECT_EQ(WString(view->samplingPage.GetDlgItemText(kRateText)).ToUtf8(), "10");
    }
    driver.SavePng(driver.Frame(), "journey_dorvix_three_sensors_rate");
    ASSERT_NE(RecordRun(placed[0], 1000, 10), nullptr) << Shown();
    for (Publisher* p : placed) {
        SCOPED_TRACE(WString(p->Description().name).ToUtf8());
        const std::vector<double> samples = SamplesOf(p->GetCurrentDataSet());
        ASSERT_GE(samples.size(), 2 * 8u) << Shown();
        for (size_t n = 1; 2 * n < samples.size(); ++n)
            EXPECT_NEAR(samples[2 * n] - samples[2 * n - 2], 0.1, 1e-6) << n;
    }
}

// The run command's classic box, its sine at 0.37 Hz (no common rate divides it), and a temperature sensor
// placed at the sensor's default 2 samples a second: the run's samples move, on the raw channel and on the
// sensor's calibration in degrees Celsius (the database's calibration of the raw volts).
TEST_F(JourneyDorvix, ATemperatureSensorAtItsDefaultRateRecordsAMovingSignal) {
    const ClassicBox runCommandBox{"Dorvix", "dorvix usb0 hz=0.37", {}, ChooseIfaceDlg::kDorvix, nullptr};
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(runCommandBox));
    const std::vector<Publisher*> placed = AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Temperature Sensor");
    ASSERT_EQ(placed.size(), 1u) << Shown();
    std::vector<Publisher*> ofSensor;
    for (Publisher* p : Publishers())
        if (p->GetSourceKey() == placed[0]->GetSourceKey() && p->GetDimensionCount() == 2) ofSensor.push_back(p);
    ASSERT_NE(RecordRun(placed[0], 3000, 6), nullptr) << Shown();
    bool celsius = false;
    for (Publisher* p : ofSensor) {
        ChannelMeasurementInfo axis{};
        ASSERT_EQ(p->GetDimension(1, &axis), 0);
        const std::string name = WString(p->Description().name).ToUtf8();
        const std::string units = WString(axis.units).ToUtf8();
        SCOPED_TRACE(name + " (" + units + ")");
        celsius = celsius || (name.find("Temperature") != std::string::npos && units == "\u00b0C");
        const std::vector<double> samples = SamplesOf(p->GetCurrentDataSet());
        ASSERT_GE(samples.size(), 12u) << Shown();
        std::vector<double> values;
        for (size_t n = 1; n < samples.size(); n += 2) values.push_back(samples[n]);
        EXPECT_GT(*std::max_element(values.begin(), values.end()) - *std::min_element(values.begin(), values.end()),
                  0.1)
            << testing::PrintToString(values);
    }
    EXPECT_TRUE(celsius) << "no calibration in degrees Celsius among " << ofSensor.size() << " publishers";
}

// A rotary motion sensor on the first two plugs counts: the box sends both plugs' pulse counts with every
// frame (devicesim's plug 1 counts 3 pulses a frame, plug 0 one), and the run's count difference climbs by two
// a sample, twenty samples in two seconds at the sensor's 10 per second.
TEST_F(JourneyDorvix, ARotarySensorOnTheDigitalPlugsRecordsItsCount) {
    const ClassicBox counting{"Dorvix", "dorvix usb0 pulses=1,3", {}, ChooseIfaceDlg::kDorvix, Recorded};
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(counting));
    const std::vector<Publisher*> rotary = AddSensor(veltrix_texts::kTextSensorKindDigital, u"Rotary Motion Sensor");
    ASSERT_FALSE(rotary.empty()) << Shown();
    auto* classic = static_cast<SignalInterface*>(driver.Dm()->GetSignalInterface());
    bool analog = true;
    int plug = -1;
    EXPECT_TRUE(classic->FindPlacedSensor(rotary[0]->GetSourceKey(), &analog, &plug));
    EXPECT_FALSE(analog);
    EXPECT_EQ(plug, 0);
    ASSERT_NE(RecordRun(rotary[0], 2000, 20), nullptr) << Shown();
    const std::vector<double> samples = SamplesOf(rotary[0]->GetCurrentDataSet());
    ASSERT_GE(samples.size(), 40u) << Shown();
    for (size_t n = 0; n < 20; ++n) {
        EXPECT_NEAR(samples[2 * n], 0.1 * double(n), 1e-9) << n;
        EXPECT_DOUBLE_EQ(samples[2 * n + 1], 2.0 * double(n)) << n;
    }
}

// A motion sensor on the first plug: its page in the setup window shows the live distance the box measures
// (devicesim's echo of 1000 µs at the sensor's 343 m/s), read under the sensor's own measurement id.
TEST_F(JourneyDorvix, TheMotionSensorsPageShowsTheLiveDistance) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kDorvix));
    const std::vector<Publisher*> motion = AddSensor(veltrix_texts::kTextSensorKindDigital, u"Motion Sensor");
    ASSERT_FALSE(motion.empty()) << Shown();
    ASSERT_TRUE(ClickSensorIcon(motion[0]));
    // The sensor's own tab follows the measurement tabs.
    gui::Window* tabs = view->GetDlgItem(SetupWindowView::kTabs);
    ASSERT_NE(tabs, nullptr);
    const int motionTab = view->measurementPage.PageCount();
    platform::Rect tab{};
    ASSERT_NE(tabs->Send(gui::TCM_GETITEMRECT, gui::WPARAM(motionTab), reinterpret_cast<gui::LPARAM>(&tab)), 0);
    JourneyDriver::Click(tabs, {(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2});
    driver.Pump();
    ASSERT_TRUE(view->motionPage.TimerRunning()) << Shown();
    driver.Advance(1000);
    const std::u16string live = view->motionPage.GetDlgItemText(kMotionLiveDistance);
    bool bad = true;
    const double distance = WString(live).ToDouble(&bad);
    ASSERT_FALSE(live.empty() || bad) << "live distance \"" << WString(live).ToUtf8() << "\" " << Shown();
    EXPECT_NEAR(distance, 0.001 * 0.5 * 343, 0.001);
    driver.SavePng(driver.Frame(), "journey_dorvix_motion_setup");
}

// A graph of the voltage sensor asks the interface to trigger at 1.3 V rising, as a scope display does: the
// run's first sample is the box's first sample at or above 1.3 V after one below it (the box's 2 V sine of 1 Hz
// 0.1 s before the first sample it sent), and the run goes on from there at the box's rate with what it sent.
TEST_F(JourneyDorvix, TriggeredRunStartsWhereTheGeneratorCrossesTheLevel) {
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kDorvixTwoVolts));
    const std::vector<Publisher*> voltage = AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Voltage Sensor");
    ASSERT_EQ(voltage.size(), 1u) << Shown();
    ASSERT_TRUE(NewDisplay(u"XY Graph"));
    auto* graph = dynamic_cast<CTarvoldView*>(driver.Frame()->MDIGetActive()->GetActiveView());
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(DropSensor(voltage[0], graph));
    DisplayContainer* page = static_cast<CTarvoldDoc*>(graph->GetDocument())->GetPage();
    ASSERT_TRUE(page && page->pages[0] && page->pages[0]->count == 1);
    auto* item = dynamic_cast<DisplayItem*>(page->pages[0]->items[0]);
    ASSERT_NE(item, nullptr);
    DataHandle* input = item->FindEntry(voltage[0], nullptr);
    ASSERT_NE(input, nullptr);
    int32_t accepted = 0;
    ASSERT_EQ(item->SetTrigger(input, 1.3, 1, &accepted), 0);
    EXPECT_EQ(accepted, 1);

    DataStore* run = RecordRun(voltage[0], 2000, 20);
    ASSERT_NE(run, nullptr) << Shown();
    const std::vector<double> samples = SamplesOf(run);
    ASSERT_GE(samples.size(), 40u);
    testsupport::DevicesimRecord record;
    std::string error;
    ASSERT_TRUE(driver.Devices().Record(&record, &error)) << error;
    const auto sent = record.LatestStream("dorvix:usb0/A");
    ASSERT_GE(sent.size(), 20u);
    EXPECT_GE(samples[1], 1.3);
    EXPECT_LT(2 * std::sin(2 * M_PI * (double(sent[0].timeUs) * 1e-6 - 0.1)), 1.3) << "no crossing at the trigger";
    for (size_t n = 0; n < 20; ++n) {
        EXPECT_NEAR(samples[2 * n], 0.1 * double(n), 1e-9) << n;
        EXPECT_NEAR(samples[2 * n + 1], sent[n].value, 1e-3) << n;
    }
    driver.SavePng(driver.Frame(), "journey_dorvix_triggered");
}

// An older text experiment opened with the box connected: its voltage sensor is placed on the box's channel A,
// its recorded run and its entered data come in; saved as a native experiment, it opens again with the same data.
TEST_F(JourneyDorvix, AnOlderTextExperimentOpensOnTheBoxAndItsNativeCopyOpensAgain) {
    namespace fs = std::filesystem;
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(kDorvix));
    const fs::path older = driver.UserFolder() / "older.qks";
    {
        std::ofstream out(older, std::ios::binary);
        // The voltage sensor on analog channel 4 (the box's A); a run of two frames 10 ms apart; entered heights.
        for (const char* line : {"0000 ",
                                 "0001 3.0.0",
                                 "",
                                 "0100 ",
                                 "0101 4",
                                 "0141 Voltage Sensor",
                                 "",
                                 "0800 ",
                                 "0802 9",
                                 "0804 1",
                                 "0806 1000",
                                 "0807 10",
                                 "0808 01",
                                 "0809 1",
                                 "080F 00",
                                 "0810 ",
                                 "103FFF",
                                 "10C001",
                                 "600000",
                                 "",
                                 "2000 ",
                                 "2000 Trial",
                                 "2002 Height",
                                 "2003 m",
                                 "2001 3",
                                 "0 1",
                                 "1 2",
                                 "2 4",
                                 "",
                                 ""})
            out << line << "\r\n";
        ASSERT_TRUE(out);
    }
    driver.ChooseFile(older);
    ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
    const auto imported = Contents(driver.Dm());
    ASSERT_EQ(imported.count("Channel A"), 1u) << testing::PrintToString(imported) << Shown();
    ASSERT_EQ(imported.at("Channel A").size(), 1u);
    const std::vector<double>& run = imported.at("Channel A").front();
    ASSERT_EQ(run.size(), 4u);
    EXPECT_DOUBLE_EQ(run[2], 0.01);
    EXPECT_NEAR(run[1], 16383 * 10.0 / 32767, 1e-9);
    EXPECT_NEAR(run[3], -run[1], 1e-9);
    EXPECT_EQ(imported.count("Height"), 1u);
    const std::vector<Publisher*> placed = ClassicPublishers();
    ASSERT_EQ(placed.size(), 1u);
    auto* classic = static_cast<SignalInterface*>(driver.Dm()->GetSignalInterface());
    bool analog = false;
    int channel = -1;
    EXPECT_TRUE(classic->FindPlacedSensor(placed[0]->GetSourceKey(), &analog, &channel));
    EXPECT_TRUE(analog);
    EXPECT_EQ(channel, 0);

    // File > Save As writes a native experiment; after File > New it opens with the same data and sensor.
    const fs::path native = driver.UserFolder() / "older.vx";
    driver.ChooseFile(native);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_TRUE(fs::exists(native));
    CloseStartupDialog();
    ASSERT_TRUE(driver.Menu(cmd::kFileNew));
    EXPECT_TRUE(Contents(driver.Dm()).empty()) << testing::PrintToString(Contents(driver.Dm()));
    driver.ChooseFile(native);
    ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
    EXPECT_EQ(Contents(driver.Dm()), imported) << Shown();
    ASSERT_EQ(ClassicPublishers().size(), 1u);
    EXPECT_TRUE(classic->FindPlacedSensor(ClassicPublishers()[0]->GetSourceKey(), &analog, &channel));
    EXPECT_EQ(channel, 0);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

}  // namespace
}  // namespace journeys
