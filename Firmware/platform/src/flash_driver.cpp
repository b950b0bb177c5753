// Flash erase and program over the firmware's address space, and the checks of firmware image files.
#include "fw/platform/flash_driver.h"

#include <cstring>

#include "fw/platform/kernel.h"
#include "fw/platform/system_lock.h"
#include "platform/context.h"

namespace fw {

namespace {
// Emulates flash in the address space, where erasing sets bits and programming can just clear
// them, and checks firmware images on a USB drive. InitFlashDriver must first fill the routine
// table, which FlashErase and the FlashProgram family call through. The table and a program cursor
// live in per-context state found by the address of this key. For an image, Open picks the row,
// opens the file and reads its version tag; Check then reads on from there, taking a binary image
// in blocks and the others line by line through ReadLine and CheckRecord.
const char kFlashKey = 0;

// The cursor is the target of a program call that passes no destination, and moves on by the count
// when such a call succeeds.
struct FlashState {
    FlashRoutines routines;
    uint32_t cursor = 0;
};

FlashState& Flash() { return platform::ContextState<FlashState>(&kFlashKey); }

// Total reads of a word, counting the first one, before a mismatch is taken as a failure.
constexpr int kReadBacks = 100;

// Any address inside a block erases that whole block, because the mask rounds down to its start.
// This needs a block size that is a power of two.
bool EraseBlock(uint32_t address) {
    uint8_t* block = Memory().At(address & ~(kFlashBlockBytes - 1), kFlashBlockBytes);
    if (!block) return false;
    std::memset(block, 0xFF, kFlashBlockBytes);
    return true;
}

// Writes 16-bit words from the even address at or below the start: an odd start's first word keeps the
// byte before it, an odd end's last word the byte after it. Each word is ANDed into memory and read back.
bool ProgramBytes(const uint32_t* destination, const void* source, uint32_t count) {
    FlashState& f = Flash();
    const uint32_t to = destination ? *destination : f.cursor;
    const uint32_t start = to & ~1u;
    // Rounds the end up to an even address, in 64 bits so it cannot wrap. Two bytes at 0x1001 give
    // start 0x1000 and end 0x1004, so two words are handled, with first 1 and last 3.
    const uint64_t end = (uint64_t(to) + count + 1) & ~uint64_t(1);
    if (end > (uint64_t(1) << 32)) return false;
    SystemLockScope lock;
    if (count) {
        // Volatile makes the read-back below really read memory again instead of reusing the value
        // just stored.
        volatile uint8_t* memory = Memory().At(start, uint32_t(end - start));
        if (!memory) return false;
        const auto* in = static_cast<const uint8_t*>(source);
        const uint32_t span = uint32_t(end - start);
        const uint32_t first = to - start, last = first + count;  // source bytes lie in [first, last)
        for (uint32_t w = 0; w < span; w += 2) {
            // In the 0x1001 example the first word takes its low byte from memory and its high
            // byte from the source, and the second word the reverse.
            const uint8_t lo = w >= first && w < last ? in[w - first] : memory[w];
            const uint8_t hi = w + 1 >= first && w + 1 < last ? in[w + 1 - first] : memory[w + 1];
            const uint16_t want = uint16_t(lo | hi << 8);
            const uint16_t now = uint16_t(memory[w] | memory[w + 1] << 8);
            // Programming cannot turn a 0 bit into 1: wanting 0x00FF over 0x0F0F stores 0x000F,
            // which never matches, so the call fails. The range must be erased first unless the
            // new value just clears bits.
            const uint16_t stored = want & now;
            memory[w] = uint8_t(stored);
            memory[w + 1] = uint8_t(stored >> 8);
            uint16_t seen = uint16_t(memory[w] | memory[w + 1] << 8);
            for (int i = 1; i < kReadBacks && seen != want; ++i) seen = uint16_t(memory[w] | memory[w + 1] << 8);
            if (seen != want) return false;
        }
    }
    // Reached after complete success, so a failed call leaves the cursor where it was, though
    // words before the failure stay programmed.
    if (!destination) f.cursor += count;
    return true;
}

void PrepareNothing() {}

// Callers pick a row by index, and kBinaryImage is such an index too. Reordering the rows means
// changing it as well.
const FirmwareImageKind kImageRows[kFirmwareImageKinds] = {
    {u"\\ostroMsp430.srec", 0x20D00000, 0x8000, 0x8000},
    {u"\\ostroFpga.rbf", 0x20C00000, 0x80000, 0},
    {u"\\ostro.srec", 0x20400000, 0x600000, 0x10000000},
    {u"\\ostroBootx.srec", 0x20E00000, 0x80000, 0x20000000},
};
constexpr int kBinaryImage = 1;
constexpr int kProgressEveryLines = 64;
// Covers the 8 characters of the tag, two digits each for major and minor, and two more bytes that
// are skipped.
constexpr int kTagBytes = 14;
constexpr char kVersionTag[] = "Version-";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Turns 0x12 into 12, one decimal digit per hex digit.
int Bcd(uint32_t v) { return int((v >> 4) * 10 + (v & 0xF)); }
}  // namespace

void InitFlashDriver() {
    FlashRoutines& r = Flash().routines;
    r.erase = EraseBlock;
    r.program = ProgramBytes;
    r.prepare = PrepareNothing;
    r.prepare();
}

// Returned by reference, so a routine replaced through it is used by later FlashErase and
// FlashProgram calls.
FlashRoutines& FlashDriver() { return Flash().routines; }
uint32_t& FlashProgramCursor() { return Flash().cursor; }

bool FlashErase(uint32_t address) {
    const FlashRoutines& r = Flash().routines;
    return r.erase && r.erase(address);
}

// Passes the address of its own parameter, so the shared cursor neither matters nor moves.
bool FlashProgram(uint32_t destination, const void* source, uint32_t count) {
    const FlashRoutines& r = Flash().routines;
    return r.program && r.program(&destination, source, count);
}

bool FlashProgram8(uint32_t destination, uint8_t value) { return FlashProgram(destination, &value, 1); }

bool FlashProgram16(uint32_t destination, uint16_t value) {
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    return FlashProgram(destination, bytes, 2);
}

bool FlashProgram32(uint32_t destination, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return FlashProgram(destination, bytes, 4);
}

// Does no range check: the index must be from 0 to below kFirmwareImageKinds.
const FirmwareImageKind& FirmwareImageRow(int index) { return kImageRows[index]; }

// A bad digit gives 0, the same as a real zero. The string's terminator counts as one too, so a
// short string is not read past its end.
uint32_t ParseHex(const char* text, int digits) {
    uint32_t value = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0) return 0;
        value = value << 4 | uint32_t(d);
    }
    return value;
}

