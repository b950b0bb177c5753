// The PDF printer: device capabilities, a three-page document checked with the poppler tools, the symbol
// font's markers printed as paths, and a failed write that leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/gui/application.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/docview.h"
#include "platform/gui/print.h"
#include "platform/gui/gdi.h"
#include "platform/gui/testing.h"
#include "platform/process.h"
#include "testsupport/FaultLoop.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

using namespace platform::gui;
using platform::Rect;
using platform::Size;
namespace fs = std::filesystem;

namespace {

void DrawPage(DeviceContext& dc, int n, bool withText = true) {
    Brush b = Brush::CreateSolid(RGB(40 * n, 200, 255 - 50 * n));
    dc.SelectBrush(b);
    dc.Rectangle(300, 300 + 200 * n, 1500, 900 + 200 * n);
    LogFont lf;
    lf.height = -100;
    lf.weight = FW_BOLD;
    lf.faceName = u"Liberation Sans";
    Font f = Font::Create(lf);
    dc.SelectFont(f);
    std::u16string text = u"Page " + std::u16string(1, char16_t(u'0' + n));
    if (withText) dc.TextOut(300, 2000, text);
    dc.MoveTo(100, 3300);
    dc.LineTo(2300, 3400);
}

// What a tool printed (its output file's text); empty when it did not run.
std::string ToolText(const std::string& program, std::vector<std::string> args, const fs::path& out) {
    // pdffonts prints its table; the others write the file named last.
    std::string command = "/usr/bin/" + program;
    for (const std::string& a : args) command += " '" + a + "'";
    command += (program == "pdffonts" ? " > '" : " '") + out.string() + "'";
    auto p = platform::Process::Start("/bin/sh", {"-c", command});
    int code = -1;
    if (!p || !testsupport::Ended(*p, "the PDF reader", &code) || code != 0) return {};
    std::ifstream in(out);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a binary PPM (P6) as 0x00RRGGBB.
bool ReadPpm(const fs::path& p, int* w, int* h, std::vector<uint32_t>* px) {
    std::ifstream in(p, std::ios::binary);
    std::string magic;
    int maxv = 0;
    in >> magic >> *w >> *h >> maxv;
    in.get();
    if (magic != "P6" || maxv != 255) return false;
    std::vector<unsigned char> raw(size_t(*w) * size_t(*h) * 3);
    in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
    px->resize(size_t(*w) * size_t(*h));
    for (size_t i = 0; i < px->size(); ++i) (*px)[i] = (raw[3 * i] << 16) | (raw[3 * i + 1] << 8) | raw[3 * i + 2];
    return bool(in);
}

bool RunTool(const std::string& program, const std::vector<std::string>& args) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        if (!fs::exists(std::string(dir) + program)) continue;
        auto p = platform::Process::Start(std::string(dir) + program, args);
        int code = -1;
        return p && testsupport::Ended(*p, "the PDF reader", &code) && code == 0;
    }
    return false;
}

}  // namespace

TEST(GuiPrint, PrinterAndInformationContextsAnswerTheirCaps) {
    DeviceContext dc = CreatePrinterDC();
    EXPECT_EQ(dc.GetDeviceCaps(HORZSIZE), 210);
    EXPECT_EQ(dc.GetDeviceCaps(VERTSIZE), 297);
    EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 2480);
    EXPECT_EQ(dc.GetDeviceCaps(VERTRES), 3508);
    EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 300);
    EXPECT_EQ(dc.GetDeviceCaps(TECHNOLOGY), DT_RASPRINTER);
    EXPECT_NE(dc.GetDeviceCaps(RASTERCAPS) & RC_STRETCHDIB, 0);
    DeviceContext land = CreatePrinterDC(true);
    EXPECT_EQ(land.GetDeviceCaps(HORZRES), 3508);
    EXPECT_EQ(land.GetDeviceCaps(HORZSIZE), 297);
    EXPECT_EQ(CreateInformationContext(u"DISPLAY").GetDeviceCaps(TECHNOLOGY), DT_RASDISPLAY);
    EXPECT_EQ(CreateInformationContext(u"PDF").GetDeviceCaps(VERTRES), 3508);
    EXPECT_TRUE(CreateInformationContext(u"Nowhere").IsNull());
    EXPECT_EQ(EnumPrinters(), std::vector<std::u16string>{u"PDF"});
    EXPECT_EQ(StartPage(dc), SP_ERROR);  // no document
}

