// WString: the system's text type. A NUL-terminated array of UTF-16 code units that the object owns
// and grows on demand, with locale-aware comparison, printf/scanf-style formatting and scanning,
// number <-> text conversion with the user's decimal separator and texts loaded by number from the
// language resource module.
//
// Formatting (Format, FormatId) understands the conversions c C d i o u x X e E f g G p s S with the
// flags "-+ #0", width and precision (also '*'), and the size prefixes h, l, w, ll, I32, I64, z, j, t:
//   %s  wide text (const char16_t*)         %S  narrow text (const char*, ANSI code page)
//   %c  wide character (char16_t as int)    %C  narrow character (char as int)
//   %hs / %hc narrow, %ls / %ws / %lc / %wc wide, whatever the conversion letter.
//   d i o u x X read 32 bits, also with 'l' (the formats were written for 32-bit long: pass int32_t);
//   ll, I64, j, z, t read 64 bits; h reads 16 bits. Scan stores the same widths.
//   e E f g G read a double; the decimal point is always '.'; exponents are written as in C99:
//   a sign and at least two digits ("1.500000e+03"); infinity and NaN as "inf"/"nan" ("INF"/"NAN"
//   for E, G).
//   p writes a pointer as 16 upper-case hex digits.
//   %n is refused: the call answers -1 and the string becomes empty.
// The result is measured before it is stored, so nothing is ever written past the buffer.
//
// Scanning (Scan) reads the same conversions with scanf meanings (float by default for e f g,
// double with 'l'); at most 15 conversions. %s without a width is bounded only by the caller's buffer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Length of a NUL-terminated wide text (0 for null).
int TextLength(const char16_t* text);

class WString {
public:
    // Construction. A default string is empty with room for 255 characters (capacity 256).
    WString();
    WString(const char16_t* text);  // copy of a wide text (null gives "")
    WString(const char* text);      // 8-bit text in the ANSI code page
    explicit WString(char16_t ch);  // one-character string
    explicit WString(std::u16string_view text);
    WString(const WString& other);  // copy with the source's capacity
    WString(WString&& other) noexcept;
    explicit WString(int capacity);                          // empty, room for at least 255 characters
    WString(double value, int decimals, bool autoExponent);  // text of SetDouble
    virtual ~WString();

    // Assignment. Null texts leave the string unchanged.
    WString& operator=(const WString& other);
    WString& operator=(WString&& other) noexcept;
    WString& operator=(const char16_t* text);
    WString& operator=(const char* text);
    WString& operator=(char16_t ch);
    WString& operator=(std::u16string_view text);
    void Assign(const char16_t* text);
    void Assign(const char* text);
    void Assign(char16_t ch);                   // a NUL character gives ""
    void AssignN(const char16_t* text, int n);  // first n characters; null or n = 0: unchanged
    void Empty();
    static WString ConstructLower(const WString& other);
    void AssignLower(const WString& other);

    // Appending (keeps the text while growing; a null text is ignored).
    WString& operator+=(const WString& other);
    WString& operator+=(const char16_t* text);
    WString& operator+=(char16_t ch);
    void Append(const char16_t* text);
    void Append(char16_t ch);
    void Append(const WString& other);

    // Capacity.
    bool Reserve(int n, bool keep);                // room for n characters; grows to n + 127
    bool Allocate(int n);                          // fresh empty buffer with room for exactly n
    int GetCapacity() const { return capacity_; }  // characters including the NUL

    // Inspection and search.
    int GetLength() const { return length_ >= 0 ? length_ : TextLength(buffer_); }
    int GetByteLength() const { return GetLength() * 2; }
    bool IsEmpty() const { return buffer_[0] == 0; }
    char16_t GetAt(int i) const { return buffer_[i]; }
    char16_t operator[](int i) const { return buffer_[i]; }
    // Writable access: the caller may change the text, so its length is counted again when needed.
    char16_t* GetBuffer(int i = 0) {
        length_ = -1;
        return buffer_ + i;
    }
    const char16_t* GetBuffer(int i = 0) const { return buffer_ + i; }
    const char16_t* c_str() const { return buffer_; }
    std::u16string_view View() const { return std::u16string_view(buffer_, static_cast<size_t>(GetLength())); }
    operator std::u16string_view() const { return View(); }
    std::u16string ToU16() const { return std::u16string(View()); }
    std::string ToUtf8() const;
    bool IsValidIndex(int i) const { return i >= 0 && i < GetLength(); }
    int Find(const char16_t* text, int start = 0) const;
    int FindChar(char16_t ch, int start = 0) const;
    int ReverseFindChar(char16_t ch) const;
    int LeadingSpan(const char16_t* set) const;
    int MatchLength(const char16_t* text) const;

    // Comparison through the locale's collation: -1, 0, 1.
    int Compare(const char16_t* text) const;        // system locale, case-sensitive
    int CompareNoCase(const char16_t* text) const;  // system locale, case ignored

