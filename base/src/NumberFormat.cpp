/*
 * Turns a double into UTF-16 text in fixed, scientific, significant-digit, engineering or
 * geographic notation, or into a date and time counted from a base, and keeps the settings as
 * tagged records. SetValue compares the value with the limits and settles which value is
 * displayed. FormatText splits that value into mantissa and exponent, deals with NaN, infinity,
 * geographic notation and zero snapping in that order, and leaves the rest to ComposeNumber, which
 * rounds and writes the digits. Signs and separator are copied from a per-thread cache of the user
 * locale when an object is reset, and setters that touch the limits run SetValue again to keep the
 * range state in step.
 */
#include "base/NumberFormat.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/TaggedFile.h"
#include "base/TimeStamp.h"
#include "base/WString.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "platform/locale.h"

namespace {

// A double is sure to hold 15 significant decimal digits, so digits past this count would show
// binary rounding noise.
constexpr int kMaxDigits = 15;
constexpr char16_t kInfinity = u'\u221E';
constexpr char16_t kDegree = u'\u00B0';
constexpr char16_t kPlusMinus = u'\u00B1';
// Longest sign text kept from the locale, in UTF-16 units; a longer one is cut.
constexpr size_t kSignRoom = 5;

// Powers of ten as the literals give them (correctly rounded), pow() outside the table.
constexpr double kPow10[] = {1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20,
                             1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,
                             1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,
                             1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,
                             1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32};

// The table starts at 1e-32, so the index is n + 32: -32 reads entry 0 and 0 reads entry 32, which
// is 1e0. Widening the range test needs new table entries at both ends.
double Pow10(int n) {
    if (n >= -32 && n <= 32) return kPow10[n + 32];
    return std::pow(10.0, n);
}

int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// The user locale's texts with the fallbacks a missing or unusable item gets.
struct LocaleTexts {
    // One of 0 to 4, in the numbering that ApplyStyle switches on.
    int negativeStyle;
    std::u16string negativeSign;
    std::u16string positiveSign;
    char16_t decimalSeparator;
};

// A mode outside 0 to 4 becomes 1, the sign directly before the number, which is also what the
// default branch of ApplyStyle writes.
int LocaleNegativeStyle(const platform::LocaleInfo& locale = platform::UserLocale()) {
    int mode = locale.negativeNumberMode;
    return (mode >= 0 && mode <= 4) ? mode : 1;
}

std::u16string LocaleNegativeSign(const platform::LocaleInfo& locale = platform::UserLocale()) {
    const std::u16string& s = locale.negativeSign;
    return s.empty() ? std::u16string(u"-") : s.substr(0, kSignRoom);
}

std::u16string LocalePositiveSign(const platform::LocaleInfo& locale = platform::UserLocale()) {
    const std::u16string& s = locale.positiveSign;
    return s.empty() ? std::u16string(u"+") : s.substr(0, kSignRoom);
}

char16_t LocaleDecimalSeparator(const platform::LocaleInfo& locale = platform::UserLocale()) {
    const std::u16string& s = locale.decimalSeparator;
    return s.empty() ? u'.' : s[0];
}

// The user locale's texts, kept per thread with the context and the locale change count they were read
// under: every number format made reads them, and a calculation makes dozens.
const LocaleTexts& CurrentLocaleTexts() {
    // The context starts as null, which no real context address equals, so the first call on a
    // thread reads the locale.
    struct Kept {
        const void* context = nullptr;
        uint64_t changes = 0;
        LocaleTexts texts{};
    };
    thread_local Kept kept;
    // The count is taken before the texts are read. If the locale changes in between, the texts
    // are filed under the older count and the next call reads them again; the other order could
    // keep stale texts.
    const uint64_t changes = platform::LocaleChangeCount();
    const void* context = &platform::ProcessContext::Current();
    if (kept.context != context || kept.changes != changes) {
        const platform::LocaleInfo& locale = platform::UserLocale();
        kept.texts = {LocaleNegativeStyle(locale), LocaleNegativeSign(locale), LocalePositiveSign(locale),
                      LocaleDecimalSeparator(locale)};
        kept.context = context;
        kept.changes = changes;
    }
    // The reference points into the thread's cache, and a later call may overwrite what it shows,
    // so callers copy what they want to keep.
    return kept.texts;
}

// With the number 5 and the sign "-", styles 0 to 4 give "(5)", "-5", "- 5", "5-" and "5 -". The
// number must come in without a sign, and style 0 ignores the sign text.
void ApplyStyle(std::u16string& number, int style, const std::u16string& sign) {
    switch (style) {
        case 0: number = u"(" + number + u")"; break;
        case 2: number = sign + u" " + number; break;
        case 3: number += sign; break;
        case 4: number += u" " + sign; break;
        default: number = sign + number; break;
    }
}

// Writes mantissa digits one at a time: the integer part, then the rest times ten.
struct DigitWriter {
    // The mantissa still to be written; its integer part is the next digit.
    double m;
    // Set once a digit other than 0 is written. ComposeNumber uses it to leave the sign off a
    // negative number that rounds to zero.
    bool nonzero = false;

    // Cuts off and does not round, so the caller must add half a unit of the last place
    // beforehand. From 3.14 it writes 3 and goes on with 1.4, then writes 1 and goes on with 4. A
    // second call continues where the first stopped, which lets the caller put a separator in
    // between.
    void Put(std::u16string& out, int count) {
        for (int i = 0; i < count; ++i) {
            // The clamp keeps the result a single decimal digit even if rounding error pushes the
            // mantissa out of 0 to 10.
            int d = Clamp(static_cast<int>(m), 0, 9);
            m = (m - d) * 10.0;
            if (d != 0) nonzero = true;
            out += static_cast<char16_t>(u'0' + d);
        }
    }
};

}  // namespace

