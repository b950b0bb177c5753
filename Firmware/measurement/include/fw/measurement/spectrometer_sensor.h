// The sensor of a USB spectrometer (sensor ID 3000): spectra requested on a schedule, summed and averaged,
// optionally corrected by the optically dark pixels, and four more spectra derived from a stored dark
// spectrum, a stored reference and a blackbody curve. In scope mode each spectrum replaces the whole run
// of every measurement as {wavelength, value} points; in kinetics mode each gives one timed sample, the
// mean around the chosen wavelength.
#pragma once
#include <cstdint>
#include <vector>

#include "fw/measurement/sensor.h"

namespace fw {

class FirmwareTaggedFile;
class RecordSink;
class UsbSpectrometer;

inline constexpr int32_t kDarkPixels = 24;
inline constexpr uint32_t kScopeRequestMs = 200;
inline constexpr uint32_t kReadyMarginMs = 100;
inline constexpr uint32_t kLiveReadMs = 3000;
inline constexpr int32_t kLiveMaxIntegrationMicros = 2000000;

class SpectrometerSensor : public Sensor {
public:
    SpectrometerSensor(void* ownerInterface, int32_t port, int32_t number);
    ~SpectrometerSensor() override;

    bool IsActive() override { return device != nullptr; }

    bool SetPixelCount(int32_t n);
    bool SetIntegrationTime(int32_t micros);
    bool SetBlackbodyTemperature(float kelvin);
    bool SetKineticsWavelength(float nm);
    void SetScopeMode(uint8_t mode) { scopeMode = mode; }
    bool SaveDarkSpectrum();
    bool SaveReferenceSpectrum();
    // Forgets both stored spectra; the derived measurements are hidden again.
    void RemoveSpectra();
    // Shows or hides every measurement but id 0 in measurement lists.
    void SetDerivedEnabled(bool on);
    void LampOn();
    void LampOff();
    // The largest count of the bound device, 0 without one.
    int32_t FullScale() const;

    // Sampling, driven by the sensor manager.
    int32_t Start();
    bool Service();
    bool Stop();
    bool ReadLive();

    // The settings record (nested under tag 11 of the sensor record) and its reading.
    void SaveSettings(RecordSink& sink) const;
    void LoadSettings(FirmwareTaggedFile& store);

    const float* Wavelengths() const { return pixelCount > 0 ? wavelengths.data() : nullptr; }

    UsbSpectrometer* device = nullptr;
    int32_t pixelCount = 0;
    std::vector<float> dark, reference, wavelengths, blackbody, raw, darkCorrected, absorbance, transmittance,
        irradiance, scratch;
    int32_t averageCount = 1;
    int32_t averageCounter = 0;
    int32_t boxcar = 0;
    uint8_t scopeMode = 1;
    float kineticsWavelength = 0;
    int32_t kineticsPixel = 0;
    float blackbodyTemperature = 3100;
    uint32_t nextRequestTime = 0;
    uint32_t readyTime = 0;
    int32_t integrationTime = 100000;
    uint8_t darkStored = 0, referenceStored = 0, correctDark = 0;
    int32_t kineticsBandwidth = 0;
    uint8_t firstRun = 0;
    uint8_t manualRead = 0, manualFirstPass = 0;
    // Set while a graph page's settings panel shows this spectrometer.
    uint8_t shownInPanel = 0;

private:
    void FreeSpectra();
    // The raw spectrum becomes the dark or reference spectrum; with the other one stored too the derived
    // measurements are shown.
    bool KeepRawSpectrum(std::vector<float>& into, uint8_t& stored, uint8_t otherStored);
    bool StoreSpectrum(uint16_t id, const float* spectrum);
    // The pixels [first, end) a completed spectrum is worked on.
    void WorkingRange(int32_t& first, int32_t& end) const;
    void CompleteSpectrum();
};

// Puts the binding of a started USB spectrometer to the manager's sensor 3000 (created when absent) and its
// removal when the device goes into the platform's hooks; false takes them out.
void InstallSpectrometerHooks(bool on);

}  // namespace fw
