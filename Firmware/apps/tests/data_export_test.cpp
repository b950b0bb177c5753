// The table's data export: the text formats against committed files byte for byte, the ArcGIS field
// names, the position formats without a GPS sensor, the dialog's file name and the declined replace, and the
// Table's own rows exported whole to a stick whose image another program reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fw/apps/data_export.h"
#include "fw/measurement/group.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/run_file.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/popup.h"
#include "platform/file.h"
#include "files_fixture.h"
#include "readout_fixture.h"
#include "sensors_fixture.h"
#include "table_fixture.h"
#include "testsupport/FaultLoop.h"
#include "testsupport/Golden.h"
#include "testsupport/TempFolder.h"

namespace fwtest {
namespace {

using namespace fw;

// The PC side of an export: the save dialog answers a file of the test's folder, every message is answered
// with OK, and Export runs one export and reads what reached the PC.
template <class Base>
class ExportFixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        // The host is a member of the template parameter Base, so it is found only through this->.
        this->host.pcFile = [this](bool save, const std::u16string& title, const std::u16string& filter,
                                   const std::u16string& extension, std::u16string* name) {
            EXPECT_TRUE(save);
            EXPECT_EQ(title, u"Copy to Disk [Simulator]");
            EXPECT_EQ(filter, u"Text Files (*.txt)|*.txt|");
            EXPECT_EQ(extension, u"txt");
            // On entry the string holds the name the firmware suggests and on return the path
            // chosen, so the suggestion is copied before it is overwritten.
            offered = fw::WString(name->c_str());
            *name = pcFile.u16string();
            return true;
        };
        // A message box waits in its own loop inside the export, so the answer has to come from
        // the idle hook and not from the test's straight line of calls.
        this->host.onIdle = [] {
            if (dynamic_cast<MessagePopup*>(CurrentWindow())) Base::Press(kKeyEnter);
            return true;
        };
    }
    void TearDown() override {
        // The hooks refer to this fixture and are removed before the base is taken down, so no
        // late idle pass calls into it.
        this->host.onIdle = nullptr;
        this->host.pcFile = nullptr;
        Base::TearDown();
    }
    static ExportColumn UserColumn(UserDataSource& s, const char16_t* name, const char16_t* units = u"") {
        ExportColumn c;
        c.user = &s;
        // Column 1 of a typed-in source holds its values; the text flag and the number format are
        // taken from that same column.
        c.valueIndex = 1;
        c.text = s.IsText(1) ? 1 : 0;
        c.format = s.GetNumberFormat(1);
        c.name = name;
        c.units = units;
        return c;
    }
    // Exports the columns in the format and answers the PC file's bytes ("" when none was made).
    std::string Export(const std::vector<ExportColumn>& cols, int32_t format, DataSourceGroup* g = nullptr,
                       const std::function<void(TableExportDialog&)>& setUp = {}) {
        // Stands in when a test passes no group. It is declared before the dialog and so outlives
        // it.
        DataSourceGroup empty(20);
        TableExportDialog dialog(cols.data(), int(cols.size()), g ? g : &empty, false, RamDisk());
        // Set before the caller's own set-up runs, which can therefore still change it.
        dialog.format = format;
        if (setUp) setUp(dialog);
        dialog.ExportAllData();
        // The dialog ends with this call, so what the tests ask about afterwards is copied into
        // the fixture.
        exportName = dialog.fileName;
        outcome = dialog.outcome;
        pcOffered = dialog.pcOffered;
        pcSaved = dialog.pcSaved;
        std::string bytes;
        // The file of an earlier export in the same test stays in the folder, so a test that
        // expects "" must not have exported successfully before.
        if (std::filesystem::exists(pcFile)) {
            EXPECT_TRUE(platform::ReadWholeFile(pcFile, 1 << 24, &bytes).ok());
        }
        return bytes;
    }

    testsupport::TempFolder folder;
    // Built from the folder, which therefore has to be declared, and so constructed, before it.
    std::filesystem::path pcFile = folder.path() / "export.txt";
    fw::WString offered, exportName;
    int outcome = 0;
    bool pcOffered = false, pcSaved = false;
};

// Gives UTF-16 with the low byte first and no byte order mark, so "A" becomes 41 00. Tests that
// expect a mark put FF FE in front themselves.
std::string Utf16(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += {char(c & 0xFF), char(c >> 8)};
    return out;
}

using FwExport = ExportFixture<ReadoutTest>;
using FwExportFailures = FwExport;

TEST_F(FwExport, TextFormatsMatchTheirFiles) {
    UserDataSource notes;
    for (uint32_t i = 0; i < 3; ++i) notes.SetValue(i, 1.5f + float(i));
    UserDataSource words;
    words.SetTextMode(1);
    words.SetText(0, u"caf\u00e9 \u4e2d");
    words.SetText(1, std::u16string(600, u'x').c_str());
    // The group has no members and so no rows. The time cells stay empty while the three typed
    // values alone decide how many lines there are.
    DataSourceGroup table(20);
    ExportColumn time;
    time.group = &table;
    time.valueIndex = 0;
    time.memberIndex = 0;
    time.name = u"Time";
    time.units = u"(s)";

    // Unicode: a time column of a group without rows, a user column without units that goes on alone.
    const std::string unicode = Export({time, UserColumn(notes, u"Notes")}, kExportUnicode, &table);
    // The header has 18 characters, which makes 36 bytes in UTF-16; the first data line starts
    // right after it.
    EXPECT_EQ(unicode.substr(0, 36), Utf16(u"#\tTime (s)\tNotes\r\n"));
    // Three characters, 6 bytes: the row number, then an empty time cell between two tabs.
    EXPECT_EQ(unicode.substr(36, 6), Utf16(u"1\t\t"));
    EXPECT_TRUE(testsupport::MatchesGoldenBytes(unicode, "Firmware/apps/tests/golden/export/unicode.txt"));
    EXPECT_EQ(offered.View(), u"OstroportRun0.txt") << "the save dialog starts with the export's name";

    // 8-bit: a character outside the code page becomes "?", a line of 600 characters is written whole.
    const std::string ascii = Export({UserColumn(words, u"Words")}, kExportAscii);
    // The accented letter has a place in the code page and becomes the single byte E9; the Chinese
    // character has none.
    EXPECT_NE(ascii.find("1\tcaf\xe9 ?\r\n"), std::string::npos);
    EXPECT_NE(ascii.find("2\t" + std::string(600, 'x') + "\r\n"), std::string::npos);
    EXPECT_TRUE(testsupport::MatchesGoldenBytes(ascii, "Firmware/apps/tests/golden/export/ascii.txt"));
    EXPECT_FALSE(PathExists((u"\\" + std::u16string(exportName.View())).c_str())) << "the RAM copy is gone";
}

