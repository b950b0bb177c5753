// Tab-separated text export (its bytes) and text import: titles, headers, formats, single columns,
// the column check on every line, long 8-bit lines, text in every encoding with or without a mark, empty
// cells, and the failures that create nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <span>
#include <string>

#include "datamodel/files/TextExchange.h"
#include "experiment_test_support.h"
#include "platform/locale.h"
#include "testsupport/FaultLoop.h"
#include "testsupport/LanguageModule.h"
#include "VeltrixTexts.h"

using namespace xftest;

namespace {

// The texts the export and import show.
testsupport::TextTable& Texts() {
    static testsupport::TextTable texts({
        {veltrix_texts::kTextExportTitle, u"%s - %s"},
        {veltrix_texts::kTextExportHeader, u"%s (%s)"},
        {veltrix_texts::kTextImportColumns, u"Wrong number of values."},
        {veltrix_texts::kTextImportNoNumbers, u"No line of numbers."},
        {veltrix_texts::kTextOddUtf16Text, u"Half a character."},
    });
    return texts;
}

class TextExchangeTest : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        testsupport::InstallLanguageModule(Texts(), u"/nonexistent-xf-test/");
    }

    void WriteText(const char* name, const std::string& text) {
        WriteFileBytes(HostOf(name), xftest::Bytes(text.begin(), text.end()));
    }

    static std::vector<std::vector<double>> Samples(DataStore* ds) {
        std::vector<std::vector<double>> out;
        SampleRecord s{};
        for (uint32_t i = 0; ds->GetSample(i, &s) == 0; ++i) out.emplace_back(s.values, s.values + s.valueCount);
        return out;
    }
};

TEST_F(TextExchangeTest, ExportWritesTitleHeaderAndOneLinePerSampleByteForByte) {
    DataStore* ds = nullptr;
    Publisher* p = Data({{0.0, 1.5}, {0.5, -2.25}}, &ds);
    p->SetName(WString(u"Pressure"));
    ds->SetName(WString(u"Run 1"));
    const char16_t* names[2][2] = {{u"Time", u"s"}, {u"Force", u"N"}};
    for (int d = 0; d < 2; ++d) {
        ChannelMeasurementInfo info{};
        p->GetDimension(d, &info);
        CopyText(info.name, 128, names[d][0]);
        CopyText(info.units, 128, names[d][1]);
        info.numberFormat = nullptr;
        p->SetDimension(d, &info);
        p->GetFormat(d)->SetNotation(NotationFixed);
        p->GetFormat(d)->SetDigits(2);
    }
    ASSERT_EQ(ExportDataSet(dm, PathOf("out.txt"), p, ds), 0);
    const std::string expected = "Pressure - Run 1\r\nTime (s)\tForce (N)\r\n0.00\t1.50\r\n0.50\t-2.25\r\n";
    EXPECT_EQ(ReadFileBytes(HostOf("out.txt")), xftest::Bytes(expected.begin(), expected.end()));

    // A file that cannot be written is reported, naming it and saying why.
    EXPECT_EQ(ExportDataSet(dm, PathOf("no/such/folder.txt"), p, ds), -1);
    EXPECT_TRUE(ShownTextNaming(PathOf("no/such/folder.txt")));
    WString why;
    why.FormatId(veltrix_texts::kTextExportNotWritten, LoadResString(veltrix_texts::kTextSaveNoFolder).c_str());
    ASSERT_FALSE(ui.shown.empty());
    EXPECT_EQ(ui.shown.back().text.ToU16(), PathOf("no/such/folder.txt").ToU16() + u": " + why.ToU16());
}

