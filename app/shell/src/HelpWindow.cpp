/*
 * Shows a help text with an optional picture in an MDI child window and opens the help file when
 * its button is pressed. The frame forwards calls to its view, found by casting the pane, so
 * without a view they do nothing. ShowText stores the content, shows or hides the button and
 * repaints; OnDraw and HeightForText then work from the stored fields. These two must lay out the
 * text alike, or WantedSize gives a height that does not fit what is drawn. Initialize creates the
 * button, and until then the view works without one.
 */
#include "app/HelpWindow.h"

#include <algorithm>
#include <cstring>

#include "widgets/LanguagePictures.h"
#include "base/DrawUtilities.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/manager/UiServices.h"
#include "VeltrixTexts.h"

using namespace platform::gui;
using platform::Rect;
using platform::Size;

namespace {
constexpr COLORREF kBackground = RGB(255, 255, 206);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr int kButtonRight = 5;
constexpr int kButtonBottom = 4;
constexpr int kTextBottom = 4;  // room under the last line
// Measuring and drawing share these flags so that lines break at the same places. DT_NOPREFIX
// keeps an ampersand in the text as a plain character.
constexpr uint32_t kTextFormat = DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_END_ELLIPSIS;
}  // namespace

// ---- View ----

HelpWindowView::HelpWindowView() = default;

void HelpWindowView::Initialize() {
    // A repeated call keeps the existing button.
    if (helpButton.IsWindow()) return;
    WString caption;
    caption.LoadString(veltrix_texts::kTextHelpTitle);
    // Fallback size for a missing font or caption. Otherwise the measured caption gets 26 by 8
    // pixels of margin: text of 40 by 13 gives a button of 66 by 21.
    Size size{32, 20};
    Font font;
    GetAppearanceManager().GetFont(3, &font);
    if (!font.IsNull() && !caption.IsEmpty()) {
        DeviceContext dc = DeviceContext::CreateDisplay();
        dc.SelectFont(font);
        const Size text = dc.GetTextExtent(caption.View());
        if (text.cx > 0 && text.cy > 0) size = {text.cx + 26, text.cy + 8};
    }
    const Rect client = GetClientRect();
    const Rect rect{0, client.bottom - size.cy, size.cx, client.bottom};
    // Without WS_VISIBLE the button stays hidden until ShowText receives a topic. The lower left
    // corner is provisional; PlaceButton moves it to the lower right.
    helpButton.Create(caption, WS_CHILD, rect, this, kHelpButtonCommand, 0, 0);
    helpButton.SetBitmaps(kHelpButtonBitmap, 0, 0, 0);
}

