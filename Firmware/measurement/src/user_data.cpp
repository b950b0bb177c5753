// Columns of values typed in by the user: numbers, or texts for good once a text is entered. A cell
// without a value (one skipped over when a later row was typed, or a cell inserted and left empty) holds
// NaN: it shows empty and no statistic counts it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/WString.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/measurement/group.h"
#include "measurement_state.h"

namespace fw {

using namespace texts;

namespace {
// NaN compares unequal even to itself, so an empty cell can be recognised only with std::isnan.
constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();
}  // namespace

const std::vector<UserDataSource*>& UserDataSources() { return Measurement().users; }

UserDataSource::UserDataSource() {
    kind_ = kSourceUser;
    MeasurementState& m = Measurement();
    WString name;
    name.Format(GetUiText(kTextData567), int(m.userCounter++));
    SetName(name);
    ::NumberFormat f;
    f.SetNotation(NotationFixed);
    f.SetDecimalPlaces(0);
    SetNumberFormat(f, 0);
    SetNumberFormat(f, 1);
    m.users.push_back(this);
}

// The list holds plain pointers that the constructor added, so an object has to leave it before
// its memory goes.
UserDataSource::~UserDataSource() {
    auto& users = Measurement().users;
    auto it = std::find(users.begin(), users.end(), this);
    if (it != users.end()) users.erase(it);
}

// Refused once the column holds texts. Writing past the end fills the gap: with two values, index
// 5 adds empty cells at 2 to 4 and then the value, making six rows.
bool UserDataSource::SetValue(uint32_t index, float value) {
    if (textMode_) return false;
    if (values_.size() < index) values_.resize(index, kNoValue);
    if (index == values_.size())
        values_.push_back(value);
    else
        values_[index] = value;
    if (RunData* run = GetRun(0, false)) {
        // A note is placed at its point, so it follows the new value; its x stays.
        if (DataNote* note = run->FindNote(index)) {
            const float point[2] = {note->x(), value};
            run->MoveNote(note, index, point);
        }
    }
    return true;
}

// The first text turns the whole column over: numbers become strings, empty cells become empty
// strings, and values_ is cleared. No method here switches back. A null text is stored as an empty
// one.
bool UserDataSource::SetText(uint32_t index, const char16_t* text) {
    if (!textMode_) {
        texts_.clear();
        for (float v : values_) texts_.push_back(std::isnan(v) ? WString() : WString(double(v), 3, false));
        values_.clear();
        textMode_ = 1;
    }
    if (texts_.size() < index) texts_.resize(index);
    const WString copy(text ? text : u"");
    if (index == texts_.size())
        texts_.push_back(copy);
    else
        texts_[index] = copy;
    return true;
}

// Inserts only before an existing row; an index at or past the end changes nothing.
void UserDataSource::InsertRow(uint32_t index) {
    const uint32_t count = uint32_t(GetCount(0));
    if (index >= count) return;
    if (textMode_)
        texts_.insert(texts_.begin() + index, WString());
    else
        values_.insert(values_.begin() + index, kNoValue);
    if (RunData* run = GetRun(0, false)) {
        // Goes from the last row down, so each note moves to a key whose own note has already
        // moved on. Row key has x = key + 1, so after the shift its x is key + 2.
        for (uint32_t key = count; key-- > index;) {
            if (DataNote* note = run->FindNote(key)) {
                const float point[2] = {float(key + 2), note->y()};
                run->MoveNote(note, key + 1, point);
            }
        }
    }
}

// Rows after the deleted one move up by one, and their notes with them.
void UserDataSource::DeleteRow(uint32_t index) {
    const uint32_t count = uint32_t(GetCount(0));
    if (index >= count) return;
    if (textMode_)
        texts_.erase(texts_.begin() + index);
    else
        values_.erase(values_.begin() + index);
    if (RunData* run = GetRun(0, false)) {
        // The deleted row's own note has to go first, as the note of the next row takes over its
        // key.
        run->RemoveNote(index);
        // Runs upwards, the reverse of InsertRow, because each note moves to the key just vacated.
        // The note of row 3 goes to key 2 with x = 3.
        for (uint32_t key = index + 1; key < count; ++key) {
            if (DataNote* note = run->FindNote(key)) {
                const float point[2] = {float(key), note->y()};
                run->MoveNote(note, key - 1, point);
            }
        }
    }
}

// Empties the cell but keeps the row, so the count and the notes of later rows do not shift.
void UserDataSource::EraseEntry(uint32_t index) {
    if (index >= uint32_t(GetCount(0))) return;
    if (textMode_)
        texts_[index] = WString();
    else
        values_[index] = kNoValue;
}

// The mode is kept: a column that held texts still refuses numbers after clearing.
void UserDataSource::Clear() {
    values_.clear();
    texts_.clear();
}

WString UserDataSource::GetEntryText(uint32_t index) const {
    return textMode_ && index < texts_.size() ? texts_[index] : WString();
}

// Gives 0 for a text column or an index past the end, but NaN for an empty cell, so callers need
// to test for NaN.
float UserDataSource::GetEntryValue(uint32_t index) const {
    return !textMode_ && index < values_.size() ? values_[index] : 0.0f;
}

int32_t UserDataSource::GetCount(uint16_t) { return int32_t(textMode_ ? texts_.size() : values_.size()); }

// Shows the first cell and hints at more: a single 5 gives { 5 } and several rows give { 5, ... }.
// An empty first cell leaves its place blank.
WString UserDataSource::MakeLabel() {
    const int32_t count = GetCount(0);
    WString label(u"{ ");
    if (count == 0) {
        label += u"EMPTY }";
        return label;
    }
    if (textMode_) {
        label += texts_[0];
    } else if (!std::isnan(values_[0])) {
        ::WString text;
        ::NumberFormat format = GetNumberFormat(0);
        format.FormatValue(text, double(values_[0]));
        label += text.c_str();
    }
    label += count >= 2 ? u", ... }" : u" }";
    return label;
}

WString UserDataSource::GetColumnName(uint16_t column, uint16_t) { return column == 1 ? GetName() : WString(); }
WString UserDataSource::GetColumnUnits(uint16_t column, uint16_t) { return column == 1 ? GetUnits() : WString(); }

// Writes pairs of x and y, so rows must have room for 2 * count floats. x is the row number from
// 1, and y is 0 for texts and NaN for empty cells. position advances for the next call: from 3 in
// a column of 5 it delivers two points and ends at 5.
bool UserDataSource::ReadPoints(uint32_t& position, uint16_t, float* rows, uint16_t count, uint16_t& got) {
    got = 0;
    const uint32_t size = uint32_t(GetCount(0));
    if (!rows || position >= size) return false;
    const uint32_t n = std::min<uint32_t>(count, size - position);
    for (uint32_t i = 0; i < n; ++i) {
        rows[2 * i] = float(position + 1);
        rows[2 * i + 1] = textMode_ ? 0.0f : values_[position];
        ++position;
        ++got;
    }
    return got != 0;
}

// An empty column also gives 0, so check GetCount to tell it from a column with one row.
int32_t UserDataSource::GetLastIndex(uint16_t) {
    const int32_t n = GetCount(0);
    return n ? n - 1 : 0;
}

// The bounds are tested before the cast cuts off the fraction: with five rows 2.7 gives 2, 9 gives
// 4 and -1 gives 0.
int32_t UserDataSource::FindIndex(uint16_t, float x) {
    const int32_t n = GetCount(0);
    if (n == 0) return 0;
    if (x >= float(n)) return n - 1;
    if (x < 0) return 0;
    return int32_t(x);
}

bool UserDataSource::GetRange(uint16_t column, uint16_t, float& min, float& max) {
    const int32_t n = GetCount(0);
    // The row number column, and any column of texts, spans 0 to the number of rows; without rows
    // the range is 0 to 10, so it never has zero width.
    if (column == 0 || n == 0 || textMode_) {
        min = 0;
        max = n == 0 ? 10.0f : float(n);
        return true;
    }
    if (column != 1) return false;
    float lo = 1e30f, hi = -1e30f;
    for (float v : values_) {
        if (std::isnan(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Equal values would give a range of zero width, so a column holding only 5 gets 4.9 to 5.1.
    if (lo == hi) {
        lo -= 0.1f;
        hi += 0.1f;
    }
    min = lo;
    max = hi;
    return false;
}

}  // namespace fw
