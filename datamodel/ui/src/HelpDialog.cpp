#include "datamodel/HelpDialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/DrawUtilities.h"
#include "base/LanguageResources.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/UiShell.h"
#include "platform/gui/controls.h"
#include "platform/gui/dc.h"
#include "VeltrixTexts.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// The text of a fixed-size record field (never reading past the field).
WString FieldText(const char16_t* field, size_t room) {
    size_t n = 0;
    while (n < room && field[n]) ++n;
    return WString(std::u16string_view(field, n));
}

Font AppearanceFont(unsigned type) {
    Font f;
    GetAppearanceManager().GetFont(type, &f);
    return f;
}

constexpr int kMargin = 10;
constexpr int kTextGap = 10;
constexpr int kButtonGap = 15;
constexpr int kHeightExtra = 40;
constexpr int kCaptionPadding = 10;
constexpr COLORREF kBackground = RGB(255, 255, 206);
constexpr COLORREF kWhite = RGB(255, 255, 255);
// The texts are drawn as Wrapped lays them out, line for line (a blank line between paragraphs kept).
constexpr uint32_t kTextFormat = DT_EXPANDTABS | DT_NOPREFIX;

// A text's lines wrapped at the width, a word wider than it (a long path) broken where it reaches the edge:
// every character is shown, nothing cut off with an ellipsis.
WString Wrapped(const DeviceContext& dc, std::u16string_view text, int width) {
    std::u16string out;
    for (const std::u16string& piece : WrapLines(dc, text, width, true)) out += piece + u"\n";
    if (!out.empty()) out.pop_back();
    return WString(std::u16string_view(out));
}

}  // namespace

HelpDialog::HelpDialog(Window* parent)
    : Dialog(LanguageResources::Instance().GetLanguageModule(), kHelpDialogTemplate), parent_(parent) {}

HelpDialog::~HelpDialog() = default;

int HelpDialog::SetMessage(int picture, const WString& text, int kind, const MessageOptions* options,
                           const void* helpTopic) {
    picture_ = picture;
    message_ = text;
    kind_ = kind;
    haveOptions_ = options != nullptr;
    options_ = options ? *options : MessageOptions{};
    haveTopic_ = helpTopic != nullptr;
    if (helpTopic) std::memcpy(topic_, helpTopic, sizeof topic_);
    return 0;
}

WString HelpDialog::Explanation() const { return haveOptions_ ? FieldText(options_.detail, 256) : WString(); }

intptr_t HelpDialog::Run() {
    // A message box sits in the middle of its owner (or of the screen).
    if (platform::modules::DialogTemplate* t = Template()) t->style |= DS_CENTER;
    return DoModal(parent_);
}

bool HelpDialog::OnInitDialog() {
    Dialog::OnInitDialog();
    Layout();
    return true;
}

