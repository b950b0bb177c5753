// The spectrometer sensor on the simulated spectrometers of the three products, plugged into the USB host
// in process on the headless host in virtual time: binding through the driver's start, runs in scope and
// kinetics mode, averaging, dark pixels, the derived spectra, smoothing, live reads and the settings record.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "record_io.h"
#include "sensor_fixture.h"
#include "fw/measurement/datasheet_store.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/spectrometer_sensor.h"
#include "fw/platform/kernel.h"
#include "fw/platform/run_file.h"
#include "fw/platform/tagged_record.h"
#include "fw/platform/usb_host.h"
#include "fw/platform/usb_spectrometer.h"
#include "ostro/headless_host.h"
#include "ostro/unit_scenario.h"
#include "testsupport/TempFolder.h"

namespace {

using fw::SpectrometerSensor;
using Model = ostro::UsbSpectrometerModel;

// Calibration of the simulated spectrometers: 400 nm + 0.25 nm a pixel.
constexpr float kC0 = 400.0f, kC1 = 0.25f;

// Expected counts come from the simulator's own ramp function, so the tests and the simulated
// device can't drift apart. The checks rely on its first pixels averaging 34.5 over 0..23 and on
// equal steps between neighbours, which let a symmetric mean return the centre value.
float Ramp(int pixel) { return float(Model::RampValue(pixel)); }
// Pixel 100 lies at 425 nm and pixel 3839, the last of the larger devices, at 1359.75 nm.
float Wavelength(int pixel) { return kC0 + kC1 * float(pixel); }

// Each test gets its own sensor manager and a USB transport that isn't set until Plug runs. The
// hooks only count calls or answer from the fixture's fields, so a test steers the code by
// changing a field and reads the effect from a counter.
class FwSpectrometer : public fwtest::SensorTest {
protected:
    // A fatal failure here makes gtest skip the test body but still run TearDown, so TearDown has
    // to cope with a half-built fixture.
    void SetUp() override {
        SensorTest::SetUp();
        ASSERT_TRUE(fw::CreateFlashDisk());
        fw::Hooks().app.sensorAttached = [this](int32_t) { ++attached_; };
        // The scope test compares this count with sampleIndex during the run, so the hook has to
        // be raised once for each stored spectrum and not just when sampling ends.
        fw::Hooks().app.recordingStopped = [this] { ++redraws_; };
        fw::Hooks().app.measurementsChanged = [this](int32_t) { ++changed_; };
        // The lambda reads the field at the time of the call, so a test can change untitled_ after
        // the manager has started.
        fw::Hooks().isUntitled = [this] { return untitled_; };
        manager_ = fw::StartSensorManager(nullptr);
        ASSERT_NE(manager_, nullptr);
        fw::InstallDataSheetsFromPc(std::filesystem::path(VX_DATASHEET_DIR).parent_path());
        // The index is rebuilt after the sheets are installed, because it has to cover the files
        // just written.
        fw::RebuildDataSheetIndex();
    }
    // The device is pulled while the transport and the manager still exist. Only then are the
    // globals cleared that point into this fixture: the transport into scenario_, the hooks into
    // this.
    void TearDown() override {
        // The same call attaches and detaches, so without the guard a test that ended unplugged
        // would plug a device in here.
        if (plugged_) fw::UsbController::ToggleAttachedDevice();
        fw::SetUsbTransport(nullptr);
        fw::EndSensorManager();
        fw::Hooks() = fw::MeasurementHooks{};
        // This flag is global state and would carry a running state into the next test if a test
        // stopped early on a failed assertion.
        fw::Sampling().samplingActive = 0;
        fw::ClearDataSheetIndex();
        SensorTest::TearDown();
    }

