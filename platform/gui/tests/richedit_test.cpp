// The rich-text control: streams in chunks, character and paragraph formats with their uniformity masks,
// typing, undo and read-only, rich text on the clipboard, and format-range into bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gui/clipboard.h"
#include "platform/gui/controls.h"
#include "platform/gui/dc.h"
#include "platform/gui/print.h"
#include "platform/gui/richedit.h"
#include "platform/gui/scrollbar.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"
#include "platform/richtext/rtf.h"

using namespace platform::gui;
namespace gt = platform::gui::testing;

namespace {

class RichEditHost : public Window {
public:
    bool Make() {
        CreateParams cp;
        cp.style = WS_OVERLAPPED | WS_VISIBLE;
        cp.rect = {10, 10, 410, 260};
        return Create(cp);
    }
};

// A source that hands out at most `chunk` bytes per call.
struct Source {
    std::string bytes;
    size_t at = 0;
    int32_t chunk = 7;
    int calls = 0;
    uint32_t failOnCall = 0;  // answer this call (1-based) with an error
};
uint32_t ReadSource(uintptr_t cookie, uint8_t* buf, int32_t cb, int32_t* pcb) {
    auto* s = reinterpret_cast<Source*>(cookie);
    if (++s->calls == int(s->failOnCall)) return 42;
    size_t n = std::min<size_t>({size_t(cb), size_t(s->chunk), s->bytes.size() - s->at});
    std::memcpy(buf, s->bytes.data() + s->at, n);
    s->at += n;
    *pcb = int32_t(n);
    return 0;
}
uint32_t WriteSink(uintptr_t cookie, uint8_t* buf, int32_t cb, int32_t* pcb) {
    reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<const char*>(buf), size_t(cb));
    *pcb = cb;
    return 0;
}

LRESULT StreamIn(Window* re, uint32_t sf, const std::string& bytes, EditStream* out = nullptr,
                 uint32_t failOnCall = 0) {
    Source src{bytes};
    src.failOnCall = failOnCall;
    EditStream es;
    es.dwCookie = reinterpret_cast<uintptr_t>(&src);
    es.dwError = uint32_t(-7);
    es.pfnCallback = ReadSource;
    LRESULT r = re->Send(EM_STREAMIN, sf, reinterpret_cast<LPARAM>(&es));
    if (out) *out = es;
    return r;
}
std::string StreamOut(Window* re, uint32_t sf) {
    std::string out;
    EditStream es;
    es.dwCookie = reinterpret_cast<uintptr_t>(&out);
    es.pfnCallback = WriteSink;
    re->Send(EM_STREAMOUT, sf, reinterpret_cast<LPARAM>(&es));
    return out;
}
void Select(Window* re, int a, int b) {
    CharRange cr{a, b};
    re->Send(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr));
}
CharFormatA GetFormat(Window* re, uint32_t scf = SCF_SELECTION) {
    CharFormatA cf;
    re->Send(EM_GETCHARFORMAT, scf, reinterpret_cast<LPARAM>(&cf));
    return cf;
}
void SetFormat(Window* re, uint32_t scf, uint32_t mask, uint32_t effects, int twips = 0, const char* face = "") {
    CharFormatA cf;
    cf.dwMask = mask;
    cf.dwEffects = effects;
    cf.yHeight = twips;
    std::strncpy(cf.szFaceName, face, 31);
    ASSERT_EQ(re->Send(EM_SETCHARFORMAT, scf, reinterpret_cast<LPARAM>(&cf)), 1);
}

constexpr uint32_t kStyle = WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;

class GuiRichEdit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Make());
        re = CreateControl(RICHEDIT_CLASS, &host, 1538, u"", kStyle, 0, {5, 5, 305, 205});
        ASSERT_NE(re, nullptr);
        EXPECT_EQ(re->GetDlgCtrlID(), 1538u);
    }
    RichEditHost host;
    Window* re = nullptr;
};

