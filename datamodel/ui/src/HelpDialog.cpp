#include "datamodel/HelpDialog.h"

#include <algorithm>
#include <cstring>

#include "base/LanguageResources.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/UiShell.h"
#include "VeltrixTexts.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// Copies a NUL-terminated text of a fixed-size record field (never reading past the field).
WString FieldText(const char16_t* field, size_t room) {
    size_t n = 0;
    while (n < room && field[n]) ++n;
    return WString(std::u16string_view(field, n));
}

WString ResText(unsigned id) {
    WString s;
    s.LoadString(id);
    return s;
}

// Gaps of the layout, in dialog units.
constexpr int kMargin = 7;
constexpr int kGap = 3;
constexpr int kButtonGap = 6;

// Whether a control is meant to be shown (the dialog itself may not be visible yet).
bool Shown(const Window* w) { return w && (w->GetStyle() & WS_VISIBLE); }

}  // namespace

HelpDialog::HelpDialog(Window* parent)
    : Dialog(LanguageResources::Instance().GetLanguageModule(), kHelpDialogTemplate), parent_(parent) {}

HelpDialog::~HelpDialog() = default;

int HelpDialog::SetMessage(int picture, const WString& text, int kind, const MessageOptions* options,
                           const void* helpReference) {
    picture_ = picture;
    text_ = text;
    kind_ = kind;
    haveOptions_ = options != nullptr;
    options_ = options ? *options : MessageOptions{};
    haveHelp_ = helpReference != nullptr;
    if (helpReference) std::memcpy(helpReference_, helpReference, sizeof helpReference_);
    return 0;
}

intptr_t HelpDialog::Run() {
    // A message box sits in the middle of its owner (or of the screen).
    if (platform::modules::DialogTemplate* t = Template()) t->style |= DS_CENTER;
    return DoModal(parent_);
}

bool HelpDialog::OnInitDialog() {
    Dialog::OnInitDialog();
    // The picture of the message kind.
    std::span<const uint8_t> bmp = LanguageResources::Instance().LoadBitmap(static_cast<unsigned>(picture_));
    if (!bmp.empty()) SetControlBitmap(Item(kHelpDialogPicture), Bitmap::ReadBmp(bmp, "message picture"));

    // Texts are shown as they are: an "&" in a file name is no mnemonic.
    for (uint32_t id : {kHelpDialogText, kHelpDialogDetail})
        if (Window* w = Item(id)) w->ModifyStyle(0, SS_NOPREFIX);
    if (auto* text = dynamic_cast<Control*>(Item(kHelpDialogText))) {
        Font font;
        GetAppearanceManager().GetFont(2, &font);
        if (!font.IsNull()) text->SetFont(font, false);
    }
    SetDlgItemText(kHelpDialogText, text_.View());
    const WString detail = haveOptions_ ? FieldText(options_.detail, 256) : WString();
    SetDlgItemText(kHelpDialogDetail, detail.View());
    ShowDlgItem(kHelpDialogDetail, detail.IsEmpty() ? SW_HIDE : SW_SHOW);

    // Buttons: without options the program's OK and Cancel; with options each carries its text, an
    // empty one is hidden (the third is shown only with a text).
    WString b1, b2, b3;
    if (haveOptions_) {
        b1 = FieldText(options_.button1, 128);
        b2 = FieldText(options_.button2, 128);
        b3 = FieldText(options_.button3, 128);
    } else {
        b1 = ResText(veltrix_texts::kTextOk);
        b2 = ResText(veltrix_texts::kTextCancel);
    }
    const WString* texts[3] = {&b1, &b2, &b3};
    for (uint32_t id = 1; id <= 3; ++id) {
        SetDlgItemText(id, texts[id - 1]->View());
        ShowDlgItem(id, texts[id - 1]->IsEmpty() ? SW_HIDE : SW_SHOW);
    }
    ShowDlgItem(kHelpDialogHelpButton, haveHelp_ ? SW_SHOW : SW_HIDE);

    PlaceControls();

    // The preset answer chooses the default button; it takes the focus, so Enter gives that answer.
    const int preset = haveOptions_ ? options_.answer : 0;
    const uint32_t def = preset == 2 ? 2u : preset == 3 ? 3u : 1u;
    SetDefID(def);
    // The focus moves once the dialog is up (a hidden window cannot take it).
    if (Window* b = Item(def); Shown(b)) Post(WM_NEXTDLGCTL, WPARAM(b->Handle()), 1);
    return true;
}

