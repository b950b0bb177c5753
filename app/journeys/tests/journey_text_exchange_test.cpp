// A recorded run exported to a text file with its names and units, and that file imported again: the new
// data set holds the same samples. The export's dialog opens in the user folder, the import's where the
// export went; the text is UTF-8 under the UTF-8 locale the journeys run in. An export with nothing chosen
// is refused with a message before any file name is asked. The datalogger's Table export (UTF-16 without a
// mark) imports with its rows and values into a Table in the left quarter of the window. And the round trip:
// every text writer of the suite against every reader of Veltrix that takes its text.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "app/ExperimentWindow.h"
#include "app/TarvoldView.h"
#include "journey_fixture.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/controls.h"
#include "platform/gui/testing.h"
#include "platform/gui/treeview.h"
#include "platform/text.h"
#include "testsupport/Golden.h"
#include "testsupport/TempFolder.h"
#include "toolwindows/OptionSheets.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

constexpr uint32_t kExportTree = 1201;

class JourneyTextExchange : public Journey {
protected:
    // The data File > Import Text... made: the last data whose data set holds that many samples.
    Publisher* ImportedHolding(uint32_t samples) {
        Publisher* imported = nullptr;
        for (Publisher* p = driver.Dm()->NextPublisher(nullptr, SourceKey::Any); p;
             p = driver.Dm()->NextPublisher(p, SourceKey::Any))
            if (p->GetCurrentDataSet() && p->GetCurrentDataSet()->GetSampleCount() == samples) imported = p;
        return imported;
    }
};

TEST_F(JourneyTextExchange, ExportDataThenImportTextGivesTheSameSamples) {
    Publisher* sensor = nullptr;
    DataStore* run = StartAndRecord(3000, 5, &sensor);
    ASSERT_NE(run, nullptr);
    const std::vector<double> samples = SamplesOf(run);
    ASSERT_FALSE(samples.empty());

    // File > Export Data...: the run of the temperature, then the file.
    const std::filesystem::path folder = driver.UserFolder() / "exports";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "run.txt";
    driver.OnDialog<ExportDialog>([](ExportDialog& d) {
        auto* tree = dynamic_cast<gui::TreeView*>(d.GetDlgItem(kExportTree));
        ASSERT_NE(tree, nullptr);
        tree->SelectItem(tree->GetChildItem(tree->GetRootItem()));
        JourneyDriver::ClickControl(&d, gui::IDOK);
    });
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kExport));
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str().substr(0, 200);
    // The names and units head the columns, "°C" in UTF-8.
    EXPECT_NE(header.find("Time"), std::string::npos) << header;
    EXPECT_NE(header.find("Temperature"), std::string::npos) << header;
    EXPECT_NE(header.find("(\xC2\xB0"
                          "C)"),
              std::string::npos)
        << header;

    // File > Import Text...: a new data set, equal to the run.
    std::vector<Publisher*> before;
    for (Publisher* p = driver.Dm()->NextPublisher(nullptr, SourceKey::Any); p;
         p = driver.Dm()->NextPublisher(p, SourceKey::Any))
        before.push_back(p);
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kImport));
    Publisher* imported = nullptr;
    for (Publisher* p = driver.Dm()->NextPublisher(nullptr, SourceKey::Any); p;
         p = driver.Dm()->NextPublisher(p, SourceKey::Any))
        if (std::find(before.begin(), before.end(), p) == before.end()) imported = p;
    ASSERT_NE(imported, nullptr) << "File > Import Text made no data";
    const std::vector<double> back = SamplesOf(imported->GetCurrentDataSet());
    const auto& dialogs = driver.FileDialogs();
    ASSERT_GE(dialogs.size(), 2u);
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(dialogs[dialogs.size() - 2].initialDir),
                                            driver.UserFolder()));
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(dialogs.back().initialDir), folder));
    EXPECT_EQ(std::u16string(imported->Dimension(1).units), u"\u00b0C");
    ASSERT_EQ(back.size(), samples.size());
    // The text holds each value to the digits the quantity shows (one decimal here).
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(back[i], samples[i], 0.05 + 1e-9) << i;
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

