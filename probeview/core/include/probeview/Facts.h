// Where the category fillers put what they find: rows of a list (columns, then rows of cells) or lines
// of the report. One filler serves both, so the report says what the list shows.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace probeview {

class FactSink {
public:
    virtual ~FactSink() = default;
    virtual bool IsReport() const = 0;
    // ---- list ----
    virtual void AddColumn(std::u16string_view title, int width);
    // Inserts a row at `at` (past the end: appended) with its item; answers its index.
    virtual int InsertRow(int at, std::u16string_view item);
    virtual void SetCell(int row, int column, std::u16string_view text);
    virtual int RowCount() const;
    // The whole list turns red (an old library); the next refresh makes it white again.
    virtual void SetAlarm();
    // ---- report ----
    virtual void Write(std::u16string_view text);
};

struct ListColumn {
    std::u16string title;
    int width = 0;
};

// The list as the view shows it, kept apart from any window.
class ListFacts : public FactSink {
public:
    bool IsReport() const override { return false; }
    void AddColumn(std::u16string_view title, int width) override;
    int InsertRow(int at, std::u16string_view item) override;
    void SetCell(int row, int column, std::u16string_view text) override;
    int RowCount() const override { return int(rows.size()); }
    void SetAlarm() override { alarm = true; }

    std::vector<ListColumn> columns;
    std::vector<std::vector<std::u16string>> rows;
    bool alarm = false;
};

// The report's text as it grows; Encode gives the file's bytes.
class ReportFacts : public FactSink {
public:
    bool IsReport() const override { return true; }
    void Write(std::u16string_view text) override { text_.append(text); }
    const std::u16string& Text() const { return text_; }
    // Windows-1252, "?" for characters it lacks; no byte-order mark.
    std::string Encode() const;

private:
    std::u16string text_;
};

}  // namespace probeview