TEST_F(FwExport, ArcGisHeaderHasShortUniqueFieldNames) {
    UserDataSource s;
    s.SetValue(0, 1);
    std::vector<ExportColumn> cols;
    for (const char16_t* name : {u"Temperature", u"Temperature", u"Time", u"Time", u"Light Level", u"!!!"})
        cols.push_back(UserColumn(s, name, u"(C)"));
    const std::string arc = Export(cols, kExportArcGis);
    // Names are cut to ten characters and the units are dropped. The second "Temperature" gives up
    // its last letter for the 2 to stay within ten, while "Time" has room to append it. A name
    // with nothing usable becomes "column".
    EXPECT_EQ(arc.substr(0, arc.find('\n') + 1), "Number\tTemperatur\tTemperatu2\tTime\tTime2\tLight_Leve\tcolumn\r\n");
    EXPECT_TRUE(testsupport::MatchesGoldenBytes(arc, "Firmware/apps/tests/golden/export/arcgis.txt"));

    // A name already given gets a 2, appended when there is room and in place of the last
    // character when there is not. The third case shows a space turned into an underscore and an
    // underscore at the end dropped.
    const struct {
        const char16_t* name;
        std::u16string given;
        const char16_t* expected;
    } cases[] = {{u"ab", u"ab", u"ab2"},
                 {u"abcdefghij", u"abcdefghij", u"abcdefghi2"},
                 {u"a b_", u"", u"a_b"},
                 {u"", u"", u"column"}};
    for (const auto& c : cases) {
        const fw::WString given(c.given.c_str());
        EXPECT_EQ(ArcGisFieldName(c.name, &given, c.given.empty() ? 0 : 1).View(), std::u16string_view(c.expected));
    }
}

TEST_F(FwExport, NothingExportedLeavesTheHeaderAlone) {
    UserDataSource s;
    s.SetValue(0, 1);
    DataSourceGroup empty(20);
    const ExportColumn col = UserColumn(s, u"A");
    for (int32_t format : {kExportUnicode, kExportArcGis}) {
        TableExportDialog dialog(&col, 1, &empty, false, RamDisk());
        // The only column is deselected, so the export has neither columns nor rows and only the
        // heading of the row number remains.
        dialog.exportFlags[0] = 0;
        dialog.format = format;
        dialog.ExportAllData();
        std::string bytes;
        ASSERT_TRUE(platform::ReadWholeFile(pcFile, 1 << 20, &bytes).ok());
        // The two formats name the row number differently, and only the Unicode text is written in
        // two-byte characters.
        EXPECT_EQ(bytes, format == kExportUnicode ? Utf16(u"#\r\n") : "Number\r\n");
    }
}

TEST_F(FwExport, PositionFormatsWithoutGpsHoldTheirFrame) {
    const std::string gpx = Export({}, kExportGpx);
    // FF FE is the byte order mark of UTF-16 with the low byte first. The route element is written
    // even when it has no points, so the file stays complete XML.
    EXPECT_EQ(gpx, "\xFF\xFE" + Utf16(u"<?xml version=\"1.0\" ?>\r\n<gpx version=\"1.0\" creator=\"Wayvin Ostro\">\r\n"
                                      u"\t<rte>\r\n\t<name>Ostro Route</name>\r\n\t</rte>\r\n</gpx>\r\n"));
    const std::string kml = Export({}, kExportKml);
    EXPECT_TRUE(testsupport::MatchesGoldenBytes(kml, "Firmware/apps/tests/golden/export/empty.kml"));
    // The minutes take the sign of the degrees: -(33 + 52.5 / 60) = -33.875.
    EXPECT_DOUBLE_EQ(DegreesMinutesToDecimal(-33, 52.5f), -33.875);
    // The fraction of the degrees and the sign of the minutes are both ignored: 12 + 30 / 60 =
    // 12.5.
    EXPECT_DOUBLE_EQ(DegreesMinutesToDecimal(12.7f, -30), 12.5);
}