// What SplitExponent finds out about a value: its size is m times ten to the power e, with m from
// 1 to below 10, or both 0 for zero. The sign is held apart in negative. When nan or infinite is
// set, FormatText returns before it looks at m and e.
struct NumberFormat::Split {
    bool nan = false;
    bool infinite = false;
    bool zeroBand = false;
    bool negative = false;
    double m = 0;
    int e = 0;
};

NumberFormat::NumberFormat() { Reset(); }

// The notation must be set before the digits, because SetDigits stores the count in the field of
// the current notation. The setters mark the format as customized, so the flag is cleared last.
NumberFormat::NumberFormat(double value, int notation, int digits) {
    Reset();
    SetValue(value);
    SetNotation(notation);
    SetDigits(digits);
    customized_ = false;
}

// Takes over settings and not the number: the target keeps its own value, displayed value, range
// state, signs and separator.
NumberFormat& NumberFormat::operator=(const NumberFormat& other) {
    if (this != &other) CopySettings(other);
    return *this;
}

// The range state can be set directly here, because SetDefaults opens the limits to the whole
// range of doubles and 0 lies within them.
void NumberFormat::Reset() {
    dateTimeBaseSet_ = false;
    dateTimeBase_ = std::tm{};
    dateTimeBaseMillis_ = 0;
    longDate_ = true;
    value_ = 0;
    displayedValue_ = 0;
    rangeState_ = RangeWithin;
    SetDefaults();
    customized_ = false;
}

void NumberFormat::CopySettings(const NumberFormat& other) {
    customized_ = other.customized_;
    notation_ = other.notation_;
    significantDigits_ = other.significantDigits_;
    fixedDecimals_ = other.fixedDecimals_;
    scientificDigits_ = other.scientificDigits_;
    engineeringDecimals_ = other.engineeringDecimals_;
    showUncertainty_ = other.showUncertainty_;
    autoScientific_ = other.autoScientific_;
    exponentLow_ = other.exponentLow_;
    exponentHigh_ = other.exponentHigh_;
    reserved_ = other.reserved_;
    negativeStyle_ = other.negativeStyle_;
    zeroSnap_ = other.zeroSnap_;
    zeroBandLow_ = other.zeroBandLow_;
    zeroBandHigh_ = other.zeroBandHigh_;
    limitCheck_ = other.limitCheck_;
    limitMode_ = other.limitMode_;
    lowerLimit_ = other.lowerLimit_;
    upperLimit_ = other.upperLimit_;
    uncertainty_ = other.uncertainty_;
    // A source without a base leaves the target's base as it is, so assigning a format does not
    // clear a start time set earlier.
    if (other.dateTimeBaseSet_) {
        dateTimeBaseSet_ = true;
        dateTimeBase_ = other.dateTimeBase_;
        dateTimeBaseMillis_ = other.dateTimeBaseMillis_;
        longDate_ = other.longDate_;
    }
}

void NumberFormat::SetDefaults() {
    notation_ = NotationFixed;
    scientificDigits_ = 3;
    fixedDecimals_ = 2;
    significantDigits_ = 3;
    engineeringDecimals_ = 3;
    autoScientific_ = true;
    // Both bounds are exclusive: with -4 and 7 the exponents -3 to 6 are written out, which covers
    // sizes from 0.001 to just under ten million. ComposeNumber turns the others scientific.
    exponentLow_ = -4;
    exponentHigh_ = 7;
    showUncertainty_ = false;
    zeroSnap_ = false;
    zeroBandLow_ = -1.0;
    zeroBandHigh_ = 1.0;
    limitCheck_ = false;
    // The modes act while the check is on: 1 writes "***" in place of a number outside the limits,
    // 2 adds " >" or " <" after it, and 3 shows the limit itself.
    limitMode_ = 2;
    // The whole range of doubles: with the check on, only values outside limits that were set count.
    lowerLimit_ = -DBL_MAX;
    upperLimit_ = DBL_MAX;
    reserved_ = 0;
    ReadLocale();
}

void NumberFormat::ReadLocale() {
    // The texts are copied into the object, so a later locale change does not reach formats that
    // already exist until they read the locale again.
    const LocaleTexts& texts = CurrentLocaleTexts();
    negativeStyle_ = texts.negativeStyle;
    negativeSign_ = texts.negativeSign;
    positiveSign_ = texts.positiveSign;
    decimalSeparator_ = texts.decimalSeparator;
}

// Asks the locale directly and not through the thread's cache, and replaces a style that was
// copied or loaded from a record.
void NumberFormat::ReadNegativeFormat() {
    negativeStyle_ = LocaleNegativeStyle();
    negativeSign_ = LocaleNegativeSign();
}

void NumberFormat::ReadPositiveSign() { positiveSign_ = LocalePositiveSign(); }

void NumberFormat::ReadDecimalSeparator() { decimalSeparator_ = LocaleDecimalSeparator(); }

// ---- settings ----

void NumberFormat::SetNotation(int notation) {
    // The number is not checked. A notation without a case of its own is written as fixed by
    // ComposeNumber and AppendZeroText, while SetDigits answers false for it.
    notation_ = notation;
    customized_ = true;
}