    // Plugs a spectrometer of that product into SIE 2 (or pulls the one plugged in).
    SpectrometerSensor* Plug(const std::string& product) {
        // The 400 and 0.25 written here must stay equal to kC0 and kC1, or the wavelengths
        // expected by the tests no longer match the device.
        const auto file = folder_.Put("unit.txt", "usb spectrometer " + product + " 400 0.25 0 0\n");
        std::string error;
        scenario_ = std::make_unique<ostro::UnitScenario>();
        EXPECT_TRUE(scenario_->Run(file, &error)) << error;
        // The transport has to be set before the toggle, which looks for the device through it.
        fw::SetUsbTransport(scenario_.get());
        fw::UsbController::ToggleAttachedDevice();
        plugged_ = true;
        // The result is null when no sensor has that id or when it is of another type, so callers
        // assert on it before use.
        return dynamic_cast<SpectrometerSensor*>(manager_->FindSensorById(fw::kSensorIdSpectrometer));
    }
    // Clearing plugged_ keeps TearDown from toggling a second time, which would attach the device
    // again.
    void Unplug() {
        fw::UsbController::ToggleAttachedDevice();
        plugged_ = false;
    }
    // The idle step's passes while `ms` of virtual time go by.
    void Run(uint32_t ms) {
        // Each pass takes 10 ms, so Run(500) makes 50 passes; a value that is no multiple of 10 is
        // rounded up. The host runs on virtual time, so nothing here waits for real.
        for (uint32_t t = 0; t < ms; t += 10) {
            manager_->ProcessSampling();
            fw::SleepMs(10);
        }
    }
    // Returns the stored rows of one run as {x, y} pairs, x being the wavelength in scope mode and
    // the time in kinetics mode. The id must name a measurement that has a source; a run without
    // data gives an empty vector.
    static std::vector<std::array<float, 2>> Points(SpectrometerSensor* s, uint16_t id, uint16_t run) {
        fw::SensorDataSource* source = s->GetMeasurementSource(id);
        std::vector<std::array<float, 2>> rows(size_t(source->GetCount(run)));
        uint32_t position = 0;
        uint16_t got = 0;
        // The guard is needed because rows[0] doesn't exist in an empty vector. The array pairs
        // lie back to back, so the reader can fill them as one block of floats, and the 16-bit row
        // count has room for the 3840 pixels of the largest device.
        if (!rows.empty()) source->ReadPoints(position, run, rows[0].data(), uint16_t(rows.size()), got);
        // Cutting to the rows really delivered makes a short read show up as a wrong size instead
        // of as trailing zeros.
        rows.resize(got);
        return rows;
    }