// ---------------------------------------------------------------- firmware image files

FirmwareImageFile::FirmwareImageFile() : buffer_(new uint8_t[kBufferBytes]) {}

FirmwareImageFile::~FirmwareImageFile() {
    file_.Close(false);
    delete[] buffer_;
}

// Also drops buffered bytes, so the next file cannot begin with what was left of the last.
bool FirmwareImageFile::Reset() {
    file_.Close(false);
    std::memset(scratch_, 0, sizeof scratch_);
    fill_ = read_ = 0;
    return true;
}

bool FirmwareImageFile::Open(int index) {
    if (index < 0 || index >= kFirmwareImageKinds) return false;
    Reset();
    const FirmwareImageKind& row = kImageRows[index];
    // Makes drive 0 the stream's volume. The path built below names no volume, so Open resolves it
    // there.
    if (!file_.OpenUsbDrive(0)) return false;
    name_ = u"\\OstroFirmware";
    name_ += row.file;
    if (!file_.Open(name_.c_str())) return false;
    if (!ReadVersionTag()) return false;
    index_ = index;
    staging_ = row.stagingAddress;
    base_ = row.imageBase;
    largest_ = row.largestImage;
    length_ = start_ = 0;
    state_ = 0;
    return true;
}

// "Version-0312" and two more bytes give major 3 and minor 12, and leave the position after the
// tag. Without the tag the versions are 0 and the file is rewound, since those bytes belong to the
// image. A file shorter than 14 bytes fails.
bool FirmwareImageFile::ReadVersionTag() {
    char tag[kTagBytes];
    uint16_t got = 0;
    if (!file_.Read(tag, kTagBytes, &got) || got != kTagBytes) return false;
    const size_t tagLength = sizeof kVersionTag - 1;
    if (std::memcmp(tag, kVersionTag, tagLength) == 0) {
        major_ = Bcd(ParseHex(tag + tagLength, 2));
        minor_ = Bcd(ParseHex(tag + tagLength + 2, 2));
    } else {
        major_ = minor_ = 0;
        file_.Seek(0, false);
    }
    return true;
}

// Refills the buffer when it is used up. Bytes come back as 0 to 255, so -1 is free to mean the
// end or a failed read.
int FirmwareImageFile::NextByte() {
    if (read_ == fill_) {
        uint16_t got = 0;
        file_.Read(buffer_, kBufferBytes, &got);
        fill_ = got;
        read_ = 0;
        if (!got) return -1;
    }
    return buffer_[read_++];
}