// Changes the count of the current notation alone; the other notations keep theirs. Geographic
// notation has no case here: its minutes take their decimals from SetDecimalPlaces.
bool NumberFormat::SetDigits(int digits) {
    switch (notation_) {
        case NotationScientific: return SetScientificDigits(digits);
        case NotationFixed: return SetDecimalPlaces(digits);
        case NotationSignificant: return SetSignificantDigits(digits);
        case NotationEngineering: return SetEngineeringDigits(digits);
        default: return false;
    }
}

int NumberFormat::GetDigits() const {
    switch (notation_) {
        case NotationScientific: return scientificDigits_;
        case NotationFixed: return fixedDecimals_;
        case NotationSignificant: return significantDigits_;
        case NotationEngineering: return engineeringDecimals_;
        default: return 0;
    }
}

namespace {
// Stores n clamped to lo..hi; answers whether n was in range.
bool SetClamped(int& field, int n, int lo, int hi) {
    // With the range 1 to 15, 20 is stored as 15 and answered with false, so a caller that ignores
    // the answer still has a usable count.
    field = Clamp(n, lo, hi);
    return n >= lo && n <= hi;
}
}  // namespace

// The count includes the digit before the separator, so at least 1 is needed: 3 writes 123456 as
// 1.23E+5. A count out of range is stored clamped but does not mark the format as customized.
bool NumberFormat::SetScientificDigits(int n) {
    bool ok = SetClamped(scientificDigits_, n, 1, kMaxDigits);
    if (ok) customized_ = true;
    return ok;
}

bool NumberFormat::SetSignificantDigits(int n) {
    bool ok = SetClamped(significantDigits_, n, 1, kMaxDigits);
    if (ok) customized_ = true;
    return ok;
}

// Counts the digits after the separator, so 0 is allowed and writes a whole number without a
// separator.
bool NumberFormat::SetDecimalPlaces(int n) {
    bool ok = SetClamped(fixedDecimals_, n, 0, kMaxDigits);
    if (ok) customized_ = true;
    return ok;
}

bool NumberFormat::SetEngineeringDigits(int n) {
    bool ok = SetClamped(engineeringDecimals_, n, 0, kMaxDigits);
    if (ok) customized_ = true;
    return ok;
}

// Works on the notation passed in, which need not be the current one. At 15 digits the count stays
// where it is and the answer is false, which tells the caller that the end is reached.
bool NumberFormat::IncrementDigits(int notation) {
    switch (notation) {
        case NotationScientific: return SetScientificDigits(scientificDigits_ + 1);
        case NotationFixed: return SetDecimalPlaces(fixedDecimals_ + 1);
        case NotationSignificant: return SetSignificantDigits(significantDigits_ + 1);
        case NotationEngineering: return SetEngineeringDigits(engineeringDecimals_ + 1);
        default: return false;
    }
}

bool NumberFormat::DecrementDigits(int notation) {
    switch (notation) {
        case NotationScientific: return SetScientificDigits(scientificDigits_ - 1);
        case NotationFixed: return SetDecimalPlaces(fixedDecimals_ - 1);
        case NotationSignificant: return SetSignificantDigits(significantDigits_ - 1);
        case NotationEngineering: return SetEngineeringDigits(engineeringDecimals_ - 1);
        default: return false;
    }
}

void NumberFormat::SetAutoScientific(bool on) {
    autoScientific_ = on;
    customized_ = true;
}

// Both bounds are exclusive and their order is not checked. Unless high exceeds low by at least 2,
// no exponent lies between them, and with automatic switching on, fixed and significant numbers
// come out scientific throughout.
void NumberFormat::SetExponentRange(int low, int high) {
    exponentLow_ = low;
    exponentHigh_ = high;
    customized_ = true;
}

void NumberFormat::SetExponentLow(int low) {
    exponentLow_ = low;
    customized_ = true;
}

void NumberFormat::SetExponentHigh(int high) {
    exponentHigh_ = high;
    customized_ = true;
}

void NumberFormat::SetExponentRangeSymmetric(int n) {
    // Computed in 64 bits so that INT_MIN does not overflow.
    long long a = std::llabs(static_cast<long long>(n));
    // The size of INT_MIN is 2147483648, one more than an int holds, so it is cut to 2147483647
    // before the casts below.
    a = std::min<long long>(a, 2147483647LL);
    SetExponentRange(static_cast<int>(-a), static_cast<int>(a));
}

void NumberFormat::SetZeroSnap(bool on) {
    zeroSnap_ = on;
    customized_ = true;
}

// The sign of x does not matter: 0.5 and -0.5 both give the band from -0.5 to 0.5, with both ends
// included.
void NumberFormat::SetZeroBand(double x) {
    zeroBandLow_ = -std::fabs(x);
    zeroBandHigh_ = std::fabs(x);
    customized_ = true;
}

// A bound that would meet or pass the other one is ignored, as is NaN, since the comparison is
// then false. This makes the order of calls matter: to move the band from -1..1 to 2..3, the high
// bound has to be set first.
void NumberFormat::SetZeroBandLow(double x) {
    if (x < zeroBandHigh_) zeroBandLow_ = x;
    customized_ = true;
}

void NumberFormat::SetZeroBandHigh(double x) {
    if (x > zeroBandLow_) zeroBandHigh_ = x;
    customized_ = true;
}

void NumberFormat::GetZeroBand(double& low, double& high) const {
    low = zeroBandLow_;
    high = zeroBandHigh_;
}

void NumberFormat::SetLimitCheck(bool on) {
    limitCheck_ = on;
    customized_ = true;
    // Starts again from value_, which holds the number as it was given. Turning the check off
    // therefore brings back a value that mode 3 had replaced by a limit.
    SetValue(value_);
}

