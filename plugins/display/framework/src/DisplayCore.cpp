/*
 * Converts between time units, picks axis ticks and tick labels, turns typed text into numbers or
 * durations, and saves and reads display settings in a TaggedFile. The settings readers fill
 * variables that already hold defaults, and a missing or unacceptable value leaves the default in
 * place. Writers and readers share a fixed order of tags, so the two sides of a pair must change
 * together. A failed read may leave an error in the file object; ClearSoftReadError drops it
 * unless it is sticky, so that an absent optional value does not spoil what is read next.
 */
#include "display/DisplayCore.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/NumberFormat.h"
#include "base/TaggedFile.h"

// Returns 0 for a unit without a factor. SecondsToUnit and UnitToSeconds take that as "no
// conversion" and hand the number back unchanged, which also keeps the division away from zero.
double SecondsPerUnit(int unit) {
    switch (unit) {
        case TimeUnit::Milliseconds: return 0.001;
        case TimeUnit::Minutes: return kSecondsPerMinute;
        case TimeUnit::Hours: return kSecondsPerHour;
        case TimeUnit::Days: return kSecondsPerDay;
        case TimeUnit::Years: return kSecondsPerYear;
        default: return 0.0;
    }
}

double SecondsToUnit(double seconds, int unit) {
    double per = SecondsPerUnit(unit);
    return per > 0 ? seconds / per : seconds;
}

double UnitToSeconds(double value, int unit) {
    double per = SecondsPerUnit(unit);
    return per > 0 ? value * per : value;
}

// Fills the parts with magnitudes and returns the sign separately, true for a negative duration.
// For example -3661 gives 1 hour, 1 minute, 1 second and true.
bool SplitDuration(double seconds, DurationParts& out) {
    bool negative = seconds < 0;
    double rest = std::fabs(seconds);
    // Takes the whole units out of rest and leaves the remainder for the next smaller unit, so the
    // calls below must run from the largest unit to the smallest. The fraction ends up in the
    // seconds.
    auto take = [&rest](double unit) {
        if (rest < unit) return 0.0;
        double count = std::floor(rest / unit);
        rest -= count * unit;
        return count;
    };
    out.years = take(kSecondsPerYear);
    out.days = take(kSecondsPerDay);
    out.hours = take(kSecondsPerHour);
    out.minutes = take(kSecondsPerMinute);
    out.seconds = rest;
    return negative;
}

