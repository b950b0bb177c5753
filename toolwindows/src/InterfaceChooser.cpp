// The interface chooser: one choice at a time, the wireless link's port field made beside the
// plug-and-play box, and what OK switches on, connects and remembers.
#include "toolwindows/InterfaceChooser.h"

#include <algorithm>
#include <string>

#include "VeltrixTexts.h"
#include "acquisition/sources/SignalInterface.h"
#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/DataSource.h"
#include "platform/gui/controls.h"
#include "platform/gui/messages.h"

namespace gui = platform::gui;
using platform::Rect;

namespace {

// Lets the user pick at most one signal source and a port for the wireless link, then applies the
// pick to the DataManager's sources. OnInitDialog ticks the choice in use and fits a label and a
// port box into the plug-and-play row, OnCommand keeps the ticks exclusive, and OnOK copies the
// controls into members. Connect works from those members alone, so ChooseInterface can call it
// after the dialog has closed, but not before OnOK has filled them.
constexpr int kIfaceCheckBoxRoom = 18;  // a check box's square and the gap before its caption
// OnCommand clears the boxes listed here, so a choice missing from the list would stay ticked
// beside a new one.
constexpr uint32_t kIfaceChoices[] = {ChooseIfaceDlg::kPlugAndPlay, ChooseIfaceDlg::kDorvix,    ChooseIfaceDlg::kCorvix,
                                      ChooseIfaceDlg::kBrovix,      ChooseIfaceDlg::kSoundCard, ChooseIfaceDlg::kArdix};

}  // namespace

ChooseIfaceDlg::ChooseIfaceDlg() : Dialog(LanguageResources::Instance().GetLanguageModule(), kTemplate) {}

bool ChooseIfaceDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    // 1.
    DataManager* dm = DataManager::Get();
    DataSource* pnp = dm ? dm->GetPlugAndPlay() : nullptr;
    DataSource* sound = dm ? dm->GetMicrophone() : nullptr;
    auto* classic = dynamic_cast<SignalInterface*>(dm ? dm->GetSignalInterface() : nullptr);
    // The first match wins, so one box at most is ticked even when several sources are connected.
    // The types 1 to 4 are the numbers OnOK puts into chosenModel for the same boxes; other types
    // tick nothing.
    if (pnp && pnp->IsConnected()) {
        CheckDlgButton(kPlugAndPlay, gui::BST_CHECKED);
    } else if (sound && sound->IsConnected()) {
        CheckDlgButton(kSoundCard, gui::BST_CHECKED);
    } else if (classic) {
        switch (classic->FindInterfaceType(nullptr)) {
            case 1: CheckDlgButton(kDorvix, gui::BST_CHECKED); break;
            case 2: CheckDlgButton(kCorvix, gui::BST_CHECKED); break;
            case 3: CheckDlgButton(kBrovix, gui::BST_CHECKED); break;
            case 4: CheckDlgButton(kArdix, gui::BST_CHECKED); break;
            default: break;
        }
    }
    // 2.
    gui::Window* box = Item(kPlugAndPlay);
    if (!box) return true;
    Rect r = ScreenToClient(box->GetWindowRect());
    const int third = r.Width() / 3;
    // A third of the row for the check box, wider when its caption needs it, and the label as wide as its
    // text: both are read whole, the port field takes the rest.
    gui::DeviceContext measure = gui::DeviceContext::CreateDisplay();
    measure.SelectFont(DialogFont());
    std::u16string caption;
    // The ampersand marks the access key and is not drawn, so it is left out of the measured
    // width.
    for (char16_t c : box->GetText())
        if (c != u'&') caption += c;
    // With a row 300 wide, a third is 100: a caption of 70 needs 88 and the box gets 100, while a
    // caption of 95 needs 113 and gets 113.
    const int boxWidth = std::max(third, measure.GetTextExtent(caption).cx + kIfaceCheckBoxRoom);
    const int labelWidth = measure.GetTextExtent(u"Skyvane SI").cx + 4;
    r.right = r.left + boxWidth;
    box->SetPos(nullptr, r.left, r.top, r.Width(), r.Height(), gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
    const Rect labelRect{r.right, r.top, r.right + labelWidth, r.bottom};
    gui::Control* label =
        gui::CreateControl(u"Static", this, kPortLabel, u"Skyvane SI", gui::SS_RIGHT | gui::WS_VISIBLE, 0, labelRect);
    if (!label) return true;
    label->SetFont(DialogFont());
    const Rect client = GetClientRect();
    // The height given to a drop-down combo box includes its opened list, hence the 500 added
    // below the row.
    const Rect comboRect{labelRect.right + 5, r.top, client.right - 10, labelRect.bottom + 500};
    gui::Control* combo = gui::CreateControl(
        u"ComboBox", this, kPortCombo, u"",
        gui::CBS_DROPDOWN | gui::CBS_AUTOHSCROLL | gui::WS_VSCROLL | gui::WS_TABSTOP | gui::WS_VISIBLE, 0, comboRect);
    if (!combo) return true;
    combo->SetFont(DialogFont());
    // 3.
    WString port;
    // A failed read and an empty value both count as no port; Connect writes the empty text for
    // that case.
    const bool stored = RegistryReadString(kPortKey, port, 256, nullptr, HKEY_CURRENT_USER) == 0 && !port.IsEmpty();
    WString none;
    none.LoadString(veltrix_texts::kTextSkyvaneNoPort);
    const std::u16string noneText = none.ToU16();
    combo->Send(gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(noneText.c_str()));
    // The list offers the no-port text and the stored port, if there is one. The box can also be
    // typed in, so another port can be entered.
    if (stored) {
        const std::u16string portText = port.ToU16();
        combo->Send(gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(portText.c_str()));
        combo->SetText(portText);
    } else {
        combo->SetText(noneText);
    }
    // 4.
    return true;
}

