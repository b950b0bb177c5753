// printf- and scanf-style formatting and scanning of WString over UTF-16 text.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

#include "CLocale.h"
#include "WStringBuild.h"
#include "platform/text.h"

using base_detail::CLocale;

// Turns arguments into text in a WString and reads values back out of one. ParseConv reduces what
// follows a '%' to a Conv, and the formatter, the length estimate and the scanner all work from
// that. FormatV refuses a format with %n, estimates the length, lets FormatTo build the text in a
// separate string and only then copies it into the object's buffer. EstimateFormatLength and
// FormatTo walk the same arguments, so a conversion added or changed in one must take the same
// argument types in the other. ScanV moves one position through the string and stores results
// through the caller's pointers.
VX_WSTRING_BEGIN

namespace {

// Widths and precisions beyond this are refused: a format from outside must not make us build
// gigabyte strings.
constexpr int kMaxWidth = 100000;
// A scan format with more conversions than this is refused before anything is read: 15 pass, 16
// make ScanV answer -1.
constexpr int kMaxScanConversions = 15;

// The length modifier as parsed. Long covers l and I32 and still means a 32-bit integer here;
// LongLong covers ll, I64, a bare I, z, j, t and q and means 64 bits.
enum class Size { Default, Char, Short, Long, Wide, LongLong, LongDouble };

// One parsed conversion. A width or precision of -1 means none was given, which differs from a
// precision of 0; a '*' sets its flag, and TakeStars later puts the number into the field.
struct Conv {
    bool minus = false, plus = false, space = false, hash = false, zero = false;
    int width = -1;
    bool widthStar = false;
    int precision = -1;
    bool precisionStar = false;
    bool suppress = false;  // scanning: '*'
    Size size = Size::Default;
    char16_t conv = 0;
    int next = 0;  // index behind the conversion character
};

bool IsConversionChar(char16_t c) {
    // The walk stops at the table's terminator, so a zero character never matches. That is how a
    // format ending in "%" or "%l" is turned down.
    for (const char16_t* p = FormatSpec::kConversions; *p; ++p)
        if (*p == c) return true;
    return false;
}

// Without a digit it succeeds and leaves out as it was: the width stays -1, and the precision
// keeps the 0 set behind the '.', so "%.f" means "%.0f".
bool ReadNumber(const char16_t* f, int& i, int& out) {
    long v = 0;
    bool any = false;
    while (f[i] >= u'0' && f[i] <= u'9') {
        v = v * 10 + (f[i] - u'0');
        // Checking after each digit also keeps v from overflowing, however many digits follow.
        if (v > kMaxWidth) return false;
        ++i;
        any = true;
    }
    if (any) out = static_cast<int>(v);
    return true;
}

// Parses one conversion; i is the index behind the '%'. False when it is no valid conversion (also
// for %n, which is never carried out).
bool ParseConv(const char16_t* f, int i, Conv& c, bool scanning) {
    if (scanning) {
        if (f[i] == u'*') {
            c.suppress = true;
            ++i;
        }
        if (!ReadNumber(f, i, c.width)) return false;
    } else {
        // Flags may come in any order and repeat. A '0' here is a flag, so "%08d" gives zero =
        // true and width 8.
        for (;; ++i) {
            char16_t ch = f[i];
            if (ch == u'-')
                c.minus = true;
            else if (ch == u'+')
                c.plus = true;
            else if (ch == u' ')
                c.space = true;
            else if (ch == u'#')
                c.hash = true;
            else if (ch == u'0')
                c.zero = true;
            else
                break;
        }
        if (f[i] == u'*') {
            c.widthStar = true;
            ++i;
        } else if (!ReadNumber(f, i, c.width)) {
            return false;
        }
        if (f[i] == u'.') {
            ++i;
            c.precision = 0;
            if (f[i] == u'*') {
                c.precisionStar = true;
                ++i;
            } else if (!ReadNumber(f, i, c.precision)) {
                return false;
            }
        }
    }
    // Each character is looked at only if the one before it is not the terminator, so the
    // lookahead never reads behind the end of the format.
    char16_t a = f[i];
    char16_t b = a ? f[i + 1] : 0;
    char16_t d = b ? f[i + 2] : 0;
    if (a == u'h' && b == u'h') {
        c.size = Size::Char;
        i += 2;
    } else if (a == u'h') {
        c.size = Size::Short;
        i += 1;
    } else if (a == u'l' && b == u'l') {
        c.size = Size::LongLong;
        i += 2;
    } else if (a == u'l') {
        c.size = Size::Long;
        i += 1;
    } else if (a == u'w') {
        c.size = Size::Wide;
        i += 1;
    } else if (a == u'I' && b == u'6' && d == u'4') {
        c.size = Size::LongLong;
        i += 3;
    } else if (a == u'I' && b == u'3' && d == u'2') {
        c.size = Size::Long;
        i += 3;
    } else if (a == u'I') {
        c.size = Size::LongLong;
        i += 1;
    } else if (a == u'L') {
        c.size = Size::LongDouble;
        i += 1;
    } else if (a == u'z' || a == u'j' || a == u't' || a == u'q') {
        c.size = Size::LongLong;
        i += 1;
    }
    c.conv = f[i];
    if (!IsConversionChar(c.conv) || c.conv == u'n') return false;
    c.next = i + 1;
    return true;
}

// Decides whether a text argument is UTF-16 or 8-bit: h and hh make it 8-bit, l and w make it
// wide. Without one of these, s and c are wide and S and C are 8-bit. Formatting, estimating and
// scanning all ask here, so they agree on the pointer type.
bool WideText(const Conv& c) {
    if (c.size == Size::Char || c.size == Size::Short) return false;
    if (c.size == Size::Long || c.size == Size::Wide) return true;
    return c.conv == u's' || c.conv == u'c';
}

void AppendAscii(std::u16string& out, const char* s, size_t n) {
    // The step through unsigned char keeps a byte from 0x80 up from being sign-extended into
    // 0xFFxx.
    for (size_t k = 0; k < n; ++k) out += static_cast<char16_t>(static_cast<unsigned char>(s[k]));
}

// Pads to the width, counted in UTF-16 units; a longer body is never cut. With width 5, "ab" gets
// three spaces in front, three zeros with the 0 flag, or three spaces behind with '-', which
// overrides the 0 flag.
void AppendPadded(std::u16string& out, std::u16string_view body, const Conv& c) {
    size_t width = c.width > 0 ? static_cast<size_t>(c.width) : 0;
    size_t pad = width > body.size() ? width - body.size() : 0;
    if (!c.minus) out.append(pad, c.zero ? u'0' : u' ');
    out.append(body);
    if (c.minus) out.append(pad, u' ');
}

// Writes the conversion back as an 8-bit format for snprintf, with the caller's length modifier in
// place of the parsed one. Run it after TakeStars, as it writes numbers and no '*': "%*d" with -6
// and 42 becomes "%-6lld" and gives "42" and four spaces.
std::string NarrowSpec(const Conv& c, const char* length, char conv) {
    std::string f = "%";
    if (c.minus) f += '-';
    if (c.plus) f += '+';
    if (c.space) f += ' ';
    if (c.hash) f += '#';
    if (c.zero) f += '0';
    if (c.width >= 0) f += std::to_string(c.width);
    if (c.precision >= 0) f += "." + std::to_string(c.precision);
    f += length;
    f += conv;
    return f;
}

// The spec must match T exactly, since snprintf cannot check it. The first call only measures and
// the second writes, so a wide field or a large %f needs no fixed buffer; an empty or failed
// result adds nothing. uselocale switches this thread alone and is put back before the return.
template <class T>
void AppendSnprintf(std::u16string& out, const std::string& spec, T value) {
    // Decimal point and digits of the C locale, whatever the process locale is.
    locale_t old = uselocale(CLocale());
    int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::snprintf(buf.data(), buf.size(), spec.c_str(), value);
        AppendAscii(out, buf.data(), static_cast<size_t>(n));
    }
    uselocale(old);
}