// Ink rows (anything not white) of a bitmap: first and last.
std::pair<int, int> InkRows(const Bitmap& b, int x0, int x1) {
    int first = -1, last = -1;
    for (int y = 0; y < b.GetSize().cy; ++y)
        for (int x = x0; x < x1; ++x)
            if (b.GetPixel(x, y) != RGB(255, 255, 255)) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {first, last};
}

}  // namespace

TEST_F(GuiRichEdit, StreamsRtfAndUnicodeTextInChunks) {
    platform::richtext::Document doc;
    platform::richtext::CharFormat big;
    big.face = "Times New Roman";
    big.sizeTwips = 360;
    big.bold = true;
    big.autoColor = false;
    big.color = 0x0000FF;
    doc.paragraphs = {{platform::richtext::Align::Center, {{u"Title", big}}},
                      {platform::richtext::Align::Left, {{u"caf\u00e9 \u20ac body", {}}}}};
    const std::string rtf = platform::richtext::WriteRtf(doc);
    EditStream es;
    EXPECT_EQ(StreamIn(re, SF_RTF, rtf, &es), LRESULT(doc.TextLength()));
    EXPECT_EQ(es.dwError, 0u);
    EXPECT_EQ(re->Send(EM_GETTEXTLENGTHEX), LRESULT(doc.TextLength()));
    EXPECT_EQ(re->GetText(), u"Title\rcaf\u00e9 \u20ac body");
    EXPECT_EQ(StreamOut(re, SF_RTF), rtf);  // same bytes back

    // A failing source ends the stream with its answer in the error field and leaves the text alone.
    EXPECT_EQ(StreamIn(re, SF_TEXT | SF_UNICODE, std::string("x\0y\0", 4), &es, 1), 0);
    EXPECT_EQ(es.dwError, 42u);
    EXPECT_EQ(re->GetText(), u"Title\rcaf\u00e9 \u20ac body");

    // Unicode text: paragraphs from CR LF, in the default format; out again with CR LF.
    std::u16string text = u"one\r\ntwo \u03a9";
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    EXPECT_EQ(StreamIn(re, SF_TEXT | SF_UNICODE, bytes), 9);
    EXPECT_EQ(re->GetText(), u"one\rtwo \u03a9");
    EXPECT_EQ(StreamOut(re, SF_TEXT | SF_UNICODE), bytes);
    EXPECT_EQ(re->Send(EM_CANUNDO), 0);  // a whole new text starts without undo
}

TEST_F(GuiRichEdit, FormatsOnTheSelectionOrTheDefault) {
    SetFormat(re, SCF_DEFAULT, CFM_SIZE | CFM_FACE, 0, 260, "Liberation Serif");
    std::u16string text = u"plain words";
    StreamIn(re, SF_TEXT | SF_UNICODE, std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    CharFormatA all;
    Select(re, 0, -1);
    all = GetFormat(re);
    EXPECT_EQ(all.yHeight, 260);
    EXPECT_STREQ(all.szFaceName, "Liberation Serif");
    EXPECT_EQ(all.dwMask & (CFM_SIZE | CFM_FACE | CFM_BOLD), CFM_SIZE | CFM_FACE | CFM_BOLD);

    // Without a selection only the default changes; the text keeps its format.
    Select(re, 3, 3);
    SetFormat(re, SCF_DEFAULT, CFM_BOLD | CFM_SIZE, CFE_BOLD, 400);
    Select(re, 0, -1);
    EXPECT_EQ(GetFormat(re).yHeight, 260);
    EXPECT_EQ(GetFormat(re, SCF_DEFAULT).yHeight, 400);
    EXPECT_TRUE(GetFormat(re, SCF_DEFAULT).dwEffects & CFE_BOLD);

    // A selection: bold and 18 points on "words"; the whole text is then mixed in size and weight.
    Select(re, 6, 11);
    SetFormat(re, SCF_SELECTION, CFM_BOLD | CFM_SIZE | CFM_COLOR, CFE_BOLD, 360);
    CharFormatA w = GetFormat(re);
    EXPECT_TRUE(w.dwEffects & CFE_BOLD);
    EXPECT_EQ(w.yHeight, 360);
    EXPECT_EQ(w.crTextColor, 0u);
    EXPECT_FALSE(w.dwEffects & CFE_AUTOCOLOR);
    Select(re, 0, -1);
    CharFormatA mixed = GetFormat(re);
    EXPECT_EQ(mixed.dwMask & CFM_SIZE, 0u);
    EXPECT_EQ(mixed.dwMask & CFM_BOLD, 0u);
    EXPECT_EQ(mixed.dwMask & CFM_FACE, CFM_FACE);

    ParaFormat pf;
    pf.dwMask = PFM_ALIGNMENT;
    pf.wAlignment = PFA_RIGHT;
    EXPECT_EQ(re->Send(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf)), 1);
    ParaFormat back;
    re->Send(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&back));
    EXPECT_EQ(back.wAlignment, PFA_RIGHT);
    EXPECT_NE(StreamOut(re, SF_RTF).find("\\qr"), std::string::npos);

    // Undo takes the steps back one by one.
    EXPECT_EQ(re->Send(EM_UNDO), 1);
    re->Send(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&back));
    EXPECT_EQ(back.wAlignment, PFA_LEFT);
    EXPECT_EQ(re->Send(EM_UNDO), 1);
    Select(re, 0, -1);
    EXPECT_EQ(GetFormat(re).dwMask & CFM_SIZE, CFM_SIZE);
}