bool ChooseIfaceDlg::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    lastCommandId = id;
    // With kDorvix ticked, a click on kCorvix clears the listed boxes and ticks kCorvix again.
    // Unticking the current box is allowed and leaves no choice. CheckDlgButton sends no
    // BN_CLICKED, so the changes here do not come back as new clicks.
    if (code == gui::BN_CLICKED && id >= kPlugAndPlay && id <= kArdix) {
        if (IsDlgButtonChecked(id) == gui::BST_CHECKED) {
            for (uint32_t other : kIfaceChoices) CheckDlgButton(other, gui::BST_UNCHECKED);
            CheckDlgButton(id, gui::BST_CHECKED);
        }
        return true;
    }
    return Dialog::OnCommand(id, code, ctl);
}

void ChooseIfaceDlg::OnOK() {
    // What was chosen is read here and connected once the dialog is gone (Connect).
    chosenModel = 0;
    // chosenModel stays 0 when none of these four boxes is ticked, and Connect then sets the
    // classic interface to not connected.
    if (IsDlgButtonChecked(kDorvix) == gui::BST_CHECKED)
        chosenModel = 1;
    else if (IsDlgButtonChecked(kCorvix) == gui::BST_CHECKED)
        chosenModel = 2;
    else if (IsDlgButtonChecked(kBrovix) == gui::BST_CHECKED)
        chosenModel = 3;
    else if (IsDlgButtonChecked(kArdix) == gui::BST_CHECKED)
        chosenModel = 4;
    chosePlugAndPlay = IsDlgButtonChecked(kPlugAndPlay) == gui::BST_CHECKED;
    choseSoundCard = IsDlgButtonChecked(kSoundCard) == gui::BST_CHECKED;
    chosenPort.clear();
    // The port box does not exist if OnInitDialog stopped early; the port is then empty.
    if (gui::Window* combo = Item(kPortCombo)) chosenPort = combo->GetText();
    EndDialog(gui::IDOK);
}

// Sources that were not chosen are set to false instead of being passed over, so that an earlier
// choice is switched off. A source that was found implies a non-null dm, so the calls on dm inside
// the branches need no test of their own.
void ChooseIfaceDlg::Connect() {
    DataManager* dm = DataManager::Get();
    DataSource* pnp = dm ? dm->GetPlugAndPlay() : nullptr;
    DataSource* sound = dm ? dm->GetMicrophone() : nullptr;
    DataSource* classic = dm ? dm->GetSignalInterface() : nullptr;
    if (pnp) {
        dm->SetSourceConnected(pnp, chosePlugAndPlay);
        pnp->Connect(0);
    }
    if (sound) {
        dm->SetSourceConnected(sound, choseSoundCard);
        sound->Connect(0);
    }
    if (classic) {
        dm->SetSourceConnected(classic, chosenModel != 0);
        classic->Connect(chosenModel);
    }
    // Only the text is kept: the wireless link opens a port only when the platform lists it.
    WString upper(chosenPort.c_str());
    upper.MakeUpper();
    // A typed com3 is stored as COM3. A text without COM is stored as empty, which OnInitDialog
    // reads as no port.
    const bool isPort = upper.ToU16().find(u"COM") != std::u16string::npos;
    const std::u16string value = isPort ? upper.ToU16() : std::u16string();
    RegistryWriteString(kPortKey, value.c_str(), nullptr, HKEY_CURRENT_USER);
    RegistryWriteString(kNameKey, value.c_str(), nullptr, HKEY_CURRENT_USER);
}

// Returns false and leaves the sources as they are unless the dialog ends with OK.
// beforeConnecting runs after the dialog and ahead of the connecting. It may be empty, and the
// test is needed because calling an empty std::function throws.
bool ChooseInterface(const std::function<void()>& beforeConnecting) {
    ChooseIfaceDlg dialog;
    if (dialog.DoModal(nullptr) != gui::IDOK) return false;
    if (beforeConnecting) beforeConnecting();
    dialog.Connect();
    return true;
}