// Resolves '*' widths and precisions from the arguments.
void TakeStars(Conv& c, va_list& ap) {
    // The width's int comes before the precision's, and both before the value itself. ap is taken
    // by reference so that the caller goes on behind them.
    if (c.widthStar) {
        int w = va_arg(ap, int);
        if (w < 0) {
            c.minus = true;
            // A negative width means left-aligned. INT_MIN has no positive counterpart in an int,
            // so it becomes INT_MAX, which the next step cuts to kMaxWidth.
            w = w == INT_MIN ? INT_MAX : -w;
        }
        c.width = std::min(w, kMaxWidth);
    }
    if (c.precisionStar) {
        int p = va_arg(ap, int);
        // A negative precision counts as not given. One that is too large is cut to kMaxWidth,
        // while the same number written in the format makes ParseConv refuse the conversion.
        c.precision = p < 0 ? -1 : std::min(p, kMaxWidth);
    }
}

// The precision is tested before the character is read, so text with a precision needs no
// terminator within that many units.
size_t BoundedLength16(const char16_t* s, int precision) {
    size_t n = 0;
    while ((precision < 0 || n < static_cast<size_t>(precision)) && s[n]) ++n;
    return n;
}

size_t BoundedLength8(const char* s, int precision) {
    size_t n = 0;
    while ((precision < 0 || n < static_cast<size_t>(precision)) && s[n]) ++n;
    return n;
}

