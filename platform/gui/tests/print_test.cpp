// The PDF printer: device capabilities, a three-page document checked with the poppler tools, and a failed
// write that leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/gui/print.h"
#include "platform/process.h"
#include "testsupport/TempFolder.h"

using namespace platform::gui;
namespace fs = std::filesystem;

namespace {

void DrawPage(DeviceContext& dc, int n) {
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
    dc.TextOut(300, 2000, text);
    dc.MoveTo(100, 3300);
    dc.LineTo(2300, 3400);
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
        return p && p->Wait(60000, &code) && code == 0;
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
    Bitmap ref = Bitmap::Create(2480, 3508, 32);
    {
        DeviceContext m = DeviceContext::ForBitmap(ref);
        m.PatBlt(0, 0, 2480, 3508, WHITENESS);
        DrawPage(m, 2);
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
        ASSERT_TRUE(ReadPpm(dir / ("img-" + std::string(k < 10 ? "00" : "0") + std::to_string(k) + ".ppm"), &sw, &sh, &strip));
        ASSERT_EQ(sw, 2480);
        px.insert(px.end(), strip.begin(), strip.end());
        h += sh;
    }
    ASSERT_EQ(h, 3508);
    EXPECT_EQ(countDiffering(px), 0u);
    // Rendered at the printer's resolution it looks the same; poppler's image filter may soften edges by a
    // fraction of a pixel, so only a sliver of edge pixels may differ.
    ASSERT_TRUE(RunTool("pdftoppm", {"-f", "2", "-l", "2", "-r", "300", pdf.string(), (dir / "big").string()}));
    ASSERT_TRUE(ReadPpm(dir / "big-2.ppm", &w, &h, &px));
    ASSERT_EQ(w, 2480);
    ASSERT_EQ(h, 3508);
    EXPECT_LT(countDiffering(px), size_t(2480) * 3508 / 200);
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