TEST(GuiPrint, ThreePagesBecomeAnA4PdfThatPopplerRendersAsDrawn) {
    testsupport::TempFolder folder("vx-print");
    const fs::path dir = folder.path();
    fs::path pdf = dir / "three.pdf";
    DeviceContext dc = CreatePrinterDC();
    ASSERT_GT(StartDoc(dc, {u"Three pages", pdf.u16string()}), 0);
    for (int n = 1; n <= 3; ++n) {
        ASSERT_GT(StartPage(dc), 0);
        DrawPage(dc, n);
        ASSERT_GT(EndPage(dc), 0);
    }
    ASSERT_GT(EndDoc(dc), 0) << PrintError(dc);
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left

    if (!fs::exists("/usr/bin/pdftoppm")) GTEST_SKIP() << "poppler-utils not installed";
    // Every page at 30 dpi: three of them, each A4.
    ASSERT_TRUE(RunTool("pdftoppm", {"-r", "30", pdf.string(), (dir / "small").string()}));
    for (int n = 1; n <= 3; ++n) {
        int w = 0, h = 0;
        std::vector<uint32_t> px;
        ASSERT_TRUE(ReadPpm(dir / ("small-" + std::to_string(n) + ".ppm"), &w, &h, &px));
        EXPECT_EQ(w, 248);  // 595.2 points
        EXPECT_EQ(h, 351);  // 841.92 points
    }
    EXPECT_FALSE(fs::exists(dir / "small-4.ppm"));
    // The text is text: pdftotext reads it, the picture holds everything else.
    EXPECT_NE(ToolText("pdftotext", {"-f", "2", "-l", "2", pdf.string()}, dir / "text.txt").find("Page 2"),
              std::string::npos);
    Bitmap ref = Bitmap::Create(2480, 3508, 32);
    {
        DeviceContext m = DeviceContext::ForBitmap(ref);
        m.PatBlt(0, 0, 2480, 3508, WHITENESS);
        DrawPage(m, 2, false);
    }
    auto countDiffering = [&](const std::vector<uint32_t>& px) {
        size_t differ = 0;
        for (int y = 0; y < 3508; ++y)
            for (int x = 0; x < 2480; ++x) {
                COLORREF c = ref.GetPixel(x, y);
                uint32_t want = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
                if (px[size_t(y) * 2480 + x] != want) ++differ;
            }
        return differ;
    };
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    // The picture inside the PDF is the page exactly, pixel for pixel.
    ASSERT_TRUE(RunTool("pdfimages", {"-f", "2", "-l", "2", pdf.string(), (dir / "img").string()}));
    // The page may be stored as strips of rows, one image each, top first.
    for (int k = 0; fs::exists(dir / ("img-" + std::string(k < 10 ? "00" : "0") + std::to_string(k) + ".ppm")); ++k) {
        int sw = 0, sh = 0;
        std::vector<uint32_t> strip;
        ASSERT_TRUE(
            ReadPpm(dir / ("img-" + std::string(k < 10 ? "00" : "0") + std::to_string(k) + ".ppm"), &sw, &sh, &strip));
        ASSERT_EQ(sw, 2480);
        px.insert(px.end(), strip.begin(), strip.end());
        h += sh;
    }
    ASSERT_EQ(h, 3508);
    EXPECT_EQ(countDiffering(px), 0u);
    {
        DeviceContext m = DeviceContext::ForBitmap(ref);
        DrawPage(m, 2);
    }
    // Rendered at the printer's resolution it looks the same; poppler's image filter may soften edges by a
    // fraction of a pixel and draws the glyphs smoothed, so only a sliver of edge pixels may differ.
    ASSERT_TRUE(RunTool("pdftoppm", {"-f", "2", "-l", "2", "-r", "300", pdf.string(), (dir / "big").string()}));
    ASSERT_TRUE(ReadPpm(dir / "big-2.ppm", &w, &h, &px));
    ASSERT_EQ(w, 2480);
    ASSERT_EQ(h, 3508);
    EXPECT_LT(countDiffering(px), size_t(2480) * 3508 / 200);
}

