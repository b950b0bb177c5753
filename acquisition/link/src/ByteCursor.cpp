/*
 * Reads and writes little-endian integers, fixed and floating numbers, texts and raw bytes over a
 * caller's memory, moving one position forward through it. Writes ask Writable for room, fill it
 * and then advance; reads test Fits first. An operation that does not fit moves nothing and sets
 * overflow_, which no function here clears, so a caller can run a whole sequence and look at the
 * flag once at the end. Only the patching form of PutWord leaves the position alone on success.
 */
#include "acquisition/link/ByteCursor.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/WString.h"
#include "platform/text.h"

ByteCursor::ByteCursor(uint8_t* begin, size_t size)
    : begin_(begin), current_(begin), limit_(begin + size), writableBegin_(begin) {}

// Without a writable base, Writable and the patching form of PutWord refuse and set overflow_.
// Both constructors keep pointers into the caller's bytes, which must outlive the cursor.
ByteCursor::ByteCursor(const uint8_t* begin, size_t size)
    : begin_(begin), current_(begin), limit_(begin + size), writableBegin_(nullptr) {}

// Does not advance: the caller moves current_ by the same count once the bytes are stored.
uint8_t* ByteCursor::Writable(size_t count) {
    if (!writableBegin_ || !Fits(count)) {
        overflow_ = 1;
        return nullptr;
    }
    return writableBegin_ + Position();
}

void ByteCursor::PutU8(uint8_t v) {
    if (uint8_t* p = Writable(1)) {
        p[0] = v;
        ++current_;
    }
}

namespace {
template <typename T>
void StoreLE(uint8_t* p, T v) {
    for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
template <typename T>
T LoadLE(const uint8_t* p) {
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | (static_cast<T>(p[i]) << (8 * i)));
    return v;
}
}  // namespace

// Position -1 appends. Any other position is an offset from the start, for filling in a field such
// as a length or checksum once it is known: PutU16(v, 4) replaces bytes 4 and 5.
template <typename T>
void ByteCursor::PutWord(T v, int position) {
    if (position == -1) {
        if (uint8_t* p = Writable(sizeof(T))) {
            StoreLE(p, v);
            current_ += sizeof(T);
        }
        return;
    }
    size_t size = static_cast<size_t>(limit_ - begin_);
    if (!writableBegin_ || position < 0 || static_cast<size_t>(position) + sizeof(T) > size) {
        overflow_ = 1;
        return;
    }
    StoreLE(writableBegin_ + position, v);
}

void ByteCursor::PutU16(uint16_t v, int position) { PutWord(v, position); }
void ByteCursor::PutU32(uint32_t v, int position) { PutWord(v, position); }

// Signed 16.16 fixed point, cut toward zero: 1.5 becomes 98304 (0x00018000). Values out of range
// are clamped, because converting them to int32_t would be undefined; NaN fails every comparison
// below and is stored as 0.
void ByteCursor::PutFixed(double v) {
    double scaled = std::trunc(v * 65536.0);
    int32_t raw = 0;
    if (scaled >= 2147483647.0)
        raw = INT32_MAX;
    else if (scaled <= -2147483648.0)
        raw = INT32_MIN;
    else if (scaled == scaled)
        raw = static_cast<int32_t>(scaled);
    PutU32(static_cast<uint32_t>(raw));
}

// maxCount includes the NUL, so 4 admits three characters; 0 or less sets no limit. A longer text
// is refused whole, not cut, and null is written as an empty text.
void ByteCursor::PutText8(const char* chars, int maxCount) {
    size_t n = chars ? std::strlen(chars) : 0;
    if ((maxCount > 0 && n > static_cast<size_t>(maxCount - 1))) {
        overflow_ = 1;
        return;
    }
    if (uint8_t* p = Writable(n + 1)) {
        if (n) std::memcpy(p, chars, n);
        p[n] = 0;
        current_ += n + 1;
    }
}

// The limit counts the converted bytes, not the UTF-16 units of the text.
void ByteCursor::PutText8(const WString& text, int maxCount) {
    std::string ansi = platform::FromWide(text.View());
    PutText8(ansi.c_str(), maxCount);
}

void ByteCursor::PutText16(const char16_t* chars, int maxCount) {
    size_t n = chars ? std::char_traits<char16_t>::length(chars) : 0;
    if (maxCount > 0 && n > static_cast<size_t>(maxCount - 1)) {
        overflow_ = 1;
        return;
    }
    if (uint8_t* p = Writable(2 * (n + 1))) {
        for (size_t i = 0; i < n; ++i) StoreLE(p + 2 * i, static_cast<uint16_t>(chars[i]));
        StoreLE(p + 2 * n, uint16_t{0});
        current_ += 2 * (n + 1);
    }
}

void ByteCursor::PutText16(const WString& text, int maxCount) { PutText16(text.c_str(), maxCount); }

void ByteCursor::PutBytes(const void* data, size_t count) {
    // Keeps an empty block from setting overflow_ on a read-only cursor and from passing a null
    // pointer to memcpy.
    if (count == 0) return;
    if (uint8_t* p = Writable(count)) {
        std::memcpy(p, data, count);
        current_ += count;
    }
}

// A word that does not fit reads as 0, which is 0.0 for the fixed and floating forms too.
template <typename T>
T ByteCursor::GetWord() {
    if (!Fits(sizeof(T))) {
        overflow_ = 1;
        return 0;
    }
    T v = LoadLE<T>(current_);
    current_ += sizeof(T);
    return v;
}