TEST_F(FwExport, DialogNamesTheFileAfterTheRunAndItsFormat) {
    DataSourceGroup empty(20);
    TableExportDialog dialog(nullptr, 0, &empty, false, RamDisk());
    EXPECT_EQ(std::u16string_view(dialog.fileName), u"OstroportRun0.txt");
    // Only what follows the last dot is replaced, so "a.b.c" becomes "a.b.kml", and a name without
    // a dot is left as it is.
    const struct {
        const char16_t* before;
        int32_t format;
        const char16_t* after;
    } cases[] = {{u"OstroportRun1.txt", kExportGpx, u"OstroportRun1.gpx"},
                 {u"OstroportRun1.gpx", kExportUnicode, u"OstroportRun1.txt"},
                 {u"a.b.c", kExportKml, u"a.b.kml"},
                 {u"nodot", kExportGpx, u"nodot"}};
    dialog.Create({0, 0, 320, 200}, false);
    dialog.OnCreate();
    for (const auto& c : cases) {
        std::u16string(c.before).copy(dialog.fileName, kExportNameChars);
        // copy() adds no terminator, and without one a shorter name would keep the tail of the one
        // before.
        dialog.fileName[std::u16string_view(c.before).size()] = 0;
        dialog.format = c.format;
        dialog.OnFormItemChanged(TableExportDialog::kRowFormat);
        EXPECT_EQ(std::u16string_view(dialog.fileName), c.after);
    }
    // The format list ends at the first entry without text. Index 2 being that entry means two
    // formats are offered.
    EXPECT_EQ(dialog.formats_[2].text, nullptr) << "without GPS the list ends after ASCII";
}

TEST_F(FwExport, OkExportsAndCancelWritesNothing) {
    UserDataSource s;
    s.SetValue(0, 4);
    const ExportColumn col = UserColumn(s, u"A");
    DataSourceGroup none(20);
    // Cancel comes first, and both rounds share one PC file; the content read at the end comes
    // from the OK round.
    for (uint16_t answer : {kButtonCancel, kButtonOk}) {
        TableExportDialog dialog(&col, 1, &none, false, RamDisk());
        bool chosen = false;
        // Takes the place of the fixture's idle hook, so it has to answer the message boxes as
        // well as press the dialog's button.
        host.onIdle = [&dialog, &chosen, answer] {
            if (CurrentWindow() == &dialog && !chosen) {
                // The hook runs on many idle passes; the flag limits it to one posted answer for
                // each dialog.
                chosen = true;
                Post(kEventMenuCommand, answer);
            }
            if (dynamic_cast<MessagePopup*>(CurrentWindow())) Press(kKeyEnter);
            return true;
        };
        EXPECT_EQ(dialog.DoModal(), int16_t(answer));
        EXPECT_EQ(dialog.pcOffered, answer == kButtonOk);
        // Holds for both answers: Cancel creates no file, and after OK the RAM copy is removed
        // again.
        EXPECT_FALSE(PathExists(u"\\OstroportRun0.txt"));
    }
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(pcFile, 1 << 20, &bytes).ok());
    EXPECT_EQ(bytes, Utf16(u"#\tA\r\n1\t4\r\n"));
}

TEST_F(FwExport, TheTablesColumnsReachTheDialog) {
    // A table's column record: the export's fields among others of its own.
    struct TableLikeColumn {
        uint16_t width = 40;
        DataSourceGroup* group = nullptr;
        uint16_t valueIndex = kNoExportIndex, memberIndex = kNoExportIndex;
        int32_t partner = -1;
        UserDataSource* user = nullptr;
        uint8_t text = 0;
        ::NumberFormat format;
        double sum = 0;
        fw::WString name, units, run;
    };
    UserDataSource s;
    s.SetValue(0, 7);
    // Only the second record has a source. The first is empty on purpose, so the export has to
    // skip empty columns and not stop at the first one.
    TableLikeColumn columns[4];
    columns[1].user = &s;
    columns[1].format = s.GetNumberFormat(1);
    columns[1].name = u"B";
    DataSourceGroup none(20);
    // No stick plugged in: OK says so and the dialog stays open; a stick plugged in then, OK again exports
    // to it and offers the copy to the PC.
    std::unique_ptr<Stick> stick;
    std::vector<std::u16string> messages;
    int oks = 0;
    host.onIdle = [&] {
        if (auto* m = dynamic_cast<MessagePopup*>(CurrentWindow())) {
            // Collected in order, so the test can tell the refusal without a stick from the report
            // after the second OK.
            messages.push_back(m->message.ToU16());
            Press(kKeyEnter);
        } else if (dynamic_cast<TableExportDialog*>(CurrentWindow()) && oks < 2) {
            // The first OK finds no stick. The stick is created just before the second OK is
            // posted, while the dialog is still open.
            if (++oks == 2) {
                const std::string image = MakeFatImage("STICK");
                // An empty image means the formatting tool could not be used. The stick then stays
                // null, which the assertion below reports.
                if (!image.empty()) stick = std::make_unique<Stick>(image);
            }
            Post(kEventMenuCommand, kButtonOk);
        }
        return true;
    };
    // The column type is local to this test, so the function has to work with any record that has
    // fields of these names.
    RunExportDialog(columns, 4, &none, false);
    // The hook refers to locals of this test and is removed while they still exist.
    host.onIdle = nullptr;
    ASSERT_NE(stick, nullptr) << "mkfs.fat";
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], u"You must connect a USB storage device to export data.");
    EXPECT_EQ(messages[1], u"Data export is complete.");
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(pcFile, 1 << 20, &bytes).ok());
    EXPECT_EQ(bytes, Utf16(u"#\tB\r\n1\t7\r\n")) << "the empty first column is left out";
    FileStream onStick;
    // The path is the volume's own name followed by the file name that was suggested to the PC's
    // save dialog.
    ASSERT_TRUE(onStick.Open((u"\\\\" + stick->Volume()->GetName() + u"\\" + offered).c_str()))
        << "the export stays on the stick";
    EXPECT_EQ(onStick.GetSize(), bytes.size());
}