// A page laid out in points: a font's height is points too, scaled to the printer's pixels as lines are, and
// the measures the program lays out with come back in points.
TEST(GuiPrint, FontsOfAMappedPageScaleLikeLines) {
    testsupport::TempFolder folder("vx-print-map");
    const fs::path pdf = folder.path() / "mapped.pdf";
    DeviceContext dc = CreatePrinterDC();
    ASSERT_GT(StartDoc(dc, {u"Mapped", pdf.u16string()}), 0);
    ASSERT_GT(StartPage(dc), 0);
    dc.SetMapMode(MM_ISOTROPIC);
    dc.SetWindowExt(Size{595, 842});
    dc.SetViewportExt(Size{dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES)});
    LogFont lf;
    lf.height = -20;  // a 20-point em
    lf.faceName = u"Liberation Sans";
    dc.SelectFont(Font::Create(lf));
    TextMetrics tm{};
    ASSERT_TRUE(dc.GetTextMetrics(&tm));
    EXPECT_NEAR(tm.height, 23, 2);  // points, not printer pixels
    const Size extent = dc.GetTextExtent(u"Axis 1234");
    EXPECT_NEAR(extent.cy, tm.height, 1);
    EXPECT_GT(extent.cx, 80);
    EXPECT_LT(extent.cx, 110);
    Rect box{100, 100, 300, 100};
    dc.DrawText(u"Time (s) and more words to wrap", &box, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(box.Height() % tm.height, 0);
    EXPECT_GE(box.Height(), 2 * tm.height);
    dc.TextOut(100, 400, u"Axis 1234");
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0) << PrintError(dc);
    if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "poppler-utils not installed";
    // Real text in an embedded subset, where it was drawn and 20 points high.
    const std::string fonts = ToolText("pdffonts", {pdf.string()}, folder.path() / "fonts.txt");
    EXPECT_NE(fonts.find("CID TrueType"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("yes yes"), std::string::npos) << fonts;
    const std::string boxes = ToolText("pdftotext", {"-bbox", pdf.string()}, folder.path() / "boxes.html");
    const size_t word = boxes.find(">1234</word>");
    ASSERT_NE(word, std::string::npos) << boxes;
    const size_t open = boxes.rfind("<word ", word);
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    ASSERT_EQ(std::sscanf(boxes.c_str() + open, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &xMin,
                          &yMin, &xMax, &yMax),
              4);
    EXPECT_NEAR(yMax - yMin, 20, 3);
    EXPECT_GT(xMin, 130);
    EXPECT_LT(xMin, 160);
    EXPECT_NEAR(yMax, 400 + tm.ascent + 5, 8);
}

namespace {

// The page's content stream (the first stream that paints the page's picture).
std::string PageContent(const std::string& pdf) {
    const size_t paint = pdf.find("cm /Im0 Do Q");
    if (paint == std::string::npos) return {};
    const size_t begin = pdf.rfind("stream\n", paint), end = pdf.find("\nendstream", paint);
    return begin == std::string::npos || end == std::string::npos ? std::string()
                                                                  : pdf.substr(begin + 7, end - begin - 7);
}

// The box around the on-curve points of the content's filled paths ("m", "l" and the ends of "c"), in
// printer pixels from the page's top left; how many paths were filled.
struct PathBox {
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    int fills = 0;
};
PathBox FilledPathBox(const std::string& content, double pageHeightPt) {
    PathBox box;
    std::vector<double> pending;
    std::istringstream in(content);
    std::string token;
    bool inPath = false;
    auto point = [&](size_t at) {
        const double x = pending[at] * kPrinterDpi / 72.0, y = (pageHeightPt - pending[at + 1]) * kPrinterDpi / 72.0;
        box.left = std::min(box.left, x), box.right = std::max(box.right, x);
        box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
    };
    while (in >> token) {
        char* end = nullptr;
        const double v = std::strtod(token.c_str(), &end);
        if (end && *end == 0 && !token.empty()) {
            pending.push_back(v);
            continue;
        }
        if ((token == "m" || token == "l") && pending.size() >= 2) point(pending.size() - 2), inPath = true;
        if (token == "c" && pending.size() >= 6) point(pending.size() - 2), inPath = true;
        if (token == "f" && inPath) ++box.fills, inPath = false;
        pending.clear();
    }
    return box;
}

}  // namespace