TEST_F(GuiRichEdit, TypingUndoReadOnlyAndTheClipboard) {
    re->SetFocus();
    for (char16_t c : std::u16string(u"Hello")) gt::InjectChar(c);
    gt::InjectChar(u'\r');
    for (char16_t c : std::u16string(u"world")) gt::InjectChar(c);
    gt::RunUntilIdle();
    EXPECT_EQ(re->GetText(), u"Hello\rworld");
    // The typing is one undo step; the paragraph break ends nothing.
    EXPECT_EQ(re->Send(EM_CANUNDO), 1);
    re->Send(EM_UNDO);
    EXPECT_EQ(re->GetText(), u"");
    EXPECT_EQ(re->Send(EM_CANUNDO), 0);

    re->Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"abc def"));
    Select(re, 4, 7);
    SetFormat(re, SCF_SELECTION, CFM_ITALIC, CFE_ITALIC);
    re->Send(WM_COPY);
    EXPECT_TRUE(IsClipboardFormatAvailable(RegisterClipboardFormat(CF_RTF)));
    EXPECT_EQ(TextFromBlock(CF_UNICODETEXT, *GetClipboardData(CF_UNICODETEXT)), u"def");
    EXPECT_EQ(re->Send(EM_CANPASTE, CF_UNICODETEXT), 1);
    // Paste keeps the italic run: rich text comes first.
    Select(re, 0, 0);
    re->SetFocus();
    gt::InjectKey(VK_CONTROL, true);
    gt::InjectKey('V', true);
    gt::InjectKey('V', false);
    gt::RunUntilIdle();  // modifiers count as they are when the key is translated
    gt::InjectKey(VK_CONTROL, false);
    gt::RunUntilIdle();
    EXPECT_EQ(re->GetText(), u"defabc def");
    Select(re, 0, 3);
    EXPECT_TRUE(GetFormat(re).dwEffects & CFE_ITALIC);
    Select(re, 3, 6);
    EXPECT_FALSE(GetFormat(re).dwEffects & CFE_ITALIC);

    // Read-only refuses typing, cutting and pasting; the program can still change the text.
    re->Send(EM_SETREADONLY, 1);
    gt::InjectChar(u'x');
    gt::RunUntilIdle();
    re->Send(WM_CUT);
    re->Send(WM_PASTE);
    EXPECT_EQ(re->GetText(), u"defabc def");
    re->Send(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"X"));
    EXPECT_EQ(re->GetText(), u"defX def");

    // Plain text from another program pastes in the typing format.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, UnicodeTextBlock(u"\u00fc"));
    CloseClipboard();
    EXPECT_EQ(re->Send(EM_CANPASTE, RegisterClipboardFormat(CF_RTF)), 0);
    re->Send(EM_SETREADONLY, 0);
    re->Send(WM_PASTE);
    EXPECT_EQ(re->GetText(), u"defX\u00fc def");
}

