// A recorded run exported to a text file with its names and units, and that file imported again: the new
// data set holds the same samples. The export's dialog opens in the user folder, the import's where the
// export went; the text is UTF-8 under the UTF-8 locale the journeys run in. An export with nothing chosen
// is refused with a message before any file name is asked.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "VeltrixTexts.h"
#include "journey_fixture.h"
#include "platform/gui/controls.h"
#include "platform/gui/treeview.h"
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

}  // namespace
}  // namespace journeys