// Markers and run shapes come from the program's symbol font: on paper they are the glyphs' outlines, drawn
// as filled paths where the screen draws their pixels, in the text's colour; the PDF holds no "@" or "A" as
// text, while ordinary text beside them stays text.
TEST(GuiPrint, SymbolFontShapesPrintAsFilledPathsWhereTheScreenDrawsThem) {
    ASSERT_TRUE(Application::SymbolFontLoaded());
    struct Case {
        const char* name;
        int escapement;
    };
    for (const Case c : {Case{"upright", 0}, Case{"turned", 900}}) {
        SCOPED_TRACE(c.name);
        LogFont lf;
        lf.height = -120;
        lf.faceName = u"VeltrixSymbol";
        lf.escapement = lf.orientation = c.escapement;
        const Font symbols = Font::Create(lf);
        LogFont tf;
        tf.height = -50;
        tf.faceName = u"Liberation Sans";
        const Font words = Font::Create(tf);
        auto draw = [&](DeviceContext& dc) {
            dc.SetBkMode(TRANSPARENT);
            dc.SetTextAlign(TA_BASELINE);
            dc.SetTextColor(RGB(200, 0, 0));
            dc.SelectFont(symbols);
            dc.TextOut(300, 300, u"@A");
            dc.SelectFont(words);
            dc.SetTextColor(RGB(0, 0, 0));
            dc.TextOut(100, 700, u"Run 1");
        };
        // The screen's pixels of the shapes: their box.
        Bitmap screen = Bitmap::Create(600, 600, 32);
        {
            DeviceContext m = DeviceContext::ForBitmap(screen);
            m.PatBlt(0, 0, 600, 600, WHITENESS);
            draw(m);
        }
        platform::Rect ink{100000, 100000, -1, -1};
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 600; ++x)
                if (screen.GetPixel(x, y) == RGB(200, 0, 0))
                    ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1),
                           std::max(ink.bottom, y + 1)};
        ASSERT_GT(ink.right, ink.left);

        testsupport::TempFolder folder("vx-print-symbols");
        const fs::path pdf = folder.path() / "markers.pdf";
        DeviceContext dc = CreatePrinterDC();
        ASSERT_GT(StartDoc(dc, {u"Markers", pdf.u16string()}), 0);
        ASSERT_GT(StartPage(dc), 0);
        draw(dc);
        ASSERT_GT(EndPage(dc), 0);
        ASSERT_GT(EndDoc(dc), 0) << PrintError(dc);
        std::ifstream file(pdf, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::string content = PageContent(bytes);
        ASSERT_FALSE(content.empty());

        // One filled path in the text's colour, over the box the screen's pixels cover (to a pixel: the screen
        // draws the same outline unsmoothed).
        const PathBox box = FilledPathBox(content, dc.GetDeviceCaps(VERTSIZE) / 25.4 * 72.0);
        EXPECT_EQ(box.fills, 1) << content;
        EXPECT_NE(content.find(" 0.7843 0.0000 0.0000 rg "), std::string::npos);
        EXPECT_NEAR(box.left, ink.left, 1.5);
        EXPECT_NEAR(box.right, ink.right, 1.5);
        EXPECT_NEAR(box.top, ink.top, 1.5);
        EXPECT_NEAR(box.bottom, ink.bottom, 1.5);
        // The only text shown is the words, in the one font embedded; no character maps to "@" or "A".
        size_t shows = 0;
        for (size_t at = content.find(" Tj"); at != std::string::npos; at = content.find(" Tj", at + 1)) ++shows;
        EXPECT_EQ(shows, 1u);
        EXPECT_EQ(bytes.find("/F1 "), std::string::npos);
        EXPECT_EQ(bytes.find("> <0040>"), std::string::npos);
        EXPECT_EQ(bytes.find("> <0041>"), std::string::npos);
        EXPECT_NE(bytes.find("> <0052>"), std::string::npos);  // the "R" of "Run 1"
    }
}

