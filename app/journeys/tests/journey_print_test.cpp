// Printing: a display window with a recorded run printed to a PDF file, which pdftoppm renders as a page
// showing the graph; printing over that file asks first.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "widgets/DataDropRecords.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/gui/controls.h"
#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"
#include "platform/process.h"
#include "toolwindows/DisplayPreferences.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

// A rendered page: pdftoppm's portable pixmap (P6, 8 bits a channel).
struct RenderedPage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool Read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::string magic;
        int maxValue = 0;
        in >> magic >> width >> height >> maxValue;
        in.get();
        if (magic != "P6" || width <= 0 || height <= 0 || maxValue != 255) return false;
        rgb.resize(size_t(width) * size_t(height) * 3);
        in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
        return bool(in);
    }
    // Pixels whose red stands clearly above green and blue: the run's trace and markers.
    int Reddish() const {
        int n = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += rgb[i] > std::max(rgb[i + 1], rgb[i + 2]) + 60;
        return n;
    }
    // Pixels that are not paper.
    int Inked() const {
        int n = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += std::min({rgb[i], rgb[i + 1], rgb[i + 2]}) < 200;
        return n;
    }
};

// The first page of the PDF rendered by pdftoppm at 100 dpi; false when it could not be.
bool RenderFirstPage(const std::filesystem::path& pdf, RenderedPage* page) {
    const std::filesystem::path out = pdf.parent_path() / "rendered";
    auto p = platform::Process::Start("/usr/bin/pdftoppm",
                                      {"-r", "100", "-f", "1", "-l", "1", "-singlefile", pdf.string(), out.string()});
    int status = -1;
    if (!p || !p->Wait(30000, &status) || status != 0) return false;
    return page->Read(out.string() + ".ppm");
}

class JourneyPrint : public Journey {};

TEST_F(JourneyPrint, ADisplayWindowPrintsToAPdfThatShowsTheGraph) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    ASSERT_TRUE(NewDisplay(u"XY Graph"));
    gui::MDIChildWnd* graph = driver.Frame()->MDIGetActive();
    ASSERT_NE(graph, nullptr);
    gui::Window* view = graph->GetActiveView();
    ASSERT_NE(view, nullptr);
    const platform::Rect area = view->GetClientRect();
    driver.Drop(MakeDataDropRecord(DataDropKind::Data, u"", sensor, nullptr), view,
                {area.Width() / 2, area.Height() / 2});
    ASSERT_NE(RecordRun(sensor, 4000, 7), nullptr);

    // File > Print... with the display window active: the PDF printer writes the file.
    const std::filesystem::path pdf = driver.UserFolder() / "print.pdf";
    driver.PrintToFile(pdf);
    ASSERT_TRUE(driver.Menu(cmd::kPrint));
    ASSERT_TRUE(std::filesystem::exists(pdf));
    JourneyDriver::KeepCopy(pdf);
    std::ifstream in(pdf, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // The document is the display window's, not another window's.
    EXPECT_EQ(bytes.str().find("Setup"), std::string::npos);
    RenderedPage page;
    ASSERT_TRUE(RenderFirstPage(pdf, &page));
    EXPECT_GT(page.Inked(), 5000);   // axes, grid and labels
    EXPECT_GT(page.Reddish(), 100);  // the run
    driver.SavePng(driver.Frame(), "journey_print_frame");

    // Printing over the file asks first; No leaves the file as it was.
    const auto written = std::filesystem::last_write_time(pdf);
    const size_t before = driver.Messages().size();
    driver.PrintToFile(pdf);
    driver.AnswerLayerBox(gui::IDNO);
    driver.Menu(cmd::kPrint);
    ASSERT_GT(driver.Messages().size(), before);
    EXPECT_NE(driver.Messages().back().text.find(u"print.pdf"), std::u16string::npos);
    EXPECT_EQ(std::filesystem::last_write_time(pdf), written);
}

// A workbook page made by dragging "Workbook" from the displays tree, an XY graph dragged onto it and the
// sensor's run onto the graph: the printed page shows the run.
TEST_F(JourneyPrint, AWorkbookPagePrintsItsGraph) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    ASSERT_NE(RecordRun(sensor, 4000, 7), nullptr);
    gui::Window* client = driver.Frame()->MDIClient();
    const platform::Rect clientArea = client->GetClientRect();
    const size_t windows = driver.Frame()->Children().size();
    EXPECT_NE(driver.Drop(MakeDataDropRecord(DataDropKind::Workbook, u"Workbook", nullptr, nullptr), client,
                          {clientArea.Width() / 2, clientArea.Height() / 2}),
              gui::DROPEFFECT_NONE);
    ASSERT_EQ(driver.Frame()->Children().size(), windows + 1);
    gui::MDIChildWnd* page = driver.Frame()->MDIGetActive();
    ASSERT_NE(page, nullptr);
    gui::Window* view = page->GetActiveView();
    ASSERT_NE(view, nullptr);
    driver.Drop(MakeDataDropRecord(DataDropKind::Display, u"XY Graph", nullptr, nullptr), view, {40, 40});
    driver.Drop(MakeDataDropRecord(DataDropKind::Data, u"", sensor, nullptr), view, {120, 120});
    EXPECT_LT(driver.DifferenceFromReference(page, "journey_print_page"), 0.03);

    const std::filesystem::path pdf = driver.UserFolder() / "page.pdf";
    driver.PrintToFile(pdf);
    ASSERT_TRUE(driver.Menu(cmd::kPrint));
    ASSERT_TRUE(std::filesystem::exists(pdf));
    JourneyDriver::KeepCopy(pdf);
    RenderedPage printed;
    ASSERT_TRUE(RenderFirstPage(pdf, &printed));
    EXPECT_GT(printed.Inked(), 5000);
    EXPECT_GT(printed.Reddish(), 100);
}

}  // namespace
}  // namespace journeys