// Scales the span to a two-digit mantissa m and a power of ten e, then takes the finest multiplier
// whose tick count still fits the axis. With a span of 250, an axis length of 400 and labels of
// size 20, m is 25, e is 1 and at most 10 steps fit. Multipliers 1 and 2 would give 25 and 12
// steps, 5 gives 5, so the step is 50 and majorCount is 6, counting both ends (0 to 250).
AxisTicks ChooseAxisTicks(int axisLength, double span, double start, bool integerOnly, int timeUnit,
                          const std::function<int(int, int)>& labelSize) {
    // The choice is made in the display unit, so that ticks fall on round minutes or hours rather
    // than round seconds. Step and first tick are turned back into seconds at the end.
    bool converted = timeUnit >= TimeUnit::Milliseconds && timeUnit <= TimeUnit::Days;
    if (converted) {
        span = SecondsToUnit(span, timeUnit);
        start = SecondsToUnit(start, timeUnit);
    }
    double m = span;
    if (!(m >= DBL_MIN)) m = DBL_MIN;  // also NaN and negative spans
    if (m > DBL_MAX) m = DBL_MAX;
    int e = 0;
    // Brings m below 100 and counts the powers of ten in e.
    while (m >= 100) {
        ++e;
        m *= 0.1;
        if (e >= 306) {
            // The largest power of ten taken: what is left of the span counts in it (up to 179), so that
            // the ticks still reach across an axis of more than 1e308.
            e = 306;
            m = span * 1e-306;
            // A span beyond every double (an axis of -1e308 to 1e308): the axis may reach the largest double
            // from its start, so the ticks go on that far.
            if (!(m < 180)) m = 179.76931348623157 - (std::isfinite(start) ? std::min(start, 0.0) * 1e-306 : 0.0);
            break;
        }
    }
    // Small spans are scaled up until m is at least 10. Integer axes skip this, so e stays at 0 or
    // above and the power of ten in the step is never a fraction. A span of 0.5 becomes m = 50
    // with e = -2.
    if (!integerOnly) {
        while (m < 10) {
            --e;
            m *= 10;
            if (e <= -305) {
                m = 100;
                e = -305;
                break;
            }
        }
    }
    AxisTicks t;
    // A negative exponent is the number of decimals the labels need, capped at 8: e = -2 asks for
    // two.
    int decimals = (integerOnly || e >= 0) ? 0 : (e > -8 ? -e : 8);
    t.decimals = decimals;
    int size = labelSize ? labelSize(decimals, e) : 1;
    if (size < 1) size = 1;  // a font that measures nothing must not divide by zero
    // Each label is given twice its own size, so neighbours keep a gap. The clamp allows 3 steps
    // even on a tiny axis and at most 20 on a huge one.
    int most = (axisLength / 2) / size;
    most = std::clamp(most, 3, 20);
    static constexpr int kMultipliers[] = {1, 2, 5, 10, 20, 50};
    static constexpr int kMinor[] = {5, 4, 5, 5, 4, 5};
    int pick = 5;
    // The default pick of 50 needs no test of its own: m stays below 180, which makes at most 3
    // steps of 50, and 3 is the lowest limit.
    for (int i = 0; i < 6; ++i)
        if (std::floor(m / kMultipliers[i]) <= most) {
            pick = i;
            break;
        }
    t.majorCount = int(std::floor(m / kMultipliers[pick])) + 1;
    t.step = std::pow(10.0, e) * kMultipliers[pick];
    t.minorPerMajor = kMinor[pick];
    // Rounding down puts the first tick at or before the start of the axis: a start of -10 with a
    // step of 50 gives -50.
    double first = std::floor(start / t.step);
    // A tick below the largest negative double is no number: the axis starts at the next one.
    if (!std::isfinite(first * t.step)) ++first;
    t.firstTick = first * t.step;
    if (t.majorCount > 50 || t.majorCount < 2) {
        t.majorCount = t.majorCount > 50 ? 50 : 2;
        t.step = span * 0.02;
    }
    if (converted) {
        t.step = UnitToSeconds(t.step, timeUnit);
        t.firstTick = UnitToSeconds(t.firstTick, timeUnit);
    }
    return t;
}

// Keeps the given resolution while five times its value still fits in the larger magnitude of low
// and high. Otherwise it derives one three decades below that magnitude: with limits 0 and 250 a
// resolution of 10 is kept (50 <= 250), while 100 is replaced by 0.1. Limits that are not finite
// are ignored, and with no magnitude at all the resolution comes back as given.
double ValuesResolution(double resolution, double low, double high) {
    double magnitude = 0;
    for (double v : {low, high})
        if (std::isfinite(v)) magnitude = std::max(magnitude, std::fabs(v));
    if (!(magnitude > 0) || (resolution > 0 && 5 * resolution <= magnitude)) return resolution;
    return std::pow(10.0, std::floor(std::log10(magnitude)) - 3);
}

// Reads the longest numeric start of the text, so "12abc" gives 12. Text without a number, and
// results that overflow or are not finite, give 0.
double TextToNumber(const WString& text) {
    std::string s = text.ToUtf8();
    const char* begin = s.c_str();
    char* end = nullptr;
    double v = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(v)) return 0.0;
    return v;
}