TEST_F(FwExport, DeclinedReplaceKeepsTheOldFile) {
    FileStream old;
    ASSERT_TRUE(old.Create(u"\\OstroportRun0.txt", 0, 0, true));
    ASSERT_TRUE(old.Write("old", 3));
    old.Close();
    host.onIdle = [] {
        // Esc declines the question about replacing the file, where the fixture's usual Enter
        // would accept it.
        if (dynamic_cast<MessagePopup*>(CurrentWindow())) Press(kKeyEsc);
        return true;
    };
    UserDataSource s;
    s.SetValue(0, 1);
    // Declining ends the whole export, so nothing reaches the PC either.
    EXPECT_EQ(Export({UserColumn(s, u"A")}, kExportUnicode), "");
    FileStream f;
    ASSERT_TRUE(f.Open(u"\\OstroportRun0.txt"));
    char bytes[8] = {};
    uint16_t got = 0;
    // Asks for more than the three bytes written, so a file that had been replaced or extended
    // would show.
    f.Read(bytes, 8, &got);
    EXPECT_EQ(std::string(bytes, got), "old");
}

TEST_F(FwExportFailures, PcCopyKeepsTheOldPcFileAtEveryFailurePoint) {
    UserDataSource s;
    s.SetTextMode(1);
    // 5 bytes of header and 1019 of the one line: a file of exactly 1024 bytes, then one of 3 pieces.
    s.SetText(0, std::u16string(1015, u'y').c_str());
    const ExportColumn col = UserColumn(s, u"A");
    const std::string whole = Export({col}, kExportAscii);
    // The header "#", tab, "A" and line end take 5 bytes. The line takes 2 for the number and tab,
    // 1015 of text and 2 for the line end, 1019 in all.
    EXPECT_EQ(whole.size(), 1024u);
    EXPECT_EQ(whole.substr(1019), "yyy\r\n");
    // Adds a line of 2 + 1500 + 2 = 1504 bytes. The file grows to 2528 bytes, which is two full
    // pieces of 1024 and a shorter third.
    s.SetText(1, std::u16string(1500, u'z').c_str());
    // Replaces the result of the first export, so each failed save has a recognizable older file
    // that must survive.
    std::ofstream(pcFile, std::ios::binary) << "previous";
    testsupport::TempFolder temps;
    // Temporary files go to a folder of their own, which is handed to the fault loop together with
    // the PC file's folder.
    platform_test::ScopedTempFolder scoped(temps.path());
    // The loop repeats the export, and the returned flag tells it whether that attempt claims to
    // have saved the PC file.
    const auto result = platform_test::RunFaultLoop(pcFile, {folder.path(), temps.path()}, [&] {
        Export({col}, kExportAscii);
        EXPECT_FALSE(PathExists(u"\\OstroportRun0.txt")) << "the RAM copy is gone in every case";
        return pcSaved;
    });
    EXPECT_TRUE(result.finalSaveOk);
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(pcFile, 1 << 20, &bytes).ok());
    EXPECT_EQ(bytes.size(), 5u + 1019u + 1504u);
}

TEST_F(FwExportFailures, CancelAndFullVolumeLeaveNoFileAndOfferNoCopy) {
    UserDataSource s;
    // Enough rows for both parts below: the export has to meet the waiting key before it ends, and
    // the file has to be larger than the room left on the volume.
    for (uint32_t i = 0; i < 2000; ++i) s.SetValue(i, float(i));
    const ExportColumn col = UserColumn(s, u"A");

    // The Cancel soft key of the progress popup.
    Press(kKeyMenu1);
    EXPECT_EQ(Export({col}, kExportUnicode), "");
    // The outcome tells the two failures apart: 2 for a cancelled export, 3 for a volume that ran
    // full.
    EXPECT_EQ(outcome, 2);
    EXPECT_FALSE(pcOffered);
    EXPECT_FALSE(PathExists(u"\\OstroportRun0.txt"));

    // A RAM volume with room for the file's start only: a small file, the rest filled, the small one deleted.
    const std::string block(1024, 'f');
    FileStream filler;
    // Reserves 4 blocks of 1024 bytes, which are given back once the rest of the volume has been
    // filled.
    ASSERT_TRUE(filler.Create(u"\\small", 0, 0, true));
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(filler.Write(block.data(), uint16_t(block.size())));
    filler.Close();
    for (int k = 0;; ++k) {
        // Keeps the loop from running on if the volume never fills. It also stays below the 26 *
        // 26 = 676 different names the two letters can form.
        ASSERT_LT(k, 600);
        const std::u16string name =
            u"\\filler" + std::u16string(1, char16_t(u'A' + k % 26)) + std::u16string(1, char16_t(u'A' + k / 26));
        // A file that cannot even be created means the volume is full, as does one that takes not
        // a single block.
        if (!filler.Create(name.c_str(), 0, 0, true)) break;
        int written = 0;
        while (filler.Write(block.data(), uint16_t(block.size()))) ++written;
        filler.Close(written == 0);
        if (written == 0) break;
    }
    // Makes room for about 4 KB. The 2000 lines need at least 10 bytes each in UTF-16, so the
    // export can begin but not finish.
    ASSERT_TRUE(DeletePath(u"\\small"));
    EXPECT_EQ(Export({col}, kExportUnicode), "");
    EXPECT_EQ(outcome, 3) << "a file the volume could not hold is no export";
    EXPECT_FALSE(pcOffered);
    EXPECT_FALSE(PathExists(u"\\OstroportRun0.txt"));
}