// File > Export Data... with no line of the list chosen, OK clicked: a message says so, no file name is
// asked, and the dialog stays for the choice (cancelled here); nothing is written.
TEST_F(JourneyTextExchange, AnExportWithNothingChosenIsRefusedBeforeAFileNameIsAsked) {
    Publisher* sensor = nullptr;
    ASSERT_NE(StartAndRecord(3000, 5, &sensor), nullptr);
    bool stayed = false;
    driver.OnDialog<ExportDialog>([&](ExportDialog& d) {
        auto* tree = dynamic_cast<gui::TreeView*>(d.GetDlgItem(kExportTree));
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(tree->GetSelectedItem(), nullptr);
        JourneyDriver::ClickControl(&d, gui::IDOK);
        stayed = !d.IsEnded();
        JourneyDriver::ClickControl(&d, gui::IDCANCEL);
    });
    driver.ChooseFile(driver.UserFolder() / "nothing.txt");
    ASSERT_TRUE(driver.Menu(cmd::kExport));
    EXPECT_TRUE(driver.Asked(veltrix_texts::kTextExportNothingChosen)) << Shown();
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(driver.FileDialogs().empty());
    EXPECT_FALSE(std::filesystem::exists(driver.UserFolder() / "nothing.txt"));
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

// A spreadsheet's text, its header "Time<TAB>Level" above the numbers: File > Import Text... names each
// column by it, and the Table it opens in heads its columns so.
TEST_F(JourneyTextExchange, ATabSeparatedHeaderNamesTheImportedColumns) {
    ASSERT_TRUE(StartPlain());
    const std::filesystem::path file = driver.UserFolder() / "levels.txt";
    std::ofstream(file) << "Time\tLevel\n0\t1.5\n1\t2.5\n2\t3.5\n";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kImport));
    Publisher* imported = ImportedHolding(3);
    ASSERT_NE(imported, nullptr) << "File > Import Text made no data; " << Shown();
    EXPECT_EQ(std::u16string(imported->Description().name).find(u'\t'), std::u16string::npos);
    EXPECT_EQ(std::u16string(imported->Dimension(0).name), u"Time");
    EXPECT_EQ(std::u16string(imported->Dimension(1).name), u"Level");
    driver.Pump();
    // The imported data opens in a Table of its own.
    gui::MDIChildWnd* table = driver.Frame()->MDIGetActive();
    ASSERT_NE(table, nullptr) << "File > Import Text opened no window";
    EXPECT_NE(WString(std::u16string_view(table->GetText())).ToUtf8().find("Table"), std::string::npos);
    DisplayItem* item = FirstDisplayItem(table);
    ASSERT_NE(item, nullptr);
    DataHandle* shown = item->NextSubscription(nullptr);
    ASSERT_NE(shown, nullptr) << "the Table shows no data";
    EXPECT_EQ(shown->publisher, imported);
    driver.SavePng(driver.Frame(), "journey_import_tab_header");
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

// Entered rows with empty cells, as a file holds them ("NAN"): File > Import Text... brings each row back
// with its empty cell in its own column, and File > Export Data... writes them as they came.
TEST_F(JourneyTextExchange, RowsWithEmptyCellsImportAndExportWhole) {
    ASSERT_TRUE(StartPlain());
    const std::filesystem::path file = driver.UserFolder() / "entered.txt";
    std::ofstream(file) << "Entered - Run 1\r\nX\tY\r\n6\tNAN\r\n7\t3.5\r\nNAN\t4.25\r\n";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kImport));
    Publisher* imported = ImportedHolding(3);
    ASSERT_NE(imported, nullptr) << "File > Import Text made no data; " << Shown();
    const std::vector<double> back = SamplesOf(imported->GetCurrentDataSet());
    std::ostringstream shown;
    for (double v : back) shown << (std::isnan(v) ? "-" : std::to_string(v)) << " ";
    EXPECT_EQ(shown.str(), "6.000000 - 7.000000 3.500000 - 4.250000 ") << Shown();
    driver.Pump();
    driver.SavePng(driver.Frame(), "journey_import_empty_cells");

    driver.OnDialog<ExportDialog>([](ExportDialog& d) {
        auto* tree = dynamic_cast<gui::TreeView*>(d.GetDlgItem(kExportTree));
        ASSERT_NE(tree, nullptr);
        tree->SelectItem(tree->GetChildItem(tree->GetRootItem()));
        JourneyDriver::ClickControl(&d, gui::IDOK);
    });
    const std::filesystem::path out = driver.UserFolder() / "again.txt";
    driver.ChooseFile(out);
    ASSERT_TRUE(driver.Menu(cmd::kExport));
    std::ifstream in(out, std::ios::binary);
    ASSERT_TRUE(in) << out;
    std::stringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    const size_t body = bytes.find("\r\n", bytes.find("\r\n") + 2) + 2;  // after the title and header
    EXPECT_EQ(bytes.substr(body), "6\tNAN\r\n7\t3.50\r\nNAN\t4.25\r\n");
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