// The whole formatter. Answers the characters produced.
int FormatTo(std::u16string& out, const char16_t* f, va_list args) {
    va_list ap;
    // The copy leaves the caller's list where it was, which lets FormatV hand the same args to the
    // estimate and then to this function.
    va_copy(ap, args);
    for (int i = 0; f[i];) {
        if (f[i] != u'%') {
            out += f[i++];
            continue;
        }
        if (f[i + 1] == u'%') {
            out += u'%';
            i += 2;
            continue;
        }
        Conv c;
        if (!ParseConv(f, i + 1, c, false)) {
            // Only the '%' is copied and no argument is taken; the characters behind it then come
            // out as plain text, so "%y" stays "%y".
            out += f[i++];  // not a conversion: the '%' stands for itself
            continue;
        }
        i = c.next;
        TakeStars(c, ap);
        switch (c.conv) {
            case u'd':
            case u'i': {
                // The value is read in the type it was passed as, cut to its size and widened to
                // long long, so one "ll" spec serves every size. %hhd with 300 prints 44 (300 -
                // 256).
                long long v;
                if (c.size == Size::Char)
                    v = static_cast<signed char>(va_arg(ap, int));
                else if (c.size == Size::Short)
                    v = static_cast<short>(va_arg(ap, int));
                else if (c.size == Size::LongLong)
                    v = va_arg(ap, long long);
                else
                    v = va_arg(ap, int);
                AppendSnprintf(out, NarrowSpec(c, "ll", 'd'), v);
                break;
            }
            case u'o':
            case u'u':
            case u'x':
            case u'X': {
                // Widened without a sign, so the cut to size shows in the digits: %hhx with -1
                // prints ff and not sixteen f's.
                unsigned long long v;
                if (c.size == Size::Char)
                    v = static_cast<unsigned char>(va_arg(ap, unsigned));
                else if (c.size == Size::Short)
                    v = static_cast<unsigned short>(va_arg(ap, unsigned));
                else if (c.size == Size::LongLong)
                    v = va_arg(ap, unsigned long long);
                else
                    v = va_arg(ap, unsigned);
                AppendSnprintf(out, NarrowSpec(c, "ll", static_cast<char>(c.conv)), v);
                break;
            }
            case u'e':
            case u'E':
            case u'f':
            case u'g':
            case u'G': {
                // A long double is taken as such, to keep the argument list in step, and then
                // printed with the precision of a double.
                double v =
                    c.size == Size::LongDouble ? static_cast<double>(va_arg(ap, long double)) : va_arg(ap, double);
                AppendSnprintf(out, NarrowSpec(c, "", static_cast<char>(c.conv)), v);
                break;
            }
            case u'p': {
                void* p = va_arg(ap, void*);
                char buf[32];
                // Pointers come as 16 upper-case hex digits with leading zeros, whatever the
                // pointer size. The width can only add spaces, because the 0 flag is dropped
                // below, and a precision has no effect.
                std::snprintf(buf, sizeof buf, "%016llX",
                              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
                std::u16string body;
                AppendAscii(body, buf, std::strlen(buf));
                Conv pc = c;
                pc.zero = false;
                AppendPadded(out, body, pc);
                break;
            }
            case u'c':
            case u'C': {
                int v = va_arg(ap, int);
                std::u16string body;
                if (WideText(c)) {
                    // A value of 0 is added as a real character and counts in the result's length.
                    body += static_cast<char16_t>(v);
                } else {
                    char ch = static_cast<char>(v);
                    body = platform::ToWide(std::string_view(&ch, 1));
                }
                AppendPadded(out, body, c);
                break;
            }
            case u's':
            case u'S': {
                std::u16string body;
                if (WideText(c)) {
                    const char16_t* s = va_arg(ap, const char16_t*);
                    // A null pointer prints as "(null)", which the precision cuts like other text:
                    // "%.3s" gives "(nu".
                    if (!s) s = u"(null)";
                    body.assign(s, BoundedLength16(s, c.precision));
                } else {
                    const char* s = va_arg(ap, const char*);
                    if (!s) s = "(null)";
                    body = platform::ToWide(std::string_view(s, BoundedLength8(s, c.precision)));
                }
                AppendPadded(out, body, c);
                break;
            }
            default: break;
        }
        // Stops runaway output after a conversion has passed 2^28 units; FormatV then empties the
        // string and answers -1.
        if (out.size() > (1u << 28)) {
            va_end(ap);
            return -1;
        }
    }
    va_end(ap);
    return static_cast<int>(out.size());
}

// Looks through the whole format before an argument is touched. The count of conversions is
// optional and is used for the scan limit.
bool HasCountConversion(const char16_t* format, int* conversions) {
    FormatSpecScanner scanner(format);
    FormatSpec spec;
    int n = 0;
    bool found = false;
    while (scanner.Next(spec)) {
        ++n;
        if (spec.type == FormatSpec::kn) found = true;
    }
    if (conversions) *conversions = n;
    return found;
}

}  // namespace

