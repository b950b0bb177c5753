// ByteCursor: a bounded little-endian reader and writer over a caller's byte buffer. A read or write
// that does not fit sets the sticky overflow flag, consumes nothing and (for reads) answers 0. Every
// reader of datasheets and of the datalogger's language file goes through it.
#pragma once

#include <cstddef>
#include <cstdint>

class WString;

class ByteCursor {
public:
    ByteCursor(uint8_t* begin, size_t size);        // reads and writes
    ByteCursor(const uint8_t* begin, size_t size);  // reads only: every write overflows

    bool Overflowed() const { return overflow_ != 0; }
    size_t Position() const { return static_cast<size_t>(current_ - begin_); }
    size_t Remaining() const { return static_cast<size_t>(limit_ - current_); }
    const uint8_t* Begin() const { return begin_; }
    const uint8_t* Current() const { return current_; }

    void PutU8(uint8_t v);
    // position -1 appends and advances; any other position patches begin + position in place.
    void PutU16(uint16_t v, int position = -1);
    void PutU32(uint32_t v, int position = -1);
    // value × 65536 truncated toward zero; values outside the 32-bit range saturate, NaN gives 0.
    void PutFixed(double v);
    // Text up to its NUL, then the NUL. maxCount n > 0 allows at most n - 1 characters; 0: no maximum.
    void PutText8(const char* chars, int maxCount = 0);
    void PutText8(const WString& text, int maxCount = 0);  // through the ANSI code page
    void PutText16(const char16_t* chars, int maxCount = 0);
    void PutText16(const WString& text, int maxCount = 0);
    void PutBytes(const void* data, size_t count);

    uint8_t GetU8();
    uint16_t GetU16();
    uint32_t GetU32();
    double GetFixed();
    double GetFloat32();
    double GetFloat64();
    // Copies at most n - 1 characters, steps over one more byte (the NUL of a text that fits) and ends
    // the copy with a NUL: a longer text leaves the cursor inside it. Answers the characters copied.
    int GetText8(char* buffer, int n);
    int GetText16(char16_t* buffer, int n);
    // Into a wide string of the string's capacity - 1 characters.
    void GetText8(WString& out);
    void GetText16(WString& out);
    // The whole text up to its NUL, keeping at most maxChars characters: the cursor stays in step
    // whatever the text's length.
    void GetText8Cut(WString& out, int maxChars);
    void GetText16Cut(WString& out, int maxChars);
    void GetBytes(void* out, size_t count);
    void Skip(size_t count);  // steps over count bytes, or overflows

private:
    bool Fits(size_t count) const { return count <= Remaining(); }
    uint8_t* Writable(size_t count);
    template <typename T>
    void PutWord(T v, int position);
    template <typename T>
    T GetWord();  // null (and overflow) when the item cannot be written here
    // Length of the text at current up to its NUL, or -1 when no NUL comes before the limit.
    long TextLength8() const;
    long TextLength16() const;

    const uint8_t* begin_;
    const uint8_t* current_;
    uint8_t overflow_ = 0;
    const uint8_t* limit_;
    uint8_t* writableBegin_;  // null for a read-only cursor
};