TEST_F(GuiRichEdit, FormatRangeScalesWithTheFontsAndPages) {
    // Two runs of different sizes; then every size doubled, rendered into a rectangle twice as high.
    platform::richtext::Document doc;
    platform::richtext::CharFormat small, large;
    small.face = large.face = "Liberation Sans";
    small.sizeTwips = 240;
    large.sizeTwips = 480;
    doc.paragraphs = {{platform::richtext::Align::Left, {{u"HHH ", small}, {u"HHH", large}}}};
    StreamIn(re, SF_RTF, platform::richtext::WriteRtf(doc));

    auto render = [&](int heightTwips) {
        Bitmap bmp = Bitmap::Create(600, 300, 32);
        DeviceContext dc = DeviceContext::ForBitmap(bmp);
        dc.FillRect({0, 0, 600, 300}, Brush::CreateSolid(RGB(255, 255, 255)));
        FormatRange fr;
        fr.hdc = fr.hdcTarget = &dc;
        int dpi = dc.GetDeviceCaps(LOGPIXELSX);
        fr.rc = {0, 0, 600 * 1440 / dpi, heightTwips};
        fr.rcPage = fr.rc;
        fr.chrg = {0, -1};
        EXPECT_EQ(re->Send(EM_FORMATRANGE, 1, reinterpret_cast<LPARAM>(&fr)), 7);
        re->Send(EM_FORMATRANGE, 0, 0);
        return bmp;
    };
    Bitmap one = render(1440);
    Select(re, 0, 4);
    SetFormat(re, SCF_SELECTION, CFM_SIZE, 0, 480);
    Select(re, 4, 7);
    SetFormat(re, SCF_SELECTION, CFM_SIZE, 0, 960);
    Bitmap two = render(2880);
    gt::SaveBitmapPng(one, std::string(VX_GUI_TEST_OUT) + "/richedit_range_1x.png");
    gt::SaveBitmapPng(two, std::string(VX_GUI_TEST_OUT) + "/richedit_range_2x.png");

    // The small run's capitals and the large run's capitals, each at twice the height (within a pixel
    // or two of hinting).
    auto width = [&](const Bitmap& b, int x0, int x1) { return InkRows(b, x0, x1); };
    DeviceContext probe = DeviceContext::ForBitmap(one);
    int dpi = probe.GetDeviceCaps(LOGPIXELSY);
    auto [s1a, s1b] = width(one, 0, 20);
    auto [s2a, s2b] = width(two, 0, 40);
    int h1 = s1b - s1a + 1, h2 = s2b - s2a + 1;
    EXPECT_GT(h1, 5);
    EXPECT_NEAR(h2, 2 * h1, 2);
    // The large run sits on the same base line and is twice the small run at both scales.
    int wide1 = 0, wide2 = 0;
    for (int x = 599; x > 0 && !wide1; --x)
        if (InkRows(one, x, x + 1).first >= 0) wide1 = x;
    for (int x = 599; x > 0 && !wide2; --x)
        if (InkRows(two, x, x + 1).first >= 0) wide2 = x;
    EXPECT_NEAR(wide2, 2 * wide1, 6);

    // On the printer the same text is as large on paper: its capitals are taller by the ratio of resolutions.
    {
        DeviceContext printer = CreatePrinterDC();
        FormatRange fr;
        fr.hdc = fr.hdcTarget = &printer;
        fr.rc = {0, 0, 9000, 2880};
        fr.rcPage = {0, 0, 11906, 16838};
        fr.chrg = {0, -1};
        EXPECT_EQ(re->Send(EM_FORMATRANGE, 1, reinterpret_cast<LPARAM>(&fr)), 7);
        Bitmap paper = TakePrinterPage(printer);
        auto [p1, p2] = InkRows(paper, 0, 120);
        double ratio = double(p2 - p1 + 1) / double(h2);
        EXPECT_NEAR(ratio, double(kPrinterDpi) / dpi, 0.2);
        // A context left aligned for base-line text at the current position (as a printer context is once
        // the display fonts are measured on it) prints the very same page.
        printer.SetTextAlign(TA_BASELINE | TA_UPDATECP);
        printer.MoveTo(1500, 2500);
        EXPECT_EQ(re->Send(EM_FORMATRANGE, 1, reinterpret_cast<LPARAM>(&fr)), 7);
        Bitmap again = TakePrinterPage(printer);
        bool same = true;
        for (int y = 0; y < 1000 && same; ++y)
            for (int x = 0; x < paper.Width() && same; ++x) same = paper.GetPixel(x, y) == again.GetPixel(x, y);
        EXPECT_TRUE(same);
        EXPECT_EQ(printer.GetTextAlign(), TA_BASELINE | TA_UPDATECP);  // the caller's alignment is kept
    }

    // Measuring: a rectangle that holds only the first lines answers where the next page starts.
    std::u16string many;
    for (int i = 0; i < 40; ++i) many += u"line " + std::u16string(1, char16_t(u'A' + i % 26)) + u"\r\n";
    StreamIn(re, SF_TEXT | SF_UNICODE, std::string(reinterpret_cast<const char*>(many.data()), many.size() * 2));
    Bitmap page = Bitmap::Create(200, 200, 32);
    DeviceContext dc = DeviceContext::ForBitmap(page);
    FormatRange fr;
    fr.hdc = fr.hdcTarget = &dc;
    fr.rc = {0, 0, 2000, 1440};
    fr.rcPage = fr.rc;
    fr.chrg = {0, -1};
    LRESULT next = re->Send(EM_FORMATRANGE, 0, reinterpret_cast<LPARAM>(&fr));
    EXPECT_GT(next, 0);
    EXPECT_LT(next, LRESULT(re->Send(EM_GETTEXTLENGTHEX)));
    EXPECT_EQ(next % 7, 0);  // whole paragraphs of "line X" and their ends
    EXPECT_LE(fr.rc.bottom, 1440);
    fr.chrg = {int32_t(next), -1};
    fr.rc = {0, 0, 2000, 1440};
    LRESULT after = re->Send(EM_FORMATRANGE, 0, reinterpret_cast<LPARAM>(&fr));
    EXPECT_EQ(after, 2 * next);
}