// A rough size from the conversions alone: literal text and widths are not counted, so the real
// text may be shorter or longer. "%d items: %s" with 5 and "ab" gives 20 + 2 = 22 for 11
// characters, while "%50d" gives 20 for 50.
int WString::EstimateFormatLength(const char16_t* format, va_list args) {
    if (!format) return 0;
    va_list ap;
    va_copy(ap, args);
    long total = 0;
    for (int i = 0; format[i];) {
        if (format[i] != u'%') {
            ++i;
            continue;
        }
        if (format[i + 1] == u'%') {
            i += 2;
            continue;
        }
        Conv c;
        if (!ParseConv(format, i + 1, c, false)) {
            ++i;
            continue;
        }
        i = c.next;
        // Needed although the width is not counted: it takes the '*' arguments off the list, and
        // the precision bounds the text lengths measured below.
        TakeStars(c, ap);
        switch (c.conv) {
            case u'c':
            case u'C':
                (void)va_arg(ap, int);
                total += 1;
                break;
            case u'd':
            case u'i':
            case u'u':
            case u'o':
            case u'x':
            case u'X':
                if (c.size == Size::LongLong)
                    (void)va_arg(ap, long long);
                else
                    (void)va_arg(ap, int);
                // Fixed allowances by conversion, the same for 32-bit and 64-bit values.
                total += (c.conv == u'o') ? 11 : (c.conv == u'x' || c.conv == u'X') ? 8 : 20;
                break;
            case u'p':
                (void)va_arg(ap, void*);
                total += 20;
                break;
            case u'e':
            case u'E':
            case u'f':
            case u'g':
            case u'G':
                if (c.size == Size::LongDouble)
                    (void)va_arg(ap, long double);
                else
                    (void)va_arg(ap, double);
                total += (c.conv == u'e' || c.conv == u'E') ? 15 : 64;
                break;
            case u's':
            case u'S':
                if (WideText(c)) {
                    const char16_t* s = va_arg(ap, const char16_t*);
                    // A null pointer adds nothing here, though FormatTo writes "(null)" for it.
                    if (s) total += static_cast<long>(BoundedLength16(s, c.precision));
                } else {
                    const char* s = va_arg(ap, const char*);
                    if (s) total += static_cast<long>(BoundedLength8(s, c.precision));
                }
                break;
            default: break;
        }
        // Ends the walk early; the return value is held to 2^28, so it fits an int.
        if (total > (1L << 28)) break;
    }
    va_end(ap);
    return static_cast<int>(std::min(total, 1L << 28));
}