// Reads a duration such as "1:30" (90 seconds) from right to left, because the rightmost part is
// the seconds and the meaning of the others depends on their distance from it. A '/' jumps
// straight to days: "2/3:00" is 2 days and 3 minutes, 172980 seconds. Parts beyond the years are
// dropped and reported through extraPart, which may be null. Empty text gives 0.
double ParseCompoundTime(const WString& text, bool* extraPart) {
    if (extraPart) *extraPart = false;
    // slot 0 seconds, 1 minutes, 2 hours, 3 days, 4 years
    double parts[5] = {};
    int slot = 0;
    int largest = -1;
    double leftmost = 0;
    std::u16string_view v = text.View();
    size_t end = v.size();
    for (size_t n = v.size(); n-- > 0;) {
        char16_t c = v[n];
        bool separator = c == u':' || c == u'/';
        // A part ends at a separator or at the start of the text. A separator in first place
        // closes the part to its right and adds no empty part before it.
        if (!separator && n != 0) continue;
        size_t from = separator ? n + 1 : 0;
        double value = TextToNumber(WString(v.substr(from, end - from)));
        if (slot <= 4) {
            parts[slot] = value;
            largest = slot;
            leftmost = value;
        } else if (extraPart) {
            *extraPart = true;
        }
        end = n;
        // The first '/' leads to days whatever came before it, the next one to years.
        if (c == u'/' && separator)
            slot = slot < 3 ? 3 : slot + 1;  // seconds, minutes and hours count as given
        else
            ++slot;
    }
    // A minus on the leftmost part applies to the whole duration. Its part is made positive first
    // and the sum negated, so "-1:30" gives -90 and not -30.
    if (largest >= 0 && leftmost < 0) parts[largest] = std::fabs(parts[largest]);
    double total = parts[4] * kSecondsPerYear + parts[3] * kSecondsPerDay + parts[2] * kSecondsPerHour +
                   parts[1] * kSecondsPerMinute + parts[0];
    return (largest >= 0 && leftmost < 0) ? -total : total;
}

// Writes every tag for every note, even for empty text. ReadSavedNotes finds the fields of note k
// as the k-th occurrence of each tag, so leaving one out for some note would shift that field for
// the notes after it.
int WriteSavedNote(TaggedFile& f, const SavedNote& n) {
    f.WriteBool(NoteTag::IsFitNote, n.isFitNote);
    f.WriteHandle(NoteTag::TextLength, uint32_t(n.text.GetLength()));
    f.WriteString(NoteTag::Text, n.text);
    f.WriteBool(NoteTag::Selected, n.selected);
    f.WriteDouble(NoteTag::AnchorX, n.anchorX);
    f.WriteDouble(NoteTag::AnchorY, n.anchorY);
    f.WriteLong(NoteTag::OffsetX, n.offsetX);
    f.WriteLong(NoteTag::OffsetY, n.offsetY);
    f.WriteInt(NoteTag::Width, n.width);
    f.WriteInt(NoteTag::Height, n.height);
    f.WriteBool(NoteTag::Fill, n.fill);
    f.WriteBool(NoteTag::Border, n.border);
    f.WriteInt(NoteTag::AttachMode, n.attachMode);
    return f.WriteInt(NoteTag::Alignment, n.alignment);
}

// Collects notes until the k-th text length is missing; occurrences count from 1. A field that
// cannot be read keeps the default of SavedNote.
std::vector<SavedNote> ReadSavedNotes(TaggedFile& f) {
    std::vector<SavedNote> notes;
    for (int k = 1;; ++k) {
        uint32_t length = 0;
        // The length serves only as the sign that another note exists; its value is not used.
        if (f.ReadHandle(NoteTag::TextLength, &length, k) != 0) break;
        SavedNote n;
        f.ReadBool(NoteTag::IsFitNote, &n.isFitNote, k);
        // The text of a fit note is not taken from the file, so it stays at its default. The flag
        // therefore has to be read first.
        if (!n.isFitNote) f.ReadString(NoteTag::Text, n.text, k);
        f.ReadBool(NoteTag::Selected, &n.selected, k);
        f.ReadDouble(NoteTag::AnchorX, &n.anchorX, k);
        f.ReadDouble(NoteTag::AnchorY, &n.anchorY, k);
        if (!std::isfinite(n.anchorX)) n.anchorX = 0;
        if (!std::isfinite(n.anchorY)) n.anchorY = 0;
        f.ReadLong(NoteTag::OffsetX, &n.offsetX, k);
        f.ReadLong(NoteTag::OffsetY, &n.offsetY, k);
        f.ReadInt(NoteTag::Width, &n.width, k);
        f.ReadInt(NoteTag::Height, &n.height, k);
        f.ReadBool(NoteTag::Fill, &n.fill, k);
        f.ReadBool(NoteTag::Border, &n.border, k);
        f.ReadInt(NoteTag::AttachMode, &n.attachMode, k);
        f.ReadInt(NoteTag::Alignment, &n.alignment, k);
        // Unreasonable sizes and offsets are clamped, not refused; a negative size is as bad as a huge one.
        if (n.offsetX > 1024) n.offsetX = 100;
        // An offending value is replaced by a modest one, not by the limit: a vertical offset of
        // 900 becomes 50, not 768. Negative offsets pass unchanged, unlike negative sizes.
        if (n.offsetY > 768) n.offsetY = 50;
        if (n.width > 1024 || n.width < 0) n.width = 100;
        if (n.height > 768 || n.height < 0) n.height = 50;
        if (n.attachMode < 0 || n.attachMode > 14) n.attachMode = 0;
        if (n.alignment < 0 || n.alignment > 2) n.alignment = 0;
        notes.push_back(std::move(n));
        // The note just read is kept, but no further one is tried once the file reports a sticky
        // error.
        if (f.GetError() != 0 && TaggedFile::IsSticky(f.GetError())) break;
    }
    return notes;
}

