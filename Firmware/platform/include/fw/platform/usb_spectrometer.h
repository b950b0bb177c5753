// The driver of the spectrometers of vendor 0x2457 (products 0x1002, 0x1012, 0x1014, 0x1022): the
// command protocol over bulk pipes (initialise, integration time, lamp, trigger mode, spectrum request and
// read-out, information slots holding the wavelength calibration). On start it becomes the current
// spectrometer and hands itself to the sensor manager (sensor 3000) through the platform's hooks.
#pragma once
#include <cstdint>

#include "fw/platform/usb_host.h"
#include "fw/string/wstring.h"

namespace fw {

class UsbSpectrometer : public UsbDevice {
public:
    static constexpr uint16_t kVendor = 0x2457;
    static constexpr uint32_t kTimeoutMs = 2000;
    static constexpr uint16_t kChunkBytes = 1024;
    static constexpr uint16_t kInfoBytes = 20;
    static constexpr int kProgressSteps = 5;
    static constexpr uint32_t kProgressStepMs = 200;
    static bool IsProduct(uint16_t product);

    ~UsbSpectrometer() override;
    void Start() override;
    void Detach() override;

    // The sensor manager takes this device (the sensor of id 3000), through the platform's hook.
    void AttachSensor();

    bool Initialise();
    bool SetIntegrationTime(uint32_t micros);
    bool SetLamp(bool on);
    bool SetTriggerMode(uint8_t mode);
    bool RequestSpectrum();
    // Pixel-count values; with `accumulate` added to what the array holds. False unless a spectrum was
    // requested, or when a chunk or the end byte does not come whole.
    bool ReadSpectrum(float* values, bool accumulate);
    bool ReadInfoSlot(uint8_t slot, WString& text);
    // c0 + c1 i + c2 i^2 + c3 i^3 from slots 1..4, for every pixel.
    bool ReadWavelengths(float* wavelengths);

    int pixels() const { return pixels_; }
    uint32_t spectrumBytes() const { return uint32_t(pixels_) * 2; }
    bool spectrumRequested() const { return requested_; }

private:
    bool Command(const uint8_t* bytes, uint16_t length);
    // The pipes and pixel count of the product; false for a product this driver does not know.
    bool TakePipes();

    UsbPipe* commandPipe_ = nullptr;
    UsbPipe* replyPipe_ = nullptr;
    UsbPipe* spectrumPipe_ = nullptr;
    int pixels_ = 0;
    bool requested_ = false;
};

// The spectrometer started last and not yet gone, or null.
UsbSpectrometer* CurrentSpectrometer();
// The lamp state asked for last (shared by every spectrometer).
bool SpectrometerLampOn();

}  // namespace fw