// A GPS receiver on port 0 whose six measurements the export uses hold three rows of run 1, which started
// on 2024-06-15 at 12:00:00.
class FwExportGps : public ExportFixture<SensorsTest> {
protected:
    void SetUp() override {
        ExportFixture<SensorsTest>::SetUp();
        gps = Plug(0, "GpsReceiver");
        ASSERT_NE(gps, nullptr);
        // One row for each measurement, one column for each sample: latitude degrees, longitude
        // degrees, altitude, latitude minutes, longitude minutes and satellites. The rows have to
        // be in the order of kGpsMeasurements, which the loop below uses with the same index.
        const float values[6][3] = {{-33, -33, -33},     {151, 151, 151},         {12.5f, 13, 14},
                                    {52.5f, 52.75f, 53}, {12.25f, 12.5f, 12.75f}, {7.9f, 8, 9}};
        for (int k = 0; k < 6; ++k) {
            auto* source = gps->GetMeasurementSource(kGpsMeasurements[k]);
            ASSERT_NE(source, nullptr);
            RunFile* run = source->CreateRunFile(1, false);
            ASSERT_NE(run, nullptr);
            for (int n = 0; n < 3; ++n) {
                // A sample is its time and its value; the three times are 0, 10.5 and 21 seconds
                // into the run.
                const float sample[2] = {float(n) * 10.5f, values[k][n]};
                ASSERT_TRUE(run->WriteSample(sample, n));
            }
        }
        // The start is written as month, day, year, hour, minute and second without separators.
        // The time stamps in the exports are counted from it.
        App().runEntries = {{1, u"Run 1", u"06152024120000", u"", true}};
        table.SetSharedX(1);
        table.SetMember(0, gps->GetMeasurementSource(0), 1, 1);
    }
    void TearDown() override {
        App().runEntries.clear();
        ExportFixture<SensorsTest>::TearDown();
    }
    // Exports the run with no columns of the test's own, so the position columns have to be added
    // by the export itself. The zone is in seconds, and the extra set-up runs last.
    std::string Gps(int32_t format, int32_t zone = 0, int32_t dst = 0,
                    const std::function<void(TableExportDialog&)>& more = {}) {
        return Export({}, format, &table, [&](TableExportDialog& d) {
            d.timeZone = zone;
            d.daylightSaving = dst;
            if (more) more(d);
        });
    }
    // Answers the first line that begins its match with the given start, or "" when there is none.
    // Later way points therefore have to be searched for separately.
    static std::string Line(const std::string& utf16, std::u16string_view start) {
        const std::string key = Utf16(start);
        const size_t at = utf16.find(key);
        if (at == std::string::npos) return {};
        const size_t end = utf16.find(Utf16(u"\r\n"), at);
        std::u16string out;
        for (size_t i = at; i + 1 < end; i += 2) out += char16_t(uint8_t(utf16[i]) | uint8_t(utf16[i + 1]) << 8);
        // Each character is cut to one byte, which keeps only plain ASCII lines intact.
        return std::string(out.begin(), out.end());
    }

    Sensor* gps = nullptr;
    DataSourceGroup table{20};
};

TEST_F(FwExportGps, GpxHoldsWayPointsThenTheRoute) {
    const std::string gpx = Gps(kExportGpx);
    ASSERT_GE(gpx.size(), 6u);
    // The length is given because the text contains zero bytes, at which a string made from the
    // bare literal would end.
    EXPECT_EQ(gpx.substr(0, 6), std::string("\xFF\xFE<\0?\0", 6));
    // The first row holds 33 degrees 52.5 minutes south and 151 degrees 12.25 minutes east: 52.5 /
    // 60 = 0.875 and 12.25 / 60 = 0.20416667.
    EXPECT_EQ(Line(gpx, u"\t<wpt"), "\t<wpt lat=\"-33.87500000\" lon=\"151.20416667\">");
    EXPECT_EQ(Line(gpx, u"\t\t<name>W"), "\t\t<name>Waypoint #0</name>");
    EXPECT_NE(gpx.find(Utf16(u"<name>Waypoint #2</name>")), std::string::npos);
    EXPECT_EQ(Line(gpx, u"\t\t<time>"), "\t\t<time>2024-06-15T12:00:00Z</time>");
    // The reading is 7.9; the count of satellites is cut to a whole number, not rounded.
    EXPECT_EQ(Line(gpx, u"\t\t<sat>"), "\t\t<sat>7</sat>");
    // The second row as a route point: 52.75 / 60 = 0.87916667 and 12.5 / 60 = 0.20833333. Route
    // points carry an empty name and description, unlike the way points before them.
    EXPECT_NE(gpx.find(Utf16(u"\t<rtept lat=\"-33.87916667\" lon=\"151.20833333\">\r\n\t\t<name></name>\r\n"
                             u"\t\t<desc></desc>\r\n")),
              std::string::npos);
    EXPECT_TRUE(testsupport::MatchesGoldenBytes(gpx, "Firmware/apps/tests/golden/export/three-rows.gpx"));
    const std::string kml = Gps(kExportKml);
    // This format puts the longitude first, then the latitude and the altitude.
    EXPECT_EQ(Line(kml, u"\t\t\t\t\t<coordinates>"),
              "\t\t\t\t\t<coordinates>151.20416667,-33.87500000,12.50000000</coordinates>");
    EXPECT_TRUE(testsupport::MatchesGoldenBytes(kml, "Firmware/apps/tests/golden/export/three-rows.kml"));
}