// ---------------------------------------------------------------- reading saved settings

void ReadSavedFlag(TaggedFile& r, uint16_t tag, uint8_t& to) {
    // Reading into a local first keeps the caller's value when the tag cannot be read. The readers
    // below work the same way.
    bool v = false;
    if (r.ReadBool(tag, &v) == 0) to = v ? 1 : 0;
}

void ReadSavedFlag(TaggedFile& r, uint16_t tag, bool& to) {
    bool v = false;
    if (r.ReadBool(tag, &v) == 0) to = v;
}

// A value outside low to high is ignored, not clamped, so the caller's default survives.
void ReadSavedInt(TaggedFile& r, uint16_t tag, int32_t& to, int32_t low, int32_t high) {
    int32_t v = 0;
    if (r.ReadInt(tag, &v) == 0 && v >= low && v <= high) to = v;
}

void ReadSavedRow(TaggedFile& r, uint16_t tag, uint32_t& to) {
    uint32_t v = 0;
    if (r.ReadHandle(tag, &v) == 0) to = v;
}

bool ReadSavedFinite(TaggedFile& r, uint16_t tag, double& to) {
    double v = 0;
    if (r.ReadDouble(tag, &v) != 0 || !std::isfinite(v)) return false;
    to = v;
    return true;
}

// As ReadSavedFinite, but zero and negative values are refused too. The result tells whether the
// variable was set.
bool ReadSavedPositive(TaggedFile& r, uint16_t tag, double& to) {
    double v = 0;
    if (r.ReadDouble(tag, &v) != 0 || !std::isfinite(v) || v <= 0) return false;
    to = v;
    return true;
}

// Unlike ReadSavedInt, this one clamps: a stored 7 becomes 3 and a 0 becomes 1.
void ReadSavedLineWidth(TaggedFile& r, uint16_t tag, int32_t& to) {
    int32_t width = 0;
    if (r.ReadInt(tag, &width) == 0) to = std::clamp(width, 1, 3);
}

// The flags take consecutive tags from first on, so a flag's place in the list is its identity in
// the file. Inserting one in the middle would give the later flags other tags.
void WriteSavedFlags(TaggedFile& r, uint16_t first, std::span<const uint8_t> flags) {
    for (uint8_t f : flags) r.WriteBool(first++, f);
}
void WriteSavedFlags(TaggedFile& r, uint16_t first, std::initializer_list<uint8_t> flags) {
    WriteSavedFlags(r, first, std::span<const uint8_t>(flags.begin(), flags.size()));
}
void ReadSavedFlags(TaggedFile& r, uint16_t first, std::span<uint8_t> flags) {
    for (uint8_t& f : flags) ReadSavedFlag(r, first++, f);
}
void ReadSavedFlags(TaggedFile& r, uint16_t first, std::initializer_list<uint8_t*> flags) {
    for (uint8_t* f : flags) ReadSavedFlag(r, first++, *f);
}
void WriteSavedDoubles(TaggedFile& r, uint16_t first, std::initializer_list<double> values) {
    for (double v : values) r.WriteDouble(first++, v);
}
void ReadSavedFinites(TaggedFile& r, uint16_t first, std::initializer_list<double*> values) {
    for (double* v : values) ReadSavedFinite(r, first++, *v);
}

// The kind decides whether the integer or the real member of the field is written.
void WriteSavedFields(TaggedFile& r, std::initializer_list<SavedOut> fields) {
    for (const SavedOut& f : fields) {
        switch (f.kind) {
            case SavedOut::kFlag: r.WriteBool(f.tag, f.integer != 0); break;
            case SavedOut::kInt: r.WriteInt(f.tag, int32_t(f.integer)); break;
            case SavedOut::kRow: r.WriteHandle(f.tag, uint32_t(f.integer)); break;
            case SavedOut::kDouble: r.WriteDouble(f.tag, f.real); break;
        }
    }
}