TEST(GuiPrint, FailedWriteIsReportedAndLeavesNoFile) {
    testsupport::TempFolder folder("vx-print-fail");
    const fs::path dir = folder.path();
    fs::path pdf = dir / "missing-folder" / "out.pdf";
    DeviceContext dc = CreatePrinterDC();
    ASSERT_GT(StartDoc(dc, {u"x", pdf.u16string()}), 0);
    StartPage(dc);
    EndPage(dc);
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    EXPECT_NE(PrintError(dc).find("out.pdf"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir));
    // An aborted document writes nothing.
    fs::path other = dir / "aborted.pdf";
    ASSERT_GT(StartDoc(dc, {u"y", other.u16string()}), 0);
    StartPage(dc);
    EXPECT_GT(AbortDoc(dc), 0);
    EXPECT_FALSE(fs::exists(other));
}

// ---- The print dialog, the view print loop and the preview ----

namespace {

// What the print hook saw, and the state of the check box it added.
struct HookLog {
    std::vector<uint32_t> messages;
    bool headerChecked = false;
    LPARAM initParam = 0;
};
HookLog g_hook;

// Adds a "Print Header" check box right above control 1040, sized like it, and reads it on IDOK.
uintptr_t HeaderHook(Window* dlg, uint32_t msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        g_hook.messages.push_back(msg);
        g_hook.initParam = lp;
        Window* ref = dlg->GetDlgItem(kPrintToFile);
        Rect r = ref ? ref->GetWindowRect() : Rect{0, 0, 80, 16};
        r = dlg->ScreenToClient(r);
        r.Offset(0, -r.Height());
        CreateControl(u"Button", dlg, 1033, u"Print Header", WS_VISIBLE | BS_AUTOCHECKBOX, 0, r);
        CheckDlgButton(dlg, 1033, BST_CHECKED);
    } else if (msg == WM_PAINT) {
        if (g_hook.messages.empty() || g_hook.messages.back() != WM_PAINT) g_hook.messages.push_back(msg);
        if (Window* cb = dlg->GetDlgItem(1033)) cb->Invalidate(true);
    } else if (msg == WM_COMMAND && LOWORD(wp) == IDOK) {
        g_hook.messages.push_back(IDOK);
        g_hook.headerChecked = IsDlgButtonChecked(dlg, 1033) == BST_CHECKED;
    }
    return 0;
}

// Three pages, each with its number and a band whose place and colour depend on it.
class PagesView : public View {
public:
    std::vector<std::string> steps;
    bool withHook = false;
    bool OnPreparePrinting(PrintInfo* info) override {
        steps.push_back("prepare");
        info->SetMaxPage(3);
        if (withHook) {
            info->pd.Flags |= PD_ENABLEPRINTHOOK;
            info->pd.lpfnPrintHook = HeaderHook;
        }
        return DoPreparePrinting(info);
    }
    void OnBeginPrinting(DeviceContext&, PrintInfo*) override { steps.push_back("begin"); }
    void OnPrepareDC(DeviceContext& dc, PrintInfo* info) override {
        View::OnPrepareDC(dc, info);
        steps.push_back("dc" + std::to_string(info->curPage));
    }
    void OnPrint(DeviceContext& dc, PrintInfo* info) override {
        steps.push_back("print" + std::to_string(info->curPage));
        DrawPage(dc, int(info->curPage));
    }
    void OnEndPrinting(DeviceContext&, PrintInfo*) override { steps.push_back("end"); }
};

class PrintHost : public Window {
public:
    bool Make() {
        CreateParams cp;
        cp.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
        cp.title = u"Pages";
        cp.rect = {20, 20, 620, 820};
        return Create(cp);
    }
};

int PdfPageCount(const fs::path& pdf) {
    std::string cmd = "/usr/bin/pdfinfo '" + pdf.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char line[256];
    int pages = -1;
    bool a4 = false;
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        if (s.rfind("Pages:", 0) == 0) pages = std::atoi(s.c_str() + 6);
        if (s.rfind("Page size:", 0) == 0) a4 = s.find("(A4)") != std::string::npos;
    }
    pclose(p);
    return a4 ? pages : -2;
}

}  // namespace