void NumberFormat::SetLimitMode(int mode) {
    limitMode_ = mode;
    customized_ = true;
    SetValue(value_);
}

void NumberFormat::SetLimitCheckAndMode(bool on, int mode) {
    limitCheck_ = on;
    limitMode_ = mode;
    customized_ = true;
    SetValue(value_);
}

void NumberFormat::GetLimitCheck(bool& on, int& mode) const {
    on = limitCheck_;
    mode = limitMode_;
}

void NumberFormat::SetLimits(double a, double b) {
    // The limits may be given in either order; 10 and 0 are stored as 0 and 10.
    if (a >= b) std::swap(a, b);
    lowerLimit_ = a;
    upperLimit_ = b;
    customized_ = true;
    SetValue(value_);
}

void NumberFormat::GetLimits(double& lower, double& upper) const {
    lower = lowerLimit_;
    upper = upperLimit_;
}

void NumberFormat::SetShowUncertainty(bool on) {
    showUncertainty_ = on;
    customized_ = true;
}

void NumberFormat::SetUncertainty(double u) {
    uncertainty_ = u;
    customized_ = true;
}

// The range state is worked out even with the check off, and a value equal to a limit counts as
// within. With limits 0 to 10, the check on and mode 3, the value 12 is displayed as 10 while the
// state stays RangeAbove and value_ keeps 12.
void NumberFormat::SetValue(double v) {
    value_ = v;
    displayedValue_ = v;
    rangeState_ = RangeWithin;
    // A NaN is no value at all: it is neither above nor below the limits and is shown as "NAN".
    if (std::isnan(v)) return;
    if (v > upperLimit_) {
        rangeState_ = RangeAbove;
        if (limitCheck_ && limitMode_ == 3) displayedValue_ = upperLimit_;
    } else if (v < lowerLimit_) {
        rangeState_ = RangeBelow;
        if (limitCheck_ && limitMode_ == 3) displayedValue_ = lowerLimit_;
    }
}

void NumberFormat::SetValueOnly(double v) { SetValue(v); }

// ---- formatting ----

void NumberFormat::SplitExponent(double v, Split& s) const {
    // Scales the size of the value by tens until one digit stands before the point: 1234.5 becomes
    // 1.2345 with exponent 3, and 0.05 becomes 5 with exponent -2.
    s = Split{};
    if (std::isnan(v)) {
        s.nan = true;
        return;
    }
    s.negative = v < 0;
    double m = std::fabs(v);
    // Tested on the signed value before scaling, because the band need not be symmetric.
    s.zeroBand = zeroBandLow_ <= v && v <= zeroBandHigh_;
    if (!std::isfinite(v)) {
        s.infinite = true;
        s.m = 1;
        s.e = 308;
        return;
    }
    int e = 0;
    if (m >= 1) {
        while (m >= 10) {
            if (e == 308) {  // only reachable for values beyond every finite double
                s.infinite = true;
                s.m = 1;
                s.e = 308;
                return;
            }
            m /= 10;
            ++e;
        }
    } else {
        while (static_cast<int>(m) == 0) {
            // Zero gains no leading digit however often it is multiplied, so this bound also ends
            // the loop for it. The sign is dropped so that no negative zero is written, and the
            // band flag is set even if the user's band leaves out zero, so zero snapping still
            // applies.
            if (e - 1 < -307) {  // zero and values too small to show
                m = 0;
                e = 0;
                s.negative = false;
                s.zeroBand = true;
                break;
            }
            m *= 10;
            --e;
        }
    }
    s.m = m;
    s.e = e;
}

// Writes zero with as many digits as the notation gives other numbers: 3 scientific or significant
// digits give "0.00", 2 fixed decimals give "0.00". Fixed drops the separator when there are no
// decimals; the other notations keep it.
void NumberFormat::AppendZeroText(std::u16string& out) const {
    out += u'0';
    int zeros = 0;
    bool separator = true;
    switch (notation_) {
        case NotationScientific: zeros = Clamp(scientificDigits_, 1, kMaxDigits) - 1; break;
        case NotationSignificant: zeros = Clamp(significantDigits_, 1, kMaxDigits) - 1; break;
        case NotationEngineering: zeros = Clamp(engineeringDecimals_, 0, kMaxDigits); break;
        default:
            zeros = Clamp(fixedDecimals_, 0, kMaxDigits);
            separator = zeros > 0;
            break;
    }
    if (separator) out += decimalSeparator_;
    out.append(static_cast<size_t>(zeros), u'0');
}

void NumberFormat::ApplyNegativeStyle(std::u16string& number) const {
    ApplyStyle(number, negativeStyle_, negativeSign_);
}

// A positive exponent gets the positive sign and zero gets none, as in "E+5" and "E0". For -5 the
// locale's style decides, giving "E-5" or "E(5)"; the style stored in this object shapes the
// mantissa alone.
void NumberFormat::AppendExponent(std::u16string& out, int exponent) const {
    out += u'E';
    if (exponent > 0) out += positiveSign_;
    // Written as a fresh format would write it: fixed, no decimals, the locale's negative form.
    std::u16string digits;
    for (char c : std::to_string(std::abs(exponent))) digits += static_cast<char16_t>(c);
    if (exponent < 0) ApplyStyle(digits, LocaleNegativeStyle(), LocaleNegativeSign());
    out += digits;
}