TEST_F(TextExchangeTest, ImportTakesTitleHeadersAndFormats) {
    WriteText("in.txt", "Spring\nStretch (cm)\tForce ( N )\n1.5\t2e3\n2.25\t3E+3\n");
    Publisher* p = nullptr;
    DataStore* ds = nullptr;
    ASSERT_EQ(ImportText(dm, PathOf("in.txt"), false, &p, &ds), 0);
    ASSERT_TRUE(p && ds);
    EXPECT_EQ(std::u16string(p->Description().name), u"Spring");
    ASSERT_EQ(p->GetDimensionCount(), 2);
    EXPECT_EQ(std::u16string(p->Dimension(0).name), u"Stretch");
    EXPECT_EQ(std::u16string(p->Dimension(0).units), u"cm");
    EXPECT_EQ(std::u16string(p->Dimension(1).name), u"Force");
    EXPECT_EQ(std::u16string(p->Dimension(1).units), u"N");
    EXPECT_EQ(Samples(ds), (std::vector<std::vector<double>>{{1.5, 2000}, {2.25, 3000}}));
    // The second numeric line decides: only the second column has an exponent there.
    EXPECT_EQ(p->GetFormat(0)->GetNotation(), NotationFixed);
    EXPECT_EQ(p->GetFormat(0)->GetDigits(), 2);
    EXPECT_EQ(p->GetFormat(1)->GetNotation(), NotationScientific);
    // Limits from the data.
    EXPECT_DOUBLE_EQ(p->Dimension(1).upperLimit, 3000.0);
    EXPECT_DOUBLE_EQ(p->Dimension(1).lowerLimit, 2000.0);
}