    // Pieces and editing.
    WString Left(int n) const;
    WString Right(int n) const;
    WString Mid(int start, int n) const;
    WString MidToEnd(int start) const;
    WString FirstTwo() const { return Left(2); }
    void Tokenize(const char16_t* delimiters, std::vector<WString>& list) const;
    int ParseNumbers(double* out, int max) const;
    int Remove(char16_t ch);
    void MakeUpper();
    void MakeLower();
    void TrimLeft();
    void TrimRight();

    // Copying out. n is the buffer's size in characters.
    void CopyTo(char16_t* buffer, int n) const;
    void AppendTo(char16_t* buffer, int n) const;  // appends at most n characters and a NUL
    // 8-bit text in the ANSI code page, NUL included, truncated to size - 1 bytes. With a null buffer
    // a new one of the needed size plus one byte is made with new[]; the caller frees it with delete[].
    char* ToAnsi(char* buffer, int size) const;
    std::string ToAnsiString() const;

    // Formatting, scanning and numbers.
    int Format(const char16_t* format, ...);
    int FormatV(const char16_t* format, va_list args);
    int FormatId(unsigned id, ...);
    static int EstimateFormatLength(const char16_t* format, va_list args);
    int Scan(const char16_t* format, ...) const;
    int ScanV(const char16_t* format, va_list args) const;
    void SetDouble(double value, int decimals, bool autoExponent);
    void SetInt(int value);
    void SetUInt(unsigned value);
    // Number from the text. bad: the text is not a clean number (the value read up to the fault is
    // still answered); decimals: digits after the point (+1 for an exponent); exponent: an exponent
    // mark was seen. Any pointer may be null. The string itself is not changed.
    double ParseDouble(bool* bad, int* decimals, bool* exponent) const;
    double ToDouble(bool* bad = nullptr) const;

    // Resource texts from the language module.
    bool LoadString(unsigned id);

private:
    bool AllocBuffer(int capacity);
    int KnownLength();  // counts once after writable access, then keeps the count
    bool GrowFor(int n);
    bool IsOwnText(const char16_t* p) const { return p >= buffer_ && p < buffer_ + capacity_; }

    char16_t* buffer_ = nullptr;
    int capacity_ = 0;
    // Characters before the NUL, or -1 when unknown (after writable access to the buffer). Kept so
    // that appending to a long text never walks it again.
    int length_ = 0;
};

WString operator+(const WString& a, const WString& b);
WString operator+(const WString& a, const char16_t* b);
WString operator+(const char16_t* a, const WString& b);
WString operator+(const WString& a, char16_t b);

// Equality is Compare() == 0: collation equality in the system locale, case-sensitive (canonically
// equivalent texts are equal); identical code units are always equal.
bool operator==(const WString& a, const WString& b);
bool operator==(const WString& a, const char16_t* b);
bool operator==(const char16_t* a, const WString& b);
bool operator!=(const WString& a, const WString& b);
bool operator!=(const WString& a, const char16_t* b);
bool operator!=(const char16_t* a, const WString& b);

int CompareText(const char16_t* a, const char16_t* b);        // system locale, case-sensitive
int CompareTextNoCase(const char16_t* a, const char16_t* b);  // user locale, case ignored

void CopyText(char16_t* buffer, int n, const char16_t* text);
// Copies text (none: empty) into a fixed-size field, cut to fit.
template <size_t N>
void CopyText(char16_t (&field)[N], const char16_t* text) {
    CopyText(field, static_cast<int>(N), text);
}
void AppendText(char16_t* buffer, int n, const char16_t* text);

WString LoadResString(unsigned id);

bool IsAlphaChar(char16_t ch);
bool IsIdentifierChar(char16_t ch);
bool IsDigitChar(char16_t ch);
bool IsSpaceChar(char16_t ch);
bool IsNaN(double v);
bool IsFinite(double v);

// One conversion of a printf-style format.
struct FormatSpec {
    // 0 when none was found, else the position + 1 of the conversion character in "cCdiouxXeEfgGnpsS".
    int type = 0;
    int start = -1;  // index of the '%'
    int end = -1;    // index behind the conversion character

    static constexpr int kNone = 0, kc = 1, kC = 2, kd = 3, ki = 4, ko = 5, ku = 6, kx = 7, kX = 8, ke = 9, kE = 10,
                         kf = 11, kg = 12, kG = 13, kn = 14, kp = 15, ks = 16, kS = 17;
    static constexpr const char16_t* kConversions = u"cCdiouxXeEfgGnpsS";

    // Finds the next conversion at or after index; answers the index behind it, or -1.
    int Parse(const char16_t* format, int index);
};

// Walks the conversions of one format (borrowed, not owned).
class FormatSpecScanner {
public:
    explicit FormatSpecScanner(const char16_t* format) : format_(format) {}
    virtual ~FormatSpecScanner() = default;
    bool Next(FormatSpec& spec);

private:
    const char16_t* format_;
    int index_ = 0;
};