TEST_F(FwExportGps, NoRoomForTheGpsColumnsLeavesOnlyTheFrame) {
    UserDataSource s;
    s.SetValue(0, 1);
    // The column table is filled to its limit, so the export cannot append the position columns it
    // needs.
    const std::vector<ExportColumn> full(kMaxExportColumns, UserColumn(s, u"A"));
    const std::string gpx = Export(full, kExportGpx, &table);
    // The same frame as without a receiver: when the position columns do not fit, no partial
    // points are written.
    EXPECT_EQ(gpx, "\xFF\xFE" + Utf16(u"<?xml version=\"1.0\" ?>\r\n<gpx version=\"1.0\" creator=\"Wayvin Ostro\">\r\n"
                                      u"\t<rte>\r\n\t<name>Ostro Route</name>\r\n\t</rte>\r\n</gpx>\r\n"));
}

TEST_F(FwExportGps, CoordinatesKeepTheirPointInArabic) {
    SetLanguageId(3073);
    fw::SetNumberFormat(2);
    const std::string gpx = Gps(kExportGpx);
    // Language and number format are global settings. They are put back as soon as the export is
    // done, and the comparisons work on the text already captured.
    fw::SetNumberFormat(0);
    SetLanguageId(1033);
    EXPECT_EQ(Line(gpx, u"\t<wpt"), "\t<wpt lat=\"-33.87500000\" lon=\"151.20416667\">");
    EXPECT_EQ(Line(gpx, u"\t\t<ele>"), "\t\t<ele>12.50000000</ele>");
}

TEST_F(FwExportGps, DialogOffersEveryFormatAndTheZoneRows) {
    TableExportDialog dialog(nullptr, 0, &table, false, RamDisk());
    ASSERT_TRUE(dialog.Create({0, 0, 320, 200}, false));
    int formats = 0;
    while (dialog.formats_[formats].text) ++formats;
    // The list ends at the first entry without text, so the count is that of the formats offered:
    // five here against two without a receiver.
    EXPECT_EQ(formats, 5);
    EXPECT_NE(dialog.list->FindItem(TableExportDialog::kRowTimeZone), nullptr);
    EXPECT_NE(dialog.list->FindItem(TableExportDialog::kRowDaylight), nullptr);
    EXPECT_EQ(std::u16string_view(dialog.fileName), u"OstroportRun1.txt") << "named after the group's first run";
}

TEST_F(FwExportGps, AddAllSkipsEmptyMeasurementsAndAddDataTimeOnAnEmptyGroupExportsNothing) {
    DataSourceGroup none(20);
    TableExportDialog dialog(nullptr, 0, &none, false, RamDisk());
    ASSERT_TRUE(dialog.Create({0, 0, 320, 200}, false));
    // The list's "Time" row, its last.
    host.onIdle = [] {
        // The command opens a popup list and waits for the choice, so the choice is made from the
        // idle hook. The last row is taken by its position.
        if (auto* popup = dynamic_cast<PopupMenuWindow*>(CurrentWindow()))
            if (popup->list) popup->Choose(popup->list->GetCount() - 1);
        return true;
    };
    dialog.OnMenuCommand(TableExportDialog::kCommandAddData, false);
    ASSERT_EQ(dialog.columnCount, 1);
    // Value index 0 of a group is its time.
    EXPECT_TRUE(dialog.columns[0].group && dialog.columns[0].valueIndex == 0);
    EXPECT_EQ(dialog.group->GetColumnCount(), 0) << "a group without members has no rows";

    // Of the receiver's eight measurements only the six with points in the run join.
    dialog.OnMenuCommand(TableExportDialog::kCommandAddAll, false);
    // The time column from before and the six measurements that have points.
    EXPECT_EQ(dialog.columnCount, 7);
    EXPECT_EQ(dialog.group->memberCount(), 6);
    dialog.OnMenuCommand(TableExportDialog::kCommandAddAll, false);
    EXPECT_EQ(dialog.columnCount, 7) << "nothing is added twice";
}

TEST_F(FwExportGps, TimeStampsFollowTheZone) {
    // The run starts at 12:00. A zone of 3600 adds an hour, and daylight saving takes one off, so
    // both together give 12:00 again. The values -1 and -46800 shift nothing by themselves: the
    // first case moves to 11:00 through daylight saving alone.
    const struct {
        int32_t zone, dst;
        const char16_t* time;
    } cases[] = {{-1, 1, u"\t\t<time>2024-06-15T11:00:00Z</time>"},
                 {-46800, 0, u"\t\t<time>2024-06-15T12:00:00Z</time>"},
                 {3600, 0, u"\t\t<time>2024-06-15T13:00:00Z</time>"},
                 {3600, 1, u"\t\t<time>2024-06-15T12:00:00Z</time>"}};
    for (const auto& c : cases) {
        const std::u16string expected(c.time);
        EXPECT_EQ(Line(Gps(kExportGpx, c.zone, c.dst), u"\t\t<time>"), std::string(expected.begin(), expected.end()))
            << c.zone << " " << c.dst;
    }
}

TEST_F(FwExportGps, WayPointNamesComeFromKeyboardDataEscaped) {
    // The "Keyboard Data" column as manual sampling leaves it (the fixture deletes it).
    App().keyboardSource = new UserDataSource;
    App().keyboardSource->SetTextMode(1);
    App().keyboardSource->SetText(0, u"<a&b>");
    // Row 0 has text, row 1 an empty entry and row 2 no entry at all. None of them may fall back
    // to the numbered default name.
    App().keyboardSource->SetText(1, u"");
    const std::string gpx = Gps(kExportGpx);
    EXPECT_EQ(Line(gpx, u"\t\t<name>"), "\t\t<name>&lt;a&amp;b&gt;</name>");
    EXPECT_EQ(gpx.find(Utf16(u"Waypoint #")), std::string::npos);
    // The description is part of the search because route points have empty names too; only a way
    // point's name is followed by a description beginning with "Latitude".
    EXPECT_NE(gpx.find(Utf16(u"\t\t<name></name>\r\n\t\t<desc>Latitude")), std::string::npos)
        << "an empty entry gives an empty name";
}