int WString::FormatV(const char16_t* format, va_list args) {
    // A null format or one with %n empties the string and answers -1, with no argument read.
    if (!format || HasCountConversion(format, nullptr)) {
        Empty();
        return -1;
    }
    int estimate = EstimateFormatLength(format, args);
    // The text is built apart from buffer_, so an argument may point into this very string, as in
    // s.Format(u"%s!", s.c_str()).
    std::u16string out;
    int n = FormatTo(out, format, args);
    if (n < 0) {
        Empty();
        return -1;
    }
    // Room for the estimate as the callers expect, and always for the whole result.
    if (!Reserve(std::max(estimate, n), false)) return -1;
    // Reserve must have left room for n units and the terminator. The length comes from n and not
    // from a search for the zero, so characters of value 0 stay inside the text.
    std::memcpy(buffer_, out.data(), out.size() * 2);
    buffer_[n] = 0;
    length_ = n;
    return n;
}

int WString::Format(const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = FormatV(format, ap);
    va_end(ap);
    return r;
}

#if !VX_WSTRING_FIRMWARE
// The loaded text is the format, so the arguments must fit the conversions in that string
// resource.
int WString::FormatId(unsigned id, ...) {
    WString format;
    format.LoadString(id);
    va_list ap;
    va_start(ap, id);
    int r = FormatV(format.c_str(), ap);
    va_end(ap);
    return r;
}
#endif

// ---------------------------------------------------------------- scanning

namespace {

// Letters count on to 35, and 99 lies above every base used, so a single comparison with the base
// ends a number at the first foreign character.
int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    return 99;
}

bool IsHexDigit(char16_t c) { return DigitValue(c) < 16; }

// Reads an integer of base (0: C prefixes) within maxWidth characters.
bool ScanInteger(const char16_t* s, int& pos, int maxWidth, int base, unsigned long long& value) {
    int taken = 0;
    bool negative = false;
    // Works on a copy of the position; pos moves only on success, so a failed conversion uses up
    // no input.
    int p = pos;
    if (taken < maxWidth && (s[p] == u'+' || s[p] == u'-')) {
        negative = s[p] == u'-';
        ++p;
        ++taken;
    }
    auto hexPrefix = [&]() {
        // The prefix counts only if a hex digit follows it within the width. "0x1F" under %2x
        // therefore reads just the 0 and leaves "x1F"; under %3x it reads 1 and leaves "F".
        return s[p] == u'0' && (s[p + 1] == u'x' || s[p + 1] == u'X') && taken + 2 < maxWidth && IsHexDigit(s[p + 2]);
    };
    if (base == 0) {
        if (hexPrefix()) {
            base = 16;
            p += 2;
            taken += 2;
        } else {
            // The leading 0 is not skipped but read as an octal digit, so a plain "0" still has a
            // digit. "017" gives 15, and "08" gives 0 and leaves the 8.
            base = s[p] == u'0' ? 8 : 10;
        }
    } else if (base == 16 && hexPrefix()) {
        p += 2;
        taken += 2;
    }
    unsigned long long v = 0;
    int digits = 0;
    while (taken < maxWidth && s[p] && DigitValue(s[p]) < base) {
        // Too many digits wrap around modulo 2^64 without an error.
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(DigitValue(s[p]));
        ++p;
        ++taken;
        ++digits;
    }
    if (digits == 0) return false;
    // Negating without a sign gives the two's complement pattern, which StoreInteger cuts to size:
    // "-5" is stored as -5 in a signed target, and "-1" under %u as 0xFFFFFFFF.
    value = negative ? (0 - v) : v;
    pos = p;
    return true;
}