TEST(GuiPrint, DialogHonoursFlagsAndCallsTheHook) {
    g_hook = {};
    std::string shot;
    SetModalDialogHook([&](Dialog& d) {
        platform::gui::testing::RunUntilIdle();                    // shown and painted
        EXPECT_FALSE(d.GetDlgItem(kPrintSelection)->IsEnabled());  // PD_NOSELECTION
        EXPECT_TRUE(d.GetDlgItem(kPrintPageNums)->IsEnabled());
        EXPECT_TRUE(d.GetDlgItem(kPrintToFile)->IsVisible());
        Window* header = d.GetDlgItem(1033);
        ASSERT_NE(header, nullptr);
        Rect hr = header->GetWindowRect(), fr = d.GetDlgItem(kPrintToFile)->GetWindowRect();
        EXPECT_EQ(hr.Width(), fr.Width());
        EXPECT_EQ(hr.bottom, fr.top);
        EXPECT_EQ(d.GetDlgItemInt(kPrintFromPage), 1);
        EXPECT_EQ(d.GetDlgItemInt(kPrintToPage), 3);
        shot = std::string(VX_GUI_TEST_OUT) + "/print_dialog.png";
        platform::gui::testing::SaveWindowPng(&d, shot);
        d.CheckRadioButton(kPrintAllPages, kPrintPageNums, kPrintPageNums);
        d.SetDlgItemInt(kPrintFromPage, 2);
        d.SetDlgItemInt(kPrintCopies, 2);
        d.SetDlgItemText(kPrintFileName, u"/nonexistent-vx-print/out.pdf");  // a file that cannot exist: no question
        d.SendDlgItemMessage(1033, BM_CLICK);                                // off
        d.SendDlgItemMessage(IDOK, BM_CLICK);
    });
    PrintDlg pd;
    DeviceContext dc;
    pd.Flags = PD_ENABLEPRINTHOOK | PD_NOSELECTION | PD_USEDEVMODECOPIESANDCOLLATE | PD_RETURNDC;
    pd.nMinPage = pd.nFromPage = 1;
    pd.nMaxPage = pd.nToPage = 3;
    pd.lpfnPrintHook = HeaderHook;
    pd.hDC = &dc;
    ASSERT_TRUE(PrintDlgW(&pd));
    EXPECT_EQ(pd.Flags & (PD_PAGENUMS | PD_SELECTION), PD_PAGENUMS);
    EXPECT_EQ(pd.nFromPage, 2);
    EXPECT_EQ(pd.nToPage, 3);
    EXPECT_EQ(pd.nCopies, 1);  // the copies went to the device mode
    EXPECT_EQ(pd.dmCopies, 2);
    EXPECT_EQ(pd.outputFile, u"/nonexistent-vx-print/out.pdf");
    ASSERT_TRUE(dc);
    EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 2480);
    ASSERT_GE(g_hook.messages.size(), 3u);
    EXPECT_EQ(g_hook.messages.front(), uint32_t(WM_INITDIALOG));
    EXPECT_EQ(g_hook.initParam, reinterpret_cast<LPARAM>(&pd));
    EXPECT_NE(std::find(g_hook.messages.begin(), g_hook.messages.end(), uint32_t(WM_PAINT)), g_hook.messages.end());
    EXPECT_EQ(g_hook.messages.back(), uint32_t(IDOK));
    EXPECT_FALSE(g_hook.headerChecked);

    // No page numbers and no print-to-file: those parts are off; a page outside the range is refused
    // with a message and the dialog stays; Cancel answers false.
    int boxes = 0;
    SetModalDialogHook([&](Dialog& d) {
        if (!d.GetDlgItem(kPrintToFile)) {  // the message box about the range
            ++boxes;
            d.EndDialog(IDOK);
            return;
        }
        EXPECT_FALSE(d.GetDlgItem(kPrintPageNums)->IsEnabled());
        EXPECT_FALSE(d.GetDlgItem(kPrintFromPage)->IsEnabled());
        EXPECT_FALSE(d.GetDlgItem(kPrintToFile)->IsVisible());
        EXPECT_EQ(d.GetDlgItem(1033), nullptr);
        d.CheckRadioButton(kPrintAllPages, kPrintPageNums, kPrintPageNums);
        d.SetDlgItemInt(kPrintToPage, 9);
        d.SendDlgItemMessage(IDOK, BM_CLICK);
        EXPECT_FALSE(d.IsEnded());
        d.SendDlgItemMessage(IDCANCEL, BM_CLICK);
    });
    PrintDlg plain;
    plain.Flags = PD_NOPAGENUMS | PD_HIDEPRINTTOFILE;
    plain.nMaxPage = plain.nToPage = 3;
    EXPECT_FALSE(PrintDlgW(&plain));
    EXPECT_EQ(boxes, 1);
    SetModalDialogHook(nullptr);
}