// The datalogger's Table export as the simulator writes it (Export All Data, its copy to the computer: UTF-16
// without a mark, a row number before each row): File > Import Text... makes a Table of its three rows with
// their values, in the left quarter of the window where the "Enter data" start puts its table.
TEST_F(JourneyTextExchange, TheDataloggersTableExportImportsWithItsRowsAndValues) {
    ASSERT_TRUE(StartPlain());
    const std::filesystem::path file = driver.UserFolder() / "OstroportRun0.txt";
    std::filesystem::copy_file(testsupport::SourcePath("simulator/window/tests/goldens/sim-export.txt"), file);
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kImport));
    Publisher* imported = ImportedHolding(3);
    ASSERT_NE(imported, nullptr) << "File > Import Text made no data of three rows; " << Shown();
    ASSERT_EQ(imported->GetDimensionCount(), 2);
    EXPECT_EQ(std::u16string(imported->Dimension(0).name), u"#");
    EXPECT_EQ(std::u16string(imported->Dimension(1).name), u"Data 1");
    EXPECT_EQ(SamplesOf(imported->GetCurrentDataSet()), (std::vector<double>{1, 1.5, 2, 20, 3, 3.25}));
    driver.Pump();
    gui::MDIChildWnd* table = driver.Frame()->MDIGetActive();
    ASSERT_NE(table, nullptr) << "File > Import Text opened no window";
    DisplayItem* item = FirstDisplayItem(table);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->NextSubscription(nullptr), nullptr);
    EXPECT_EQ(item->NextSubscription(nullptr)->publisher, imported);
    table->GetActiveView()->Invalidate(false);
    driver.Pump();
    // What the Table shows: the row numbers and the typed values, each in its row.
    EXPECT_LT(driver.DifferenceFromReference(table, "journey_import_datalogger_table"), 0.01);

    // Where the "Enter data" start puts its table.
    const platform::Rect importedAt = table->GetWindowRect();
    driver.Dm()->StartDataEntry(false);
    driver.Pump();
    gui::MDIChildWnd* entry = nullptr;
    for (gui::MDIChildWnd* child : driver.Frame()->Children())
        if (child != table && child->IsVisible() && FirstDisplayItem(child) &&
            WString(std::u16string_view(child->GetText())).ToUtf8().find("Table") != std::string::npos)
            entry = child;
    ASSERT_NE(entry, nullptr) << "the \"Enter data\" start opened no table";
    EXPECT_EQ(importedAt, entry->GetWindowRect());
    const platform::Rect client = driver.Frame()->GetMDIClientArea();
    EXPECT_EQ(importedAt.Height(), client.Height());
    EXPECT_LE(std::abs(importedAt.Width() - client.Width() / 4), 1) << importedAt.Width() << " of " << client.Width();
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

// ---- The round trip: every text writer of the suite against every reader of Veltrix that takes its text ----

// What a reader should make of a writer's text: columns of values (NaN an empty cell) under names and units,
// the data named by the text's title (when it has one), or a refusal naming what was read and why (a text id).
struct ReadBack {
    std::vector<std::u16string> names, units;
    std::vector<std::vector<double>> columns;
    unsigned refusal = 0;
    std::u16string title;
};

// One writer's text: in a file (its bytes), or on the clipboard (its text).
struct Written {
    std::string writer;
    std::string fileBytes;
    std::optional<std::u16string> clipboard;
    ReadBack expected;
};

std::u16string FromUtf16Le(const std::string& bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    return text;
}