// The pointer that is set in a field selects how its tag is read. For a real value, kFinite takes
// any finite number, kNotNegative also takes zero, and the remaining case wants a value above
// zero.
void ReadSavedFields(TaggedFile& r, std::initializer_list<SavedIn> fields) {
    for (const SavedIn& f : fields) {
        if (f.flag) ReadSavedFlag(r, f.tag, *f.flag);
        if (f.boolean) ReadSavedFlag(r, f.tag, *f.boolean);
        if (f.integer) ReadSavedInt(r, f.tag, *f.integer, f.low, f.high);
        if (f.row) ReadSavedRow(r, f.tag, *f.row);
        double v = 0;
        if (f.real && ReadSavedFinite(r, f.tag, v) &&
            (f.check == SavedCheck::kFinite || v > 0 || (f.check == SavedCheck::kNotNegative && v == 0)))
            *f.real = v;
    }
}

// Reads flags of which at most one may be set. If several are stored, the first wins: 0, 1, 1
// becomes 0, 1, 0. If none of the tags can be read, the caller's choice stays; if at least one is
// found, the missing ones count as off.
void ReadSavedChoice(TaggedFile& r, uint16_t first, std::span<uint8_t> flags) {
    bool found = false, taken = false;
    std::vector<uint8_t> stored(flags.size(), 0);
    for (size_t i = 0; i < flags.size(); ++i) {
        bool v = false;
        if (r.ReadBool(uint16_t(first + i), &v) == 0) found = true, stored[i] = v ? 1 : 0;
    }
    if (!found) return;
    for (size_t i = 0; i < flags.size(); ++i) {
        flags[i] = stored[i] && !taken ? 1 : 0;
        taken = taken || stored[i];
    }
}

// Puts the earlier error state back after a failure, so a missing array leaves no trace in the
// file object.
bool ReadSavedDoubles(TaggedFile& r, uint16_t tag, double* values, uint32_t count) {
    const int before = r.GetError();
    if (r.ReadDoubleArray(tag, values, count) == 0) return true;
    r.SetError(before);
    return false;
}

void ClearSoftReadError(TaggedFile& r) {
    if (!TaggedFile::IsSticky(r.GetError())) r.SetError(0);
}

// Tags 100 to 104 hold the flags in list order and 105 the active position. ReadReadoutSettings
// lists the same members in the same order.
void WriteReadoutSettings(TaggedFile& r, const SavedReadoutSettings& s) {
    WriteSavedFlags(r, 100,
                    {s.statisticsMode, s.statisticForAll, s.optionsForAll, s.mergeDuplicates, s.stackVertically});
    r.WriteInt(105, s.activePosition);
}

// activeFound, which may be null, lets the caller tell a stored position from the one already in
// the settings.
void ReadReadoutSettings(TaggedFile& r, SavedReadoutSettings& s, bool* activeFound) {
    ReadSavedFlags(r, 100,
                   {&s.statisticsMode, &s.statisticForAll, &s.optionsForAll, &s.mergeDuplicates, &s.stackVertically});
    int32_t active = 0;
    const bool found = r.ReadInt(105, &active) == 0;
    if (found) s.activePosition = active;
    if (activeFound) *activeFound = found;
    ClearSoftReadError(r);
}

// Writes nothing for a null array, and never more than kSavedFormatCount formats.
void WriteSavedFormats(TaggedFile& r, const NumberFormat* formats, int count) {
    for (int i = 0; formats && i < count && i < kSavedFormatCount; ++i) formats[i].Save(r);
}

// Reads into a local array and copies it only on success, so the caller's decimals are never half
// replaced.
bool ReadSavedDecimals(TaggedFile& r, uint16_t tag, double* decimals) {
    double stored[kSavedFormatCount] = {};
    const bool found = ReadSavedDoubles(r, tag, stored, kSavedFormatCount);
    ClearSoftReadError(r);
    if (found) std::copy(std::begin(stored), std::end(stored), decimals);
    return found;
}

