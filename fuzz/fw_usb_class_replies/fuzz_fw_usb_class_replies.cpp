// A GPS receiver, spectrometers of each pixel format and a printer whose answers come from the input:
// each IN transfer takes a lead byte (0xFF: a stall; else up to lead x 16 bytes of the input). The
// drivers split the stream, read slots and spectra and pass printer answers on, inside their buffers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fw/platform/usb_gps.h"
#include "fw/platform/usb_host.h"
#include "fw/platform/usb_printer.h"
#include "fw/platform/usb_spectrometer.h"

namespace {

class InputDevice : public fw::UsbTransport {
public:
    InputDevice(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    int Transfer(int, uint32_t, uint8_t, const uint8_t*, bool in, uint8_t* data, uint32_t length,
                 uint32_t* count) override {
        *count = 0;
        if (!in) {
            *count = length;
            return fw::UsbTransfer::kOk;
        }
        if (at_ == end_) return -1;
        const uint8_t lead = *at_++;
        if (lead == 0xFF) return fw::UsbTransfer::kStall;
        const uint32_t n = std::min<uint32_t>({uint32_t(lead) * 16, length, uint32_t(end_ - at_)});
        if (n) std::memcpy(data, at_, n);
        at_ += n;
        *count = n;
        return fw::UsbTransfer::kOk;
    }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

template <class Driver>
std::unique_ptr<Driver> Make(uint16_t vendor, uint16_t product, std::initializer_list<uint8_t> endpoints) {
    auto d = std::make_unique<Driver>();
    d->controller = &fw::UsbController::Sie(1);
    d->vendor = vendor;
    d->product = product;
    d->AddPipe(0, fw::UsbDevice::kControl, 64, 0);
    for (uint8_t e : endpoints) d->AddPipe(e, e == 0x83 ? fw::UsbDevice::kInterrupt : fw::UsbDevice::kBulk, 64, 0);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputDevice device(data, size);
    fw::SetUsbTransport(&device);
    {
        auto gps = Make<fw::UsbGpsReceiver>(0x067B, 0x2303, {0x83, 0x02, 0x81});
        gps->Start();
        for (int i = 0; i < 3; ++i) gps->Poll();
        for (uint16_t product : {0x1002, 0x1012, 0x1022}) {
            auto s = Make<fw::UsbSpectrometer>(0x2457, product, {0x01, 0x02, 0x81, 0x82, 0x87});
            s->Start();
            std::vector<float> values(size_t(s->pixels()));
            s->ReadWavelengths(values.data());
            if (s->RequestSpectrum()) s->ReadSpectrum(values.data(), true);
            s->Detach();
        }
        auto printer = Make<fw::UsbPrinter>(0, 0, {0x81, 0x02});
        printer->Start();
        uint8_t answer[64];
        uint16_t got = 0;
        const uint8_t setup[8] = {0xA1, 0, 0, 0, 0, 0, 64, 0};
        printer->Read(answer, sizeof answer, &got, setup);
        if (got > sizeof answer) __builtin_trap();
        printer->Read(answer, sizeof answer, &got, nullptr);
        if (got > sizeof answer) __builtin_trap();
    }
    fw::SetUsbTransport(nullptr);
    return 0;
}