class JourneyTextRoundTrip : public JourneyTextExchange {
protected:
    // The text a reader takes from a writer: the clipboard's text for a paste (a file's decoded), a file for
    // Import Text (the clipboard's saved as UTF-8, as an editor saves it).
    static std::u16string TextOf(const Written& w) {
        if (w.clipboard) return *w.clipboard;
        if (w.fileBytes.size() > 1 && w.fileBytes[1] == '\0') return FromUtf16Le(w.fileBytes);
        return platform::Utf8ToUtf16(w.fileBytes);
    }
    static std::string FileOf(const Written& w) {
        return w.clipboard ? WString(w.clipboard->c_str()).ToUtf8() : w.fileBytes;
    }
    // The data the last import or paste made (null: none).
    Publisher* NewData(const std::vector<Publisher*>& before) {
        Publisher* made = nullptr;
        for (Publisher* p = driver.Dm()->NextPublisher(nullptr, SourceKey::Any); p;
             p = driver.Dm()->NextPublisher(p, SourceKey::Any))
            if (std::find(before.begin(), before.end(), p) == before.end()) made = p;
        return made;
    }
    std::vector<Publisher*> AllData() {
        std::vector<Publisher*> all;
        for (Publisher* p = driver.Dm()->NextPublisher(nullptr, SourceKey::Any); p;
             p = driver.Dm()->NextPublisher(p, SourceKey::Any))
            all.push_back(p);
        return all;
    }
    // The reader, as a person uses it: "import" File > Import Text... of a file; "paste" Ctrl+V in the
    // experiment window's data tree with the text on the clipboard. Answers the new data, or null with the
    // message shown left in *message.
    Publisher* Read(const std::string& reader, const Written& w, std::u16string* message) {
        const std::vector<Publisher*> before = AllData();
        const size_t shownBefore = driver.Messages().size();
        const std::u16string helpBefore = driver.HelpWindowText();
        if (reader == "import") {
            const std::filesystem::path file = driver.UserFolder() / (w.writer + ".txt");
            std::ofstream(file, std::ios::binary) << FileOf(w);
            driver.ChooseFile(file);
            EXPECT_TRUE(driver.Menu(cmd::kImport));
        } else {
            EXPECT_TRUE(gui::OpenClipboard(nullptr));
            gui::EmptyClipboard();
            gui::SetClipboardData(gui::CF_UNICODETEXT, gui::UnicodeTextBlock(TextOf(w)));
            gui::CloseClipboard();
            ExpFrameWindow* experiment = driver.Frame()->experimentWindow.frame.get();
            EXPECT_NE(experiment, nullptr);
            if (!experiment) return nullptr;
            experiment->sections[0].tree->SetFocus();
            driver.KeyWith(gui::VK_CONTROL, 'V');
        }
        driver.Pump();
        // A message box, or a warning in the help window.
        if (driver.Messages().size() > shownBefore)
            *message = driver.Messages().back().text;
        else if (driver.HelpWindowText() != helpBefore)
            *message = driver.HelpWindowText();
        return NewData(before);
    }
};