TEST_F(GuiRichEdit, PaintsRunsAndTheBorder) {
    platform::richtext::Document doc;
    platform::richtext::CharFormat f;
    f.face = "Liberation Sans";
    f.sizeTwips = 280;
    f.autoColor = false;
    f.color = RGB(200, 0, 0);
    doc.paragraphs = {{platform::richtext::Align::Center, {{u"Centred red", f}}}};
    StreamIn(re, SF_RTF, platform::richtext::WriteRtf(doc));
    re->ModifyStyle(0, WS_BORDER);
    re->SetPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    gt::RunUntilIdle();
    Bitmap shot = re->Capture();
    gt::SaveBitmapPng(shot, std::string(VX_GUI_TEST_OUT) + "/richedit_paint.png");
    EXPECT_EQ(shot.GetPixel(0, 0), RGB(0, 0, 0));  // the border
    bool red = false;
    int minX = 1000;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < shot.GetSize().cx - 20; ++x) {
            COLORREF c = shot.GetPixel(x, y);
            if (GetRValue(c) > 150 && GetGValue(c) < 80) {
                red = true;
                minX = std::min(minX, x);
            }
        }
    EXPECT_TRUE(red);
    EXPECT_GT(minX, 40);  // centred, not at the left edge

    // Transparent: the parent's drawing shows where there is no text.
    {
        DeviceContext hdc = host.GetDC();
        hdc.FillRect(host.GetClientRect(), Brush::CreateSolid(RGB(0, 0, 200)));
    }
    EXPECT_NE(re->Capture().GetPixel(20, 150), RGB(0, 0, 200));
    re->ModifyStyleEx(0, WS_EX_TRANSPARENT);
    re->Invalidate(true);
    gt::RunUntilIdle();
    EXPECT_EQ(re->Capture().GetPixel(20, 150), RGB(0, 0, 200));
}

