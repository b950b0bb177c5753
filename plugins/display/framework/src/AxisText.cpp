// Axis ticks, time texts and the analysis tools' readout texts.
#include <algorithm>
#include <cmath>

#include "display/DisplayBase.h"
#include "display/DisplayCore.h"
#include "DisplayTexts.h"

namespace dt = display_texts;

// ChooseAxisTicks makes the choice; this method supplies the callback that tells it how many
// pixels one label needs along the axis, then copies the chosen ticks to the output parameters.
// The callback may be asked about several candidate steps, given as decimal places and a power of
// ten.
void DisplayBase::ComputeAxisTicks(int axisLength, double span, double start, bool stacked, int& majorCount,
                                   int& minorPerMajor, double& firstTick, double& step, double& decimals,
                                   bool integerOnly, int fontType, int timeUnit) {
    AxisTicks t = ChooseAxisTicks(axisLength, span, start, integerOnly, timeUnit, [&](int places, int e) {
        ApplyAppearance(fontType);
        // Stacked labels are spaced by the font's height, so no sample text is built for them. The
        // appearance is applied before either measurement is taken.
        if (stacked) return fontHeight;
        WString label;
        // The sample is negative so that the width leaves room for a minus sign: e = 3 measures
        // the label of -1000.
        label = AxisValueText(-std::pow(10.0, e), places, std::pow(10.0, e));
        int width = GetTextWidth(label);
        // Hours:minutes:seconds labels are far wider than a plain number of the same step: the spacing is
        // sized for the widest of them, the one at the larger end of the range.
        if (timeUnit == TimeUnit::Compound) {
            for (double v : {start, start + span}) {
                FormatTimeValue(v, timeUnit, 0, 0, label);
                width = std::max(width, GetTextWidth(label));
            }
        }
        return width;
    });
    majorCount = t.majorCount;
    minorPerMajor = t.minorPerMajor;
    firstTick = t.firstTick;
    step = t.step;
    decimals = t.decimals;
}

// The parts come back unsigned and the return value is true for a negative duration. The leading
// :: is needed because this member hides the free function of the same name.
bool DisplayBase::SplitDuration(double seconds, double& years, double& days, double& hours, double& minutes,
                                double& secs) {
    DurationParts p;
    bool negative = ::SplitDuration(seconds, p);
    years = p.years, days = p.days, hours = p.hours, minutes = p.minutes, secs = p.seconds;
    return negative;
}

namespace {
unsigned UnitNameText(int unit) {
    switch (unit) {
        case TimeUnit::Milliseconds: return dt::kTextMillisecondsName;
        case TimeUnit::Minutes: return dt::kTextMinutesName;
        case TimeUnit::Hours: return dt::kTextHoursName;
        case TimeUnit::Days: return dt::kTextDaysName;
        case TimeUnit::Years: return dt::kTextYearsName;
        default: return dt::kTextSecondsName;
    }
}
}  // namespace

