// The spectrometer driver: commands, information slots, the wavelength polynomial and spectrum read-out.
#include "fw/platform/usb_spectrometer.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/kernel.h"
#include "platform/bytes.h"
#include "platform/context.h"

namespace fw {

namespace {

// Talks to a USB spectrometer by writing short command packets, whose first byte selects the
// operation, and reading answers and pixel data from two further pipes. TakePipes has to come
// first, since it picks the pipes and the pixel count by product; Start does so, sends the setup
// commands and then publishes the object as the current spectrometer. A spectrum takes two calls,
// RequestSpectrum and then ReadSpectrum. The current device and the lamp flag are kept per
// context, not per object.
struct SpectrometerState {
    UsbSpectrometer* current = nullptr;
    bool lampOn = false;
};
const char kSpectrometerKey = 0;
SpectrometerState& Spectrometers() { return platform::ContextState<SpectrometerState>(&kSpectrometerKey); }

// The products that send the time in milliseconds and split their pixels into low and high halves.
bool IsSplitProduct(uint16_t product) { return product == 0x1002 || product == 0x1014; }

}  // namespace

UsbSpectrometer* CurrentSpectrometer() { return Spectrometers().current; }
bool SpectrometerLampOn() { return Spectrometers().lampOn; }

bool UsbSpectrometer::IsProduct(uint16_t product) {
    return product == 0x1002 || product == 0x1012 || product == 0x1014 || product == 0x1022;
}

// Clears the shared pointer only if it still names this object, so destroying an old instance does
// not drop its successor. The detached hook is not called here; that is left to Detach.
UsbSpectrometer::~UsbSpectrometer() {
    if (Spectrometers().current == this) Spectrometers().current = nullptr;
}

bool UsbSpectrometer::TakePipes() {
    if (!IsProduct(product)) return false;
    const bool split = IsSplitProduct(product);
    commandPipe_ = PipeFor(split ? 0x02 : 0x01);
    // In USB endpoint addresses bit 7 marks the direction to the host, so 0x87 is endpoint 7 read
    // by the host and 0x02 above is endpoint 2 written by it.
    replyPipe_ = PipeFor(split ? 0x87 : 0x81);
    spectrumPipe_ = PipeFor(0x82);
    pixels_ = split ? 2048 : 3840;
    return true;
}

void UsbSpectrometer::Start() {
    TakePipes();
    const PlatformHooks& hooks = Kernel().hooks;
    const bool shown = hooks.beginProgress && hooks.beginProgress(GetUiText(texts::kTextOceanOptics),
                                                                  GetUiText(texts::kTextInitializing), kProgressSteps);
    // The wait runs in full even when no progress display opened; only the display calls depend on
    // it.
    for (int step = 1; step <= kProgressSteps; ++step) {
        SleepMs(kProgressStepMs);
        if (shown && hooks.stepProgress) hooks.stepProgress(step, nullptr);
    }
    if (shown && hooks.endProgress) hooks.endProgress();
    Initialise();
    SetLamp(true);
    AttachSensor();
}

void UsbSpectrometer::AttachSensor() {
    // Set before the hook runs, so the hook can already find the device through
    // CurrentSpectrometer.
    Spectrometers().current = this;
    if (const auto attached = Kernel().hooks.spectrometerAttached) attached(this);
}

void UsbSpectrometer::Detach() {
    if (Spectrometers().current == this) Spectrometers().current = nullptr;
    if (const auto detached = Kernel().hooks.spectrometerDetached) detached();
}

bool UsbSpectrometer::Command(const uint8_t* bytes, uint16_t length) {
    if (!commandPipe_) return false;
    auto t = commandPipe_->Write(bytes, length, nullptr, kTimeoutMs);
    return t && t->status == UsbTransfer::kOk;
}

bool UsbSpectrometer::Initialise() {
    const uint8_t bytes[1] = {0x01};
    return Command(bytes, 1);
}

// For 100000 microseconds a split product gets 100 as 02 64 00, and the others get 02 A0 86 01 00.
// The division drops fractions of a millisecond, so 1999 is sent as 1, and the 16-bit field holds
// at most 65535 ms.
bool UsbSpectrometer::SetIntegrationTime(uint32_t micros) {
    uint8_t bytes[5] = {0x02};
    if (IsSplitProduct(product)) {
        platform::StoreLe16(bytes + 1, static_cast<uint16_t>(micros / 1000));
        return Command(bytes, 3);
    }
    platform::StoreLe32(bytes + 1, micros);
    return Command(bytes, 5);
}

bool UsbSpectrometer::SetLamp(bool on) {
    // The wish is stored even if the command then fails; RequestSpectrum sends it again before
    // each spectrum.
    Spectrometers().lampOn = on;
    const uint8_t bytes[2] = {0x03, static_cast<uint8_t>(on ? 0x02 : 0x00)};
    return Command(bytes, 2);
}

bool UsbSpectrometer::SetTriggerMode(uint8_t mode) {
    const uint8_t bytes[3] = {0x0A, mode, 0x00};
    return Command(bytes, 3);
}

bool UsbSpectrometer::RequestSpectrum() {
    if (!replyPipe_) return false;
    SetLamp(Spectrometers().lampOn);
    SetTriggerMode(0);
    const uint8_t bytes[1] = {0x09};
    // Only this command decides the result; the lamp and trigger commands before it may fail
    // without stopping the request.
    if (!Command(bytes, 1)) return false;
    requested_ = true;
    return true;
}

// The caller provides room for pixels_ floats. A false result can come after some pixels were
// already stored or added, so the array must then be discarded.
bool UsbSpectrometer::ReadSpectrum(float* values, bool accumulate) {
    if (!requested_ || !spectrumPipe_ || !values) return false;
    const bool split = IsSplitProduct(product);
    const bool offset = product == 0x1012;
    std::vector<uint8_t> chunk(kChunkBytes);
    int pixel = 0;
    for (uint32_t remaining = spectrumBytes(); remaining > 0;) {
        const auto n = static_cast<uint16_t>(std::min<uint32_t>(remaining, kChunkBytes));
        auto t = spectrumPipe_->Read(chunk.data(), n, nullptr, kTimeoutMs);
        if (!t || t->status != UsbTransfer::kOk || t->length != n) return false;
        const auto put = [&](uint16_t raw) {
            // Words beyond the pixel count are still taken from the pipe but not stored, which
            // keeps the writes inside the caller's array.
            if (pixel >= pixels_) return;
            const float v = float(raw);
            values[pixel] = accumulate ? values[pixel] + v : v;
            ++pixel;
        };
        // In the split layout, 0x34 at p + 5 and 0x12 at p + 69 give 0x1234 for the packet's pixel
        // 5.
        if (split) {
            // Packets of 128 bytes: the 64 low bytes, then the 64 matching high bytes.
            for (uint16_t p = 0; p + 128 <= n; p += 128)
                for (int i = 0; i < 64; ++i) put(uint16_t(chunk[p + i] | (chunk[p + 64 + i] << 8)));
        } else {
            for (uint16_t i = 0; i + 1 < n; i += 2) {
                const uint16_t word = platform::LoadLe16(chunk.data() + i);
                // The subtraction within 14 bits moves the zero point: 0x2005 becomes 5, and
                // 0x1FFF wraps to 0x3FFF.
                put(offset ? uint16_t((word - 0x2000) & 0x3FFF) : word);
            }
        }
        remaining -= n;
    }
    uint8_t end = 0;
    // One byte follows the pixels. It has to be taken off the pipe, or the next spectrum would
    // start with it and pair its bytes wrongly.
    auto t = spectrumPipe_->Read(&end, 1, nullptr, kTimeoutMs);
    return t && t->status == UsbTransfer::kOk && t->length == 1;
}

bool UsbSpectrometer::ReadInfoSlot(uint8_t slot, WString& text) {
    if (!replyPipe_) return false;
    const uint8_t bytes[2] = {0x05, slot};
    if (!Command(bytes, 2)) return false;
    uint8_t answer[kInfoBytes] = {};
    auto t = replyPipe_->Read(answer, kInfoBytes, nullptr, kTimeoutMs);
    if (!t || t->status != UsbTransfer::kOk) return false;
    std::u16string chars;
    // The text starts at byte 2 and has at most 16 characters, ending early at a zero byte or at
    // the end of a short answer.
    for (int i = 2; i < 18 && i < t->length && answer[i]; ++i) chars.push_back(char16_t(answer[i]));
    text = WString(chars.c_str());
    return true;
}

// Slots 1 to 4 hold the coefficients of a cubic as text. With 350, 0.2, 0 and 0, pixel 100 gets
// 370. Nothing is written to the array until all four slots have been read.
bool UsbSpectrometer::ReadWavelengths(float* wavelengths) {
    if (!wavelengths) return false;
    double c[4] = {};
    for (uint8_t slot = 1; slot <= 4; ++slot) {
        WString text;
        if (!ReadInfoSlot(slot, text)) return false;
        std::string narrow;
        for (int i = 0; i < text.GetLength(); ++i) narrow.push_back(char(text[i]));
        const size_t start = narrow.find_first_not_of(' ');
        if (start != std::string::npos) {
            const char* first = narrow.data() + start;
            if (*first == '+') ++first;
            // std::from_chars accepts neither leading blanks nor a plus sign, hence the skipping
            // above. Text without a number leaves the coefficient at 0.
            std::from_chars(first, narrow.data() + narrow.size(), c[slot - 1]);
        }
    }
    for (int i = 0; i < pixels_; ++i) {
        const double x = i;
        wavelengths[i] = float(c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x);
    }
    return true;
}

}  // namespace fw
