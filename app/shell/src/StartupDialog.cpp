/*
 * Runs a start-up dialog with four clickable pictures and a check box for showing it again. Mouse
 * messages from the pictures are passed on to the dialog, which hit-tests them, swaps bitmaps for
 * the hover effect and, on release over a picture, records the choice and closes through OnOK.
 * When the window is destroyed, the check box and the action are written to the registry. One
 * index, 0 to 3, selects the picture, both of its bitmaps and its caption, so these tables must
 * keep the same order.
 */
#include "app/StartupDialog.h"

#include <string>

#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "base/WString.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/UiServices.h"
#include "platform/gui/controls.h"
#include "VeltrixTexts.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
namespace vt = veltrix_texts;

namespace {

constexpr const char16_t* kAskKey = u"Software\\Zarvo Scientific\\Veltrix\\Ask";
constexpr const char16_t* kHelpFile = u"Veltrix.hlp";
constexpr int kTitleFont = 13;
constexpr int kCaptionFont = 12;
constexpr unsigned kCaptions[4] = {vt::kTextStartupOpenFile, vt::kTextStartupReconnect, vt::kTextStartupDataEntry,
                                   vt::kTextStartupCalculation};

// Null when there is no data manager, so callers test the result before use.
DataManagerOptions* Options() {
    DataManager* dm = DataManager::Get();
    return dm ? dm->GetOptions() : nullptr;
}

WString Number(int value) {
    WString text;
    text.SetInt(value);
    return text;
}

}  // namespace

StartupDialog::StartupDialog(Window* parent)
    : Dialog(LanguageResources::Instance().GetLanguageModule(), kStartupDialogTemplate), parent_(parent) {}

StartupDialog::~StartupDialog() = default;

bool StartupDialog::OnInitDialog() {
    showAtStart = BST_CHECKED;
    whiteBrush = Brush::CreateSolid(RGB(255, 255, 255));
    // Action 0 stands until a picture is clicked, because clicks store 1 to 4.
    if (DataManagerOptions* options = Options()) options->SetStartAction(0, true);
    // The pictures are plain statics: their pointer moves and releases belong to the dialog.
    for (uint32_t id : kStartupChoicePictures) {
        Window* picture = Item(id);
        if (!picture) continue;
        picture->SetMessageFilter([this, picture](uint32_t msg, WPARAM wp, LPARAM lp, LRESULT*) {
            if (msg != WM_MOUSEMOVE && msg != WM_LBUTTONUP) return false;
            Point p[1] = {{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}};
            // The position arrives relative to the picture, while ChoiceAt compares in the
            // dialog's client coordinates.
            Window::MapPoints(picture, this, p);
            Send(msg, wp, MAKELPARAM(p[0].x, p[0].y));
            return true;
        });
    }
    return Dialog::OnInitDialog();
}

void StartupDialog::DoDataExchange(DataExchange& dx) { dx.Check(kStartupShowCheck, showAtStart); }

bool StartupDialog::OnHelp(const HelpInfo&) {
    if (UiServices* ui = GetUiServices()) ui->ShowHelp(WString(kHelpFile), kStartupHelpContext);
    return true;
}

Brush StartupDialog::OnCtlColor(DeviceContext& dc, Window*, uint32_t) {
    dc.SetBkColor(RGB(255, 255, 255));
    return whiteBrush;
}

int StartupDialog::ChoiceAt(Point client) const {
    for (int i = 0; i < 4; ++i) {
        const Window* picture = Item(kStartupChoicePictures[i]);
        if (picture && ScreenToClient(picture->GetWindowRect()).Contains(client)) return i;
    }
    return -1;
}

void StartupDialog::SetPicture(int choice, bool highlight) {
    Window* picture = Item(kStartupChoicePictures[choice]);
    if (!picture) return;
    const unsigned id = highlight ? kStartupHighlightBitmaps[choice] : kStartupNormalBitmaps[choice];
    SetControlBitmap(picture, Bitmap::ReadBmp(LanguageResources::Instance().LoadBitmap(id), "picture"));
}