void NumberFormat::ComposeNumber(std::u16string& out, const Split& s) const {
    const int sci = Clamp(scientificDigits_, 1, kMaxDigits);
    const int sig = Clamp(significantDigits_, 1, kMaxDigits);
    const int fix = Clamp(fixedDecimals_, 0, kMaxDigits);
    const int eng = Clamp(engineeringDecimals_, 0, kMaxDigits);

    int notation = notation_;
    if (notation != NotationScientific && notation != NotationSignificant && notation != NotationEngineering)
        notation = NotationFixed;
    int e = s.e;
    // A count of digits becomes a count of decimals, since one digit stands before the separator.
    int sciDecimals = sci - 1;
    // Switching to scientific keeps the precision asked for: 2 decimals, or 3 significant digits,
    // both leave two decimals in the mantissa. The exponent is tested before rounding, so with the
    // default range 9999999.999 stays fixed and reads 10000000.00.
    if (autoScientific_ && notation != NotationEngineering && !(exponentLow_ < e && e < exponentHigh_)) {
        if (notation == NotationFixed)
            sciDecimals = fix;
        else if (notation == NotationSignificant)
            sciDecimals = sig - 1;
        notation = NotationScientific;
    }

    DigitWriter w{s.m};
    std::u16string number;
    bool hasExponent = false;
    int exponent = 0;

    switch (notation) {
        case NotationScientific: {
            // Adds half a unit of the last digit to be written. DigitWriter then cuts off, and the
            // two together round halves away from zero.
            w.m += 0.5 * Pow10(-sciDecimals);
            // Rounding can lift the mantissa to ten: 9.996 with two decimals becomes 10.001, so it
            // is scaled back to 1.0001, the exponent goes up by one and the text is 1.00E+1.
            if (w.m >= 10) {
                w.m /= 10;
                ++e;
            }
            w.Put(number, 1);
            number += decimalSeparator_;
            w.Put(number, sciDecimals);
            hasExponent = true;
            exponent = e;
            break;
        }
        case NotationFixed: {
            // In the mantissa the last decimal stands e + fix places after the first digit. For
            // 12.346 with 2 decimals that is 3 places, so 0.0005 is added and 12.35 comes out. The
            // sum can be negative: 0.006 has e = -3, so 5 is added to 6, and 11 carries to 1.1
            // with exponent -2, giving 0.01.
            w.m += 0.5 * Pow10(-(e + fix));
            if (w.m >= 10) {
                w.m /= 10;
                ++e;
            }
            if (e >= 0) {
                w.Put(number, e + 1);
                if (fix > 0) {
                    number += decimalSeparator_;
                    w.Put(number, fix);
                }
            } else {
                number += u'0';
                if (fix > 0) {
                    number += decimalSeparator_;
                    // The zeros between the separator and the first digit, but no more than there
                    // are decimals. 0.05 with 3 decimals has e = -2, so one zero and two digits
                    // give 0.050; 0.004 with 2 decimals fills both places with zeros and writes no
                    // digit.
                    int zeros = std::min(fix, -(e + 1));
                    number.append(static_cast<size_t>(zeros), u'0');
                    w.Put(number, fix - zeros);
                }
            }
            break;
        }
        case NotationSignificant: {
            // Five times ten to the power -sig is half a unit of the last significant digit: 0.005
            // for 3 digits.
            w.m += 5.0 * Pow10(-sig);
            if (w.m >= 10) {
                w.m /= 10;
                ++e;
            }
            // When the whole part is longer than the digits asked for, zeros fill it up and no
            // separator follows: 123456 with 3 digits reads 123000. In the next branch 123 with 3
            // digits reads "123.", with the separator last.
            if (e > sig - 1) {
                w.Put(number, sig);
                number.append(static_cast<size_t>(e - sig + 1), u'0');
            } else if (e >= 0) {
                w.Put(number, e + 1);
                number += decimalSeparator_;
                w.Put(number, sig - e - 1);
            } else {
                number += u'0';
                number += decimalSeparator_;
                // Zeros after the separator do not count as significant, so 0.05 with 3 digits
                // reads 0.0500.
                number.append(static_cast<size_t>(-e - 1), u'0');
                w.Put(number, sig);
            }
            break;
        }
        case NotationEngineering: {
            // Engineering exponents are multiples of three, with one to three digits before the
            // separator. For exponents from 0 up, that is r + 1 digits. Below 0 the count runs the
            // other way: r of 0, 1 and 2 stands for 1, 3 and 2 digits, and the rounding term has
            // to allow for the same number of places.
            int r = std::abs(e) % 3;
            double term;
            if (e > 0)
                term = 0.5 * Pow10(-(r + eng));
            else if (r == 0)
                term = 0.5 * Pow10(-eng);
            else if (r == 1)
                term = 0.5 * Pow10(-(eng + 2));
            else
                term = 0.5 * Pow10(-(eng + 1));
            w.m += term;
            if (w.m >= 10) {
                w.m /= 10;
                ++e;
                // The carry can move the number into the next group of three: 999.9996 with 3
                // decimals goes from exponent 2 to 3, so r falls from 2 to 0 and the text is
                // 1.000E+3.
                r = std::abs(e) % 3;
            }
            if (e >= 0) {
                w.Put(number, r + 1);
                number += decimalSeparator_;
                w.Put(number, eng);
                // An exponent of zero is left out: 12 reads "12.000", while 12345 reads
                // "12.345E+3".
                if (e - r != 0) {
                    hasExponent = true;
                    exponent = e - r;
                }
            } else {
                w.Put(number, r == 0 ? 1 : (r == 1 ? 3 : 2));
                number += decimalSeparator_;
                w.Put(number, eng);
                hasExponent = true;
                // Integer division cuts towards zero, so 2 is subtracted first to reach the
                // multiple of three at or below e: -1, -2 and -3 give -3, and -4 gives -6. Thus
                // 0.5 reads 500.000E-3.
                exponent = 3 * ((e - 2) / 3);
            }
            break;
        }
    }

    // The stars stand in for the whole number, so neither exponent nor uncertainty follows them.
    if (limitCheck_ && limitMode_ == 1 && (rangeState_ == RangeAbove || rangeState_ == RangeBelow)) {
        out += u"***";
        return;
    }
    // A number whose written digits are zeros gets no sign, so -0.001 with 2 decimals reads 0.00.
    // The style is applied before the exponent is added, so parentheses enclose the mantissa
    // alone, as in (1.23)E+5.
    if (s.negative && w.nonzero) ApplyNegativeStyle(number);
    out += number;
    if (hasExponent) AppendExponent(out, exponent);
    if (limitCheck_ && limitMode_ == 2) {
        if (rangeState_ == RangeAbove) {
            out += u" >";
            return;
        }
        if (rangeState_ == RangeBelow) out += u" <";
    }
    if (showUncertainty_) {
        out += u' ';
        out += kPlusMinus;
        out += u' ';
        // The uncertainty is written with two significant digits by a fresh format. Showing
        // uncertainty is off by default, so that format does not add one of its own and the
        // recursion ends after one level.
        out += NumberFormat(uncertainty_, NotationSignificant, 2).FormatText();
    }
}