uint8_t ByteCursor::GetU8() { return GetWord<uint8_t>(); }
uint16_t ByteCursor::GetU16() { return GetWord<uint16_t>(); }
uint32_t ByteCursor::GetU32() { return GetWord<uint32_t>(); }
// The cast to signed comes first so that the top bit gives a negative number: 0xFFFF8000 reads as
// -0.5.
double ByteCursor::GetFixed() { return static_cast<int32_t>(GetWord<uint32_t>()) / 65536.0; }

double ByteCursor::GetFloat32() {
    uint32_t bits = GetWord<uint32_t>();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

double ByteCursor::GetFloat64() {
    uint64_t bits = GetWord<uint64_t>();
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// -1 means that no NUL comes before the limit. This is only a look ahead: neither the position nor
// overflow_ changes.
long ByteCursor::TextLength8() const {
    if (Remaining() == 0) return -1;
    const void* nul = std::memchr(current_, 0, Remaining());
    return nul ? static_cast<const uint8_t*>(nul) - current_ : -1;
}

long ByteCursor::TextLength16() const {
    // Units are counted from the current position, which may be odd; a single byte left at the end
    // is ignored.
    size_t units = Remaining() / 2;
    for (size_t i = 0; i < units; ++i)
        if (current_[2 * i] == 0 && current_[2 * i + 1] == 0) return static_cast<long>(i);
    return -1;
}

// A failed read returns 0 with an empty buffer, just as an empty text does; only overflow_ tells
// them apart.
int ByteCursor::GetText8(char* buffer, int n) {
    if (n <= 0) return 0;
    buffer[0] = 0;
    // Characters up to the NUL or n - 1 of them, then one more byte must be there to step over.
    size_t k = 0;
    size_t room = static_cast<size_t>(n - 1);
    while (k < room && k < Remaining() && current_[k] != 0) ++k;
    if (!Fits(k + 1)) {
        overflow_ = 1;
        return 0;
    }
    std::memcpy(buffer, current_, k);
    buffer[k] = 0;
    current_ += k + 1;
    return static_cast<int>(k);
}

int ByteCursor::GetText16(char16_t* buffer, int n) {
    if (n <= 0) return 0;
    buffer[0] = 0;
    size_t k = 0;
    size_t room = static_cast<size_t>(n - 1);
    while (k < room && 2 * k + 1 < Remaining() && (current_[2 * k] | current_[2 * k + 1]) != 0) ++k;
    if (!Fits(2 * (k + 1))) {
        overflow_ = 1;
        return 0;
    }
    for (size_t i = 0; i < k; ++i) buffer[i] = static_cast<char16_t>(LoadLE<uint16_t>(current_ + 2 * i));
    buffer[k] = 0;
    current_ += 2 * (k + 1);
    return static_cast<int>(k);
}

void ByteCursor::GetText8(WString& out) {
    int n = out.GetCapacity() - 1;
    // At least one zeroed element, so that when n is 0 or less, and the call below does nothing,
    // the result is still an empty text.
    std::vector<char> buffer(static_cast<size_t>(n > 0 ? n : 1));
    GetText8(buffer.data(), n);
    out = std::u16string_view(platform::ToWide(buffer.data()));
}

void ByteCursor::GetText16(WString& out) {
    int n = out.GetCapacity() - 1;
    std::vector<char16_t> buffer(static_cast<size_t>(n > 0 ? n : 1));
    GetText16(buffer.data(), n);
    out = buffer.data();
}

// Unlike GetText8, this steps over the whole text and its NUL however little is kept, so the next
// field is read from its true start: "PRESSURE" with maxChars 4 gives "PRES" and advances 9 bytes.
void ByteCursor::GetText8Cut(WString& out, int maxChars) {
    long n = TextLength8();
    if (n < 0) {
        overflow_ = 1;
        out.Empty();
        return;
    }
    size_t keep =
        static_cast<size_t>(n) < static_cast<size_t>(maxChars) ? static_cast<size_t>(n) : static_cast<size_t>(maxChars);
    out = std::u16string_view(platform::ToWide(std::string_view(reinterpret_cast<const char*>(current_), keep)));
    current_ += n + 1;
}

void ByteCursor::GetText16Cut(WString& out, int maxChars) {
    long n = TextLength16();
    if (n < 0) {
        overflow_ = 1;
        out.Empty();
        return;
    }
    size_t keep =
        static_cast<size_t>(n) < static_cast<size_t>(maxChars) ? static_cast<size_t>(n) : static_cast<size_t>(maxChars);
    std::u16string text(keep, u'\0');
    for (size_t i = 0; i < keep; ++i) text[i] = static_cast<char16_t>(LoadLE<uint16_t>(current_ + 2 * i));
    out = std::u16string_view(text);
    current_ += 2 * (n + 1);
}

// When the bytes are not all there, nothing is copied and out keeps its former contents.
void ByteCursor::GetBytes(void* out, size_t count) {
    if (count == 0) return;
    if (!Fits(count)) {
        overflow_ = 1;
        return;
    }
    std::memcpy(out, current_, count);
    current_ += count;
}

void ByteCursor::Skip(size_t count) {
    if (!Fits(count)) {
        overflow_ = 1;
        return;
    }
    current_ += count;
}