TEST_F(FwExportGps, TextFormatsGiveDecimalDegreesWithFourMorePlaces) {
    const std::string text = Gps(kExportUnicode, 0, 0, [](TableExportDialog& d) {
        // The position columns are set up by hand here and then all selected, so that a text
        // format writes them too.
        d.SetUpGpsColumns();
        for (int i = 0; i < d.columnCount; ++i) d.exportFlags[i] = 1;
    });
    // The first latitude, -33 degrees 52.5 minutes, as one decimal number with nine places between
    // its tabs.
    EXPECT_NE(text.find(Utf16(u"\t-33.875000000\t")), std::string::npos);
}

// The Table's Export All Data to a stick. The table has drawn its rows (its group read to their end) before
// the export: each row is exported once, in order, beside its own time and the value typed in its row; the
// PC's copy and the file as another program reads it out of the stick's image are the same, and the image
// stays a sound FAT volume.
class FwTableExport : public ExportFixture<TableTest> {
protected:
    void SetUp() override {
        ExportFixture<TableTest>::SetUp();
        fw::RegisterTableApp();
        const std::string image = MakeFatImage("STICK");
        ASSERT_FALSE(image.empty()) << "mkfs.fat";
        stick = std::make_unique<Stick>(image);
        ASSERT_NE(stick->Volume(), nullptr);
    }
    void TearDown() override {
        // The stick goes first, while the base fixture it is plugged into still stands.
        stick.reset();
        ExportFixture<TableTest>::TearDown();
    }
    // Export All Data of the table, OK in the dialog; the PC file's bytes.
    std::string ExportTable(fw::TableApp& table) {
        // Removes the copy of an earlier export, so a failed one cannot pass on the old file.
        std::filesystem::remove(pcFile);
        bool pressed = false;
        host.onIdle = [&pressed] {
            if (dynamic_cast<MessagePopup*>(CurrentWindow())) {
                Press(kKeyEnter);
            } else if (dynamic_cast<TableExportDialog*>(CurrentWindow()) && !pressed) {
                // The dialog is still the current window on later idle passes; the flag keeps OK
                // from being posted again.
                pressed = true;
                Post(kEventMenuCommand, kButtonOk);
            }
            return true;
        };
        // Returns when the dialog has ended, so the hook, which refers to a local of this
        // function, can be removed right after.
        table.OnMenuCommand(fw::kTableExport, false);
        host.onIdle = nullptr;
        std::string bytes;
        EXPECT_TRUE(platform::ReadWholeFile(pcFile, 1 << 20, &bytes).ok()) << "no copy reached the PC";
        return bytes;
    }
    // The file as mtools copies it out of the stick's image; fsck.fat finds nothing to mend in the image.
    std::string FromImage(const std::string& name) {
        const std::filesystem::path image = folder.path() / "stick.img", out = folder.path() / "from-image.txt";
        // Takes the stick's content as it is at this moment. Both tools work on this copy, and the
        // simulated stick stays plugged in.
        std::ofstream(image, std::ios::binary) << stick->disk.Image();
        std::filesystem::remove(out);
        const std::string quoted = "'" + image.string() + "'";
        // With -n the checker only reports and changes nothing; a non-zero exit means it found
        // something to mend.
        EXPECT_EQ(std::system(("fsck.fat -n " + quoted + " >/dev/null 2>&1").c_str()), 0) << "the image needs mending";
        // In mtools the "::" stands for the image named by -i, so the file is copied from the
        // image's root to the PC path.
        EXPECT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + quoted + " '::" + name + "' '" + out.string() +
                               "' >/dev/null 2>&1")
                                  .c_str()),
                  0)
            << name << " is not in the image";
        std::string bytes;
        EXPECT_TRUE(platform::ReadWholeFile(out, 1 << 20, &bytes).ok()) << "could not read " << out.string();
        return bytes;
    }
    // The data lines of a UTF-16 export, each cut at its tabs.
    static std::vector<std::vector<std::string>> Rows(const std::string& utf16) {
        std::string text;
        for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
            const char16_t c = char16_t(uint8_t(utf16[i]) | uint8_t(utf16[i + 1]) << 8);
            // Characters outside ASCII become a single "?", which keeps the fields apart without
            // needing a conversion.
            text += c < 0x80 ? char(c) : '?';
        }
        std::vector<std::vector<std::string>> rows;
        // Starts at the first line end and so leaves out the header. The size test ends the loop
        // at the last line end, after which there is no further line.
        for (size_t at = text.find("\r\n"); at != std::string::npos && at + 2 < text.size();) {
            const size_t end = text.find("\r\n", at + 2);
            const std::string line = text.substr(at + 2, end - at - 2);
            std::vector<std::string> fields;
            for (size_t from = 0;;) {
                const size_t tab = line.find('\t', from);
                // Without another tab the length is so large that substr takes the rest of the
                // line. A line that ends in a tab therefore yields an empty last field.
                fields.push_back(line.substr(from, tab - from));
                if (tab == std::string::npos) break;
                from = tab + 1;
            }
            rows.push_back(fields);
            at = end;
        }
        return rows;
    }
    // Each row k (from 0) holds k + 1, the time k / 2, the reading 22 + k and, with a typed-in column, 5 + k / 4.
    static void ExpectRows(const std::string& utf16, int count, bool typed) {
        const auto rows = Rows(utf16);
        // Stops here on a different count, so the loop below never reads past the rows. A row
        // exported twice or left out is caught at this point.
        ASSERT_EQ(int(rows.size()), count);
        for (int k = 0; k < count; ++k) {
            SCOPED_TRACE("row " + std::to_string(k + 1));
            ASSERT_EQ(rows[size_t(k)].size(), typed ? 4u : 3u);
            EXPECT_EQ(rows[size_t(k)][0], std::to_string(k + 1));
            // The cells are compared as numbers, so the number of decimals shown does not matter.
            // Row 4 (k = 3) has the time 1.5, the reading 25 and, when typed, 5.75.
            EXPECT_DOUBLE_EQ(std::stod(rows[size_t(k)][1]), k * 0.5);
            EXPECT_DOUBLE_EQ(std::stod(rows[size_t(k)][2]), 22.0 + k);
            if (typed) {
                EXPECT_DOUBLE_EQ(std::stod(rows[size_t(k)][3]), 5.0 + k * 0.25);
            }
        }
    }

    std::unique_ptr<Stick> stick;
};