// Five lines typed into a box two lines high scroll the last into view; the box made taller shows them all
// from the first, and made short again it scrolls no further than its last line needs.
TEST_F(GuiRichEdit, AfterAResizeNoLineStaysScrolledOutWhileThereIsRoomBelow) {
    re->SetPos(nullptr, 0, 0, 200, 40, SWP_NOMOVE | SWP_NOZORDER);
    for (char16_t ch : std::u16string(u"First line\rSecond\rThird\rFourth\rFifth")) re->Send(WM_CHAR, ch);
    gt::RunUntilIdle();
    ScrollInfo si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(re, SB_VERT, &si));
    const int scrolledTo = si.nPos;
    EXPECT_GT(scrolledTo, 0);
    re->SetPos(nullptr, 0, 0, 200, 200, SWP_NOMOVE | SWP_NOZORDER);
    gt::RunUntilIdle();
    ASSERT_TRUE(GetScrollInfo(re, SB_VERT, &si));
    EXPECT_EQ(si.nPos, 0);
    // The first line is drawn whole: its ink starts below the box's top edge.
    const auto [top, bottom] = InkRows(re->Capture(), 2, 150);
    EXPECT_GT(top, 0);
    EXPECT_GT(bottom, top);
    re->SetPos(nullptr, 0, 0, 200, 40, SWP_NOMOVE | SWP_NOZORDER);
    gt::RunUntilIdle();
    ASSERT_TRUE(GetScrollInfo(re, SB_VERT, &si));
    EXPECT_LE(si.nPos, scrolledTo);
    EXPECT_LE(si.nPos + int(si.nPage), si.nMax + 1);
}

TEST_F(GuiRichEdit, MouseAndKeysSelectAndRightToLeftReadsFromTheRight) {
    re->Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"first line\rsecond"));
    re->SetFocus();
    // A press at the far left of the first line and a drag to the right end of the second selects all.
    gt::InjectMouse(re, WM_LBUTTONDOWN, {1, 6});
    gt::InjectMouse(re, WM_MOUSEMOVE, {280, 30});
    gt::InjectMouse(re, WM_LBUTTONUP, {280, 30});
    gt::RunUntilIdle();
    CharRange cr;
    re->Send(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    EXPECT_EQ(cr.cpMin, 0);
    EXPECT_EQ(cr.cpMax, 17);
    // Keys: Ctrl+Home, then Shift+End takes the first line, Shift+Down moves into the second.
    gt::InjectKey(VK_CONTROL, true);
    gt::InjectKey(VK_HOME, true);
    gt::InjectKey(VK_HOME, false);
    gt::RunUntilIdle();
    gt::InjectKey(VK_CONTROL, false);
    gt::InjectKey(VK_SHIFT, true);
    gt::InjectKey(VK_END, true);
    gt::InjectKey(VK_END, false);
    gt::RunUntilIdle();
    re->Send(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    EXPECT_EQ(cr.cpMin, 0);
    EXPECT_EQ(cr.cpMax, 10);
    gt::InjectKey(VK_DOWN, true);
    gt::InjectKey(VK_DOWN, false);
    gt::RunUntilIdle();
    gt::InjectKey(VK_SHIFT, false);
    re->Send(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    EXPECT_EQ(cr.cpMax, 17);  // the shorter second line ends under the first line's end

    // Right-to-left reading puts left-aligned paragraphs at the right edge.
    Window* rtl =
        CreateControl(RICHEDIT_CLASS, &host, 1539, u"", kStyle & ~WS_VSCROLL, WS_EX_RTLREADING, {5, 210, 305, 240});
    ASSERT_NE(rtl, nullptr);
    rtl->Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"abc"));
    gt::RunUntilIdle();
    Bitmap shot = rtl->Capture();
    int minX = shot.GetSize().cx;
    for (int y = 0; y < shot.GetSize().cy; ++y)
        for (int x = 0; x < shot.GetSize().cx; ++x)
            if (GetRValue(shot.GetPixel(x, y)) < 100) minX = std::min(minX, x);
    EXPECT_GT(minX, 200);
}