// Spreadsheet text: a lone tab-separated line above the numbers names the columns; a tab never enters a name.
TEST_F(TextExchangeTest, ATabSeparatedHeaderNamesEachColumn) {
    struct Case {
        const char* text;
        const char16_t* publisher;  // without a title: the measured column's header
        const char16_t* names[2];
        const char16_t* units[2];
    } cases[] = {
        {"Time\tLevel\n0\t1.5\n1\t2.5\n", u"Level", {u"Time", u"Level"}, {u"", u""}},
        {"Time\tLevel (V)\r\n0\t1.5\r\n1\t2.5\r\n", u"Level", {u"Time", u"Level"}, {u"", u"V"}},
        {"Tank\t3\nTime\tLevel (V)\n0\t1.5\n1\t2.5\n", u"Tank 3", {u"Time", u"Level"}, {u"", u"V"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteText("tabs.txt", c.text);
        Publisher* p = nullptr;
        DataStore* ds = nullptr;
        ASSERT_EQ(ImportText(dm, PathOf("tabs.txt"), false, &p, &ds), 0);
        const std::u16string name(p->Description().name);
        EXPECT_EQ(name.find(u'\t'), std::u16string::npos);
        if (c.publisher) {
            EXPECT_EQ(name, c.publisher);
        }
        ASSERT_EQ(p->GetDimensionCount(), 2);
        for (int d = 0; d < 2; ++d) {
            EXPECT_EQ(std::u16string(p->Dimension(d).name), c.names[d]);
            EXPECT_EQ(std::u16string(p->Dimension(d).units), c.units[d]);
        }
        EXPECT_EQ(Samples(ds), (std::vector<std::vector<double>>{{0, 1.5}, {1, 2.5}}));
    }
}

// Without a title the data are called by the header of what they measure, never by the default names.
TEST_F(TextExchangeTest, WithoutATitleTheMeasuredColumnsNameTheData) {
    struct Case {
        const char* text;
        const char16_t* name;
    } cases[] = {
        {"Time\tLevel\n0\t1\n1\t2\n", u"Level"},
        {"x\ty (m)\tz\n0\t1\t2\n1\t2\t3\n", u"y, z"},
        {"3.25\n3.5\n", nullptr},  // neither title nor header: the new data's own name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteText("named.txt", c.text);
        Publisher* p = nullptr;
        ASSERT_EQ(ImportText(dm, PathOf("named.txt"), false, &p, nullptr), 0);
        const WString expected = c.name ? WString(c.name) : LoadResString(veltrix_texts::kTextEnteredName);
        EXPECT_EQ(std::u16string(p->Description().name), expected.View());
    }
}

// A number is shown with every decimal it was written with, whichever line holds it (beyond the
// first pass too): 3.25 below a 3.5 is not shown "3.2".
TEST_F(TextExchangeTest, AColumnShowsEveryDecimalItsNumbersWereWrittenWith) {
    std::string late = "Time\tLevel\n0\t3.5\n1\t3.5\n";
    for (int i = 2; i < 30; ++i) late += std::to_string(i) + "\t3.5\n";
    late += "30\t2.125\n";
    struct Case {
        std::string text;
        int column;
        std::vector<const char16_t*> shown;  // each sample's value in that column, as shown
    } cases[] = {
        {"Time\tLevel\n0\t3.5\n1\t3.25\n", 1, {u"3.50", u"3.25"}},
        {"Time\tLevel\n0\t3.25\n1\t3.5\n", 1, {u"3.25", u"3.50"}},
        {"Time\tLevel\n0.5\t3\n1\t3\n", 0, {u"0.5", u"1.0"}},
        {"3.25\n3.5\n", 1, {u"3.25", u"3.50"}},
        {late, 1, {}},
        // One huge value on the line that decides does not cut the others to its one digit: the column
        // shows its numbers plainly and only those beyond the plain range in the scientific form.
        {"Time\tLevel\n0\t1e308\n1\t-1e308\n2\t123456.789\n3\t22.5\n4\tNAN\n5\t-0.000012\n",
         1,
         {u"1.000000E+308", u"-1.000000E+308", u"123456.789000", u"22.500000", u"NAN", u"-1.200000E-5"}},
        {"Time\tLevel\n0\t22.5\n1\t1.2345e-9\n", 1, {u"22.5000", u"1.2345E-9"}},
        {"Time\tLevel\n0\t2.5e-9\n1\t1.5e-8\n", 1, {u"2.5E-9", u"1.5E-8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteText("digits.txt", c.text);
        Publisher* p = nullptr;
        DataStore* ds = nullptr;
        ASSERT_EQ(ImportText(dm, PathOf("digits.txt"), false, &p, &ds), 0);
        const std::vector<std::vector<double>> samples = Samples(ds);
        std::vector<std::u16string> shown;
        for (const std::vector<double>& s : samples) {
            WString text;
            p->GetFormat(c.column)->FormatValue(text, s[size_t(c.column)]);
            shown.emplace_back(text.View());
        }
        if (c.shown.empty()) {
            EXPECT_EQ(shown.back(), u"2.125");
            EXPECT_EQ(shown.front(), u"3.500");
        } else {
            EXPECT_EQ(shown, std::vector<std::u16string>(c.shown.begin(), c.shown.end()));
        }
    }
}

TEST_F(TextExchangeTest, ASingleColumnCountsItsSamples) {
    WriteText("one.txt", "4\n5\n6\n");
    DataStore* ds = nullptr;
    ASSERT_EQ(ImportText(dm, PathOf("one.txt"), false, nullptr, &ds), 0);
    EXPECT_EQ(Samples(ds), (std::vector<std::vector<double>>{{1, 4}, {2, 5}, {3, 6}}));
}

TEST_F(TextExchangeTest, EveryNumericLineIsCheckedAndAFaultNamesItsLine) {
    std::string text;
    for (int i = 1; i <= 24; ++i) text += std::to_string(i) + "\t" + std::to_string(2 * i) + "\n";
    text += "25\t50\t75\n";  // line 25, beyond the first pass
    WriteText("bad.txt", text);
    Publisher* p = nullptr;
    EXPECT_EQ(ImportText(dm, PathOf("bad.txt"), false, &p), -1);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(dm.CountPublishers(false), 0);
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back().find(u"(line 25)"), std::u16string::npos);
    EXPECT_TRUE(ShownTextNaming(PathOf("bad.txt")));
}

TEST_F(TextExchangeTest, LongEightBitLinesStayOneSample) {
    std::string line;
    for (int c = 0; c < 10; ++c) line += (c ? "\t" : "") + std::string("1.000000000000000000000000001");
    ASSERT_GT(line.size(), 255u);
    WriteText("long.txt", line + "\r\n" + line + "\r\n");
    DataStore* ds = nullptr;
    ASSERT_EQ(ImportText(dm, PathOf("long.txt"), false, nullptr, &ds), 0);
    ASSERT_EQ(ds->GetSampleCount(), 2u);
    EXPECT_EQ(ds->GetDimensionCount(), 10);
}

TEST_F(TextExchangeTest, AFourMebibyteLineIsJoinedInLinearTime) {
    // The 8-bit reader hands a long line over in small pieces; joining them must not walk the
    // text joined so far (this took minutes when every piece re-measured and re-copied it). A line
    // sixteen times longer costs at most about sixteen times the work (the thread's processor time, not
    // the clock's); a join that walks the joined text costs over a hundred times.
    auto import = [&](const char* name, size_t bytes) {
        WriteText(name, std::string(bytes, 'x') + "\r\n1\t2\r\n3\t4\r\n");
        timespec start{}, end{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        DataStore* ds = nullptr;
        EXPECT_EQ(ImportText(dm, PathOf(name), false, nullptr, &ds), 0);
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        EXPECT_TRUE(ds && ds->GetSampleCount() == 2u) << name;
        return double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9;
    };
    const double small = import("quarter.txt", 256u << 10);
    const double large = import("huge.txt", 4u << 20);
    EXPECT_LT(large, 40 * std::max(small, 1e-3)) << small << " s for 256 KiB, " << large << " s for 4 MiB";
}

TEST_F(TextExchangeTest, FailuresCreateNoPublisher) {
    WriteText("empty-first.txt", "\n1\t2\n");
    WriteText("words.txt", "only\nwords here\n");
    WriteText("counts.txt", "1\t2\n3\n");
    ASSERT_EQ(::mkfifo(HostOf("pipe.txt").c_str(), 0600), 0);  // no writer ever comes
    // A text without a line of numbers (a copy whose times are dates, say) is refused, naming the file and why.
    for (const char* name : {"empty-first.txt", "words.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ImportText(dm, PathOf(name), false), -1);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), PathOf(name).ToU16() + u": No line of numbers.");
    }
    // A file that cannot be opened is named, with what is wrong.
    for (const auto& [name, why] : {std::pair{"missing.txt", u"the file does not exist."},
                                    std::pair{"pipe.txt", u"it is not a file but a pipe, a device or a socket."}}) {
        EXPECT_EQ(ImportText(dm, PathOf(name), false), -1);
        EXPECT_EQ(texts.back(), LoadResString(veltrix_texts::kTextImportOpenFailed).ToU16() + u"\n\n" +
                                    PathOf(name).ToU16() + u": " + why);
    }
    EXPECT_EQ(ImportText(dm, PathOf("counts.txt"), false), -1);
    EXPECT_NE(texts.back().find(u"(line 2)"), std::u16string::npos);
    EXPECT_EQ(dm.CountPublishers(false), 0);
    // No name and no dialog: cancelled.
    EXPECT_EQ(ImportText(dm, WString(), false), -1);
}

// The text is in the user's character set: UTF-8 under a UTF-8 locale, Windows-1252 (the ANSI code page)
// under another. Import reads both to the same names, units and values: a well-formed UTF-8 file as UTF-8,
// any other as Windows-1252, so older exports still open.
TEST_F(TextExchangeTest, TheTextIsInTheLocalesCharacterSetAndImportReadsBoth) {
    DataStore* ds = nullptr;
    Publisher* p = Data({{0.0, 21.5}, {0.5, 22.0}}, &ds);
    p->SetName(WString(u"Zo\u00eb"));
    ds->SetName(WString(u"Run 1"));
    const char16_t* names[2][2] = {{u"Time", u"s"}, {u"Temperature", u"\u00b0C"}};
    for (int d = 0; d < 2; ++d) {
        ChannelMeasurementInfo info{};
        p->GetDimension(d, &info);
        CopyText(info.name, 128, names[d][0]);
        CopyText(info.units, 128, names[d][1]);
        info.numberFormat = nullptr;
        p->SetDimension(d, &info);
        p->GetFormat(d)->SetNotation(NotationFixed);
        p->GetFormat(d)->SetDigits(1);
    }
    const struct {
        unsigned codePage;
        const char* file;
        std::string bytes;
    } cases[] = {
        {65001, "utf8.txt",
         "Zo\xC3\xAB - Run 1\r\nTime (s)\tTemperature (\xC2\xB0"
         "C)\r\n0.0\t21.5\r\n0.5\t22.0\r\n"},
        {0, "ansi.txt",
         "Zo\xEB - Run 1\r\nTime (s)\tTemperature (\xB0"
         "C)\r\n0.0\t21.5\r\n0.5\t22.0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        platform::LocaleInfo locale = platform::UserLocale();
        locale.textCodePage = c.codePage;
        platform::SetUserLocale(locale);
        ASSERT_EQ(ExportDataSet(dm, PathOf(c.file), p, ds), 0);
        EXPECT_EQ(ReadFileBytes(HostOf(c.file)), xftest::Bytes(c.bytes.begin(), c.bytes.end()));
    }
    // Both files import alike, whatever the locale is now.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Publisher* back = nullptr;
        DataStore* backSet = nullptr;
        ASSERT_EQ(ImportText(dm, PathOf(c.file), false, &back, &backSet), 0);
        EXPECT_EQ(std::u16string(back->Description().name), u"Zo\u00eb - Run 1");
        EXPECT_EQ(std::u16string(back->Dimension(1).name), u"Temperature");
        EXPECT_EQ(std::u16string(back->Dimension(1).units), u"\u00b0C");
        EXPECT_EQ(Samples(backSet), Samples(ds));
    }
    // A long line of UTF-8 is read whole: no character is cut where an 8-bit reader would split it.
    std::string longTitle;
    for (int i = 0; i < 200; ++i) longTitle += "\xC3\xAB";
    WriteText("long.txt", longTitle + "\n1\t2\n");
    Publisher* back = nullptr;
    ASSERT_EQ(ImportText(dm, PathOf("long.txt"), false, &back, nullptr), 0);
    const std::u16string name(back->Description().name);  // as long as a name may be
    EXPECT_GE(name.size(), 127u);
    EXPECT_EQ(name, std::u16string(name.size(), u'\u00eb'));
    platform::ResetLocales();
}

TEST_F(TextExchangeTest, WhatIsExportedImportsAgain) {
    DataStore* ds = nullptr;
    Publisher* p = Data({{0.0, 1.0}, {1.0, 4.0}, {2.0, 9.0}}, &ds);
    ASSERT_EQ(ExportDataSet(dm, PathOf("trip.txt"), p, ds), 0);
    DataStore* back = nullptr;
    ASSERT_EQ(ImportText(dm, PathOf("trip.txt"), false, nullptr, &back), 0);
    EXPECT_EQ(Samples(back), Samples(ds));
}

// UTF-16 text as the datalogger's Table writes it ("Unicode": little-endian, no mark), or big-endian.
std::string Utf16(std::u16string_view text, bool bigEndian = false) {
    std::string bytes;
    for (char16_t c : text) {
        const char lo = char(c & 0xFF), hi = char(c >> 8);
        bytes += bigEndian ? hi : lo;
        bytes += bigEndian ? lo : hi;
    }
    return bytes;
}

// Each value as text, so that rows holding empty cells (NaN) compare: "nan", "inf", "-inf" or the number.
std::vector<std::string> Shown(const std::vector<std::vector<double>>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        std::string line;
        for (double v : row) line += (line.empty() ? "" : " ") + (std::isnan(v) ? "nan" : std::to_string(v));
        out.push_back(line);
    }
    return out;
}

// Empty cells are written "NAN" and infinite values "INF" / "-INF" in both character sets; each comes
// back in its own column, so entered rows with an empty cell survive the trip whole.
TEST_F(TextExchangeTest, EmptyCellsAndInfinitiesAreWrittenAsWordsAndReadBack) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    DataStore* ds = nullptr;
    Publisher* p = Data({{6, nan}, {7, 3.5}, {nan, 4.25}, {8, inf}, {9, -inf}}, &ds);
    p->SetName(WString(u"Entered"));
    ds->SetName(WString(u"Run 1"));
    for (int d = 0; d < 2; ++d) {
        p->GetFormat(d)->SetNotation(NotationFixed);
        p->GetFormat(d)->SetDigits(2);
    }
    const std::string rows = "6.00\tNAN\r\n7.00\t3.50\r\nNAN\t4.25\r\n8.00\tINF\r\n9.00\t-INF\r\n";
    for (unsigned codePage : {65001u, 0u}) {
        SCOPED_TRACE(codePage);
        platform::LocaleInfo locale = platform::UserLocale();
        locale.textCodePage = codePage;
        platform::SetUserLocale(locale);
        ASSERT_EQ(ExportDataSet(dm, PathOf("empty.txt"), p, ds), 0);
        const xftest::Bytes file = ReadFileBytes(HostOf("empty.txt"));
        const std::string bytes(file.begin(), file.end());
        const size_t body = bytes.find("\r\n", bytes.find("\r\n") + 2) + 2;  // after the title and header
        EXPECT_EQ(bytes.substr(body), rows);
        DataStore* back = nullptr;
        ASSERT_EQ(ImportText(dm, PathOf("empty.txt"), false, nullptr, &back), 0);
        EXPECT_EQ(Shown(Samples(back)), Shown(Samples(ds)));
    }
    platform::ResetLocales();
}

// The datalogger's Table export: UTF-16 without a mark, its header "#", "Time (s)" and the sensor's column,
// a row number in front of each row and a cell nobody typed left empty. Every row comes back with its
// values, names and units, in either byte order; a UTF-16 file cut in half a character is refused, named.
TEST_F(TextExchangeTest, TheDataloggersUnicodeExportImportsEveryRow) {
    const std::u16string text =
        u"#\tTime (s)\tTemperature (\u00b0C)\tData 1\r\n1\t0.0\t21.00\t1.50\r\n2\t0.5\t21.25\t\r\n"
        u"3\t1.0\t21.50\t3.25\r\n";
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        WriteText("OstroportRun1.txt", Utf16(text, bigEndian));
        Publisher* p = nullptr;
        DataStore* ds = nullptr;
        ASSERT_EQ(ImportText(dm, PathOf("OstroportRun1.txt"), false, &p, &ds), 0) << testing::PrintToString(texts);
        ASSERT_EQ(p->GetDimensionCount(), 4);
        const char16_t* names[4] = {u"#", u"Time", u"Temperature", u"Data 1"};
        const char16_t* units[4] = {u"", u"s", u"\u00b0C", u""};
        for (int d = 0; d < 4; ++d) {
            EXPECT_EQ(std::u16string(p->Dimension(d).name), names[d]) << d;
            EXPECT_EQ(std::u16string(p->Dimension(d).units), units[d]) << d;
        }
        EXPECT_EQ(Shown(Samples(ds)),
                  (std::vector<std::string>{"1.000000 0.000000 21.000000 1.500000", "2.000000 0.500000 21.250000 nan",
                                            "3.000000 1.000000 21.500000 3.250000"}));
        EXPECT_EQ(p->GetFormat(2)->GetDigits(), 2);
    }
    WriteText("cut.txt", Utf16(text) + "1");
    EXPECT_EQ(ImportText(dm, PathOf("cut.txt"), false), -1);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), PathOf("cut.txt").ToU16() + u": Half a character.");
}