// Sizes the dialog to its texts: the message and the detail grow downwards, the buttons follow them.
void HelpDialog::PlaceControls() {
    Window* text = Item(kHelpDialogText);
    Window* detail = Item(kHelpDialogDetail);
    Window* picture = Item(kHelpDialogPicture);
    if (!text) return;
    auto rectOf = [this](Window* w) { return ScreenToClient(w->GetWindowRect()); };
    auto measure = [](Window* w, const Rect& area) {
        DeviceContext dc = DeviceContext::CreateDisplay();
        if (auto* c = dynamic_cast<Control*>(w)) dc.SelectFont(c->GetFont());
        Rect r{0, 0, area.Width(), 0};
        dc.DrawText(w->GetText(), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
        return Size{r.Width(), r.Height()};
    };
    const Rect du = MapDialogRect({kMargin, kGap, kButtonGap, 0});
    const int margin = du.left, gap = du.top, buttonGap = du.right;

    Rect client = GetClientRect();
    int width = client.Width();
    Rect tr = rectOf(text);
    Size ts = measure(text, tr);
    // A word longer than the line widens the dialog rather than being cut.
    if (ts.cx > tr.Width()) {
        width += ts.cx - tr.Width();
        tr.right = tr.left + ts.cx;
    }
    tr.bottom = tr.top + std::max(ts.cy, 1);
    text->Move(tr);
    int bottom = tr.bottom;
    if (picture) bottom = std::max(bottom, rectOf(picture).bottom);

    if (Shown(detail)) {
        Rect dr = rectOf(detail);
        dr.right = tr.right;
        Size ds = measure(detail, dr);
        dr.top = tr.bottom + gap;
        dr.bottom = dr.top + std::max(ds.cy, 1);
        detail->Move(dr);
        bottom = std::max(bottom, dr.bottom);
    }

    // Visible buttons side by side from the text's left edge; help at the right edge.
    int x = tr.left;
    int buttonsBottom = bottom;
    const int top = bottom + 2 * gap;
    for (uint32_t id : {1u, 2u, 3u}) {
        Window* b = Item(id);
        if (!Shown(b)) continue;
        Rect br = rectOf(b);
        const int w = br.Width(), h = br.Height();
        b->Move({x, top, x + w, top + h});
        x += w + buttonGap;
        buttonsBottom = std::max(buttonsBottom, top + h);
    }
    if (Window* help = Item(kHelpDialogHelpButton); Shown(help)) {
        Rect hr = rectOf(help);
        const int w = hr.Width(), h = hr.Height();
        const int left = std::max(x, width - margin - w);
        help->Move({left, top, left + w, top + h});
        width = std::max(width, left + w + margin);
        buttonsBottom = std::max(buttonsBottom, top + h);
    }
    width = std::max(width, x - buttonGap + margin);

    Rect wr = GetWindowRect();
    const int extraW = wr.Width() - client.Width(), extraH = wr.Height() - client.Height();
    const int height = buttonsBottom + margin;
    // Stay centred where the template put the dialog.
    const int left = wr.left - (width - client.Width()) / 2, topEdge = wr.top - (height - client.Height()) / 2;
    Move({left, topEdge, left + width + extraW, topEdge + height + extraH});
}

void HelpDialog::OnCancel() { EndDialog(2); }

bool HelpDialog::OnCommand(uint32_t id, uint32_t code, Window*) {
    if (code != BN_CLICKED) return false;
    if (id >= 1 && id <= 3) {
        EndDialog(static_cast<intptr_t>(id));
        return true;
    }
    if (id == kHelpDialogHelpButton && haveHelp_) {
        if (UiServices* ui = GetUiServices()) ui->ShowHelp(WString(u"Veltrix.hlp"), HelpContextOf(helpReference_));
        return true;
    }
    return false;
}