void StartupDialog::MouseMove(Point client) {
    const int choice = ChoiceAt(client);
    // Moves within one picture end here, so its bitmap isn't loaded again for each mouse message.
    if (choice == highlighted) return;
    if (choice >= 0) SetPicture(choice, true);
    // Leaving picture 2 for blank space gives choice -1: nothing is highlighted and picture 2 gets
    // its normal bitmap back.
    if (highlighted >= 0) SetPicture(highlighted, false);
    highlighted = choice;
}

void StartupDialog::Paint(DeviceContext& dc) {
    const Rect client = GetClientRect();
    dc.SetBkMode(TRANSPARENT);
    Font font;
    if (const Window* title = Item(kStartupTitlePicture)) {
        GetAppearanceManager().GetFont(kTitleFont, &font);
        if (!font.IsNull()) dc.SelectFont(font);
        const Rect picture = title->GetWindowRect();
        // Just the picture's size is used, so its screen rectangle needs no conversion; a width of
        // 100 starts the text at 105.
        Rect r{picture.Width() + 5, 10, client.right, picture.Height()};
        dc.DrawText(LoadResString(vt::kTextStartupTitle).View(), &r, DT_WORDBREAK | DT_NOPREFIX);
    }
    // Emptied so that the null test below answers for the caption font and not for a title font
    // left over.
    font = Font();
    GetAppearanceManager().GetFont(kCaptionFont, &font);
    if (!font.IsNull()) dc.SelectFont(font);
    for (int i = 0; i < 4; ++i) {
        const Window* picture = Item(kStartupChoicePictures[i]);
        if (!picture) continue;
        const Rect p = ScreenToClient(picture->GetWindowRect());
        // The caption hangs under its picture at the same width; a picture ending at 100 gives a
        // box from 100 down to 240.
        Rect r{p.left, p.bottom, p.right, 2 * p.bottom + 40};
        dc.DrawText(LoadResString(kCaptions[i]).View(), &r, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    }
}

void StartupDialog::SaveChoice() {
    // The first call wins; later ones neither rewrite the registry nor touch the controls.
    if (saved_) return;
    saved_ = true;
    const int checked = IsDlgButtonChecked(kStartupShowCheck) == BST_CHECKED ? 1 : 0;
    showAtStart = checked;
    RegistryWriteString(kAskKey, Number(checked).c_str(), nullptr, HKEY_CURRENT_USER);
    RegistryWriteString(kAskKey, Number(action).c_str(), u"action", HKEY_CURRENT_USER);
    if (DataManagerOptions* options = Options()) options->askAtStart = uint8_t(checked);
    for (uint32_t id : kStartupChoicePictures) SetControlBitmap(Item(id), Bitmap());
}

LRESULT StartupDialog::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    const Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    switch (msg) {
        case WM_PAINT: {
            // The base class paints first so that the texts drawn afterwards stay on top.
            const LRESULT r = Dialog::WindowProc(msg, wp, lp);
            DeviceContext dc = GetDC();
            Paint(dc);
            return r;
        }
        case WM_MOUSEMOVE: MouseMove(p); return 0;
        case WM_LBUTTONUP: {
            const int choice = ChoiceAt(p);
            if (choice < 0) return 0;
            // Shifted by one to keep 0 for no choice: the first picture stores 1, the fourth 4.
            action = choice + 1;
            if (DataManagerOptions* options = Options()) options->SetStartAction(action, true);
            OnOK();
            return 0;
        }
        // The check box can still be read here, since a parent gets WM_DESTROY before its children
        // are destroyed.
        case WM_DESTROY: SaveChoice(); break;
        default: break;
    }
    return Dialog::WindowProc(msg, wp, lp);
}
