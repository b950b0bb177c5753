// The window-free half of the display framework: time units and durations, the choice of axis ticks
// once the label size is known, reading time texts, and the saved form of graph notes as plain records
// (the display applies them). Used by DisplayBase and by the readers' fuzz target.
#pragma once
#include <climits>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/WString.h"

class NumberFormat;
class TaggedFile;

// Time format kinds of an axis.
namespace TimeUnit {
inline constexpr int None = 0, Milliseconds = 1, Minutes = 2, Hours = 3, Days = 4, Years = 5, Compound = 6,
                     TimeOfDay = 7;
}
inline constexpr double kSecondsPerYear = 31536000.0;
inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr double kSecondsPerHour = 3600.0;
inline constexpr double kSecondsPerMinute = 60.0;

// Seconds per unit for units 1 to 5, 0 for the others.
double SecondsPerUnit(int unit);
double SecondsToUnit(double seconds, int unit);
double UnitToSeconds(double value, int unit);

struct DurationParts {
    double years = 0, days = 0, hours = 0, minutes = 0, seconds = 0;
};
// Splits |seconds| into years (365 days), days, hours, minutes and seconds; answers whether it was negative.
bool SplitDuration(double seconds, DurationParts& out);

// The tick choice of an axis. labelSize(decimals, exponent) gives the room one label needs in pixels.
struct AxisTicks {
    int majorCount = 0;
    int minorPerMajor = 0;
    double firstTick = 0;
    double step = 0;
    double decimals = 0;
};
AxisTicks ChooseAxisTicks(int axisLength, double span, double start, bool integerOnly, int timeUnit,
                          const std::function<int(int decimals, int exponent)>& labelSize);

// The text of an axis value at a tick: fixed with the tick layout's decimals, and from kAxisScientificFrom
// on, or on an axis whose ticks `step` lie closer than kAxisScientificBelowStep, in the number format's
// scientific form with the digits that tell the ticks apart, so that a label stays a few characters long
// however large or fine the range.
inline constexpr double kAxisScientificFrom = 1e7;
inline constexpr double kAxisScientificBelowStep = 1e-5;
WString AxisValueText(double value, double decimals, double step);

// The resolution a display takes for values between low and high: the measurement's own, unless a few of
// its steps outweigh the values themselves (typed, imported or calculated values of 1e-8 carry a default
// resolution of 0.01): then a thousandth of the values' decade. The smallest ranges and the bins of a
// display are made of it, so that they hold the values.
double ValuesResolution(double resolution, double low, double high);

// Entries of a display that would read alike (one data set shown twice, the same file imported twice) named
// apart as sources of one name are: an entry that reads as an earlier one has its source name followed by
// 2, 3, ... ("Level", "Level2"). `text(i, number)` is entry i's text with its source name so numbered (0:
// as it is, see NumberedName); answers every entry's text, in order.
std::vector<std::u16string> NameApart(size_t count, const std::function<std::u16string(size_t, int)>& text);
// The source name with its number (none for 0).
std::u16string NumberedName(std::u16string_view name, int number);

// Reads a compound years/days/hours:minutes:seconds text. *extraPart is set when a piece beyond the
// years was found (and ignored).
double ParseCompoundTime(const WString& text, bool* extraPart);
// A number at the start of the text (surrounding blanks allowed); 0 when there is none.
double TextToNumber(const WString& text);

// ---- Saved form of graph notes ----
namespace NoteTag {
inline constexpr uint16_t TextLength = 0, Text = 1, Selected = 3, AnchorX = 4, AnchorY = 5, OffsetX = 6, OffsetY = 7,
                          Width = 8, Height = 9, Fill = 10, Border = 11, Alignment = 12, AttachMode = 13,
                          IsFitNote = 14;
}
// One note as saved: what a reader found, with the defaults and clamps applied.
struct SavedNote {
    bool isFitNote = false;
    WString text;
    bool selected = false;
    double anchorX = 0, anchorY = 0;
    int32_t offsetX = 30, offsetY = 30;
    int32_t width = 100, height = 32;
    bool fill = true, border = true;
    int32_t alignment = 0;  // 0 left, 1 right, 2 centre
    int32_t attachMode = 10;
};
// Writes one note's fields in the saved order; the record's result.
int WriteSavedNote(TaggedFile& record, const SavedNote& note);
// Reads every note: the k-th occurrence of each tag belongs to the k-th note; a note exists while its
// occurrence of the text length can be read.
std::vector<SavedNote> ReadSavedNotes(TaggedFile& record);