void NumberFormat::AppendGeographic(std::u16string& out, double v) const {
    const char16_t* positive;
    const char16_t* negative;
    // The upper limit tells which coordinate it is: up to 90 a latitude, up to 180 a longitude,
    // and beyond that the plain signs are used. With an upper limit of 90 and 2 decimals, 45.5
    // reads N 45°30.00.
    if (upperLimit_ <= 90) {
        positive = u"N";
        negative = u"S";
    } else if (upperLimit_ <= 180) {
        positive = u"E";
        negative = u"W";
    } else {
        positive = positiveSign_.c_str();
        negative = negativeSign_.c_str();
    }
    out += v >= 0 ? positive : negative;
    v = std::fabs(v);
    double degrees = std::trunc(v);
    double minutes = (v - degrees) * 60.0;
    const int decimals = Clamp(fixedDecimals_, 0, kMaxDigits);
    // Minutes that round up to 60 carry into the degrees, so 45.99999 reads 46°00.0, never 45°60.0.
    const double half = 0.5 * Pow10(-decimals);
    if (minutes + half >= 60.0) {
        degrees += 1;
        minutes = 0;
    }
    WString degreeText;
    degreeText.SetDouble(degrees, 0, false);
    out += u' ';
    out += degreeText.View();
    out += kDegree;
    NumberFormat minuteFormat;
    minuteFormat.SetNotation(NotationFixed);
    minuteFormat.SetDecimalPlaces(decimals);
    // Without this, minutes close to zero would switch to scientific notation.
    minuteFormat.SetAutoScientific(false);
    minuteFormat.SetValue(minutes);
    // The padding looks at the minutes as they will read after rounding: 9.996 with 2 decimals is
    // written as 10.00 and needs no zero in front, while 9.99 does.
    if (minutes + half < 10.0) out += u'0';
    out += minuteFormat.FormatText();
}

std::u16string NumberFormat::FormatText() const {
    std::u16string out;
    // The displayed value is used and not the one given, so in limit mode 3 the limit is what gets
    // written.
    const double v = displayedValue_;
    Split s;
    SplitExponent(v, s);
    if (s.nan) return u"NAN";
    // Infinity is written the same way in each notation, with a plain minus instead of the
    // locale's sign and without limit marks.
    if (s.infinite) {
        if (s.negative) out += u'-';
        out += kInfinity;
        return out;
    }
    // Comes before the zero band test, so zero snapping has no effect on coordinates.
    if (notation_ == NotationGeographic) {
        AppendGeographic(out, v);
        return out;
    }
    if (zeroSnap_ && s.zeroBand) {
        AppendZeroText(out);
        return out;
    }
    ComposeNumber(out, s);
    return out;
}

void NumberFormat::Format(WString& out) const { out = std::u16string_view(FormatText()); }

// Keeps the value in this object, so the range state and later calls to Format refer to it too.
void NumberFormat::FormatValue(WString& out, double value) {
    SetValue(value);
    Format(out);
}

// Works on a copy, so this format keeps its own value and settings while zero snapping and limit
// marks are turned off for the text.
void NumberFormat::FormatStatistic(WString& out, double value) const {
    NumberFormat format(*this);
    format.SetZeroSnap(false);
    format.SetLimitCheck(false);
    format.FormatValue(out, value);
    const std::u16string_view text = out.View();
    // A value other than zero that shows as zeros alone is written again with three significant
    // digits: 0.001 with 2 fixed decimals gives 0.00 at first and then 0.00100. Zero itself, NaN
    // and infinity keep their first text.
    if (value != 0.0 && std::isfinite(value) &&
        std::none_of(text.begin(), text.end(), [](char16_t c) { return c >= u'1' && c <= u'9'; })) {
        NumberFormat significant(value, NotationSignificant, 3);
        significant.SetAutoScientific(true);
        significant.Format(out);
    }
}

// ---- date and time ----

