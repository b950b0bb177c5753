// Tab-separated text export and text import.
#include "datamodel/files/TextExchange.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/DiskFile.h"
#include "base/NumberFormat.h"
#include "datamodel/files/OpenProblem.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/manager/UiServices.h"
#include "platform/locale.h"
#include "VeltrixTexts.h"

namespace {

constexpr int kFirstPassLines = 20;
constexpr int kMaxColumns = kMaxDimensions;

void ShowId(unsigned id, int kind) {
    if (UiServices* ui = GetUiServices()) ui->ShowMessageById(id, kind, nullptr, nullptr);
}

// "<file>: <text>", the text by number, with " (line n)" when a line is named.
void ShowAboutFile(const WString& path, unsigned id, const char16_t* fallback, int kind, int line = 0) {
    UiServices* ui = GetUiServices();
    if (!ui) return;
    WString what = id ? LoadResString(id) : WString();  // 0: the export's failures have no text of their own
    if (what.IsEmpty()) what = WString(fallback);
    WString text;
    if (line > 0)
        text.Format(u"%s: %s (line %d)", path.c_str(), what.c_str(), line);
    else
        text.Format(u"%s: %s", path.c_str(), what.c_str());
    ui->ShowMessage(text, kind, nullptr, nullptr);
}

// One whole line: 8-bit lines longer than the reader's piece arrive in pieces, which are joined.
// 0 a line, 5 the last line (its text, possibly empty, is in out), -1 a read error.
int ReadWholeLine(DiskFile& file, WString& out) {
    out.Empty();
    WString piece;
    for (;;) {
        const int r = file.ReadLine(piece, false);
        out += piece;
        if (r != DiskFile::kOk) return r;
        if (file.LastLineComplete()) return 0;
        // A reader that delivers nothing and still calls the line unfinished would never end.
        if (piece.IsEmpty()) return DiskFile::kFailed;
    }
}

bool IsBlankOrTab(char16_t c) { return c == u' ' || c == u'\t'; }

// The words that stand for values without digits: an empty cell, and the infinities (the sign
// "∞" as a UTF-8 file holds it). False for any other token.
bool WordValue(std::u16string_view token, double* value) {
    bool negative = false;
    if (!token.empty() && (token[0] == u'-' || token[0] == u'+')) {
        negative = token[0] == u'-';
        token.remove_prefix(1);
    }
    std::u16string upper(token);
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    if (upper == u"NAN" && token.size() == 3) {
        *value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (upper == u"INF" || upper == u"\u221E") {
        *value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    return false;
}

// The value fields of a line. A line that holds a tab is cut at its tabs, and a field left empty (or
// blank) is an empty cell of its column, as the datalogger writes a cell nobody typed and spreadsheets
// an empty one; blanks inside a field still part values. Any other line is cut at its blanks. Empty cells
// are empty views.
std::vector<std::u16string_view> ValueFields(std::u16string_view line) {
    std::vector<std::u16string_view> fields;
    const bool tabbed = line.find(u'\t') != std::u16string_view::npos;
    size_t at = 0;
    for (;;) {
        const size_t end = tabbed ? std::min(line.find(u'\t', at), line.size()) : line.size();
        std::u16string_view field = line.substr(at, end - at);
        size_t count = 0;
        for (size_t i = 0; i < field.size();) {
            while (i < field.size() && IsBlankOrTab(field[i])) ++i;
            const size_t from = i;
            while (i < field.size() && !IsBlankOrTab(field[i])) ++i;
            if (i > from) {
                fields.push_back(field.substr(from, i - from));
                ++count;
            }
        }
        if (tabbed && count == 0) fields.emplace_back();
        if (end >= line.size()) break;
        at = end + 1;
    }
    return fields;
}

// The values of a numeric line (1..10): numbers, words for no number and infinity, empty cells (NaN);
// 0 for a text line or one of empty cells only; 11 for a line of values that has more than ten.
int NumbersOf(const WString& line, double* values) {
    int count = 0;
    bool any = false;
    for (std::u16string_view t : ValueFields(line.View())) {
        if (count > kMaxColumns) break;
        double v = std::numeric_limits<double>::quiet_NaN();
        if (!t.empty()) {
            any = true;
            if (!WordValue(t, &v)) {
                bool bad = false;
                v = WString(std::u16string(t).c_str()).ToDouble(&bad);
                if (bad) return 0;
            }
        }
        if (count < kMaxColumns) values[count] = v;
        ++count;
    }
    return any ? count : 0;
}

struct Column {
    ChannelMeasurementInfo info{};
    NumberFormat format;
    bool named = false;
};

// The digits a value field was written with: false for an empty cell or a word.
bool DigitsOf(std::u16string_view field, int* decimals, bool* exponent, double* value = nullptr) {
    if (field.empty()) return false;
    bool bad = false;
    const double v = WString(std::u16string(field).c_str()).ParseDouble(&bad, decimals, exponent);
    if (value) *value = v;
    return !bad;
}

// A column shows every decimal that any of its numbers was written with: a value is never shown cut
// short of what the file holds. A number written
// plainly in a column that one written with an exponent made scientific turns the column plain: a lone
// huge or tiny value must not cut every other value to its own few digits, and the plain notation still
// shows the numbers beyond its range in the scientific form, with the same decimals (widened by the mantissas
// written there). True when a column changed.
bool WidenDigits(const WString& line, std::vector<Column>& columns, int columnCount) {
    bool grew = false;
    const std::vector<std::u16string_view> fields = ValueFields(line.View());
    for (int c = 0; c < columnCount && c < int(fields.size()); ++c) {
        bool exponent = false;
        int decimals = 0;
        double value = 0;
        if (!DigitsOf(fields[size_t(c)], &decimals, &exponent, &value)) continue;
        NumberFormat& f = columns[size_t(c)].format;
        if (!exponent && f.GetNotation() == NotationScientific) {
            const int mantissaDecimals = std::max(0, f.GetScientificDigits() - 1);
            f.SetNotation(NotationFixed);
            f.SetAutoScientific(true);
            f.SetDigits(std::max(decimals, mantissaDecimals));
            grew = true;
            continue;
        }
        if (exponent && f.GetNotation() == NotationFixed) {
            // Shown in the scientific form beyond the plain range: its mantissa's decimals count there.
            const int e = value == 0 || !std::isfinite(value) ? 0 : int(std::floor(std::log10(std::fabs(value))));
            const bool plain = f.GetExponentLow() < e && e < f.GetExponentHigh();
            if (!plain && f.GetAutoScientific() && decimals - 1 > f.GetDigits() && f.SetDigits(decimals - 1))
                grew = true;
            continue;
        }
        if (exponent != (f.GetNotation() == NotationScientific)) continue;
        if (decimals > f.GetDigits() && f.SetDigits(decimals)) grew = true;
    }
    return grew;
}

void TrimRightBlanks(std::u16string& s) {
    while (!s.empty() && IsBlankOrTab(s.back())) s.pop_back();
}

// One tab-separated header field: "name (units)" or a name; an empty field leaves its column unnamed.
void TakeHeaderField(std::u16string_view field, Column& column) {
    while (!field.empty() && IsBlankOrTab(field.front())) field.remove_prefix(1);
    while (!field.empty() && IsBlankOrTab(field.back())) field.remove_suffix(1);
    if (field.empty()) return;
    std::u16string name(field), units;
    if (const size_t open = field.find(u'('); open != std::u16string_view::npos) {
        name = std::u16string(field.substr(0, open));
        TrimRightBlanks(name);
        std::u16string_view inside = field.substr(open + 1);
        if (const size_t close = inside.find(u')'); close != std::u16string_view::npos)
            inside = inside.substr(0, close);
        while (!inside.empty() && IsBlankOrTab(inside.front())) inside.remove_prefix(1);
        units = std::u16string(inside);
        TrimRightBlanks(units);
    }
    CopyText(column.info.name, 128, name.c_str());
    CopyText(column.info.units, 128, units.c_str());
    column.named = true;
}

// The header line: tab-separated fields, one a column (a copy of every input heads its row numbers with an
// empty one); or "name (units)" columns, or names, separated by blanks.
void ParseHeaders(const WString& line, std::vector<Column>& columns) {
    if (line.View().find(u'\t') != std::u16string_view::npos) {
        std::u16string_view rest = line.View();
        for (size_t c = 0; c < columns.size(); ++c) {
            const size_t tab = rest.find(u'\t');
            TakeHeaderField(rest.substr(0, tab), columns[c]);
            if (tab == std::u16string_view::npos) break;
            rest.remove_prefix(tab + 1);
        }
        return;
    }
    std::u16string rest(line.View());
    size_t at = 0;
    auto skipBlanks = [&] {
        while (at < rest.size() && IsBlankOrTab(rest[at])) ++at;
    };
    skipBlanks();
    for (size_t c = 0; c < columns.size() && at < rest.size(); ++c) {
        std::u16string_view tail(rest.data() + at, rest.size() - at);
        std::u16string name, units;
        const size_t open = tail.find(u'(');
        const size_t tabAt = tail.find(u'\t');
        bool end = false;
        // "(" opens this column's units only when no tab ends the column first.
        if (open != std::u16string_view::npos && (tabAt == std::u16string_view::npos || open < tabAt)) {
            name = std::u16string(tail.substr(0, open));
            TrimRightBlanks(name);
            size_t u = open + 1;
            while (u < tail.size() && IsBlankOrTab(tail[u])) ++u;
            const size_t close = tail.find(u')', u);
            if (close == std::u16string_view::npos) {
                units = std::u16string(tail.substr(u));
                end = true;
                at = rest.size();
            } else {
                units = std::u16string(tail.substr(u, close - u));
                at += close + 1;
            }
            TrimRightBlanks(units);
        } else {
            size_t stop = tabAt;
            if (tabAt == std::u16string_view::npos) {
                stop = 0;
                while (stop < tail.size() && !IsBlankOrTab(tail[stop])) ++stop;
            }
            name = std::u16string(tail.substr(0, stop));
            at += stop;
        }
        CopyText(columns[c].info.name, 128, name.c_str());
        CopyText(columns[c].info.units, 128, units.c_str());
        columns[c].named = true;
        if (end) break;
        skipBlanks();
    }
}

// Removes a publisher made by a failed import, with its data sets.
void Discard(Publisher* publisher) {
    for (int guard = 0; guard < Publisher::kMaxDataSets && publisher->GetDataSetCount() > 0; ++guard) {
        DataStore* ds = publisher->GetDataSet(0);
        if (!ds || publisher->DeleteDataSet(ds) != 0) break;
    }
    delete publisher;
}

}  // namespace

void FormatDataTextValue(NumberFormat& format, double value, WString& out) {
    if (std::isinf(value))
        out = WString(value < 0 ? u"-INF" : u"INF");
    else if (std::isnan(value))
        out = WString(u"NAN");
    else
        format.FormatValue(out, value);
}

int ExportDataSet(DataManager&, const WString& path, Publisher* publisher, DataStore* dataSet) {
    if (!publisher || !dataSet) return -1;
    // The text goes to a temporary file first; the chosen file is replaced only by a complete copy.
    DiskFile out;
    int r = out.Open(WString(), true, true, kEncodingAnsi);
    // 8-bit text in the user's character set: UTF-8 under a UTF-8 locale, else the ANSI code page.
    out.SetTextCodePage(platform::UserLocale().textCodePage);
    if (r == DiskFile::kOk) out.SetWriteBuffer(1u << 16);
    const int dims = std::min(publisher->GetDimensionCount(), kMaxDimensions);
    WString line;
    if (r == DiskFile::kOk) {
        line.FormatId(veltrix_texts::kTextExportTitle, publisher->Description().name, dataSet->Style().name);
        r = out.WriteLine(line);
    }
    if (r == DiskFile::kOk) {
        line.Empty();
        for (int d = 0; d < dims; ++d) {
            WString piece;
            piece.FormatId(veltrix_texts::kTextExportHeader, publisher->Dimension(d).name,
                           publisher->Dimension(d).units);
            if (d > 0) line += u"\t";
            line += piece;
        }
        r = out.WriteLine(line);
    }
    SampleRecord sample{};
    for (uint32_t i = 0; r == DiskFile::kOk && dataSet->GetSample(i, &sample) == 0; ++i) {
        line.Empty();
        for (int d = 0; d < dims; ++d) {
            WString value;
            if (d < sample.valueCount) FormatDataTextValue(*publisher->GetFormat(d), sample.values[d], value);
            if (d > 0) line += u"\t";
            line += value;
        }
        r = out.WriteLine(line);
    }
    if (r == DiskFile::kOk) r = out.Flush();
    if (r == DiskFile::kOk) r = out.CopyTo(path);
    if (r != DiskFile::kOk) {
        // The reason the save gives (a link another user planted there, a folder not writable, ...).
        const DiskFile::SaveFailure why = out.LastSaveFailure() != DiskFile::kSaveOk ? out.LastSaveFailure()
                                          : r == DiskFile::kDiskFull                 ? DiskFile::kSaveDiskFull
                                                                                     : DiskFile::kSaveOther;
        WString text;
        text.FormatId(veltrix_texts::kTextExportNotWritten, SaveFailureReason(why).c_str());
        ShowAboutFile(path, 0, text.c_str(), kMessageError);
        return -1;
    }
    return 0;
}

int ImportText(DataManager& dm, const WString& pathIn, bool showInTable, Publisher** publisherOut,
               DataStore** dataSetOut, AskTextFileNameFn askName, const WString& shownAs) {
    if (publisherOut) *publisherOut = nullptr;
    if (dataSetOut) *dataSetOut = nullptr;
    WString path = pathIn;
    if (path.IsEmpty() && !(askName && askName(true, path))) return -1;
    const WString shown = shownAs.IsEmpty() ? path : shownAs;

    DiskFile file;
    if (file.Open(path, false, false, kEncodingAnsi) != DiskFile::kOk) {
        if (UiServices* ui = GetUiServices())
            ui->ShowMessage(LoadResString(veltrix_texts::kTextImportOpenFailed) + u"\n\n" +
                                DescribeOpenFailure(path, file.LastOpenFailure()),
                            kMessageError, nullptr, nullptr);
        return -1;
    }
    // Text without a mark is read as what its bytes are: UTF-16 (the datalogger's exports), UTF-8 (this
    // program's exports under a UTF-8 locale) or the ANSI code page (older exports, files from Windows).
    if (!file.DetectUnmarkedText()) {
        ShowAboutFile(shown, veltrix_texts::kTextImportReadFailed, u"the file cannot be read.", kMessageError);
        return -1;
    }
    // UTF-16 text is whole characters: an odd byte at the end means a file cut short, or not text.
    if ((file.GetEncoding() == kEncodingUtf16LE || file.GetEncoding() == kEncodingUtf16BE) &&
        (file.GetSize() - static_cast<uint32_t>(file.BomSize())) % 2 != 0) {
        ShowAboutFile(shown, veltrix_texts::kTextOddUtf16Text, u"", kMessageError);
        return -1;
    }

    // First pass: title, headers, the column count and the columns' formats.
    std::vector<Column> columns(kMaxColumns);
    for (Column& c : columns) {
        c.info.resolution = 0.01;
        c.info.numberFormat = nullptr;
    }
    int columnCount = 0;
    int numericLines = 0;
    int nonEmpty = 0;
    WString title;
    bool haveTitle = false;
    WString line;
    for (int n = 1; n <= kFirstPassLines; ++n) {
        const int r = ReadWholeLine(file, line);
        if (r == DiskFile::kFailed) {
            ShowAboutFile(shown, veltrix_texts::kTextImportReadFailed, u"the file cannot be read.", kMessageError, n);
            return -1;
        }
        if (line.IsEmpty()) break;
        ++nonEmpty;
        double values[kMaxColumns];
        const int count = NumbersOf(line, values);
        if (count > 0) {
            // A lone tab-separated text line right above the numbers is the column headers, not a title.
            if (numericLines == 0 && nonEmpty == 2 && haveTitle &&
                title.View().find(u'\t') != std::u16string_view::npos) {
                ParseHeaders(title, columns);
                title.Empty();
                haveTitle = false;
            }
            if (numericLines == 0) {
                if (count > kMaxColumns) {
                    ShowAboutFile(shown, veltrix_texts::kTextImportColumns, u"a line has more than ten values.",
                                  kMessageWarning, n);
                    return -1;
                }
                columnCount = count;
            } else if (count != columnCount) {
                ShowAboutFile(shown, veltrix_texts::kTextImportColumns,
                              u"a line has another number of values than the first.", kMessageWarning, n);
                return -1;
            }
            ++numericLines;
            if (numericLines == 2) {
                const std::vector<std::u16string_view> fields = ValueFields(line.View());
                for (size_t c = 0; c < fields.size() && c < static_cast<size_t>(columnCount); ++c) {
                    bool exponent = false;
                    int decimals = 0;
                    if (!DigitsOf(fields[c], &decimals, &exponent)) continue;  // an empty cell, "NAN": no digits
                    if (exponent) columns[c].format.SetNotation(NotationScientific);
                    columns[c].format.SetDigits(decimals);
                }
            }
        } else if (nonEmpty == 1) {
            title = line;
            haveTitle = true;
        } else if (nonEmpty == 2) {
            ParseHeaders(line, columns);
        }
        if (r == DiskFile::kEndOfFile) break;
    }
    if (numericLines == 0) {
        ShowAboutFile(shown, veltrix_texts::kTextImportNoNumbers, u"no line of the text holds numbers only.",
                      kMessageWarning);
        return -1;
    }

    // Second pass over every line, from the start of the text (behind the mark).
    file.ClearEndOfFile();
    if (file.SeekToStart() < 0) {
        ShowAboutFile(shown, veltrix_texts::kTextImportSecondRead, u"the file cannot be read.", kMessageError);
        return -1;
    }
    DiskFile& again = file;
    DataStore* dataSet = nullptr;
    Publisher* publisher = dm.NewDataPublisher(nullptr, nullptr, &dataSet, columnCount, false, true, false, false);
    if (!publisher || !dataSet) {
        if (publisher) Discard(publisher);
        ShowId(veltrix_texts::kTextImportSecondRead, kMessageError);
        return -1;
    }
    const int dims = publisher->GetDimensionCount();
    const int first = columnCount == 1 ? 1 : 0;  // one column: dimension 0 counts the samples
    for (int c = 0; c < columnCount; ++c) {
        if (columns[c].named) {
            ChannelMeasurementInfo info = columns[c].info;
            ChannelMeasurementInfo current{};
            publisher->GetDimension(first + c, &current);
            info.kind = current.kind;
            info.numberFormat = &columns[c].format;
            publisher->SetDimension(first + c, &info);
        } else if (NumberFormat* f = publisher->GetFormat(first + c)) {
            *f = columns[c].format;
        }
    }
    if (haveTitle) {
        // A name holds no tab: the tabs of a title line become blanks.
        std::u16string name(title.View());
        std::replace(name.begin(), name.end(), u'\t', u' ');
        publisher->SetName(WString(name.c_str()));
    } else {
        // Without a title the data are called by what they measure: the headers of the columns after the
        // first (the first is what they were measured against), or of the only one.
        std::u16string name;
        for (int c = columnCount == 1 ? 0 : 1; c < columnCount; ++c) {
            if (!columns[c].named || !columns[c].info.name[0]) continue;
            if (!name.empty()) name += u", ";
            name += columns[c].info.name;
        }
        if (!name.empty()) publisher->SetName(WString(name.c_str()));
    }

    uint32_t sampleNumber = 0;
    bool digitsWidened = false;  // a line beyond the first pass has more decimals than its column showed
    for (int n = 1;; ++n) {
        const int r = ReadWholeLine(again, line);
        if (r == DiskFile::kFailed) {
            Discard(publisher);
            ShowAboutFile(shown, veltrix_texts::kTextImportSecondRead, u"the file cannot be read.", kMessageError, n);
            return -1;
        }
        double values[kMaxColumns];
        const int count = line.IsEmpty() ? 0 : NumbersOf(line, values);
        if (count > 0) {
            // Every numeric line is checked, not only those the first pass saw.
            if (count != columnCount) {
                Discard(publisher);
                ShowAboutFile(shown, veltrix_texts::kTextImportColumns,
                              u"a line has another number of values than the first.", kMessageWarning, n);
                return -1;
            }
            if (WidenDigits(line, columns, columnCount)) digitsWidened = true;
            SampleRecord sample{};
            sample.valueCount = dims;
            if (columnCount == 1) {
                sample.values[0] = static_cast<double>(++sampleNumber);
                sample.values[1] = values[0];
            } else {
                for (int c = 0; c < columnCount; ++c) sample.values[c] = values[c];
            }
            if (dataSet->AppendSample(&sample) != 0) {
                Discard(publisher);
                ShowAboutFile(shown, veltrix_texts::kTextImportSecondRead, u"the data cannot be stored.", kMessageError,
                              n);
                return -1;
            }
        }
        if (r == DiskFile::kEndOfFile) break;
    }

    if (digitsWidened)
        for (int c = 0; c < columnCount; ++c)
            if (NumberFormat* f = publisher->GetFormat(first + c)) {
                f->SetNotation(columns[c].format.GetNotation());
                f->SetAutoScientific(columns[c].format.GetAutoScientific());
                f->SetDigits(columns[c].format.GetDigits());
            }
    for (int d = 0; d < dims; ++d) {
        ChannelMeasurementInfo info{};
        if (publisher->GetDimension(d, &info) != 0 || info.upperLimit != 0.0 || info.lowerLimit != 0.0) continue;
        DataStatistics stats{};
        dataSet->GetStatistics(d, false, &stats);
        // A column of empty cells or infinities has no finite range to take.
        if (!(std::isfinite(stats.minimum) && std::isfinite(stats.maximum) && stats.minimum <= stats.maximum)) continue;
        info.upperLimit = stats.maximum;
        info.lowerLimit = stats.minimum;
        info.numberFormat = publisher->GetFormat(d);
        publisher->SetDimension(d, &info);
        publisher->GetFormat(d)->SetLimits(info.lowerLimit, info.upperLimit);
    }
    publisher->NotifyDataSetChanged(dataSet, nullptr);

    if (publisherOut) *publisherOut = publisher;
    if (dataSetOut) *dataSetOut = dataSet;
    if (showInTable) dm.OpenTableOf(publisher, dataSet);
    return 0;
}