void HelpDialog::Layout() {
    // 1. The rectangles, both starting right of the picture.
    const Rect client = GetClientRect();
    messageRect_ = {client.left + kMargin, client.top + kMargin, client.right - kMargin, client.bottom - kMargin};
    explanationRect_ = {client.left + kMargin, client.top, client.right - kMargin, client.bottom};
    bitmap_ = Bitmap::ReadBmp(LanguageResources::Instance().LoadBitmap(unsigned(picture_)), "message picture");
    const int textLeft = (bitmap_.IsNull() ? 0 : bitmap_.Width()) + 4;
    messageRect_.left = explanationRect_.left = textLeft;

    // 2. The heights of the message and the explanation, word-wrapped in font 2.
    DeviceContext dc = DeviceContext::CreateDisplay();
    dc.SelectFont(AppearanceFont(2));
    auto measure = [&dc](const WString& text, int width) {
        if (text.IsEmpty()) return 0;
        Rect r{0, 0, width, 0};
        dc.DrawText(text.View(), &r, kTextFormat | DT_CALCRECT);
        return r.Height();
    };
    shownMessage_ = Wrapped(dc, message_.View(), messageRect_.Width());
    messageRect_.bottom = messageRect_.top + measure(shownMessage_, messageRect_.Width());
    shownExplanation_ = haveOptions_ ? Wrapped(dc, Explanation().View(), explanationRect_.Width()) : WString();
    const int explanationHeight = measure(shownExplanation_, explanationRect_.Width());

    // A message taller than the screen can hold (a long list of files) keeps its first paragraph as text; its
    // other lines scroll in a list in the height that is left, so the box and its buttons stay on the screen.
    Window* first = Item(1);
    const int buttonHeight = first ? ScreenToClient(first->GetWindowRect()).Height() : 0;
    const int frame = GetWindowRect().Height() - client.Height();
    const int room = GetScreenSize().cy - frame - buttonHeight - explanationHeight - kTextGap - kHeightExtra;
    if (messageRect_.Height() > room && room > 0) {
        const size_t cut = message_.View().find(u"\n\n");
        const std::u16string_view head =
            cut == std::u16string_view::npos ? std::u16string_view() : message_.View().substr(0, cut);
        const std::u16string_view rest =
            cut == std::u16string_view::npos ? message_.View() : message_.View().substr(cut + 2);
        shownMessage_ = Wrapped(dc, head, messageRect_.Width());
        const int headHeight = measure(shownMessage_, messageRect_.Width());
        const Rect listRect{messageRect_.left, messageRect_.top + (headHeight ? headHeight + kTextGap : 0),
                            messageRect_.right, messageRect_.top + room};
        if (!list_)
            list_ = CreateControl(u"ListBox", this, kHelpDialogMessageList, u"",
                                  WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | LBS_NOSEL | LBS_NOINTEGRALHEIGHT, 0,
                                  listRect);
        if (list_) {
            list_->SetFont(AppearanceFont(2));
            // Each line whole: one wider than the list goes on in the entries below it.
            const int border = 1, padding = 2;
            const int width = std::max(1, listRect.Width() - 2 * border - GetSystemMetrics(SM_CXVSCROLL) - padding);
            for (const std::u16string& piece : WrapLines(dc, rest, width))
                list_->Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(piece.c_str()));
            messageRect_.bottom = messageRect_.top + room;
        } else {
            shownMessage_ = Wrapped(dc, message_.View(), messageRect_.Width());
        }
    }
    explanationRect_.top = messageRect_.bottom + kTextGap;
    explanationRect_.bottom = explanationRect_.top + explanationHeight;

    // 3. and 7. Captions: without options the program's OK and Cancel; an empty caption hides its button;
    // button 3 only with options and a caption.
    WString captions[3];
    if (haveOptions_) {
        captions[0] = FieldText(options_.button1, 128);
        captions[1] = FieldText(options_.button2, 128);
        captions[2] = FieldText(options_.button3, 128);
    } else {
        captions[0] = LoadResString(veltrix_texts::kTextOk);
        captions[1] = LoadResString(veltrix_texts::kTextCancel);
    }
    for (uint32_t id = 1; id <= 3; ++id) {
        SetDlgItemText(id, captions[id - 1].View());
        ShowDlgItem(id, captions[id - 1].IsEmpty() ? SW_HIDE : SW_SHOW);
    }

    // 4. The height holds both texts and the buttons; the width stays, and the box is moved up as far as it
    // must to end on the screen.
    const int height = buttonHeight + explanationRect_.bottom + messageRect_.bottom - explanationRect_.top -
                       messageRect_.top + kHeightExtra;
    const Rect wr = GetWindowRect();
    const int windowHeight = wr.Height() - client.Height() + height;
    const int top = std::max(0, std::min(int(wr.top), GetScreenSize().cy - windowHeight));
    SetPos(nullptr, wr.left, top, wr.Width(), windowHeight, SWP_NOZORDER | SWP_NOACTIVATE);

    // 5. The buttons 15 pixels below the explanation; a caption wider than its button widens it. The shown
    // buttons (1170 with a help topic) stand in one row centred under the text, spaced as the template spaces
    // buttons 1 and 2, whichever of them are shown; hidden ones move to the row's line where they stand.
    DeviceContext measureButtons = DeviceContext::CreateDisplay();
    measureButtons.SelectFont(AppearanceFont(0));
    const int buttonTop = explanationRect_.bottom + kButtonGap;
    int gap = kButtonGap / 2;
    if (Window* b1 = Item(1), *b2 = Item(2); b1 && b2)
        gap = std::max(0, ScreenToClient(b2->GetWindowRect()).left - ScreenToClient(b1->GetWindowRect()).right);
    struct Placed {
        Window* button;
        Rect rect;
    };
    std::vector<Placed> row;
    for (uint32_t id : {1u, 2u, 3u, kHelpDialogHelpButton}) {
        Window* b = Item(id);
        if (!b) continue;
        Rect br = ScreenToClient(b->GetWindowRect());
        const int width = measureButtons.GetTextExtent(b->GetText()).cx;
        if (id != kHelpDialogHelpButton && width > br.Width()) br.left = br.right - (width + kCaptionPadding);
        br = {br.left, buttonTop, br.right, buttonTop + br.Height()};
        const bool shown = id == kHelpDialogHelpButton ? haveTopic_ : !captions[id - 1].IsEmpty();
        if (shown)
            row.push_back({b, br});
        else
            b->Move(br);
    }
    int rowWidth = row.empty() ? 0 : gap * int(row.size() - 1);
    for (const Placed& p : row) rowWidth += p.rect.Width();
    // A row wider than the text's column is centred in the dialog, never past its left edge.
    int x = messageRect_.left + (messageRect_.Width() - rowWidth) / 2;
    if (rowWidth > messageRect_.Width()) x = std::max(0, (client.Width() - rowWidth) / 2);
    for (const Placed& p : row) {
        p.button->Move({x, p.rect.top, x + p.rect.Width(), p.rect.bottom});
        x += p.rect.Width() + gap;
    }
    // 6. Control 1170 only with a help topic.
    ShowDlgItem(kHelpDialogHelpButton, haveTopic_ ? SW_SHOW : SW_HIDE);

    // 8. The default button and the focus follow the answer field, or the caller's own default button.
    int answer = haveOptions_ ? options_.answer : 0;
    if (haveOptions_ && options_.defaultButton >= 1 && options_.defaultButton <= 3) answer = options_.defaultButton;
    uint32_t def = 1, focus = 1;
    if (answer == 2)
        def = focus = 2;
    else if (answer == 3)
        def = 3, focus = 2;
    SetDefID(def);
    // Esc and the close box press the caller's Cancel button where it is shown, else button 2.
    const int cancel = haveOptions_ ? options_.cancelButton : 0;
    SetCancelID(cancel >= 1 && cancel <= 3 && !captions[cancel - 1].IsEmpty() ? uint32_t(cancel) : 2u);
    // The focus moves once the dialog is up (a hidden window cannot take it).
    if (Window* b = Item(focus); b && (b->GetStyle() & WS_VISIBLE)) Post(WM_NEXTDLGCTL, WPARAM(b->Handle()), 1);
}