// Each writer's text read by each reader: every value back within the digits the text holds (times too), the
// columns' names and units; or a refusal that names the file (or the clipboard's text) and why. The run
// copied and exported is one the program recorded from devicesim's sensor.
TEST_F(JourneyTextRoundTrip, EveryWritersTextReadsBackWholeOrIsRefusedByName) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    gui::MDIChildWnd* table = OpenDisplayWith(sensor, u"Table");
    ASSERT_NE(table, nullptr) << Shown();
    DataStore* run = RecordRun(sensor, 3000, 5);
    ASSERT_NE(run, nullptr);
    const uint32_t count = run->GetSampleCount();
    ReadBack recorded;
    for (int d = 0; d < 2; ++d) {
        recorded.names.emplace_back(sensor->Dimension(d).name);
        recorded.units.emplace_back(sensor->Dimension(d).units);
        recorded.columns.emplace_back();
        for (uint32_t i = 0; i < count; ++i) {
            SampleRecord s{};
            ASSERT_EQ(run->GetSample(i, &s), 0);
            recorded.columns.back().push_back(s.values[d]);
        }
    }
    // The title the export and the copy write: the sensor's name and the run's.
    WString title;
    title.FormatId(veltrix_texts::kTextExportTitle, sensor->Description().name, run->Style().name);
    recorded.title = title.ToU16();
    std::vector<Written> written;

    // Veltrix's File > Export Data... of the run.
    {
        const std::filesystem::path file = driver.UserFolder() / "exported.txt";
        driver.OnDialog<ExportDialog>([](ExportDialog& d) {
            auto* tree = dynamic_cast<gui::TreeView*>(d.GetDlgItem(kExportTree));
            ASSERT_NE(tree, nullptr);
            tree->SelectItem(tree->GetChildItem(tree->GetRootItem()));
            JourneyDriver::ClickControl(&d, gui::IDOK);
        });
        driver.ChooseFile(file);
        ASSERT_TRUE(driver.Menu(cmd::kExport));
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        ASSERT_FALSE(bytes.str().empty()) << file;
        written.push_back({"export", bytes.str(), std::nullopt, recorded});
    }
    // The Table's copy (the workbook's copy command with its window active), without and with Alt held (a copy
    // of every input, its times as dates).
    for (bool alt : {false, true}) {
        table->MDIActivate();
        driver.Pump();
        if (gui::OpenClipboard(nullptr)) {
            gui::EmptyClipboard();
            gui::CloseClipboard();
        }
        if (alt) gui::testing::InjectKey(gui::VK_MENU, true);
        driver.Command(ID_EDIT_COPY_WORKBOOK);
        if (alt) gui::testing::InjectKey(gui::VK_MENU, false);
        const std::optional<std::u16string> text = gui::ClipboardDataObject().Text();
        ASSERT_TRUE(text.has_value()) << "Edit > Copy put no text on the clipboard";
        ReadBack expected = recorded;
        if (alt) {
            expected = ReadBack();
            expected.refusal = veltrix_texts::kTextImportNoNumbers;
        }
        written.push_back({alt ? "copy-with-alt" : "copy", "", *text, expected});
    }
    // The datalogger's Table export (its writer's test makes this very file): the row number, the run's time
    // and temperature, a typed column whose second cell is empty.
    {
        const std::string bytes =
            testsupport::ReadFile(testsupport::SourcePath("Firmware/apps/tests/golden/export/run-and-typed.txt"));
        ASSERT_FALSE(bytes.empty());
        const double nan = std::numeric_limits<double>::quiet_NaN();
        ReadBack datalogger{{u"#", u"Time", u"Temperature", u"Data 1"},
                            {u"", u"s", u"\u00b0C", u""},
                            {{1, 2, 3, 4}, {0, 0.5, 1, 1.5}, {22, 23, 24, 25}, {5, nan, 5.5, 5.75}}};
        written.push_back({"datalogger-export", bytes, std::nullopt, datalogger});
    }

    for (const Written& w : written) {
        for (const std::string reader : {"import", "paste"}) {
            SCOPED_TRACE(w.writer + " read by " + reader);
            std::u16string message;
            Publisher* back = Read(reader, w, &message);
            const ReadBack& want = w.expected;
            if (want.refusal) {
                EXPECT_EQ(back, nullptr);
                const std::u16string why = LoadResString(want.refusal).ToU16();
                const std::u16string what = reader == "import"
                                                ? (driver.UserFolder() / (w.writer + ".txt")).u16string()
                                                : LoadResString(veltrix_texts::kTextClipboardTextName).ToU16();
                EXPECT_EQ(message, what + u": " + why) << WString(message).ToUtf8();
                continue;
            }
            ASSERT_NE(back, nullptr) << "nothing read; " << WString(message).ToUtf8();
            EXPECT_TRUE(message.empty()) << WString(message).ToUtf8();
            const int dims = int(want.columns.size());
            ASSERT_EQ(back->GetDimensionCount(), dims);
            if (!want.title.empty()) EXPECT_EQ(std::u16string(back->Description().name), want.title);
            DataStore* ds = back->GetCurrentDataSet();
            ASSERT_NE(ds, nullptr);
            ASSERT_EQ(ds->GetSampleCount(), uint32_t(want.columns[0].size()));
            for (int d = 0; d < dims; ++d) {
                SCOPED_TRACE("column " + std::to_string(d));
                EXPECT_EQ(std::u16string(back->Dimension(d).name), want.names[size_t(d)]);
                EXPECT_EQ(std::u16string(back->Dimension(d).units), want.units[size_t(d)]);
                // Within half the last digit the text holds (the import shows every digit it read).
                const NumberFormat* f = back->GetFormat(d);
                const double tolerance = 0.5 * std::pow(10.0, -f->GetDigits()) + 1e-9;
                for (uint32_t i = 0; i < ds->GetSampleCount(); ++i) {
                    SampleRecord s{};
                    ASSERT_EQ(ds->GetSample(i, &s), 0);
                    const double v = want.columns[size_t(d)][i];
                    if (std::isnan(v)) {
                        EXPECT_TRUE(std::isnan(s.values[d])) << "row " << i;
                    } else {
                        EXPECT_NEAR(s.values[d], v, tolerance) << "row " << i;
                    }
                }
            }
        }
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

}  // namespace
}  // namespace journeys
