// The spectrometer sensor: its spectra and settings, the request and read-out schedule the sensor manager
// drives, the storing of spectra into the runs, and the binding to the USB driver through the platform's
// hooks.
#include "fw/measurement/spectrometer_sensor.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/kernel.h"
#include "fw/platform/run_file.h"
#include "fw/platform/tagged_record.h"
#include "fw/platform/usb_spectrometer.h"
#include "measurement_state.h"

namespace fw {

namespace {

// Runs the spectrometer as a schedule of two times, nextRequestTime and readyTime, where 0 means
// none. Service reads a spectrum once it is ready, lets CompleteSpectrum average, correct and
// derive from it, and then requests the next one. StoreSpectrum either replaces a whole run in
// scope mode or adds one value at the kinetics pixel. The arrays exist only while pixelCount is
// not 0, which the methods working on them test first. Settings are kept without a device and
// applied again when the USB driver's attach hook binds one.
uint32_t NowMs() { return Kernel().millisecondCounter.load(); }

// The millisecond counter has reached `when` (the counter wraps).
bool Reached(uint32_t now, uint32_t when) { return static_cast<int32_t>(now - when) >= 0; }

// 0 means "none": a time that lands on 0 is taken a millisecond later.
uint32_t NonZero(uint32_t time) { return time ? time : 1; }

// An uninstalled hook counts as no graph view, so requests are not held back.
bool GraphViewActive() { return Hooks().isGraphViewActive && Hooks().isGraphViewActive(); }

}  // namespace

SpectrometerSensor::SpectrometerSensor(void* ownerInterface, int32_t onPort, int32_t number)
    : Sensor(ownerInterface, onPort, number) {}

SpectrometerSensor::~SpectrometerSensor() { FreeSpectra(); }

// Swapping with an empty vector gives the memory back at once; clear() would keep the capacity.
void SpectrometerSensor::FreeSpectra() {
    for (std::vector<float>* a : {&dark, &reference, &wavelengths, &blackbody, &raw, &darkCorrected, &absorbance,
                                  &transmittance, &irradiance, &scratch})
        std::vector<float>().swap(*a);
}

bool SpectrometerSensor::SetPixelCount(int32_t n) {
    if (!device) return false;
    pixelCount = n;
    // The old arrays go before the new ones are made, so both sets never need memory together.
    FreeSpectra();
    // The driver reads its own pixel count into the arrays: they are never shorter than that.
    const size_t size = static_cast<size_t>(std::max(n, device->pixels()));
    bool made = n > 0;
    try {
        for (std::vector<float>* a : {&dark, &reference, &wavelengths, &blackbody, &raw, &darkCorrected, &absorbance,
                                      &transmittance, &irradiance, &scratch})
            if (made) a->assign(size, 0.0f);
    } catch (const std::bad_alloc&) {
        // Running out of memory takes the same way out as a failed wavelength read: everything is
        // freed and pixelCount returns to 0.
        made = false;
    }
    if (made && device->ReadWavelengths(wavelengths.data())) {
        // The kinetics pixel is an index into the wavelengths just read, so it has to be found
        // again for the wavelength that was set.
        SetKineticsWavelength(kineticsWavelength);
        return true;
    }
    FreeSpectra();
    pixelCount = 0;
    return false;
}

bool SpectrometerSensor::SetIntegrationTime(int32_t micros) {
    // Stored even without a device, which lets SpectrometerAttached send it later. A negative time
    // is kept here but goes to the driver as 0.
    integrationTime = micros;
    return device && device->SetIntegrationTime(static_cast<uint32_t>(std::max(micros, 0)));
}

bool SpectrometerSensor::SetBlackbodyTemperature(float kelvin) {
    blackbodyTemperature = kelvin;
    if (!device || pixelCount == 0) return false;
    const double t = kelvin;
    // Planck's law, scaled by the spectral peak at T; no curve for a temperature that is not one.
    const bool valid = std::isfinite(t) && t > 0;
    for (int32_t i = 0; i < pixelCount; ++i) {
        // Nanometres to micrometres, the unit the constants below expect: 500 nm becomes 0.5.
        const double lambda = wavelengths[static_cast<size_t>(i)] * 0.001;
        const double curve =
            37405.0 / (std::pow(lambda, 5) * (std::exp(14388.0 / (lambda * t)) - 1)) / (1.288e-15 * std::pow(t, 5));
        // A wavelength of 0 gives no finite value, so such a pixel becomes 0 instead of spreading
        // into the irradiance.
        blackbody[static_cast<size_t>(i)] = valid && std::isfinite(curve) ? static_cast<float>(curve) : 0.0f;
    }
    return true;
}

bool SpectrometerSensor::SetKineticsWavelength(float nm) {
    // Without spectra the wavelength is only remembered, and SetPixelCount looks up its pixel
    // later.
    if (!device || pixelCount == 0) {
        kineticsWavelength = nm;
        kineticsPixel = 0;
        return false;
    }
    const int64_t b = kineticsBandwidth;
    const auto clampPixel = [&](int64_t p) { return static_cast<size_t>(std::clamp<int64_t>(p, 0, pixelCount - 1)); };
    // The whole band has to fit on the sensor. With 1024 pixels and a bandwidth of 5, nm must lie
    // between the wavelengths of pixels 5 and 1018; otherwise the old setting stays.
    if (nm < wavelengths[clampPixel(b)] || nm > wavelengths[clampPixel(int64_t(pixelCount) - b - 1)]) return false;
    kineticsWavelength = nm;
    // Finds the first pixel at or above nm, which relies on ascending wavelengths. Between 500.2
    // and 500.6, a setting of 500.4 takes the latter.
    int32_t pixel = 0;
    while (pixel < pixelCount - 1 && wavelengths[static_cast<size_t>(pixel)] < nm) ++pixel;
    kineticsPixel = pixel;
    return true;
}

// Copies the last raw spectrum and marks it as stored. The derived measurements are shown once the
// other spectrum is there too, in whichever order the two are saved.
bool SpectrometerSensor::KeepRawSpectrum(std::vector<float>& into, uint8_t& stored, uint8_t otherStored) {
    if (!device || pixelCount == 0) return false;
    into = raw;
    stored = 1;
    if (otherStored) SetDerivedEnabled(true);
    return true;
}

bool SpectrometerSensor::SaveDarkSpectrum() { return KeepRawSpectrum(dark, darkStored, referenceStored); }

bool SpectrometerSensor::SaveReferenceSpectrum() { return KeepRawSpectrum(reference, referenceStored, darkStored); }

void SpectrometerSensor::RemoveSpectra() {
    // Only the flags are dropped. The arrays keep their values, which CompleteSpectrum ignores
    // while the flags are 0.
    darkStored = referenceStored = 0;
    SetDerivedEnabled(false);
}

void SpectrometerSensor::SetDerivedEnabled(bool on) {
    // Measurement 0 is the raw spectrum and keeps its visibility.
    for (SensorMeasurement* m = measurements; m; m = m->next)
        if (m->id != 0) m->visible = on ? 1 : 0;
}

void SpectrometerSensor::LampOn() {
    if (device) device->SetLamp(true);
}

void SpectrometerSensor::LampOff() {
    if (device) device->SetLamp(false);
}

int32_t SpectrometerSensor::FullScale() const {
    if (!device) return 0;
    if (device->product == 0x1012) return 16384;
    if (device->product == 0x1022) return 32768;
    return 4096;
}

int32_t SpectrometerSensor::Start() {
    if (!device) return 0;
    sampleIndex = 0;
    averageCounter = 0;
    readyTime = 0;
    // Due at once, so the next Service sends the first request. NonZero keeps a counter of exactly
    // 0 from reading as "none".
    nextRequestTime = NonZero(NowMs());
    return 1;
}

// The range is half open: pixel 100 with a bandwidth of 5 gives 95 to 106, which is 11 pixels.
// pixelCount must be at least 1, or the clamp below has no valid range.
void SpectrometerSensor::WorkingRange(int32_t& first, int32_t& end) const {
    first = 0;
    end = pixelCount;
    if (scopeMode) return;
    const int64_t pixel = kineticsPixel, b = kineticsBandwidth;
    first = static_cast<int32_t>(std::max<int64_t>(0, pixel - b));
    end = static_cast<int32_t>(std::min<int64_t>(pixelCount, pixel + b + 1));
    // A window that holds no pixel takes the kinetics pixel alone.
    if (first >= end) {
        first = std::clamp(kineticsPixel, 0, pixelCount - 1);
        end = first + 1;
    }
}

void SpectrometerSensor::CompleteSpectrum() {
    int32_t first = 0, end = 0;
    WorkingRange(first, end);
    const auto at = [](int32_t i) { return static_cast<size_t>(i); };
    // Service has added up averageCount reads in raw, and only the working range is divided.
    if (averageCount > 1)
        for (int32_t i = first; i < end; ++i) raw[at(i)] /= static_cast<float>(averageCount);
    if (correctDark) {
        const int32_t n = std::min(kDarkPixels, pixelCount);
        double sum = 0;
        for (int32_t i = 0; i < n; ++i) sum += raw[at(i)];
        const auto mean = static_cast<float>(sum / n);
        for (int32_t i = first; i < end; ++i) raw[at(i)] -= mean;
    }
    StoreSpectrum(0, raw.data());
    if (darkStored) {
        for (int32_t i = first; i < end; ++i) darkCorrected[at(i)] = raw[at(i)] - dark[at(i)];
        StoreSpectrum(1, darkCorrected.data());
        if (referenceStored) {
            for (int32_t i = first; i < end; ++i) {
                float divisor = reference[at(i)] - dark[at(i)];
                // Where the reference equals the dark spectrum, a divisor of 1 avoids dividing by
                // zero.
                if (divisor == 0) divisor = 1;
                const float t = darkCorrected[at(i)] / divisor;
                // With raw 600, dark 100 and reference 1100, t is 500 / 1000 = 0.5, giving an
                // absorbance of 0.301 and a transmittance of 50. At or below 0 the logarithm has
                // no value, so 0 is stored.
                absorbance[at(i)] = t > 0 ? -std::log10(t) : 0.0f;
                transmittance[at(i)] = 100 * t;
                irradiance[at(i)] = blackbody[at(i)] * t;
            }
            StoreSpectrum(2, absorbance.data());
            StoreSpectrum(3, transmittance.data());
            StoreSpectrum(4, irradiance.data());
        }
    }
    AppNotifications& app = Hooks().app;
    if (scopeMode) {
        // A new spectrum replaced the runs: the current window draws them again.
        if (app.recordingStarted) app.recordingStarted();
        if (app.recordingStopped) app.recordingStopped();
    } else {
        const SensorManager* manager = TheSensorManager();
        if (app.measurementsChanged && !(manager && manager->samplingMode == 2)) app.measurementsChanged(0);
    }
    // Raised after the stores, so the first kinetics sample lies at time 0. ReadLive also takes a
    // nonzero index as the sign that a spectrum was completed.
    sampleIndex += 1;
}

bool SpectrometerSensor::Service() {
    // manualRead lets ReadLive use the same schedule while sampling is off. A true return means
    // only that no request failed.
    if (!Sampling().samplingActive && !manualRead) return true;
    if (pixelCount == 0 || !device) return true;
    const uint32_t now = NowMs();
    if (readyTime != 0 && Reached(now, readyTime)) {
        readyTime = 0;
        averageCounter += 1;
        // With an averageCount of 3 the counter runs 1, 2, 0: the read at 1 replaces raw, the
        // later ones add to it, and the one at 0 completes the spectrum.
        if (averageCounter >= averageCount) averageCounter = 0;
        const bool replace = averageCount < 2 || averageCounter == 1;
        if (device->ReadSpectrum(raw.data(), !replace)) {
            if (averageCount < 2 || averageCounter == 0) CompleteSpectrum();
            // Scope mode waits from the moment of reading. Kinetics counts on from the previous
            // due time, so late service calls do not add up to a drift.
            if (scopeMode)
                nextRequestTime = NonZero(now + kScopeRequestMs);
            else
                nextRequestTime = NonZero(nextRequestTime + static_cast<uint32_t>(samplePeriod * 1000));
        }
    }
    // One request may be outstanding at a time, and a manual read makes its request in the first
    // pass only. An open graph view holds back new requests, but a pending one is still read
    // above.
    if ((manualRead && !manualFirstPass) || nextRequestTime == 0 || GraphViewActive() || readyTime != 0 ||
        !Reached(now, nextRequestTime))
        return true;
    if (!device->RequestSpectrum()) {
        // A failed request ends the schedule; nothing is asked for again until Start sets a new
        // time.
        nextRequestTime = 0;
        return false;
    }
    // In scope mode the next time is set only after this spectrum has been read.
    if (scopeMode) nextRequestTime = 0;
    // The integration time is in microseconds: 100000 adds 100 ms to now, plus the margin.
    readyTime = NonZero(static_cast<uint32_t>(std::max(integrationTime, 0)) / 1000 + now + kReadyMarginMs);
    return true;
}

bool SpectrometerSensor::StoreSpectrum(uint16_t id, const float* spectrum) {
    SensorMeasurement* m = FindMeasurement(id);
    if (!m || pixelCount == 0) return false;
    const auto at = [](int32_t i) { return static_cast<size_t>(i); };
    // A kinetics sample needs no run: outside one (a live read before the first run) it is the latest value.
    if (!scopeMode) {
        int32_t first = 0, end = 0;
        WorkingRange(first, end);
        float value = spectrum[at(std::clamp(kineticsPixel, 0, pixelCount - 1))];
        // Averages the same window that CompleteSpectrum worked on. WorkingRange never returns an
        // empty one here, so the division is valid.
        if (kineticsBandwidth > 0) {
            double sum = 0;
            for (int32_t i = first; i < end; ++i) sum += spectrum[at(i)];
            value = static_cast<float>(sum / (end - first));
        }
        m->PutValue({kSampleValid, static_cast<float>(samplePeriod * sampleIndex), value}, 0, 0);
        // Also false after a value was put: true is returned only when a whole spectrum went into
        // a run.
        return false;
    }
    if (!m->run) return false;
    const int64_t b = boxcar;
    // A window wider than the spectrum switches the smoothing off. The input must not be scratch
    // itself, since the sliding sum still needs the unsmoothed values.
    if (b > 0 && 2 * b + 1 <= pixelCount) {
        // Pixels b..count - b - 1 take the mean of the 2b + 1 values centred on them; the edges keep theirs.
        std::copy(spectrum, spectrum + pixelCount, scratch.begin());
        double sum = 0;
        for (int64_t i = 0; i < 2 * b + 1; ++i) sum += spectrum[i];
        for (int64_t i = b; i + b < pixelCount; ++i) {
            scratch[static_cast<size_t>(i)] = static_cast<float>(sum / static_cast<double>(2 * b + 1));
            // Slides the sum instead of adding it up anew. With b = 2, pixel 2 uses values 0 to 4,
            // then value 5 comes in and value 0 drops out for pixel 3.
            if (i + b + 1 < pixelCount) sum += spectrum[i + b + 1] - spectrum[i - b];
        }
        spectrum = scratch.data();
    }
    // Every pixel as {wavelength, value} through the run's write window (mapped again every 128 points);
    // a spectrum replaces the run and counts nothing towards the run's stored bytes.
    m->ResetRun();
    RunStatistics* statistics = m->statistics;
    // Detached while the points are stored and put back even if mapping fails. The bounds are
    // collected in this loop instead.
    m->statistics = nullptr;
    const uint32_t stored = StoredBytes;
    bool mapped = true;
    float smallest = spectrum[0], largest = spectrum[0];
    for (int32_t i = 0; i < pixelCount && mapped; ++i) {
        m->StorePoint(wavelengths[at(i)], spectrum[at(i)]);
        // A lost write window ends the loop, and the method then returns before the statistics and
        // the commit.
        mapped = m->writeWindow != nullptr;
        smallest = std::min(smallest, spectrum[at(i)]);
        largest = std::max(largest, spectrum[at(i)]);
    }
    StoredBytes = stored;
    m->statistics = statistics;
    if (!mapped) return false;
    RunStatistics& st = m->run->Statistics();
    st.Reset();
    // Two points are enough to set the ranges: the outer wavelengths, paired with the smallest and
    // largest value. They are not the wavelengths at which those values occur.
    UpdateStatistics(st, wavelengths[0], smallest);
    UpdateStatistics(st, wavelengths[at(pixelCount - 1)], largest);
    m->latest = {kSampleValid, wavelengths[at(pixelCount - 1)], largest};
    m->CommitRun();
    return true;
}

// A spectrum already requested is collected before the schedule is cleared, so it is not left for
// the next start to read. This overwrites raw.
bool SpectrometerSensor::Stop() {
    if (device && readyTime != 0) {
        // The signed difference survives a wrap of the counter. A time already past, or 5 seconds
        // or more ahead, is not waited for.
        const auto ahead = static_cast<int32_t>(readyTime - NowMs());
        if (ahead >= 1 && ahead < 5000) {
            SleepMs(static_cast<uint32_t>(ahead));
            // The pending spectrum is read and dropped.
            for (int spin = 0; spin < 5000 && !Reached(NowMs(), readyTime); ++spin) SleepMs(1);
        }
        device->ReadSpectrum(raw.data(), false);
    }
    readyTime = 0;
    nextRequestTime = 0;
    return true;
}

// Takes one kinetics value outside sampling and blocks until it is there or kLiveReadMs has
// passed. StoreSamples and averageCount are changed for the duration and restored on every path
// after that.
bool SpectrometerSensor::ReadLive() {
    if (Sampling().samplingActive || scopeMode || integrationTime > kLiveMaxIntegrationMicros) return false;
    const uint8_t store = StoreSamples;
    StoreSamples = 0;
    const int32_t average = averageCount;
    bool completed = false;
    if (Start()) {
        averageCount = 1;
        // The first pass may send the request. With manualFirstPass cleared, the later calls to
        // Service can only read.
        manualRead = manualFirstPass = 1;
        Service();
        manualFirstPass = 0;
        const uint32_t began = NowMs();
        // Nothing comes without a request pending.
        while (sampleIndex == 0 && readyTime != 0 && NowMs() - began < kLiveReadMs) {
            SleepMs(1);
            Service();
        }
        completed = sampleIndex != 0;
    }
    StoreSamples = store;
    averageCount = average;
    manualRead = 0;
    nextRequestTime = 0;
    return completed;
}

void SpectrometerSensor::SaveSettings(RecordSink& sink) const {
    FirmwareTaggedFile* st = sink.GetStore();
    if (!st) return;
    // The numbers are the tags LoadSettings looks up, so changing one here without the other loses
    // that setting.
    st->WriteInt(0, averageCount);
    st->WriteInt(1, boxcar);
    st->WriteDouble(5, blackbodyTemperature);
    st->WriteBool(7, correctDark != 0);
    st->WriteInt(6, integrationTime);
    st->WriteInt(4, kineticsBandwidth);
    st->WriteDouble(3, kineticsWavelength);
    st->WriteBool(2, scopeMode != 0);
}

void SpectrometerSensor::LoadSettings(FirmwareTaggedFile& st) {
    int32_t i = 0;
    double d = 0;
    bool b = false;
    // A read returns 0 on success, so an absent tag leaves the current value in place.
    if (st.ReadInt(0, &i) == 0) {
        averageCount = i;
        averageCounter = 0;
    }
    if (st.ReadInt(1, &i) == 0) boxcar = i;
    if (st.ReadDouble(5, &d) == 0) SetBlackbodyTemperature(static_cast<float>(d));
    if (st.ReadBool(7, &b) == 0) correctDark = b ? 1 : 0;
    if (st.ReadInt(6, &i) == 0) SetIntegrationTime(i);
    // Has to come before the wavelength, because SetKineticsWavelength checks its limits with this
    // bandwidth.
    if (st.ReadInt(4, &i) == 0) kineticsBandwidth = i;
    if (st.ReadDouble(3, &d) == 0) SetKineticsWavelength(static_cast<float>(d));
    if (st.ReadBool(2, &b) == 0) SetScopeMode(b ? 1 : 0);
    // Clears any error left by tags that were not found, so the caller does not take an absent
    // setting for a failed load.
    st.SetError(0);
}

// ---------------------------------------------------------------- the USB driver's binding

namespace {

SpectrometerSensor* FindSpectrometer(const SensorManager& manager) {
    for (Sensor* s : manager.sensors)
        if (auto* spectrometer = dynamic_cast<SpectrometerSensor*>(s)) return spectrometer;
    return nullptr;
}

void SpectrometerAttached(UsbSpectrometer* device) {
    SensorManager* manager = TheSensorManager();
    if (!manager || !device) return;
    SpectrometerSensor* s = FindSpectrometer(*manager);
    if (!s) {
        // A sensor already in the manager is reused with its settings; otherwise one is added and
        // looked up again, and the binding is given up if that fails.
        manager->AddSensor(kSensorIdSpectrometer);
        s = FindSpectrometer(*manager);
    }
    if (!s) return;
    // The device comes first because the calls below need it, and the pixel count comes next
    // because the blackbody curve needs the wavelengths.
    s->device = device;
    s->SetPixelCount(device->pixels());
    s->SetIntegrationTime(s->integrationTime);
    s->SetBlackbodyTemperature(s->blackbodyTemperature);
    s->RemoveSpectra();
    s->SetScopeMode(1);
    if (Hooks().app.sensorAttached) Hooks().app.sensorAttached(2);
}

void SpectrometerDetached() {
    SensorManager* manager = TheSensorManager();
    if (!manager) return;
    SpectrometerSensor* s = FindSpectrometer(*manager);
    if (!s) return;
    // Cleared before sampling stops, so a call to Stop on the way finds no device and only resets
    // its times.
    s->device = nullptr;
    manager->StopSampling();
    manager->RemoveSensorsAt(-1, kSensorIdSpectrometer);
}

}  // namespace

// Passing false puts null in both hooks, so attach and detach are installed and removed as a pair.
void InstallSpectrometerHooks(bool on) {
    Kernel().hooks.spectrometerAttached = on ? &SpectrometerAttached : nullptr;
    Kernel().hooks.spectrometerDetached = on ? &SpectrometerDetached : nullptr;
}

}  // namespace fw