void HelpDialog::PaintDialog() {
    PaintStruct ps;
    DeviceContext dc = BeginPaint(&ps);
    dc.FillRect(GetClientRect(), Brush::CreateSolid(kBackground));
    if (!bitmap_.IsNull()) DrawTransparentBitmap(dc, bitmap_, 0, 0, kWhite);
    dc.SelectFont(AppearanceFont(2));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    Rect r = messageRect_;
    dc.DrawText(shownMessage_.View(), &r, kTextFormat);
    r = explanationRect_;
    if (!shownExplanation_.IsEmpty()) dc.DrawText(shownExplanation_.View(), &r, kTextFormat);
    EndPaint(ps);
}

LRESULT HelpDialog::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: PaintDialog(); return 0;
        default: return Dialog::WindowProc(msg, wp, lp);
    }
}

void HelpDialog::OnCancel() { EndDialog(2); }

bool HelpDialog::OnCommand(uint32_t id, uint32_t code, Window*) {
    if (code != BN_CLICKED) return false;
    if (id >= 1 && id <= 3) {
        EndDialog(static_cast<intptr_t>(id));
        return true;
    }
    if (id == kHelpDialogHelpButton && haveTopic_) {
        if (UiServices* ui = GetUiServices()) ui->ShowHelp(WString(u"Veltrix.hlp"), HelpContextOf(topic_));
        return true;
    }
    return false;
}