// In tab-separated text a field left empty (or blank) is an empty cell of its column, wherever it lies;
// the values after it stay in their own columns. A line of empty cells only is no line of numbers.
TEST_F(TextExchangeTest, AnEmptyFieldBetweenTabsIsAnEmptyCell) {
    const struct {
        const char* text;
        std::vector<std::string> rows;
    } cases[] = {
        {"1\t\n2\t3\n", {"1.000000 nan", "2.000000 3.000000"}},
        {"1\t\t3\n4\t5\t6\n\t7\t8\n", {"1.000000 nan 3.000000", "4.000000 5.000000 6.000000", "nan 7.000000 8.000000"}},
        {"X\tY\r\n 1 \t  \r\n2\t 2.5\r\n", {"1.000000 nan", "2.000000 2.500000"}},
        {"1\t2\n\t\n3\t4\n", {"1.000000 2.000000", "3.000000 4.000000"}},  // the line of tabs is no sample
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteText("cells.txt", c.text);
        DataStore* back = nullptr;
        ASSERT_EQ(ImportText(dm, PathOf("cells.txt"), false, nullptr, &back), 0) << testing::PrintToString(texts);
        EXPECT_EQ(Shown(Samples(back)), c.rows);
    }
}

// A copy of every input: its header heads the row numbers with an empty field and names hold blanks; each
// name stays over its own column, and a missing sample ("NAN") keeps the values after it in theirs.
TEST_F(TextExchangeTest, ACopyOfEveryInputImportsWithEachNameOverItsColumn) {
    WriteText("all.txt",
              "\tX\tEntered data (V)\tEntered data: Run 2\r\n1\t6.000\tNAN\tNAN\r\n2\t7.000\t3.500\t3.500\r\n"
              "3\tNAN\tNAN\t9.000\r\n");
    Publisher* p = nullptr;
    DataStore* ds = nullptr;
    ASSERT_EQ(ImportText(dm, PathOf("all.txt"), false, &p, &ds), 0);
    ASSERT_EQ(p->GetDimensionCount(), 4);
    const char16_t* names[3] = {u"X", u"Entered data", u"Entered data: Run 2"};
    const char16_t* units[3] = {u"", u"V", u""};
    for (int d = 1; d < 4; ++d) {
        EXPECT_EQ(std::u16string(p->Dimension(d).name), names[d - 1]) << d;
        EXPECT_EQ(std::u16string(p->Dimension(d).units), units[d - 1]) << d;
    }
    EXPECT_EQ(std::u16string(p->Description().name), u"X, Entered data, Entered data: Run 2");
    EXPECT_EQ(Shown(Samples(ds)),
              (std::vector<std::string>{"1.000000 6.000000 nan nan", "2.000000 7.000000 3.500000 3.500000",
                                        "3.000000 nan nan 9.000000"}));
}