// A usable number of decimals makes a fixed format. A null array, or a negative or non-finite
// entry, makes the format load from its own saved record, where format i is occurrence i + 1.
// read[i] is set for each format handled.
void ReadSavedFormats(TaggedFile& r, const double* decimals, NumberFormat* formats, bool* read, int count) {
    for (int i = 0; i < count && i < kSavedFormatCount; ++i) {
        const double d = decimals ? decimals[i] : -1;
        if (std::isfinite(d) && d >= 0) {
            formats[i].SetNotation(NotationFixed);
            // The limit is applied before the conversion, since a huge double does not fit in an
            // int.
            formats[i].SetDecimalPlaces(int(std::fmin(d, 100.0)));
            read[i] = true;
        } else {
            read[i] = formats[i].Load(r, i + 1) == 0;
            ClearSoftReadError(r);
        }
    }
}

// When the decimals are stored they settle every format: unusable entries are turned into 0, so
// none of them falls through to Load. When they are absent, the null pointer sends all formats to
// Load.
bool ReadReadoutFormats(TaggedFile& r, uint16_t decimalsTag, NumberFormat* formats, bool* read) {
    double decimals[kSavedFormatCount] = {};
    const bool found = ReadSavedDecimals(r, decimalsTag, decimals);
    for (double& d : decimals)
        if (!(std::isfinite(d) && d > 0)) d = 0;
    ReadSavedFormats(r, found ? decimals : nullptr, formats, read, kSavedFormatCount);
    return found;
}

// Returns the nested record, now owned by the caller, or null when the read fails.
std::unique_ptr<TaggedFile> ReadSavedNested(TaggedFile& record, uint16_t tag, int occurrence) {
    TaggedFile* child = nullptr;
    const int r = record.ReadRecord(tag, &child, occurrence);
    // Ownership is taken before the result is checked, so a child handed out along with an error
    // is still released.
    std::unique_ptr<TaggedFile> owned(child);
    if (r != 0) {
        ClearSoftReadError(record);
        return nullptr;
    }
    return owned;
}

// Uses plain notation for ordinary values, and scientific for very large ones or on a very finely
// divided axis.
WString AxisValueText(double value, double decimals, double step) {
    WString text;
    const bool fine = std::fabs(step) > 0 && std::fabs(step) < kAxisScientificBelowStep;
    if (!(std::fabs(value) >= kAxisScientificFrom) && !fine) {
        text.Format(u"%.*f", std::clamp(int(decimals), 0, 15), value);
        return text;
    }
    // Zero (or what is left of it after adding up steps) on a finely divided axis.
    if (fine && std::fabs(value) < std::fabs(step) * 1e-6) return WString(u"0");
    // As many significant digits as tell one tick from the next, at least two ("1.0E+308").
    const double unit = std::fabs(step) > 0 && std::isfinite(step) ? std::fabs(step) : std::fabs(value);
    // The distance in decades between value and step gives the digits needed: 1.23E300 with a step
    // of 1E298 needs 300 - 298 + 1 = 3. A step of zero stands for "unknown" and ends at the
    // minimum of two. Zero was dealt with above, so the logarithm is defined.
    const int digits = int(std::floor(std::log10(std::fabs(value))) - std::floor(std::log10(unit))) + 1;
    NumberFormat f(value, NotationScientific, std::clamp(digits, 2, 15));
    f.FormatValue(text, value);
    return text;
}

// Builds count texts and asks again for each one that repeats an earlier entry, with the numbers
// 2, 3 and so on up to 99. The first of several equal texts keeps its plain form (number 0). If
// all numbers clash, the last text is kept as it is.
std::vector<std::u16string> NameApart(size_t count, const std::function<std::u16string(size_t, int)>& text) {
    std::vector<std::u16string> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::u16string line = text(i, 0);
        for (int k = 2; std::find(out.begin(), out.end(), line) != out.end() && k < 100; ++k) line = text(i, k);
        out.push_back(std::move(line));
    }
    return out;
}

// A number of 0 or less leaves the name bare, which suits the plain first form that NameApart asks
// for: "A" with 2 gives "A2".
std::u16string NumberedName(std::u16string_view name, int number) {
    std::u16string out(name);
    if (number > 0)
        for (const char digit : std::to_string(number)) out += char16_t(digit);
    return out;
}