TEST_F(FwTableExport, RunsOfOneNineAndTwentyRowsExportEveryRowOnce) {
    for (int count : {1, 9, 20}) {
        SCOPED_TRACE(std::to_string(count) + " rows");
        // A fresh table for each run.
        app = std::make_unique<fw::TableApp>();
        CurrentWindow() = app.get();
        ASSERT_TRUE(app->Create(fw::AppClientRect(), false));
        app->OnActivate();
        Bind(0, Source(u"Temperature", u"C", count, 22));
        app->OnMenuCommand(fw::kTableShowTime, false);
        ASSERT_TRUE(View().columns[0].IsTime());
        app->Draw();
        app->OnKeyDown(kKeyRight, 0);  // to the end, as the table follows a run
        const std::string pc = ExportTable(*app);
        ExpectRows(pc, count, false);
        EXPECT_EQ(FromImage("OstroportRun1.txt"), pc);
        // The table goes before the sources, since its columns refer to them; the next round then
        // binds a new source to a new table.
        app.reset();
        sources.clear();
    }
}

TEST_F(FwTableExport, ATableOpenedFromTheDiskExportsItsTypedColumnBesideItsOwnRows) {
    constexpr int kRows = 20;
    Bind(0, Source(u"Temperature", u"C", kRows, 22));
    fw::UserDataSource* typed = new fw::UserDataSource;
    for (int k = 0; k < kRows; ++k) typed->SetValue(uint32_t(k), 5.0f + float(k) * 0.25f);
    typed->SetNumberFormat(::NumberFormat(), 1);
    View().SetColumnCount(3);
    ASSERT_TRUE(View().SetColumnSource(1, typed, 0, -2));
    app->OnMenuCommand(fw::kTableShowTime, false);
    // The typed column was set as column 1. Showing the time puts a column in front and moves it
    // to column 2.
    ASSERT_TRUE(View().columns[0].IsTime() && View().columns[2].user == typed);

    // The table's record written to the RAM disk and opened again from there, as opening the experiment does.
    RecordSink saved;
    ASSERT_EQ(app->SaveState(saved), 0);
    // The saved record as plain bytes, so the opened table is built from these and not from the
    // objects of the first table.
    const std::vector<uint8_t> bytes = Bytes(saved.GetStore());
    auto opened = std::make_unique<fw::TableApp>();
    ASSERT_TRUE(opened->Create(fw::AppClientRect(), false));
    {
        fwtest::RecordReader reader(bytes);
        ASSERT_EQ(opened->LoadState(reader.sink), 0);
    }
    CurrentWindow() = opened.get();
    opened->OnActivate();
    opened->OnKeyDown(kKeyRight, 0);
    opened->Draw();
    const std::string pc = ExportTable(*opened);
    // The opened table is a local and ends with this test, so the fixture's own table becomes the
    // current window again first.
    CurrentWindow() = app.get();
    ExpectRows(pc, kRows, true);
    EXPECT_EQ(FromImage("OstroportRun1.txt"), pc);
}

// The Unicode export Veltrix's text import reads (its round-trip test takes this very file): a run's time and
// temperature and a typed column whose second cell nobody typed, left empty.
TEST_F(FwTableExport, ARunBesideATypedColumnWithAnEmptyCellExportsAsItsFile) {
    constexpr int kRows = 4;
    Bind(0, Source(u"Temperature", u"\u00b0C", kRows, 22));
    fw::UserDataSource* typed = new fw::UserDataSource;
    // Row 1 is left out, so the second cell holds nothing; the others hold 5, 5.5 and 5.75.
    for (int k : {0, 2, 3}) typed->SetValue(uint32_t(k), 5.0f + float(k) * 0.25f);
    typed->SetNumberFormat(::NumberFormat(), 1);
    View().SetColumnCount(3);
    ASSERT_TRUE(View().SetColumnSource(1, typed, 0, -2));
    app->OnMenuCommand(fw::kTableShowTime, false);
    ASSERT_TRUE(View().columns[0].IsTime() && View().columns[2].user == typed);
    app->OnKeyDown(kKeyRight, 0);
    app->Draw();
    const std::string pc = ExportTable(*app);
    const auto rows = Rows(pc);
    ASSERT_EQ(rows.size(), size_t(kRows));
    // The time and the reading are compared with themselves, so this checks only the row number,
    // the count of four fields and the empty last one. The committed file covers the remaining
    // values.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"2", rows[1][1], rows[1][2], ""})) << "the empty cell stays empty";
    EXPECT_TRUE(testsupport::MatchesGoldenBytes(pc, "Firmware/apps/tests/golden/export/run-and-typed.txt"));
}

}  // namespace
}  // namespace fwtest
