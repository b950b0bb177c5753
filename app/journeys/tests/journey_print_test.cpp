// Printing: a display window with a recorded run printed to a PDF file, which pdftoppm renders as a page
// showing the graph; printing over that file asks first.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "widgets/DataDropRecords.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/gui/controls.h"
#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"
#include "platform/process.h"
#include "toolwindows/DisplayPreferences.h"
#include "testsupport/Waits.h"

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

// The first page of the PDF rendered by pdftoppm (at 100 dpi unless told); false when it could not be.
bool RenderFirstPage(const std::filesystem::path& pdf, RenderedPage* page, int dpi = 100) {
    const std::filesystem::path out = pdf.parent_path() / "rendered";
    auto p = platform::Process::Start("/usr/bin/pdftoppm", {"-r", std::to_string(dpi), "-f", "1", "-l", "1",
                                                            "-singlefile", pdf.string(), out.string()});
    int status = -1;
    if (!p || !testsupport::Ended(*p, "the PDF reader", &status) || status != 0) return false;
    return page->Read(out.string() + ".ppm");
}

// A word of the printed page as pdftotext -bbox places it, in points from the page's top left.
struct PrintedWord {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string text;
    bool Meets(const PrintedWord& o) const { return xMin < o.xMax && o.xMin < xMax && yMin < o.yMax && o.yMin < yMax; }
    // The height of the ink inside the word's box on a page rendered at `dpi`, in points.
    double InkHeight(const RenderedPage& page, int dpi) const {
        const double px = dpi / 72.0;
        const int x0 = std::max(0, int(xMin * px)), x1 = std::min(page.width, int(xMax * px) + 1);
        const int y0 = std::max(0, int(yMin * px)), y1 = std::min(page.height, int(yMax * px) + 1);
        int top = -1, bottom = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = &page.rgb[(size_t(y) * size_t(page.width) + size_t(x)) * 3];
                if (std::min({p[0], p[1], p[2]}) >= 128) continue;
                if (top < 0) top = y;
                bottom = y;
                break;
            }
        return top < 0 ? 0.0 : (bottom - top + 1) / px;
    }
    bool IsNumber() const {
        return !text.empty() && text.find_first_not_of("-+0123456789.,E") == std::string::npos &&
               text.find_first_of("0123456789") != std::string::npos;
    }
};

// The words of the PDF's first page with their boxes; empty when pdftotext could not read it.
std::vector<PrintedWord> PrintedWords(const std::filesystem::path& pdf) {
    const std::filesystem::path out = pdf.parent_path() / "words.html";
    auto p =
        platform::Process::Start("/usr/bin/pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf.string(), out.string()});
    int status = -1;
    std::vector<PrintedWord> words;
    if (!p || !testsupport::Ended(*p, "the PDF reader", &status) || status != 0) return words;
    std::ifstream in(out);
    std::string line;
    auto attribute = [](const std::string& l, const char* name) {
        const size_t at = l.find(std::string(name) + "=\"");
        return at == std::string::npos ? 0.0 : std::stod(l.substr(at + std::strlen(name) + 2));
    };
    while (std::getline(in, line)) {
        const size_t open = line.find("<word ");
        if (open == std::string::npos) continue;
        const size_t start = line.find('>', open), end = line.find("</word>");
        if (start == std::string::npos || end == std::string::npos) continue;
        PrintedWord w{attribute(line, "xMin"), attribute(line, "yMin"), attribute(line, "xMax"),
                      attribute(line, "yMax"), line.substr(start + 1, end - start - 1)};
        words.push_back(w);
    }
    return words;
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

// A graph printed from its default window and from a wide, low one (as tiling makes it): the page's text is
// set in the paper's sizes either way, the axis numbers at least 2 mm tall, and no title or label word lies
// over a number.
TEST_F(JourneyPrint, AxisNumbersKeepAReadableSizeAndNoTitleCoversThemWhateverTheWindowsShape) {
    Publisher* sensor = StartWithSensor();
    gui::MDIChildWnd* graph = OpenDisplayWith(sensor, u"XY Graph");
    ASSERT_NE(graph, nullptr);
    gui::Window* view = graph->GetActiveView();
    ASSERT_NE(RecordRun(sensor, 4000, 7), nullptr);
    constexpr double kTwoMillimetres = 2.0 / 25.4 * 72.0;
    for (const platform::Size shape : {platform::Size{0, 0}, platform::Size{1020, 310}}) {
        SCOPED_TRACE(testing::Message() << "view " << shape.cx << " x " << shape.cy);
        if (shape.cx > 0) {
            const platform::Rect outer = graph->GetWindowRect(), inner = view->GetClientRect();
            graph->SetPos(nullptr, 0, 0, outer.Width() - inner.Width() + shape.cx,
                          outer.Height() - inner.Height() + shape.cy, gui::SWP_NOZORDER);
            driver.Pump();
            ASSERT_EQ(view->GetClientRect().Width(), shape.cx);
            ASSERT_EQ(view->GetClientRect().Height(), shape.cy);
        }
        const std::filesystem::path pdf =
            driver.UserFolder() / ("shape" + std::to_string(shape.cx) + "x" + std::to_string(shape.cy) + ".pdf");
        driver.PrintToFile(pdf);
        ASSERT_TRUE(driver.Menu(cmd::kPrint));
        ASSERT_TRUE(std::filesystem::exists(pdf));
        JourneyDriver::KeepCopy(pdf);
        const std::vector<PrintedWord> words = PrintedWords(pdf);
        RenderedPage page;
        ASSERT_TRUE(RenderFirstPage(pdf, &page, 300));
        int numbers = 0;
        std::string seen;
        for (const PrintedWord& w : words) seen += w.text + " ";
        for (const PrintedWord& n : words) {
            if (!n.IsNumber()) continue;
            ++numbers;
            EXPECT_GE(n.InkHeight(page, 300), kTwoMillimetres) << n.text;
            for (const PrintedWord& t : words)
                if (!t.IsNumber()) {
                    EXPECT_FALSE(t.Meets(n)) << "\"" << t.text << "\" over \"" << n.text << "\"";
                }
        }
        EXPECT_GE(numbers, 6) << seen;  // both axes' numbers
        EXPECT_NE(seen.find("Time"), std::string::npos) << seen;
    }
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