// The words in any case and sign, and the sign "\u221E" of a UTF-8 file, are values of their own column.
TEST_F(TextExchangeTest, TheWordsForNoNumberAndInfinityAreReadInTheirColumn) {
    const struct {
        const char* text;
        std::vector<std::string> rows;
    } cases[] = {
        {"1\tNAN\n2\t2.5\n", {"1.000000 nan", "2.000000 2.500000"}},
        {"nan 1.25\n2 nan\n", {"nan 1.250000", "2.000000 nan"}},
        {"1\tINF\n2\t-inf\n3\t+Inf\n", {"1.000000 inf", "2.000000 -inf", "3.000000 inf"}},
        {"1\t\xE2\x88\x9E\n2\t-\xE2\x88\x9E\n", {"1.000000 inf", "2.000000 -inf"}},
        {"0\tNAN\tNAN\n", {"0.000000 nan nan"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteText("words.txt", c.text);
        DataStore* back = nullptr;
        ASSERT_EQ(ImportText(dm, PathOf("words.txt"), false, nullptr, &back), 0);
        EXPECT_EQ(Shown(Samples(back)), c.rows);
    }
    // A word that is not one of these still makes its line text.
    WriteText("text.txt", "1\t2\n3\tNANO\n4\t5\n");
    DataStore* some = nullptr;
    ASSERT_EQ(ImportText(dm, PathOf("text.txt"), false, nullptr, &some), 0);
    EXPECT_EQ(Shown(Samples(some)), (std::vector<std::string>{"1.000000 2.000000", "4.000000 5.000000"}));
}

}  // namespace

// The export through every failure point: each failure is reported, the old file stays byte for
// byte, and no temporary is left beside it or in the temporary folder.
TEST_F(TextExchangeTest, EveryFailedExportKeepsTheOldFile) {
    platform_test::ScopedTempFolder temp(dir / "tmp");
    DataStore* ds = nullptr;
    Publisher* p = Data({{0.0, 1.0}, {1.0, 4.0}, {2.0, 9.0}}, &ds);
    WriteText("out.txt", "the old export");
    auto loop = platform_test::RunFaultLoop(HostOf("out.txt"), {dir, dir / "tmp"},
                                            [&] { return ExportDataSet(dm, PathOf("out.txt"), p, ds) == 0; });
    EXPECT_TRUE(loop.finalSaveOk);
    EXPECT_NE(platform_test::BytesOrAbsent(HostOf("out.txt")), "the old export");
}