TEST(GuiPrint, ViewPrintLoopWritesThePagesThePreviewShows) {
    fs::path dir = fs::temp_directory_path() / ("vx_viewprint_" + std::to_string(platform::CurrentProcessId()));
    fs::create_directories(dir);
    PrintHost host;
    ASSERT_TRUE(host.Make());
    auto* view = new PagesView;
    ASSERT_TRUE(view->CreateView(&host, {0, 0, 600, 800}));
    view->SetAutoDelete(true);

    // Without the dialog: every page, into the default output.
    SetDefaultPrintOutput((dir / "all.pdf").u16string());
    ASSERT_TRUE(view->OnFilePrint(true));
    EXPECT_EQ(view->steps,
              (std::vector<std::string>{"prepare", "begin", "dc1", "print1", "dc2", "print2", "dc3", "print3", "end"}));
    if (fs::exists("/usr/bin/pdfinfo")) {
        EXPECT_EQ(PdfPageCount(dir / "all.pdf"), 3);
    }

    // Through the dialog with the program's hook: pages 2 to 3 into another file.
    view->steps.clear();
    view->withHook = true;
    g_hook = {};
    SetModalDialogHook([&](Dialog& d) {
        ASSERT_NE(d.GetDlgItem(1033), nullptr);
        d.CheckRadioButton(kPrintAllPages, kPrintPageNums, kPrintPageNums);
        d.SetDlgItemInt(kPrintFromPage, 2);
        d.SetDlgItemText(kPrintFileName, (dir / "two.pdf").u16string());
        d.SendDlgItemMessage(IDOK, BM_CLICK);
    });
    ASSERT_TRUE(view->OnFilePrint(false));
    SetModalDialogHook(nullptr);
    EXPECT_TRUE(g_hook.headerChecked);
    EXPECT_EQ(view->steps, (std::vector<std::string>{"prepare", "begin", "dc2", "print2", "dc3", "print3", "end"}));
    if (fs::exists("/usr/bin/pdfinfo")) {
        EXPECT_EQ(PdfPageCount(dir / "two.pdf"), 2);
    }

    // Without a known last page the view's OnPrepareDC decides when to stop.
    class OpenEnded : public View {
    public:
        std::vector<uint32_t> printed;
        void OnPrepareDC(DeviceContext&, PrintInfo* info) override { info->continuePrinting = info->curPage <= 2; }
        void OnPrint(DeviceContext&, PrintInfo* info) override { printed.push_back(info->curPage); }
    };
    auto* open = new OpenEnded;
    ASSERT_TRUE(open->CreateView(&host, {0, 0, 10, 10}, 0xE901));
    open->SetAutoDelete(true);
    SetDefaultPrintOutput((dir / "open.pdf").u16string());
    ASSERT_TRUE(open->OnFilePrint(true));
    EXPECT_EQ(open->printed, (std::vector<uint32_t>{1, 2}));

    // A failed write is told and reported.
    view->withHook = false;
    SetDefaultPrintOutput((dir / "no-such-folder" / "x.pdf").u16string());
    int told = 0;
    SetModalDialogHook([&](Dialog& d) {
        ++told;
        d.EndDialog(IDOK);
    });
    EXPECT_FALSE(view->OnFilePrint(true));
    EXPECT_EQ(told, 1);
    SetModalDialogHook(nullptr);

    // The preview: page images through the same steps, next/previous, close.
    view->steps.clear();
    PrintPreview* preview = view->OnFilePrintPreview();
    ASSERT_NE(preview, nullptr);
    platform::gui::testing::RunUntilIdle();
    EXPECT_EQ(preview->CurrentPage(), 1u);
    preview->GetDlgItem(PrintPreview::kNextButton)->Send(BM_CLICK);
    EXPECT_EQ(preview->CurrentPage(), 2u);
    platform::gui::testing::RunUntilIdle();
    platform::gui::testing::SaveWindowPng(preview, std::string(VX_GUI_TEST_OUT) + "/print_preview.png");
    preview->GetDlgItem(PrintPreview::kNextButton)->Send(BM_CLICK);
    EXPECT_EQ(preview->CurrentPage(), 3u);
    EXPECT_FALSE(preview->GetDlgItem(PrintPreview::kNextButton)->IsEnabled());
    preview->GetDlgItem(PrintPreview::kPrevButton)->Send(BM_CLICK);
    EXPECT_EQ(preview->CurrentPage(), 2u);

    // The preview's page 2 is the printed page 2, pixel for pixel but for its text (the preview draws it into
    // the picture, the PDF holds it as text).
    Bitmap page2 = preview->PageImage(2);
    ASSERT_FALSE(page2.IsNull());
    EXPECT_EQ(page2.GetSize(), (Size{2480, 3508}));
    if (fs::exists("/usr/bin/pdfimages")) {
        ASSERT_TRUE(RunTool("pdfimages", {"-f", "1", "-l", "1", (dir / "two.pdf").string(), (dir / "img").string()}));
        std::vector<uint32_t> px;
        int h = 0;
        for (int k = 0; fs::exists(dir / ("img-" + std::string(k < 10 ? "00" : "0") + std::to_string(k) + ".ppm"));
             ++k) {
            int sw = 0, sh = 0;
            std::vector<uint32_t> strip;
            ASSERT_TRUE(ReadPpm(dir / ("img-" + std::string(k < 10 ? "00" : "0") + std::to_string(k) + ".ppm"), &sw,
                                &sh, &strip));
            px.insert(px.end(), strip.begin(), strip.end());
            h += sh;
        }
        ASSERT_EQ(h, 3508);
        size_t differ = 0;
        for (int y = 0; y < 3508; y += 2)
            for (int x = 0; x < 2480; x += 2) {
                COLORREF c = page2.GetPixel(x, y);
                uint32_t want = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
                if (px[size_t(y) * 2480 + x] != want) ++differ;
            }
        EXPECT_LT(differ, size_t(1240) * 1754 / 100);
    }
    preview->GetDlgItem(PrintPreview::kCloseButton)->Send(BM_CLICK);
    platform::gui::testing::RunUntilIdle();
    EXPECT_EQ(view->steps.front(), "prepare");
    EXPECT_EQ(view->steps.back(), "end");
    host.Destroy();
    fs::remove_all(dir);
}

// Bitmaps and printed documents through every failure point of the platform's fault injection:
// each failure is reported and leaves the old file byte for byte, with no temporary beside it.
TEST(GuiPrint, EveryFailedSaveKeepsTheOldFile) {
    fs::path dir = fs::temp_directory_path() / ("vx_print_loop_" + std::to_string(platform::CurrentProcessId()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path pdf = dir / "out.pdf";
    std::ofstream(pdf) << "the old document";
    platform_test::RunFaultLoop(pdf, {dir}, [&] {
        DeviceContext dc = CreatePrinterDC();
        if (StartDoc(dc, {u"Loop", pdf.u16string()}) <= 0 || StartPage(dc) <= 0) return false;
        DrawPage(dc, 1);
        return EndPage(dc) > 0 && EndDoc(dc) > 0;
    });
    const fs::path bmp = dir / "out.bmp";
    std::ofstream(bmp) << "the old bitmap";
    Bitmap picture = Bitmap::Create(40, 30, 32);
    platform_test::RunFaultLoop(bmp, {dir}, [&] { return picture.WriteBmpFile(bmp.string(), 24, nullptr); });
    fs::remove_all(dir);
}