// Writes a duration given in seconds as its value (mode 0), value and unit name (1) or unit name
// alone (2). Any other mode, and the unit None, leave `out` as it was. `digits` counts only for
// the single units; compound times show whole seconds.
void DisplayBase::FormatTimeValue(double seconds, int unit, double digits, int mode, WString& out) {
    if (unit == TimeUnit::None) return;
    WString value, name;
    if (unit == TimeUnit::Compound) {
        DurationParts p;
        bool negative = ::SplitDuration(seconds, p);
        if (negative) value = u"-";
        bool started = false;
        WString part;
        // Value and name grow together with the same separators. Once one part is written,
        // `started` forces all smaller ones, zeros included: 93784 seconds gives "1/02:03:04" and
        // 3600 gives "01:00:00".
        auto add = [&](double v, const char16_t* format, char16_t separator, unsigned nameText) {
            part.Format(format, v);
            value += part;
            value += separator;
            name += LoadText(nameText);
            name += separator;
            started = true;
        };
        if (p.years != 0) add(p.years, u"%.0f", u'/', dt::kTextYearsName);
        if (started || p.days != 0) add(p.days, u"%.0f", u'/', dt::kTextDaysName);
        if (started || p.hours != 0) add(p.hours, u"%02.0f", u':', dt::kTextHoursName);
        if (started || p.minutes != 0) add(p.minutes, u"%02.0f", u':', dt::kTextMinutesName);
        // With seconds alone a colon still leads, so 5 seconds reads ":05" and minus 5 reads
        // "-:05".
        if (!started) value += u':';
        part.Format(u"%02.0f", p.seconds);
        value += part;
        name += LoadText(dt::kTextSecondsName);
    } else if (unit == TimeUnit::TimeOfDay) {
        value = u"Not Implemented";
        name = u"Not Implemented";
    } else {
        value.Format(u"%.*f", int(digits), SecondsToUnit(seconds, unit));
        name = LoadText(UnitNameText(unit));
    }
    switch (mode) {
        case 0: out = value; break;
        case 1: out = value + name; break;
        case 2: out = name; break;
        default: break;
    }
}

// Returns seconds whatever the unit. Surplus parts in a compound time bring up a tip, but the
// parsed value is still returned.
double DisplayBase::ParseTimeValue(const WString& text, int unit) {
    if (unit == TimeUnit::Compound) {
        bool extra = false;
        double seconds = ParseCompoundTime(text, &extra);
        if (extra) ShowMessageById(dt::kTextTooManyTimeParts, kMessageTip, nullptr, 0);
        return seconds;
    }
    if (unit == TimeUnit::TimeOfDay) return 0.0;
    return UnitToSeconds(TextToNumber(text), unit);
}

// `kind` selects slope (0), distance and angle (1), both differences (2) or both with the slope
// (3); others give an empty text. dx is converted first, so slopes are per displayed unit: 120
// seconds shown in minutes with dy = 10 gives 5.
WString DisplayBase::FormatDeltaText(double dx, NumberFormat xFormat, double dy, NumberFormat yFormat, int kind,
                                     int xUnit) {
    dx = SecondsToUnit(dx, xUnit);
    WString a, b, c;
    switch (kind) {
        case 0: yFormat.FormatValue(a, dy / dx); return FormatText(dt::kTextSlope, a.c_str());
        case 1:
            yFormat.FormatValue(a, std::sqrt(dx * dx + dy * dy));
            // The factor is 180/pi, turning radians into degrees. atan2 keeps the quadrant and
            // accepts dx = 0: dx = -1 with dy = 1 gives 135.
            yFormat.FormatValue(b, std::atan2(dy, dx) * 57.29577951308232);
            return FormatText(dt::kTextDistanceAngle, a.c_str(), b.c_str());
        case 2:
        case 3:
            yFormat.FormatValue(a, dy);
            if (xUnit == TimeUnit::Compound || xUnit == TimeUnit::TimeOfDay)
                FormatTimeValue(dx, xUnit, xFormat.GetDecimalPlaces(), 0, b);
            else
                xFormat.FormatValue(b, dx);
            if (kind == 2) return FormatText(dt::kTextDeltaYX, a.c_str(), b.c_str());
            yFormat.FormatValue(c, dy / dx);
            return FormatText(dt::kTextDeltaYXSlope, a.c_str(), b.c_str(), c.c_str());
        default: return WString();
    }
}

WString DisplayBase::FormatValuePair(const WString& first, const WString& second) {
    return FormatText(dt::kTextValuePair, first.c_str(), second.c_str());
}

// An empty text stays empty, so no decoration appears around nothing.
void DisplayBase::DecorateLabel(const WString& text, WString& out) {
    if (text.IsEmpty()) {
        out.Empty();
        return;
    }
    out = FormatText(dt::kTextDecoratedLabel, text.c_str());
}