void HelpWindowView::PlaceButton() {
    if (!helpButton.IsWindow()) return;
    const Rect client = GetClientRect();
    const Rect b = helpButton.GetWindowRect();
    // In a client area of 200 by 100, a button of 66 by 21 goes to x = 200 - 66 - 5 = 129 and y =
    // 100 - 21 - 4 = 75.
    const int x = client.right - b.Width() - kButtonRight, y = client.bottom - b.Height() - kButtonBottom;
    helpButton.SetPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void HelpWindowView::ShowText(int newPicture, const WString& newText, int newKind, int newValue, const void* newTopic) {
    picture = newPicture;
    text = newText;
    kind = newKind;
    value = newValue;
    // The whole topic block is copied, so a non-null pointer must lead to at least sizeof topic
    // readable bytes. Null clears the stored block and hides the button, so no earlier topic
    // lingers.
    if (newTopic) {
        std::memcpy(topic, newTopic, sizeof topic);
        PlaceButton();
        if (helpButton.IsWindow()) helpButton.Show(SW_SHOW);
    } else {
        std::memset(topic, 0, sizeof topic);
        if (helpButton.IsWindow()) helpButton.Show(SW_HIDE);
    }
    // RDW_UPDATENOW paints before the call returns, without waiting for the message loop.
    RedrawWindow(nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// The result is the taller of picture and wrapped text, plus a row for a visible button. With a
// width of 300, a picture of 60 by 50 and text that wraps to 70 high in the remaining 240, the
// height is max(50, 70 + 4) = 74; a button 21 high adds 21 + 4 and makes it 99.
int HelpWindowView::HeightForText(int clientWidth) const {
    const Bitmap bmp = LoadLanguageBitmap(unsigned(picture));
    const int left = bmp.IsNull() ? 0 : bmp.Width();
    int height = bmp.IsNull() ? 0 : bmp.Height();
    // If the picture leaves no width for text, its height alone counts.
    if (!text.IsEmpty() && clientWidth > left) {
        DeviceContext dc = DeviceContext::CreateDisplay();
        Font font;
        GetAppearanceManager().GetFont(2, &font);
        if (!font.IsNull()) dc.SelectFont(font);
        Rect r{0, 0, clientWidth - left, 0};
        dc.DrawText(text.View(), &r, kTextFormat | DT_CALCRECT);
        height = std::max(height, r.Height() + kTextBottom);
    }
    // This tests the button's own style bit, which stays set even while a parent window is hidden,
    // so the height can be asked for before the frame is shown.
    if (helpButton.IsWindow() && (helpButton.GetStyle() & WS_VISIBLE))
        height += helpButton.GetWindowRect().Height() + kButtonBottom;
    return height;
}

void HelpWindowView::OnDraw(DeviceContext& dc) {
    const Rect client = GetClientRect();
    // The whole client area is filled here because WM_ERASEBKGND paints nothing.
    dc.FillRect(client, Brush::CreateSolid(kBackground));
    const Bitmap bmp = LoadLanguageBitmap(unsigned(picture));
    int left = 0;
    if (!bmp.IsNull()) {
        DrawTransparentBitmap(dc, bmp, 0, 0, kWhite);
        left = bmp.Width();
    }
    Font font;
    GetAppearanceManager().GetFont(2, &font);
    if (!font.IsNull()) dc.SelectFont(font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    Rect tr{left, client.top, client.right, client.bottom};
    dc.DrawText(text.View(), &tr, kTextFormat);
}

// The topic block holds the context number as wide text; 0 or no number opens the contents.
void HelpWindowView::OpenTopic() {
    if (UiServices* ui = GetUiServices()) ui->ShowHelp(WString(u"Veltrix.hlp"), HelpContextOf(topic));
}

LRESULT HelpWindowView::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        // Reporting the background as erased avoids a flash of another colour before OnDraw fills
        // it.
        case WM_ERASEBKGND: return 1;
        case WM_SIZE: {
            // The base class handles the new size first, then the button follows the moved corner.
            const LRESULT r = View::WindowProc(msg, wp, lp);
            PlaceButton();
            return r;
        }
        case WM_COMMAND:
            if (LOWORD(wp) == int(kHelpButtonCommand)) {
                OpenTopic();
                return 0;
            }
            break;
        default: break;
    }
    return View::WindowProc(msg, wp, lp);
}

// ---- Frame ----

HelpWindowView* HelpWindowFrame::GetView() const { return dynamic_cast<HelpWindowView*>(GetPane()); }

void HelpWindowFrame::ShowText(int picture, const WString& text, int kind, int value, const void* topic) {
    if (HelpWindowView* view = GetView()) view->ShowText(picture, text, kind, value, topic);
}

void HelpWindowFrame::InitializeView() {
    if (HelpWindowView* view = GetView()) view->Initialize();
}

// Its own width; as high as the text needs, never lower than it started.
platform::Size HelpWindowFrame::WantedSize() {
    const HelpWindowView* view = GetView();
    if (!view) return {width, height};
    // The frame's caption and borders lie around the view.
    const Rect outer = GetWindowRect();
    // HeightForText works in client pixels, so the border is taken off the width and added back to
    // the height. If the outer window is 300 by 200 and the view 292 by 170, the borders are 8 and
    // 30; text measured at 292 that needs 190 gives a frame height of 220.
    const Rect inner = view->GetClientRect();
    const int frameWidth = outer.Width() - inner.Width(), frameHeight = outer.Height() - inner.Height();
    return {width, std::max(height, view->HeightForText(width - frameWidth) + frameHeight)};
}

bool HelpWindowFrame::CreateFrameWindow(const std::u16string& title, uint32_t style, const Rect& rect, Window* parent) {
    const Bitmap picture = LoadLanguageBitmap(kHelpWindowHeightPicture);
    // The starting height is one and a half times the picture's, rounded down: 101 gives 151.
    // WantedSize later uses it as the minimum.
    height = picture.IsNull() ? 0 : picture.Height() * 3 / 2;
    if (!MDIChildWnd::CreateFrameWindow(title, style & ~WS_MAXIMIZEBOX, rect, parent)) return false;
    const MDIFrameWnd* main = GetMDIFrame();
    const Window* client = main ? main->MDIClient() : nullptr;
    // Without an MDI client, bottom equals height and the window lands at y = 0.
    const int bottom = client ? client->GetClientRect().bottom : height;
    // This replaces the position and size given in rect: the window sits in the lower left corner
    // of the MDI client.
    SetPos(nullptr, 0, bottom - height, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

// ---- Template and shell helpers ----

DocTemplate* MakeHelpWindowTemplate(const platform::modules::Module* module) {
    return new DocTemplate(
        module, kHelpWindowTemplate, [] { return new HelpWindowDoc; }, [] { return new HelpWindowFrame; },
        [] {
            auto* view = new HelpWindowView;
            view->SetAutoDelete(true);
            return view;
        },
        true);
}

// Returns the first help frame in the order of the child list, or null if there is none.
HelpWindowFrame* FindHelpWindowFrame(const MDIFrameWnd& mainFrame) {
    for (MDIChildWnd* child : mainFrame.Children())
        if (auto* frame = dynamic_cast<HelpWindowFrame*>(child)) return frame;
    return nullptr;
}

bool OpenHelpWindowDocument(DocTemplate& helpTemplate, const WString& title) {
    Document* doc = helpTemplate.OpenDocumentFile(nullptr, false);
    if (!doc) return false;
    doc->SetTitle(title.View());
    return true;
}
