// How one value is shown: notation, digits, automatic powers of ten, zero band, display limits,
// uncertainty, and the user's signs and decimal separator. Every data set dimension, constant and
// calculation carries one.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

class WString;
class TaggedFile;

enum NumberNotation : int {
    NotationScientific = 0,
    NotationFixed = 1,
    NotationSignificant = 2,
    NotationEngineering = 3,
    NotationGeographic = 5,
};

// Range states of the current value.
enum NumberRangeState : int {
    RangeWithin = 0,
    RangeAbove = 2,
    RangeBelow = 3,
};

class NumberFormat {
public:
    NumberFormat();
    NumberFormat(double value, int notation, int digits);
    NumberFormat(const NumberFormat&) = default;
    // Takes the other's settings, not its value (see CopySettings).
    NumberFormat& operator=(const NumberFormat& other);
    virtual ~NumberFormat() = default;

    void Reset();
    void CopySettings(const NumberFormat& other);
    void SetDefaults();

    void SetNotation(int notation);
    int GetNotation() const { return notation_; }
    // The digits of the current notation; false (and 0) for geographic.
    bool SetDigits(int digits);
    int GetDigits() const;
    bool SetScientificDigits(int n);
    bool SetSignificantDigits(int n);
    bool SetDecimalPlaces(int n);
    bool SetEngineeringDigits(int n);
    int GetScientificDigits() const { return scientificDigits_; }
    int GetSignificantDigits() const { return significantDigits_; }
    int GetDecimalPlaces() const { return fixedDecimals_; }
    int GetEngineeringDigits() const { return engineeringDecimals_; }
    bool IncrementDigits(int notation);
    bool DecrementDigits(int notation);

    void SetAutoScientific(bool on);
    bool GetAutoScientific() const { return autoScientific_; }
    void SetExponentRange(int low, int high);
    void SetExponentLow(int low);
    void SetExponentHigh(int high);
    int GetExponentLow() const { return exponentLow_; }
    int GetExponentHigh() const { return exponentHigh_; }
    void SetExponentRangeSymmetric(int n);

    void SetZeroSnap(bool on);
    bool GetZeroSnap() const { return zeroSnap_; }
    void SetZeroBand(double x);
    void SetZeroBandLow(double x);
    void SetZeroBandHigh(double x);
    void GetZeroBand(double& low, double& high) const;

    void SetLimitCheck(bool on);
    void SetLimitMode(int mode);
    void SetLimitCheckAndMode(bool on, int mode);
    void GetLimitCheck(bool& on, int& mode) const;
    // The smaller becomes the lower limit. Without limits set they span every finite double, so that
    // turning the check on never marks zero or negative values.
    void SetLimits(double a, double b);
    void GetLimits(double& lower, double& upper) const;

    void SetShowUncertainty(bool on);
    bool GetShowUncertainty() const { return showUncertainty_; }
    void SetUncertainty(double u);  // shown after the value, as " ± u" in two significant digits
    double GetUncertainty() const { return uncertainty_; }

    // The value and its range state: above the upper limit 2, below the lower limit 3 (mode 3 with the
    // check on shows the limit instead). A NaN is within range and shows as "NAN". Neither marks the
    // format customized: the value is not a setting.
    void SetValue(double v);
    void SetValueOnly(double v);
    double GetValue() const { return value_; }
    double GetDisplayedValue() const { return displayedValue_; }
    int GetRangeState() const { return rangeState_; }
    bool IsCustomized() const { return customized_; }
    // An owner that took this format from elsewhere marks it as not changed since (its user's changes set
    // the mark again).
    void ClearCustomized() { customized_ = false; }
    int GetNegativeStyle() const { return negativeStyle_; }
    int GetReserved() const { return reserved_; }

    // Text of the current value.
    void Format(WString& out) const;
    void FormatValue(WString& out, double value);
    // A computed figure (a fit's parameter or error) in this format's notation and digits, never snapped to
    // zero nor held at a limit; a non-zero value those digits round to nothing shows in three significant
    // digits, so that no figure reads as zero when it is not.
    void FormatStatistic(WString& out, double value) const;
    // The same text as a standard string (the core of Format).
    std::u16string FormatText() const;

    // Settings as a nested record with tag 23 in the owner's record (value and show-uncertainty are
    // not saved). Both answer the owner's error field; Save answers -1 when the child cannot be made.
    int Save(TaggedFile& owner) const;
    int Load(TaggedFile& owner, int occurrence = 1);  // the occurrence-th nested record
    void LoadFrom(TaggedFile& record);                // the fields of a record opened by its owner
    static constexpr uint16_t kRecordTag = 23;

    void ReadLocale();
    void ReadNegativeFormat();
    void ReadPositiveSign();
    void ReadDecimalSeparator();

    // Date-time base from a time stamp ("%m%d%Y%H%M%S" and milliseconds).
    bool SetStartTime(const WString& text);
    bool SetStartTime(const char16_t* text);
    void SetLongDate(bool on) { longDate_ = on; }
    bool GetLongDate() const { return longDate_; }
    bool HasDateTimeBase() const { return dateTimeBaseSet_; }
    // Date and time of the displayed value counted in seconds from the base.
    bool FormatDateTime(WString& out) const;

private:
    struct Split;
    void SplitExponent(double v, Split& s) const;
    void AppendZeroText(std::u16string& out) const;
    void ComposeNumber(std::u16string& out, const Split& s) const;
    void AppendGeographic(std::u16string& out, double v) const;
    void AppendExponent(std::u16string& out, int exponent) const;
    void ApplyNegativeStyle(std::u16string& number) const;

    // Locale texts.
    std::u16string negativeSign_;
    std::u16string positiveSign_;
    char16_t decimalSeparator_ = u'.';
    // Date-time base.
    bool dateTimeBaseSet_ = false;
    std::tm dateTimeBase_{};
    int dateTimeBaseMillis_ = 0;
    bool longDate_ = true;
    // Settings.
    bool customized_ = false;
    int notation_ = NotationFixed;
    int significantDigits_ = 3;
    int fixedDecimals_ = 2;
    int scientificDigits_ = 3;
    int engineeringDecimals_ = 3;
    bool showUncertainty_ = false;
    bool autoScientific_ = true;
    int exponentLow_ = -4;
    int exponentHigh_ = 7;
    int reserved_ = 0;
    int negativeStyle_ = 1;
    bool zeroSnap_ = false;
    double zeroBandLow_ = -1.0;
    double zeroBandHigh_ = 1.0;
    bool limitCheck_ = false;
    int limitMode_ = 2;
    double lowerLimit_ = 0;
    double upperLimit_ = 0;
    double uncertainty_ = 0;
    int rangeState_ = RangeWithin;
    double displayedValue_ = 0;
    double value_ = 0;
};