// ---- Reading a display's saved settings: the record comes from a file ----
// A flag, an int inside [low, high], a 32-bit row: a missing field or a value out of range keeps the
// target as it was.
void ReadSavedFlag(TaggedFile& record, uint16_t tag, uint8_t& to);
void ReadSavedFlag(TaggedFile& record, uint16_t tag, bool& to);
void ReadSavedInt(TaggedFile& record, uint16_t tag, int32_t& to, int32_t low, int32_t high);
void ReadSavedRow(TaggedFile& record, uint16_t tag, uint32_t& to);
// A finite double (for ReadSavedPositive, one above 0); anything else keeps the target. True when the value
// was taken.
bool ReadSavedFinite(TaggedFile& record, uint16_t tag, double& to);
bool ReadSavedPositive(TaggedFile& record, uint16_t tag, double& to);
// An input's line width, held to 1..3 (a missing field keeps the target).
void ReadSavedLineWidth(TaggedFile& record, uint16_t tag, int32_t& to);
// Runs of neighbouring tags (first, first + 1, ...): written and read in that order, each field with the
// rule of its single form above.
void WriteSavedFlags(TaggedFile& record, uint16_t first, std::span<const uint8_t> flags);
void WriteSavedFlags(TaggedFile& record, uint16_t first, std::initializer_list<uint8_t> flags);
void ReadSavedFlags(TaggedFile& record, uint16_t first, std::span<uint8_t> flags);
void ReadSavedFlags(TaggedFile& record, uint16_t first, std::initializer_list<uint8_t*> flags);
void WriteSavedDoubles(TaggedFile& record, uint16_t first, std::initializer_list<double> values);
void ReadSavedFinites(TaggedFile& record, uint16_t first, std::initializer_list<double*> values);
// A record's fields one after another, each by its type: a flag (bool field), an int, a 32-bit row (handle
// field) or a double. Reading applies each field's rule: an int inside [low, high], a double finite (and
// positive, or not negative, where asked); anything else, or a missing field, keeps the target.
struct SavedOut {
    enum Kind : uint8_t { kFlag, kInt, kRow, kDouble };
    SavedOut(uint16_t t, uint8_t flag) : tag(t), kind(kFlag), integer(flag) {}
    SavedOut(uint16_t t, bool flag) : tag(t), kind(kFlag), integer(flag) {}
    SavedOut(uint16_t t, int32_t value) : tag(t), kind(kInt), integer(value) {}
    SavedOut(uint16_t t, uint32_t row) : tag(t), kind(kRow), integer(row) {}
    SavedOut(uint16_t t, double value) : tag(t), kind(kDouble), real(value) {}
    uint16_t tag;
    Kind kind;
    int64_t integer = 0;
    double real = 0;
};
enum class SavedCheck : uint8_t { kFinite, kPositive, kNotNegative };
struct SavedIn {
    SavedIn(uint16_t t, uint8_t* to) : tag(t), flag(to) {}
    SavedIn(uint16_t t, bool* to) : tag(t), boolean(to) {}
    SavedIn(uint16_t t, int32_t* to, int32_t lowest = INT32_MIN, int32_t highest = INT32_MAX)
        : tag(t), integer(to), low(lowest), high(highest) {}
    SavedIn(uint16_t t, uint32_t* to) : tag(t), row(to) {}
    SavedIn(uint16_t t, double* to, SavedCheck rule = SavedCheck::kFinite) : tag(t), real(to), check(rule) {}
    uint16_t tag;
    uint8_t* flag = nullptr;
    bool* boolean = nullptr;
    int32_t* integer = nullptr;
    int32_t low = 0, high = 0;
    uint32_t* row = nullptr;
    double* real = nullptr;
    SavedCheck check = SavedCheck::kFinite;
};
void WriteSavedFields(TaggedFile& record, std::initializer_list<SavedOut> fields);
void ReadSavedFields(TaggedFile& record, std::initializer_list<SavedIn> fields);
// A run of flags of which at most one is set (the statistic a readout shows): when any of them is in the
// record, the first set one holds and the others are cleared; none found keeps them all.
void ReadSavedChoice(TaggedFile& record, uint16_t first, std::span<uint8_t> flags);
// An array of exactly `count` doubles; false, with the record's error as it was, when the field is
// missing or of another length (such a field is not the one meant, and must not stop later reads).
bool ReadSavedDoubles(TaggedFile& record, uint16_t tag, double* values, uint32_t count);
// A missing field leaves a non-sticky error in the record: cleared, so that reading goes on.
void ClearSoftReadError(TaggedFile& record);

// ---- The readout displays' (Digits, Meter) display-wide settings, tags 100 to 105 ----
struct SavedReadoutSettings {
    uint8_t statisticsMode = 0, statisticForAll = 1, optionsForAll = 1, mergeDuplicates = 1, stackVertically = 1;
    int32_t activePosition = 0;
};
void WriteReadoutSettings(TaggedFile& record, const SavedReadoutSettings& s);
// Reads over `s` (a missing field keeps what is there); `activeFound` tells whether tag 105 was read. The
// record's "missing" error is forgotten.
void ReadReadoutSettings(TaggedFile& record, SavedReadoutSettings& s, bool* activeFound);

// ---- The number formats of an input's measurements ----
inline constexpr int kSavedFormatCount = 10;  // measurements whose formats a record keeps
// One nested format record each (tag 23), for the first `count` formats (at most kSavedFormatCount).
void WriteSavedFormats(TaggedFile& record, const NumberFormat* formats, int count);
// Records written before formats were kept hold kSavedFormatCount decimal counts under `tag` instead:
// false, with `decimals` as it was, when there is no such run of exactly that length.
bool ReadSavedDecimals(TaggedFile& record, uint16_t tag, double* decimals);
// For each of the first `count` measurements: a decimal count (when `decimals` is given; finite and not
// negative) makes a fixed format with that many places (as many as a format holds), otherwise the
// measurement's own format record is loaded. `read` marks the formats found.
void ReadSavedFormats(TaggedFile& record, const double* decimals, NumberFormat* formats, bool* read, int count);
// The readout displays' formats (all kSavedFormatCount of them): from an older record's decimal counts
// when it holds them under `decimalsTag` (then every measurement gets a fixed format, with no places where
// the count is not a positive number), else from the format records. True when they came from the counts.
bool ReadReadoutFormats(TaggedFile& record, uint16_t decimalsTag, NumberFormat* formats, bool* read);

// The occurrence-th nested record of a tag; null when it is missing or cannot be opened (the record's
// soft error cleared).
std::unique_ptr<TaggedFile> ReadSavedNested(TaggedFile& record, uint16_t tag, int occurrence);
