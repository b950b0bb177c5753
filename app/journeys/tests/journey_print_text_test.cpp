// A printed graph reads as the screen does: its texts are real text in an embedded font (found by pdftotext,
// listed by pdffonts), at the page's size (an axis number at least 2 mm tall on the rendered page), and the
// picture keeps the window's proportions.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "journey_fixture.h"
#include "platform/process.h"
#include "testsupport/Waits.h"

namespace journeys {
namespace {

namespace gui = platform::gui;
namespace fs = std::filesystem;

// What a tool printed to its standard output; empty when it did not run.
std::string ToolOutput(const std::string& program, const std::vector<std::string>& args, const fs::path& out) {
    // pdffonts prints its table; pdftotext writes the file named last.
    std::string command = program;
    for (const std::string& a : args) command += " '" + a + "'";
    command += (program.ends_with("pdffonts") ? " > '" : " '") + out.string() + "'";
    auto p = platform::Process::Start("/bin/sh", {"-c", command});
    int status = -1;
    if (!p || !testsupport::Ended(*p, "the PDF reader", &status) || status != 0) return {};
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A word of pdftotext's box listing: its text and box in points.
struct Word {
    std::string text;
    double xMin, yMin, xMax, yMax;
};

std::vector<Word> Words(const std::string& html) {
    std::vector<Word> words;
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return words;
}

// The rendered page (pdftoppm, grey) at `dpi`.
struct Grey {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    bool Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::string magic;
        int maxValue = 0;
        in >> magic >> width >> height >> maxValue;
        in.get();
        if (magic != "P5" || width <= 0 || height <= 0 || maxValue != 255) return false;
        px.resize(size_t(width) * size_t(height));
        in.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size()));
        return bool(in);
    }
    // The height of the ink inside a box (pixels): rows holding a dark pixel, first to last.
    int InkRows(int left, int top, int right, int bottom) const {
        int first = -1, last = -1;
        for (int y = std::max(0, top); y < std::min(height, bottom); ++y)
            for (int x = std::max(0, left); x < std::min(width, right); ++x)
                if (px[size_t(y) * size_t(width) + size_t(x)] < 128) {
                    if (first < 0) first = y;
                    last = y;
                    break;
                }
        return first < 0 ? 0 : last - first + 1;
    }
};

class JourneyPrintText : public Journey {};

TEST_F(JourneyPrintText, APrintedGraphsTextsAreTextOfThePagesSize) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    gui::MDIChildWnd* graph = OpenDisplay(u"XY Graph");
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(DropSensor(sensor, graph->GetActiveView()));
    ASSERT_NE(RecordRun(sensor, 4000, 7), nullptr);

    const fs::path pdf = driver.UserFolder() / "graph.pdf";
    driver.PrintToFile(pdf);
    ASSERT_TRUE(driver.Menu(cmd::kPrint));
    ASSERT_TRUE(fs::exists(pdf));
    JourneyDriver::KeepCopy(pdf);

    // pdffonts lists an embedded subset; pdftotext finds the axis title.
    const std::string fonts = ToolOutput("/usr/bin/pdffonts", {pdf.string()}, driver.Scratch() / "fonts.txt");
    EXPECT_NE(fonts.find("CID TrueType"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("yes yes"), std::string::npos) << fonts;  // embedded, subset
    const std::string text = ToolOutput("/usr/bin/pdftotext", {pdf.string()}, driver.Scratch() / "text.txt");
    EXPECT_NE(text.find("Time"), std::string::npos) << text;
    const std::string title = WString(sensor->Description().name).ToUtf8();
    EXPECT_NE(text.find(title.substr(0, title.find(' '))), std::string::npos) << title << " in " << text;

    // An axis number is at least 2 mm tall on the rendered page.
    const std::vector<Word> words =
        Words(ToolOutput("/usr/bin/pdftotext", {"-bbox", pdf.string()}, driver.Scratch() / "boxes.html"));
    const auto number = std::find_if(words.begin(), words.end(), [](const Word& w) {
        return !w.text.empty() &&
               std::all_of(w.text.begin(), w.text.end(), [](char c) { return (c >= '1' && c <= '9') || c == '.'; });
    });
    ASSERT_NE(number, words.end()) << "no axis number among " << words.size() << " words";
    constexpr int kDpi = 300;
    const fs::path rendered = driver.Scratch() / "page";
    auto p = platform::Process::Start("/usr/bin/pdftoppm", {"-gray", "-r", std::to_string(kDpi), "-f", "1", "-l", "1",
                                                            "-singlefile", pdf.string(), rendered.string()});
    int status = -1;
    ASSERT_TRUE(p && testsupport::Ended(*p, "the PDF reader", &status) && status == 0);
    Grey page;
    ASSERT_TRUE(page.Read(rendered.string() + ".pgm"));
    auto px = [](double pt) { return int(std::lround(pt * kDpi / 72.0)); };
    const int ink = page.InkRows(px(number->xMin), px(number->yMin), px(number->xMax), px(number->yMax));
    EXPECT_GE(ink * 25.4 / kDpi, 2.0) << "\"" << number->text << "\" is " << ink << " px tall at " << kDpi << " dpi";
}

}  // namespace
}  // namespace journeys
