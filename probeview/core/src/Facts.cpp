/*
 * Gives the fact sinks their behaviour. The base sink ignores what it is told, so one filler can
 * issue column and text calls alike and a sink keeps what it overrides. The list sink stores
 * columns and rows, and the report sink encodes its text.
 */
#include "probeview/Facts.h"

#include "platform/text.h"

namespace probeview {

void FactSink::AddColumn(std::u16string_view, int) {}
int FactSink::InsertRow(int, std::u16string_view) { return -1; }
void FactSink::SetCell(int, int, std::u16string_view) {}
int FactSink::RowCount() const { return 0; }
void FactSink::SetAlarm() {}
void FactSink::Write(std::u16string_view) {}

void ListFacts::AddColumn(std::u16string_view title, int width) { columns.push_back({std::u16string(title), width}); }

int ListFacts::InsertRow(int at, std::u16string_view item) {
    // An index below 0 or past the end appends.
    if (at < 0 || size_t(at) > rows.size()) at = int(rows.size());
    rows.insert(rows.begin() + at, std::vector<std::u16string>{std::u16string(item)});
    return at;
}

void ListFacts::SetCell(int row, int column, std::u16string_view text) {
    if (row < 0 || size_t(row) >= rows.size() || column < 0) return;
    auto& cells = rows[size_t(row)];
    if (cells.size() <= size_t(column)) cells.resize(size_t(column) + 1);
    cells[size_t(column)] = std::u16string(text);
}

std::string ReportFacts::Encode() const { return platform::FromWide(text_, 1252); }

}  // namespace probeview