    ostro::HeadlessHost host_{ostro::HeadlessHost::Time::Virtual};
    testsupport::TempFolder folder_{"spectrometer"};
    // The transport only holds a plain pointer to this object, so it has to stay alive for as long
    // as the transport is set.
    std::unique_ptr<ostro::UnitScenario> scenario_;
    fw::SensorManager* manager_ = nullptr;
    bool plugged_ = false, untitled_ = true;
    int attached_ = 0, redraws_ = 0, changed_ = 0;
};

// All three products run through one manager, so each unplug must remove the sensor completely
// before the next product is bound.
TEST_F(FwSpectrometer, EachProductBindsTheSensorWithItsPixelsAndFullScale) {
    struct Case {
        const char* product;
        int pixels;
        int32_t fullScale;
    } cases[] = {{"0x1002", 2048, 4096}, {"0x1012", 3840, 16384}, {"0x1022", 3840, 32768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        SpectrometerSensor* s = Plug(c.product);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->IsActive());
        EXPECT_EQ(s->pixelCount, c.pixels);
        EXPECT_EQ(s->FullScale(), c.fullScale);
        EXPECT_FLOAT_EQ(s->wavelengths[100], Wavelength(100));
        // A freshly plugged device starts in scope mode; the kinetics tests have to switch it off
        // themselves.
        EXPECT_EQ(s->scopeMode, 1);
        // Only the raw spectrum is listed until a dark and a reference spectrum are stored.
        for (fw::SensorMeasurement* m = s->measurements; m; m = m->next) EXPECT_EQ(m->visible, m->id == 0) << m->id;
        // The blackbody curve is already filled at binding, before any run or stored spectrum.
        EXPECT_GT(s->blackbody[1000], 0.0f);
        Unplug();
        // Gone from an untitled experiment before any run: removed.
        EXPECT_EQ(manager_->FindSensorById(fw::kSensorIdSpectrometer), nullptr);
        EXPECT_TRUE(manager_->sensors.empty());
    }
    // One attach report for each of the three plugs is the minimum; further reports are tolerated.
    EXPECT_GE(attached_, 3);
}

// Follows a scope run from a blocked start through several spectra to the stored result, and
// checks that one run holds just the latest spectrum.
TEST_F(FwSpectrometer, ScopeRunReplacesEachRunWithTheSpectrumOverTheWavelengths) {
    SpectrometerSensor* s = Plug("0x1022");
    ASSERT_NE(s, nullptr);
    s->correctDark = 1;  // pixels 0..23 are optically dark: their mean (3 x 11.5) comes off every pixel
    const float darkMean = 34.5f;
    ASSERT_EQ(manager_->StartSampling(nullptr, false, false), 0);
    EXPECT_EQ(manager_->slowMode, 0);
    EXPECT_TRUE(fw::Sampling().samplingActive);
    // No request while the graph's current view is busy.
    bool graphBusy = true;
    // The flag is captured by reference, so clearing it below releases the run without installing
    // the hook again.
    fw::Hooks().isGraphViewActive = [&] { return graphBusy; };
    Run(500);
    EXPECT_FALSE(s->device->spectrumRequested());
    graphBusy = false;
    Run(1000);
    // At least two spectra are needed to tell replacing from appending: two appended ones would
    // leave 7680 rows instead of 3840.
    EXPECT_GE(s->sampleIndex, 2);
    EXPECT_EQ(redraws_, s->sampleIndex);
    ASSERT_EQ(manager_->StopSampling(), 0);
    // Stopping also clears the time at which the next spectrum was due.
    EXPECT_EQ(s->readyTime, 0u);

    const auto points = Points(s, 0, 1);
    ASSERT_EQ(points.size(), 3840u);  // replaced, not appended
    for (int i : {0, 1, 127, 128, 129, 2000, 3839}) {
        EXPECT_FLOAT_EQ(points[size_t(i)][0], Wavelength(i)) << i;
        EXPECT_FLOAT_EQ(points[size_t(i)][1], Ramp(i) - darkMean) << i;
    }
    fw::SensorMeasurement* raw = s->FindMeasurement(0);
    const fw::RunStatistics& st = raw->run->Statistics();
    // The count is 2 although the run has 3840 rows, so the statistics aren't built up row by row;
    // their limits still span the whole spectrum.
    EXPECT_EQ(st.count, 2u);
    EXPECT_FLOAT_EQ(st.minTime, Wavelength(0));
    EXPECT_FLOAT_EQ(st.maxTime, Wavelength(3839));
    // The ramp begins at 0, so taking off the dark mean leaves the first pixel at -34.5. Negative
    // values are kept and not cut to 0.
    EXPECT_FLOAT_EQ(st.minValue, -darkMean);
    EXPECT_FLOAT_EQ(st.maxValue, Ramp(3839) - darkMean);
    EXPECT_EQ(raw->latest.kind, fw::kSampleValid);
    // In scope mode the latest value is that of the last pixel.
    EXPECT_FLOAT_EQ(raw->latest.value, Ramp(3839) - darkMean);
    // Without a dark spectrum nothing else receives data.
    for (uint16_t id = 1; id <= 4; ++id) EXPECT_TRUE(Points(s, id, 1).empty()) << id;

    fw::SensorDataSource& source = *s->GetMeasurementSource(0);
    EXPECT_EQ(source.GetColumnName(0, 1).View(), u"Wavelength");
    EXPECT_EQ(source.GetColumnUnits(0, 1).View(), u"nm");
    EXPECT_FALSE(source.IsTimeBased(1));
    float lo = 0, hi = 0;
    ASSERT_TRUE(source.GetRange(0, 1, lo, hi));
    EXPECT_FLOAT_EQ(lo, Wavelength(0));
    EXPECT_FLOAT_EQ(hi, Wavelength(3839));
    ASSERT_TRUE(s->GetMeasurementSource(1)->GetRange(1, 7, lo, hi));  // no such run: the device's scale
    // 32768 is the full scale of product 0x1022, the one plugged in here.
    EXPECT_EQ(hi, 32768.0f);
}

// Watches the accumulation from outside by detecting each read in readyTime, then checks the
// running sum in raw and finally the stored mean.
TEST_F(FwSpectrometer, AverageOfThreeStoresOnlyAfterTheThirdDividedByThree) {
    SpectrometerSensor* s = Plug("0x1012");
    ASSERT_NE(s, nullptr);
    s->averageCount = 3;
    ASSERT_EQ(manager_->StartSampling(nullptr, false, false), 0);
    std::fill(s->raw.begin(), s->raw.end(), 1000.0f);  // the first read replaces whatever was there
    int reads = 0;
    // The limit of 400 passes, 4 s of virtual time, turns a device that never answers into a
    // failed check below instead of an endless loop.
    for (int pass = 0; pass < 400 && reads < 3; ++pass) {
        const uint32_t before = s->readyTime;
        manager_->ProcessSampling();
        // A read shows as a change of readyTime from one non-zero value to another. The step from
        // 0 is only the first request and must not be counted.
        if (before != 0 && s->readyTime != before) {
            ++reads;
            if (reads < 3) {
                EXPECT_EQ(s->sampleIndex, 0) << reads;
                // raw holds the sum so far, not a mean: after two reads pixel 10 stands at 2 x
                // Ramp(10). Had the first read been added to the 1000 filled in above, the sum
                // would be 1000 too high.
                EXPECT_FLOAT_EQ(s->raw[10], reads * Ramp(10)) << reads;
                EXPECT_TRUE(Points(s, 0, 1).empty()) << reads;
            }
        }
        fw::SleepMs(10);
    }
    ASSERT_EQ(reads, 3);
    // Three reads count as a single sample.
    EXPECT_EQ(s->sampleIndex, 1);
    const auto points = Points(s, 0, 1);
    ASSERT_EQ(points.size(), 3840u);
    EXPECT_FLOAT_EQ(points[10][1], Ramp(10));
    EXPECT_FLOAT_EQ(points[3000][1], Ramp(3000));
    manager_->StopSampling();
}

TEST_F(FwSpectrometer, DarkPixelsDarkAndReferenceGiveTheDerivedSpectra) {
    SpectrometerSensor* s = Plug("0x1002");
    ASSERT_NE(s, nullptr);
    const int n = s->pixelCount;
    // Reference equal to dark on even pixels (the divisor is taken as 1 there), 40 counts above it on odd.
    for (int i = 0; i < n; ++i) s->raw[size_t(i)] = Ramp(i) - 20;
    // The spectrum is saved from the raw buffer as it stands, which is why the test can fill the
    // buffer by hand instead of measuring.
    ASSERT_TRUE(s->SaveDarkSpectrum());
    for (fw::SensorMeasurement* m = s->measurements; m; m = m->next) EXPECT_EQ(m->visible, m->id == 0) << m->id;
    for (int i = 0; i < n; ++i) s->raw[size_t(i)] = Ramp(i) - 20 + (i % 2 ? 40.0f : 0.0f);
    ASSERT_TRUE(s->SaveReferenceSpectrum());
    // Only with both spectra stored are the derived measurements listed; the dark one alone
    // changed nothing above.
    for (fw::SensorMeasurement* m = s->measurements; m; m = m->next) EXPECT_EQ(m->visible, 1) << m->id;
    // Switched on after both saves, so the stored dark stays at Ramp - 20 while the measured
    // spectrum loses 34.5. The difference is therefore -14.5 and not 20.
    s->correctDark = 1;
    ASSERT_EQ(manager_->StartSampling(nullptr, false, false), 0);
    Run(400);
    manager_->StopSampling();
    ASSERT_GE(s->sampleIndex, 1);

    // Pixels 0..23 are optically dark: their mean (3 x 11.5) comes off every pixel.
    const float darkMean = 34.5f;
    const auto raw = Points(s, 0, 1), corrected = Points(s, 1, 1), absorbance = Points(s, 2, 1),
               transmittance = Points(s, 3, 1), irradiance = Points(s, 4, 1);
    ASSERT_EQ(corrected.size(), size_t(n));
    ASSERT_EQ(irradiance.size(), size_t(n));
    for (int i : {100, 101, 2047}) {
        SCOPED_TRACE(i);
        const float r = Ramp(i) - darkMean, d = r - (Ramp(i) - 20);
        // With d = -14.5, odd pixel 101 gives t = -14.5 / 40 = -0.3625 and a transmittance of
        // -36.25, while even pixel 100 divides by 1 and gives -1450.
        const float t = i % 2 ? d / 40 : d;
        EXPECT_FLOAT_EQ(raw[size_t(i)][1], r);
        EXPECT_FLOAT_EQ(corrected[size_t(i)][1], d);
        EXPECT_FLOAT_EQ(transmittance[size_t(i)][1], 100 * t);
        EXPECT_FLOAT_EQ(absorbance[size_t(i)][1], 0.0f);  // T <= 0
        EXPECT_FLOAT_EQ(irradiance[size_t(i)][1], s->blackbody[size_t(i)] * t);
    }
    s->RemoveSpectra();
    for (fw::SensorMeasurement* m = s->measurements; m; m = m->next) EXPECT_EQ(m->visible, m->id == 0) << m->id;
}

// Smoothing is seen in measurement 1, the dark-corrected spectrum. The ramp is straight, so its
// mean over a symmetric window is the centre value and only the zig-zag of the dark spectrum moves
// the result.
TEST_F(FwSpectrometer, BoxcarSmoothsOnlyAWindowThatFits) {
    SpectrometerSensor* s = Plug("0x1002");
    ASSERT_NE(s, nullptr);
    // A dark spectrum of alternating 0 and 30 makes the dark-corrected spectrum zig-zag about the ramp.
    for (int i = 0; i < s->pixelCount; ++i) s->raw[size_t(i)] = i % 2 ? 30.0f : 0.0f;
    ASSERT_TRUE(s->SaveDarkSpectrum());
    struct Case {
        // This is the half width: a value b averages 2b + 1 pixels, the pixel itself and b on each
        // side.
        int32_t boxcar;
        float at100, at0;  // dark-corrected values at pixels 100 and 0
    } cases[] = {
        {0, Ramp(100), Ramp(0)},
        {1, Ramp(100) - 20, Ramp(0)},  // (0 + 30 + 30) / 3 taken off; the edge keeps its value
        {-1, Ramp(100), Ramp(0)},
        {2, Ramp(100) - 12, Ramp(0)},  // (0 + 30 + 0 + 30 + 0) / 5
        {1024, Ramp(100), Ramp(0)},    // 2049 pixels wide: no smoothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boxcar);
        s->boxcar = c.boxcar;
        ASSERT_EQ(manager_->StartSampling(nullptr, true, false), 0);
        Run(400);
        manager_->StopSampling();
        // Started with true as the second argument, the run is read back under number 0xFFFF and
        // not 1.
        const auto points = Points(s, 1, 0xFFFF);
        ASSERT_EQ(points.size(), size_t(s->pixelCount));
        EXPECT_FLOAT_EQ(points[100][1], c.at100);
        EXPECT_FLOAT_EQ(points[0][1], c.at0);
    }
}

TEST_F(FwSpectrometer, KineticsWavelengthWindowRunAndLiveRead) {
    SpectrometerSensor* s = Plug("0x1012");
    ASSERT_NE(s, nullptr);
    // Scope mode has no live value and asks the device for nothing.
    EXPECT_FALSE(s->ReadLive());
    EXPECT_FALSE(s->device->spectrumRequested());

    s->kineticsBandwidth = 5;
    // With a bandwidth of 5 the window needs five pixels on each side, so the centre may lie from
    // pixel 5 (401.25 nm) to pixel 3834 (1358.5 nm). The limit is exact: even 0.1 nm outside, less
    // than one pixel, is refused.
    EXPECT_FALSE(s->SetKineticsWavelength(Wavelength(5) - 0.1f));
    EXPECT_FALSE(s->SetKineticsWavelength(Wavelength(3834) + 0.1f));
    // A refused wavelength leaves the earlier setting alone.
    EXPECT_EQ(s->kineticsWavelength, 0.0f);
    ASSERT_TRUE(s->SetKineticsWavelength(Wavelength(5)));
    // 449.9 nm falls between pixel 199 at 449.75 nm and pixel 200 at 450 nm, and pixel 200 is
    // taken.
    ASSERT_TRUE(s->SetKineticsWavelength(Wavelength(200) - 0.1f));
    EXPECT_EQ(s->kineticsPixel, 200);

    s->SetScopeMode(0);
    s->SetSamplePeriod(0.5);
    ASSERT_TRUE(s->ReadLive());
    // The window covers pixels 195 to 205, whose mean on a straight ramp is the value of pixel
    // 200.
    EXPECT_FLOAT_EQ(s->FindMeasurement(0)->latest.value, Ramp(200));  // the window's mean
    EXPECT_EQ(s->averageCount, 1);
    EXPECT_EQ(s->manualRead, 0);

    ASSERT_EQ(manager_->StartSampling(nullptr, false, false), 0);
    Run(2100);
    manager_->StopSampling();
    const auto points = Points(s, 0, 1);
    ASSERT_GE(points.size(), 4u);
    for (size_t i = 0; i < points.size(); ++i) {
        // In kinetics mode each spectrum gives one row, and its time is the row's index times the
        // 0.5 s period: 0, 0.5, 1.0 and so on.
        EXPECT_FLOAT_EQ(points[i][0], 0.5f * float(i)) << i;
        EXPECT_FLOAT_EQ(points[i][1], Ramp(200)) << i;
    }
    EXPECT_GE(changed_, int(points.size()));
    fw::SensorDataSource& source = *s->GetMeasurementSource(0);
    EXPECT_TRUE(source.IsTimeBased(1));
    const std::u16string label(source.GetRunLabel(1, 1).View());
    EXPECT_NE(label.find(u" - "), std::u16string::npos) << std::string(label.begin(), label.end());
    EXPECT_NE(label.find(u"nm"), std::u16string::npos);

    // Live reads wait at most so long for a spectrum.
    s->integrationTime = fw::kLiveMaxIntegrationMicros + 1;
    EXPECT_FALSE(s->ReadLive());
}

TEST_F(FwSpectrometer, UnpluggedAfterARunItStaysAndIsBoundAgain) {
    SpectrometerSensor* s = Plug("0x1022");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(manager_->StartSampling(nullptr, false, false), 0);
    Run(300);
    // Must be changed before the unplug, which asks the hook whether the sensor may go. With true
    // the sensor was removed in the first test; with false it stays, along with its run.
    untitled_ = false;
    Unplug();  // stops the run
    EXPECT_FALSE(manager_->IsRunning());
    EXPECT_EQ(manager_->FindSensorById(fw::kSensorIdSpectrometer), s);
    EXPECT_FALSE(s->IsActive());
    EXPECT_EQ(manager_->StartSampling(nullptr, false, false), -1);  // nothing to start
    // The same pointer must come back: the new device is bound to the sensor that was kept, and no
    // second one is made.
    EXPECT_EQ(Plug("0x1022"), s);
    EXPECT_TRUE(s->IsActive());
    EXPECT_EQ(manager_->sensors.size(), 1u);
}

TEST_F(FwSpectrometer, SettingsRecordSavesAndLoadsThroughTheManager) {
    SpectrometerSensor* s = Plug("0x1012");
    ASSERT_NE(s, nullptr);
    s->averageCount = 4;
    s->boxcar = 3;
    s->correctDark = 1;
    s->kineticsBandwidth = 2;
    // Set after the bandwidth, because the bandwidth decides which wavelengths are accepted.
    ASSERT_TRUE(s->SetKineticsWavelength(Wavelength(300)));
    s->SetBlackbodyTemperature(2800);
    s->SetIntegrationTime(250000);
    // Differs from the 1 that plugging in sets, so a load that skipped this field would be
    // noticed.
    s->SetScopeMode(0);
    const std::vector<uint8_t> saved = fwtest::SavedRecord([&](fw::RecordSink& sink) { return manager_->Save(sink); });

    // Loaded into an experiment without a spectrometer: a new, unbound one with the settings.
    Unplug();
    // After this the manager has no spectrometer to re-use, which forces the load to create one.
    // The old pointer s is not used from here on.
    manager_->RemoveAll();
    {
        fwtest::RecordReader copy(saved);
        ASSERT_EQ(manager_->Load(copy.sink), 0);
    }
    auto* loaded = dynamic_cast<SpectrometerSensor*>(manager_->FindSensorById(fw::kSensorIdSpectrometer));
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->IsActive());
    EXPECT_EQ(loaded->averageCount, 4);
    EXPECT_EQ(loaded->boxcar, 3);
    EXPECT_EQ(loaded->correctDark, 1);
    EXPECT_EQ(loaded->kineticsBandwidth, 2);
    EXPECT_FLOAT_EQ(loaded->kineticsWavelength, Wavelength(300));
    EXPECT_FLOAT_EQ(loaded->blackbodyTemperature, 2800);
    EXPECT_EQ(loaded->integrationTime, 250000);
    EXPECT_EQ(loaded->scopeMode, 0);

    // Plugged in, the device takes the stored integration time; loading again re-uses the sensor.
    EXPECT_EQ(Plug("0x1012"), loaded);
    // Binding puts the sensor back into scope mode even though the record held 0; the integration
    // time survives.
    EXPECT_EQ(loaded->scopeMode, 1);
    EXPECT_EQ(loaded->integrationTime, 250000);
    // A new reader starts at the beginning of the record again.
    fwtest::RecordReader again(saved);
    ASSERT_EQ(manager_->Load(again.sink), 0);
    EXPECT_EQ(manager_->sensors.size(), 1u);
    EXPECT_EQ(loaded->scopeMode, 0);
}

}  // namespace
