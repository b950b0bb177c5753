// Keyboards and mice: the idle-rate request, reads kept outstanding on the report pipe, and the reports
// turned into events and pointer moves.
#include "fw/platform/usb_hid.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "fw/platform/kernel.h"
#include "platform/context.h"

namespace fw {

namespace {

// Turns interrupt reports from keyboards and mice into kernel events and pointer positions. Poll
// first sends the idle-rate request on the default pipe and waits for its answer; later calls
// queue reads on the report pipe and pass completed ones to HandleReport. Mouse reports move the
// shared pointer, while keyboard reports are compared with the previous codes so that only changes
// post events, using values from tables built once. Start must run first, since Poll does nothing
// until the report pipe is found.
struct KeyTables {
    std::array<uint8_t, 128> plain{}, shifted{};
    KeyTables() {
        for (int i = 0; i < 26; ++i) {
            plain[4 + i] = static_cast<uint8_t>('a' + i);
            shifted[4 + i] = static_cast<uint8_t>('A' + i);
        }
        const char* digits = "1234567890";
        const char* shiftedDigits = "!@#$%^&*()";
        // Usage 30 is '1' and usage 39 is '0', which is why the digit strings end with the zero
        // key.
        for (int i = 0; i < 10; ++i) {
            plain[30 + i] = static_cast<uint8_t>(digits[i]);
            shifted[30 + i] = static_cast<uint8_t>(shiftedDigits[i]);
        }
        const auto both = [this](int usage, uint8_t value) { plain[usage] = shifted[usage] = value; };
        both(40, kKeyEnter);
        both(41, kKeyEsc);
        both(42, kKeyBackspace);
        both(44, ' ');
        const char* punctuation = "-=[]\\";
        const char* shiftedPunctuation = "_+{}|";
        // The two strings pair up by position and must stay equally long: usage 47 gives '[' plain
        // and '{' shifted.
        for (int i = 0; i < 5; ++i) {
            plain[45 + i] = static_cast<uint8_t>(punctuation[i]);
            shifted[45 + i] = static_cast<uint8_t>(shiftedPunctuation[i]);
        }
        const char* more = ";'`,./";
        const char* shiftedMore = ":\"~<>?";
        // Usage 50 lies between this run and the one before it and stays zero, so it yields no
        // key.
        for (int i = 0; i < 6; ++i) {
            plain[51 + i] = static_cast<uint8_t>(more[i]);
            shifted[51 + i] = static_cast<uint8_t>(shiftedMore[i]);
        }
        for (int i = 0; i < 4; ++i) both(58 + i, static_cast<uint8_t>(kKeyMenu1 + i));
        both(62, kKeyStartStop);
        both(63, kKeyNote);
        both(74, kKeyHome);
        both(76, kKeyBackspace);
        both(79, kKeyRight);
        both(80, kKeyLeft);
        both(81, kKeyDown);
        both(82, kKeyUp);
        const char* keypad = "/*-+";
        for (int i = 0; i < 4; ++i) both(84 + i, static_cast<uint8_t>(keypad[i]));
        for (int i = 0; i < 9; ++i) both(89 + i, static_cast<uint8_t>('1' + i));
        both(98, '0');
        both(99, '.');
    }
};

const KeyTables& Tables() {
    static const KeyTables tables;
    return tables;
}

// The key codes of the previous keyboard report, shared by every keyboard.
const char kPreviousKeysKey = 0;
struct PreviousKeys {
    uint8_t codes[4] = {};
};

void Post(uint16_t type, uint8_t value) { Kernel().events.Post(type, value, 0); }

}  // namespace

uint8_t UsbHidDevice::KeyValue(uint8_t usage, bool shift) {
    const KeyTables& t = Tables();
    // The mask keeps the index inside the 128 entries; a usage without an entry gives 0, which
    // HandleReport takes as no key.
    usage &= 0x7F;
    if (shift && t.shifted[usage]) return t.shifted[usage];
    return t.plain[usage];
}

void UsbHidDevice::Start() {
    reports_ = FindPipe(kInterrupt, true);
    if (IsMouse())
        if (const auto show = Kernel().hooks.showPointer) show(true);
}

void UsbHidDevice::Detach() {
    if (IsMouse())
        if (const auto show = Kernel().hooks.showPointer) show(false);
}

void UsbHidDevice::Poll() {
    if (!reports_ || !defaultPipe_) return;
    if (state_ == kSendIdleRate) {
        // Set idle rate 0: report only on change.
        const uint8_t setup[8] = {
            0x21, 0x0A, 0, 0, static_cast<uint8_t>(interfaceNumber), static_cast<uint8_t>(interfaceNumber >> 8), 0, 0};
        // This goes straight to the pipe because ControlOut replaces a zero timeout with its
        // default and waits. If the write is refused, the state stays as it is and the next Poll
        // tries again.
        if (defaultPipe_->Write(nullptr, 0, setup, 0)) state_ = kAwaitIdleRate;
        return;
    }
    if (state_ == kAwaitIdleRate) {
        auto t = defaultPipe_->TakeCompleted();
        if (!t) return;
        // A stall says the device does not support it: read anyway.
        state_ = (t->status == UsbTransfer::kOk || t->status == UsbTransfer::kStall) ? kReading : kSendIdleRate;
        return;
    }
    if (outstanding_ < (IsKeyboard() ? kKeyboardReads : kOtherReads) &&
        reports_->Read(nullptr, reports_->maxPacket(), nullptr, 0))
        ++outstanding_;
    auto t = reports_->TakeCompleted();
    if (!t) return;
    // The place is given back before the status is checked, so failed and empty transfers do not
    // use up the read limit.
    if (outstanding_ > 0) --outstanding_;
    if (t->status == UsbTransfer::kOk && t->length) HandleReport(t->data, t->length);
}

void UsbHidDevice::HandleReport(const uint8_t* report, uint16_t length) {
    if (IsMouse()) {
        if (length < 3) return;
        // In reports of five bytes or more the button byte is taken from byte 1, in shorter ones
        // from byte 0.
        const uint8_t* r = length >= 5 ? report + 1 : report;
        ShellInputs& in = Kernel().inputs;
        // Movement bytes are signed: with the pointer at x 3, a byte of 0xFB means -5, and the sum
        // -2 is clamped to 0.
        const int x = in.pointerX.load() + static_cast<int8_t>(r[1]);
        const int y = in.pointerY.load() + static_cast<int8_t>(r[2]);
        in.pointerX = static_cast<int16_t>(std::clamp(x, 0, static_cast<int>(kMaxX)));
        in.pointerY = static_cast<int16_t>(std::clamp(y, static_cast<int>(kMinY), static_cast<int>(kMaxY)));
        in.penDown = r[0] & 1;
        return;
    }
    if (!IsKeyboard()) return;
    uint8_t codes[4] = {};
    // Key codes start at byte 2 and only the first four are used; a short report leaves the rest
    // zero, meaning no key.
    for (int i = 0; i < 4 && 2 + i < length; ++i) codes[i] = report[2 + i];
    // Bits 1 and 5 of the modifier byte are left and right Shift.
    const bool shift = (report[0] & 0x22) != 0;
    uint8_t(&previous)[4] = platform::ContextState<PreviousKeys>(&kPreviousKeysKey).codes;
    const auto in = [](const uint8_t(&set)[4], uint8_t code) { return std::find(set, set + 4, code) != set + 4; };
    for (uint8_t code : codes) {
        if (!code || in(previous, code)) continue;
        if (const uint8_t value = KeyValue(code, shift)) Post(value >= 32 ? kEventCharacter : kEventKeyDown, value);
    }
    for (uint8_t code : previous) {
        if (!code || in(codes, code)) continue;
        const uint8_t value = KeyValue(code, false);
        // Only values 1 to 31 post a key-up, so a character such as 'a', 97, posts nothing on
        // release.
        if (value >= 1 && value <= 31) Post(kEventKeyUp, value);
    }
    // The copy comes last because both loops need the old set and the new one.
    std::memcpy(previous, codes, sizeof codes);
}

}  // namespace fw