bool NumberFormat::SetStartTime(const WString& text) {
    std::tm t{};
    int millis = 0;
    // The text is read into local variables, so a failure leaves the former base untouched. The
    // answer then tells whether such a base exists, so true does not prove that this text was
    // accepted.
    if (!ScanTimeStamp(text, t, millis) || !NormalizeLocalTime(t)) return dateTimeBaseSet_;
    dateTimeBase_ = t;
    dateTimeBaseMillis_ = millis;
    dateTimeBaseSet_ = true;
    return true;
}

bool NumberFormat::SetStartTime(const char16_t* text) { return SetStartTime(WString(text)); }

bool NumberFormat::FormatDateTime(WString& out) const {
    if (!dateTimeBaseSet_) {
        out.Empty();
        return false;
    }
    std::tm base = dateTimeBase_;
    std::time_t t0 = 0;
    // The displayed value counts seconds from the base, and its fraction is dropped: a base of
    // 23:59:50 and a value of 15.9 give 00:00:05 on the next day.
    double offset = std::trunc(displayedValue_);
    // A base or an offset beyond any calendar (or not a number) has no date to show.
    if (!NormalizeLocalTime(base, &t0) || !std::isfinite(offset) || std::fabs(offset) > 1e12) {
        out.Empty();
        return false;
    }
    // The finite and size tests above must come before this cast, since converting a double that
    // the integer type cannot hold is undefined.
    std::time_t t = t0 + static_cast<std::time_t>(offset);
    std::tm lt{};
    // Dates are written for the years 1 to 9999 only, as the system's date formatter knows them.
    if (!localtime_r(&t, &lt) || lt.tm_year < 1 - 1900 || lt.tm_year > 9999 - 1900) {
        out.Empty();
        return false;
    }
    platform::LocalTime local;
    // The C library counts years from 1900 and months from 0, so both are shifted to calendar
    // numbers.
    local.year = lt.tm_year + 1900;
    local.month = lt.tm_mon + 1;
    local.day = lt.tm_mday;
    local.hour = lt.tm_hour;
    local.minute = lt.tm_min;
    local.second = lt.tm_sec;
    local.dayOfWeek = lt.tm_wday;
    local.isDst = lt.tm_isdst;
    const platform::LocaleInfo& loc = platform::UserLocale();
    std::u16string text = platform::FormatDate(
        loc, local, longDate_ ? std::u16string_view(loc.longDateFormat) : std::u16string_view(loc.shortDateFormat));
    text += u' ';
    text += platform::FormatTime(loc, local);
    out = std::u16string_view(text);
    return true;
}

// ---- saved settings ----

namespace {
// These numbers are part of the stored records. Renumbering one would make fields that are already
// saved unreadable or mistaken for others.
enum SavedTag : uint16_t {
    kTagCustomized = 2,
    kTagNotation = 3,
    kTagSignificant = 4,
    kTagFixed = 5,
    kTagScientific = 6,
    kTagEngineering = 7,
    kTagAutoScientific = 8,
    kTagExponentLow = 9,
    kTagExponentHigh = 10,
    kTagReserved = 11,
    kTagNegativeStyle = 12,
    kTagZeroSnap = 13,
    kTagZeroBandLow = 14,
    kTagZeroBandHigh = 15,
    kTagLimitCheck = 16,
    kTagLimitMode = 17,
    kTagLowerLimit = 18,
    kTagUpperLimit = 19,
    kTagUncertainty = 20,
    kTagRangeState = 21,
    kTagDisplayedValue = 22,
    kTagDateTimeBaseSet = 24,
    kTagDateTimeFirst = 25,  // 25..34: seconds, minutes, hours, day, month, year, weekday, yearday, dst, ms
};

// Reads a field into a value only when it is there.
void ReadInto(TaggedFile& f, uint16_t tag, bool& v) {
    // Reads into a local first, so a failed read leaves the caller's value as it was; 0 is the
    // answer for success.
    bool x = false;
    if (f.ReadBool(tag, &x) == 0) v = x;
}
void ReadInto(TaggedFile& f, uint16_t tag, int& v) {
    int32_t x = 0;
    if (f.ReadInt(tag, &x) == 0) v = x;
}
void ReadInto(TaggedFile& f, uint16_t tag, double& v) {
    double x = 0;
    if (f.ReadDouble(tag, &x) == 0) v = x;
}
}  // namespace

// Fills a child record and then writes it into the owner under kRecordTag. The value goes out as
// displayed, along with its range state; the sign texts and the separator are not written, as they
// belong to the user's locale. Returns -1 if the child cannot be created, otherwise the owner's
// error state.
int NumberFormat::Save(TaggedFile& owner) const {
    TaggedFile child;
    if (child.Create(0, true) != 0) return -1;
    child.WriteBool(kTagCustomized, customized_);
    child.WriteInt(kTagNotation, notation_);
    child.WriteInt(kTagSignificant, significantDigits_);
    child.WriteInt(kTagFixed, fixedDecimals_);
    child.WriteInt(kTagScientific, scientificDigits_);
    child.WriteInt(kTagEngineering, engineeringDecimals_);
    child.WriteBool(kTagAutoScientific, autoScientific_);
    child.WriteInt(kTagExponentLow, exponentLow_);
    child.WriteInt(kTagExponentHigh, exponentHigh_);
    child.WriteInt(kTagReserved, reserved_);
    child.WriteInt(kTagNegativeStyle, negativeStyle_);
    child.WriteBool(kTagZeroSnap, zeroSnap_);
    child.WriteDouble(kTagZeroBandLow, zeroBandLow_);
    child.WriteDouble(kTagZeroBandHigh, zeroBandHigh_);
    child.WriteBool(kTagLimitCheck, limitCheck_);
    child.WriteInt(kTagLimitMode, limitMode_);
    child.WriteDouble(kTagLowerLimit, lowerLimit_);
    child.WriteDouble(kTagUpperLimit, upperLimit_);
    child.WriteDouble(kTagUncertainty, uncertainty_);
    child.WriteInt(kTagRangeState, rangeState_);
    child.WriteDouble(kTagDisplayedValue, displayedValue_);
    child.WriteBool(kTagDateTimeBaseSet, dateTimeBaseSet_);
    if (dateTimeBaseSet_) {
        // The order fixes which tag each field gets, from 25 for the seconds to 34 for the
        // milliseconds, and must match the order in LoadFrom.
        const int fields[10] = {dateTimeBase_.tm_sec,  dateTimeBase_.tm_min,  dateTimeBase_.tm_hour,
                                dateTimeBase_.tm_mday, dateTimeBase_.tm_mon,  dateTimeBase_.tm_year,
                                dateTimeBase_.tm_wday, dateTimeBase_.tm_yday, dateTimeBase_.tm_isdst,
                                dateTimeBaseMillis_};
        for (uint16_t i = 0; i < 10; ++i) child.WriteInt(static_cast<uint16_t>(kTagDateTimeFirst + i), fields[i]);
    }
    owner.WriteRecord(kRecordTag, child);
    return owner.GetError();
}