// Gathers the longest number the width allows as 8-bit text and lets strtod_l convert it. As with
// ScanInteger, pos and value change only on success.
bool ScanFloat(const char16_t* s, int& pos, int maxWidth, double& value) {
    std::string text;
    int p = pos;
    auto room = [&]() { return static_cast<int>(p - pos) < maxWidth; };
    if (room() && (s[p] == u'+' || s[p] == u'-')) text += static_cast<char>(s[p++]);
    // Answers the word's length if all of it matches within the width, else 0. Setting bit 0x20
    // makes upper-case letters match the lower-case word.
    auto matchWord = [&](const char* word) {
        int k = 0;
        while (word[k] && static_cast<int>(p - pos) + k < maxWidth && (s[p + k] | 0x20) == word[k]) ++k;
        return word[k] == 0 ? k : 0;
    };
    if (int k = matchWord("inf")) {
        p += k;
        text += "inf";
        // The long form is taken whole or not at all: "infin" reads as inf and leaves "in".
        if (int k2 = matchWord("inity")) p += k2;
    } else if (int kn = matchWord("nan")) {
        p += kn;
        text += "nan";
    } else {
        int digits = 0;
        while (room() && s[p] >= u'0' && s[p] <= u'9') text += static_cast<char>(s[p++]), ++digits;
        if (room() && s[p] == u'.') {
            text += '.';
            ++p;
            while (room() && s[p] >= u'0' && s[p] <= u'9') text += static_cast<char>(s[p++]), ++digits;
        }
        // Digits on either side of the point will do: "5." and ".5" pass, a lone "." fails.
        if (digits == 0) return false;
        if (room() && (s[p] == u'e' || s[p] == u'E')) {
            // The exponent is tried with its own index and taken only if a digit follows. "1.5e+"
            // gives 1.5 and leaves "e+" for the rest of the format.
            int q = p + 1;
            std::string e = "e";
            if (q - pos < maxWidth && (s[q] == u'+' || s[q] == u'-')) e += static_cast<char>(s[q++]);
            if (q - pos < maxWidth && s[q] >= u'0' && s[q] <= u'9') {
                while (q - pos < maxWidth && s[q] >= u'0' && s[q] <= u'9') e += static_cast<char>(s[q++]);
                text += e;
                p = q;
            }
        }
    }
    if (text.empty() || text == "+" || text == "-") return false;
    value = strtod_l(text.c_str(), nullptr, CLocale());
    pos = p;
    return true;
}

// The modifier alone decides how many bytes are written, so the caller's variable must have that
// size: 1 for hh, 2 for h, 8 for the LongLong group, 4 for the rest, l included. Higher bits are
// dropped.
void StoreInteger(void* target, Size size, unsigned long long v) {
    switch (size) {
        case Size::Char: *static_cast<int8_t*>(target) = static_cast<int8_t>(v); break;
        case Size::Short: *static_cast<int16_t*>(target) = static_cast<int16_t>(v); break;
        case Size::LongLong: *static_cast<int64_t*>(target) = static_cast<int64_t>(v); break;
        default: *static_cast<int32_t*>(target) = static_cast<int32_t>(v); break;
    }
}

}  // namespace