// Skips line-end characters before the text, so CR LF pairs and blank lines produce no empty
// lines. A line too long for the buffer is cut, and its remainder comes back as the next line.
bool FirmwareImageFile::ReadLine(char* buffer, int size) {
    if (size <= 0) return false;
    int c = NextByte();
    while (c == '\r' || c == '\n') c = NextByte();
    if (c < 0) {
        buffer[0] = 0;
        return false;
    }
    int n = 0;
    while (c >= 0 && c != '\r' && c != '\n') {
        buffer[n++] = char(c);
        if (n == size - 1) break;
        c = NextByte();
    }
    buffer[n] = 0;
    return true;
}

// Returns 0 for a bad record, 1 to go on and 2 for a valid end record. Types 1 and 9 carry 2
// address bytes, 3 and 7 carry 4, and other S types pass without checks.
int FirmwareImageFile::CheckRecord(const char* line) {
    if (line[0] != 'S') return 0;
    int addressBytes;
    switch (line[1]) {
        case '1':
        case '9': addressBytes = 2; break;
        case '3':
        case '7': addressBytes = 4; break;
        default: return 1;
    }
    const size_t length = std::strlen(line);
    if (length < 4) return 0;
    const uint32_t count = ParseHex(line + 2, 2);
    // The count covers address, data and checksum, hence the minimum of 3 or 5. "S9030000FC" has
    // count 3 and so 3 * 2 + 4 = 10 characters.
    if (count < uint32_t(addressBytes == 2 ? 3 : 5) || count > 64 || length != count * 2 + 4) return 0;
    const uint32_t address = ParseHex(line + 4, addressBytes * 2);
    const int64_t offset = int64_t(address) - int64_t(base_);
    // Checks that the data ends within the largest image. With largest 0x8000 and a type 1 record
    // of count 19, there are 16 data bytes and the highest offset is 0x7FF0. Signed 64-bit values
    // make an address below the base negative.
    if (offset < 0 || offset > int64_t(largest_) + (addressBytes + 1) - int64_t(count)) return 0;
    uint32_t sum = count;
    for (uint32_t i = 0; i + 1 < count; ++i) sum += ParseHex(line + 4 + 2 * i, 2);
    // The checksum is the complement of the low byte of the sum over count, address and data: in
    // "S9030000FC" the sum is 3 and the complement FC.
    if ((sum & 0xFF) != (~ParseHex(line + 2 + 2 * count, 2) & 0xFF)) return 0;
    if (line[1] == '7' || line[1] == '9') {
        start_ = base_ + uint32_t(offset);
        return 2;
    }
    // The length just grows, so a record at a lower offset than an earlier one does not shrink it.
    if (uint64_t(offset) + count > length_) length_ = uint32_t(offset + count);
    return 1;
}

bool FirmwareImageFile::Check() {
    const PlatformHooks& hooks = Kernel().hooks;
    const uint32_t size = file_.GetSize();
    if (hooks.beginProgress) hooks.beginProgress(u"Load Firmware File", name_.c_str(), int32_t(size));
    // Without a progress hook the answer is to go on; a hook that returns false stops the loop
    // that asked.
    auto step = [&](uint32_t at) { return !hooks.stepProgress || hooks.stepProgress(int32_t(at), nullptr); };
    bool ok = false;
    length_ = 0;
    if (index_ == kBinaryImage) {
        uint32_t counted = 0;
        for (;;) {
            uint16_t got = 0;
            file_.Read(buffer_, kBufferBytes, &got);
            if (!got) break;
            counted += got;
            if (!step(counted)) break;
        }
        // The direct reads above overwrote the buffer, so NextByte must not deliver anything from
        // it.
        fill_ = read_ = 0;
        length_ = counted;
        ok = true;
    } else {
        char line[kLineChars + 1];
        for (int lines = 0;; ++lines) {
            if (lines % kProgressEveryLines == 0 && !step(file_.GetPosition())) break;
            // Running out of lines before an end record leaves ok false, so a cut-off file is
            // refused.
            if (!ReadLine(line, sizeof line)) break;
            const int result = CheckRecord(line);
            if (result != 1) {
                ok = result == 2;
                break;
            }
        }
    }
    state_ = -1;
    // Rounds up to whole 32-bit words: 5 becomes 8, and 8 stays 8.
    length_ = (length_ + 3) & ~3u;
    if (hooks.endProgress) hooks.endProgress();
    return ok;
}

// Just shows a message, and does nothing when the hook is absent.
void FirmwareImageFile::SimulateBootLoaderJump() {
    if (const auto show = Kernel().hooks.showMessage)
        show(1 /* an OK button */, u"Simulated jump to extended boot loader");
}

}  // namespace fw