// Without a matching record the settings stay as they are and the owner's error state is returned.
int NumberFormat::Load(TaggedFile& owner, int occurrence) {
    TaggedFile* raw = nullptr;
    if (owner.ReadRecord(kRecordTag, &raw, occurrence) != 0 || !raw) {
        delete raw;
        return owner.GetError();
    }
    // The record handed out by ReadRecord belongs to this method, so it is held here and freed
    // after loading.
    std::unique_ptr<TaggedFile> child(raw);
    LoadFrom(*child);
    return owner.GetError();
}

// Fields absent from the record keep what the object holds, so loading into a format already in
// use merges the two; reset it first to get defaults for the gaps. The displayed value and range
// state are taken as saved and not worked out again from the limits.
void NumberFormat::LoadFrom(TaggedFile& f) {
    ReadInto(f, kTagCustomized, customized_);
    ReadInto(f, kTagNotation, notation_);
    ReadInto(f, kTagSignificant, significantDigits_);
    ReadInto(f, kTagFixed, fixedDecimals_);
    ReadInto(f, kTagScientific, scientificDigits_);
    ReadInto(f, kTagEngineering, engineeringDecimals_);
    ReadInto(f, kTagAutoScientific, autoScientific_);
    ReadInto(f, kTagExponentLow, exponentLow_);
    ReadInto(f, kTagExponentHigh, exponentHigh_);
    ReadInto(f, kTagReserved, reserved_);
    ReadInto(f, kTagNegativeStyle, negativeStyle_);
    ReadInto(f, kTagZeroSnap, zeroSnap_);
    ReadInto(f, kTagZeroBandLow, zeroBandLow_);
    ReadInto(f, kTagZeroBandHigh, zeroBandHigh_);
    ReadInto(f, kTagLimitCheck, limitCheck_);
    ReadInto(f, kTagLimitMode, limitMode_);
    ReadInto(f, kTagLowerLimit, lowerLimit_);
    ReadInto(f, kTagUpperLimit, upperLimit_);
    ReadInto(f, kTagUncertainty, uncertainty_);
    ReadInto(f, kTagRangeState, rangeState_);
    ReadInto(f, kTagDisplayedValue, displayedValue_);
    // The old default lower limit (the smallest positive double) made zero and negative values count as
    // below the limits; a record that carries it means "no lower limit".
    if (lowerLimit_ == DBL_MIN) lowerLimit_ = -DBL_MAX;
    // Digit counts from a file are kept in their ranges.
    scientificDigits_ = Clamp(scientificDigits_, 1, kMaxDigits);
    significantDigits_ = Clamp(significantDigits_, 1, kMaxDigits);
    fixedDecimals_ = Clamp(fixedDecimals_, 0, kMaxDigits);
    engineeringDecimals_ = Clamp(engineeringDecimals_, 0, kMaxDigits);
    bool baseSet = false;
    // A record without a base leaves an earlier base in place.
    if (f.ReadBool(kTagDateTimeBaseSet, &baseSet) == 0 && baseSet) {
        // The array starts with the current parts, so a part absent from the record keeps its
        // value when the array is copied back.
        int fields[10] = {dateTimeBase_.tm_sec,   dateTimeBase_.tm_min,  dateTimeBase_.tm_hour, dateTimeBase_.tm_mday,
                          dateTimeBase_.tm_mon,   dateTimeBase_.tm_year, dateTimeBase_.tm_wday, dateTimeBase_.tm_yday,
                          dateTimeBase_.tm_isdst, dateTimeBaseMillis_};
        for (uint16_t i = 0; i < 10; ++i) ReadInto(f, static_cast<uint16_t>(kTagDateTimeFirst + i), fields[i]);
        dateTimeBase_.tm_sec = fields[0];
        dateTimeBase_.tm_min = fields[1];
        dateTimeBase_.tm_hour = fields[2];
        dateTimeBase_.tm_mday = fields[3];
        dateTimeBase_.tm_mon = fields[4];
        dateTimeBase_.tm_year = fields[5];
        dateTimeBase_.tm_wday = fields[6];
        dateTimeBase_.tm_yday = fields[7];
        dateTimeBase_.tm_isdst = fields[8];
        dateTimeBaseMillis_ = fields[9];
        dateTimeBaseSet_ = true;
    }
}