// Answers the number of values stored, or -1 for a refused format or when the input ends before a
// first conversion succeeds. Values stored before a mismatch stay stored.
int WString::ScanV(const char16_t* format, va_list args) const {
    int conversions = 0;
    if (!format || HasCountConversion(format, &conversions) || conversions > kMaxScanConversions) return -1;
    const char16_t* s = c_str();
    va_list ap;
    va_copy(ap, args);
    int pos = 0, assigned = 0;
    bool converted = false;
    auto skipSpace = [&]() {
        while (s[pos] && IsSpaceChar(s[pos])) ++pos;
    };
    // After a successful conversion, even a suppressed one, the end of the input answers the count
    // so far. "%*d %d" on "5" gives 0, on an empty string -1.
    auto inputEnd = [&]() { return converted ? assigned : -1; };
    // -2 means still running; any other value ends the loop and is the answer.
    int result = -2;
    for (int i = 0; format[i] && result == -2;) {
        char16_t fc = format[i];
        if (IsSpaceChar(fc)) {
            skipSpace();
            ++i;
            continue;
        }
        if (fc != u'%' || format[i + 1] == u'%') {
            if (fc == u'%') {
                // For "%%" the input's white space is skipped first, and i moves to the second
                // '%', which is then compared like an ordinary character.
                skipSpace();
                ++i;
            }
            if (!s[pos]) {
                result = inputEnd();
            } else if (s[pos] != format[i]) {
                result = assigned;
            } else {
                ++pos;
                ++i;
            }
            continue;
        }
        Conv c;
        if (!ParseConv(format, i + 1, c, true)) {
            result = assigned;
            break;
        }
        i = c.next;
        // A width of 0 counts as none.
        int maxWidth = c.width > 0 ? c.width : INT_MAX;
        // %c reads white space as data, so only the other conversions skip it.
        if (c.conv != u'c' && c.conv != u'C') skipSpace();
        if (!s[pos]) {
            result = inputEnd();
            break;
        }
        // A suppressed conversion takes no pointer from the list, and a null target below means
        // read but do not store.
        void* target = c.suppress ? nullptr : va_arg(ap, void*);
        bool ok = true;
        switch (c.conv) {
            case u'd':
            case u'i':
            case u'o':
            case u'u':
            case u'x':
            case u'X':
            case u'p': {
                int base = c.conv == u'i'                                         ? 0
                           : c.conv == u'o'                                       ? 8
                           : (c.conv == u'x' || c.conv == u'X' || c.conv == u'p') ? 16
                                                                                  : 10;
                unsigned long long v = 0;
                ok = ScanInteger(s, pos, maxWidth, base, v);
                if (ok && target) {
                    if (c.conv == u'p')
                        *static_cast<void**>(target) = reinterpret_cast<void*>(static_cast<uintptr_t>(v));
                    else
                        StoreInteger(target, c.size, v);
                }
                break;
            }
            case u'e':
            case u'E':
            case u'f':
            case u'g':
            case u'G': {
                double v = 0;
                ok = ScanFloat(s, pos, maxWidth, v);
                if (ok && target) {
                    // The target follows scanf: float for plain %f, double for %lf, long double
                    // for %Lf. l matters here, unlike in formatting, where a float arrives as a
                    // double anyway.
                    if (c.size == Size::Long || c.size == Size::Wide || c.size == Size::LongLong)
                        *static_cast<double*>(target) = v;
                    else if (c.size == Size::LongDouble)
                        *static_cast<long double*>(target) = v;
                    else
                        *static_cast<float*>(target) = static_cast<float>(v);
                }
                break;
            }
            case u's':
            case u'S': {
                // The token has at least one character, as white space and the end of input were
                // dealt with above. The target must hold the token and a terminator; for 8-bit
                // text the room needed is that of the converted bytes, which can outnumber the
                // characters.
                int start = pos;
                while (s[pos] && !IsSpaceChar(s[pos]) && pos - start < maxWidth) ++pos;
                std::u16string_view token(s + start, static_cast<size_t>(pos - start));
                if (target) {
                    if (WideText(c)) {
                        char16_t* out = static_cast<char16_t*>(target);
                        std::copy(token.begin(), token.end(), out);
                        out[token.size()] = 0;
                    } else {
                        std::string bytes = platform::FromWide(token);
                        char* out = static_cast<char*>(target);
                        std::memcpy(out, bytes.data(), bytes.size());
                        out[bytes.size()] = 0;
                    }
                }
                break;
            }
            case u'c':
            case u'C': {
                // Exactly this many characters are needed, and no terminator is written. With
                // fewer left nothing is stored: "%3c" on "ab" answers -1 if it is the first
                // conversion.
                int n = c.width > 0 ? c.width : 1;
                int start = pos;
                while (s[pos] && pos - start < n) ++pos;
                if (pos - start < n) {
                    result = inputEnd();
                    ok = false;
                    break;
                }
                std::u16string_view chars(s + start, static_cast<size_t>(n));
                if (target) {
                    if (WideText(c)) {
                        std::copy(chars.begin(), chars.end(), static_cast<char16_t*>(target));
                    } else {
                        std::string bytes = platform::FromWide(chars);
                        // The target is sized for n bytes, so converted text that is longer is cut
                        // there.
                        std::memcpy(target, bytes.data(), std::min(bytes.size(), static_cast<size_t>(n)));
                    }
                }
                break;
            }
            default: ok = false; break;
        }
        if (!ok) {
            // %c may have set its end-of-input answer already; other failures are mismatches and
            // answer the count so far.
            if (result == -2) result = assigned;
            break;
        }
        converted = true;
        if (target) ++assigned;
    }
    va_end(ap);
    // Still -2 here means the whole format was worked through.
    return result == -2 ? assigned : result;
}

int WString::Scan(const char16_t* format, ...) const {
    va_list ap;
    va_start(ap, format);
    int r = ScanV(format, ap);
    va_end(ap);
    return r;
}

VX_WSTRING_END
