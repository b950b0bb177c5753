// The display chooser of "New Display...": the display plug-ins registered under the user's key, each
// with its "ID" number and the class identifier of its `CLSID` subkey.
#include "VeltrixTexts.h"
#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/manager/DataModelHost.h"
#include "datamodel/manager/PluginRegistry.h"
#include "platform/gui/controls.h"
#include "platform/gui/dc.h"
#include "platform/gui/messages.h"
#include "platform/registry.h"
#include "toolwindows/DisplayPreferences.h"

namespace gui = platform::gui;
namespace reg = platform::registry;

namespace {

constexpr uint32_t kChooserTemplate = 154, kChooserList = 1061, kChooserBitmap = 218, kChooserFont = 2;

// A number the way the registry's text values hold it: leading digits, an optional sign; 0 without.
int ChooserNumber(const WString& text) {
    // Leading blanks and tabs are skipped and reading stops at the first other character: "
    // -12ab" gives -12, and "ab" gives 0.
    int i = 0, sign = 1;
    const int n = text.GetLength();
    while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) sign = text[i++] == u'-' ? -1 : 1;
    // Digits are added only while the value is below 1000000000, so it never exceeds ten digits
    // and cannot overflow. "99999999999" stops at 9999999999 and is then cut to 2147483647.
    long long value = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i)
        if (value < 1000000000) value = value * 10 + (text[i] - u'0');
    return static_cast<int>(sign * (value > 2147483647 ? 2147483647 : value));
}

void ChooserError(const WString& text) {
    // Without a host the message is dropped.
    if (DataModelHost* host = GetDataModelHost()) host->ShowError(text, true);
}

}  // namespace

DisplayPluginDlg::DisplayPluginDlg(gui::Window* parent)
    : ToolSmallDialog(kChooserTemplate, kChooserBitmap, {5, 30}), baseKey(kDisplayPluginsKey) {
    // The trailing backslash lets OnOK form a display's key by simply appending the chosen name.
    baseKey += u'\\';
    (void)parent;
}

bool DisplayPluginDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    gui::SetCursor(gui::Cursor::System(gui::IDC_WAIT));
    gui::Window* list = GetDlgItem(kChooserList);
    reg::Key key;
    // Create also makes the key when it is missing, so a first use shows an empty list.
    if (reg::Key::Create(reg::Root::CurrentUser, kDisplayPluginsKey, &key) == reg::Status::Ok) {
        std::u16string name;
        // Every name is inserted at position 0, so the list shows them in reverse: A, B, C appear
        // as C, B, A.
        for (uint32_t i = 0; key.EnumKey(i, &name) == reg::Status::Ok; ++i)
            gui::SendDlgItemMessage(this, kChooserList, gui::LB_INSERTSTRING, 0,
                                    reinterpret_cast<gui::LPARAM>(name.c_str()));
        // Closing the settings store's key cannot fail here, so "RegCloseKey" is never reported.
        key.Close();
    }
    // In an empty list nothing gets selected, and OnOK then finds a negative index.
    if (list) gui::SendDlgItemMessage(this, kChooserList, gui::LB_SETCURSEL, 0);
    gui::SetCursor(gui::Cursor::System(gui::IDC_ARROW));
    return true;
}

// Each early return leaves the dialog open, since only Dialog::OnOK at the end closes it.
void DisplayPluginDlg::OnOK() {
    const int index = static_cast<int>(gui::SendDlgItemMessage(this, kChooserList, gui::LB_GETCURSEL));
    if (index < 0) return;
    chosenName = WString(std::u16string_view(gui::GetListText(GetDlgItem(kChooserList), index)));
    // A backslash would make the joined path point to a deeper key than a direct subkey of the
    // display list.
    if (chosenName.IsEmpty() || chosenName.FindChar(u'\\') >= 0) return;
    WString displayKey(baseKey);
    displayKey += chosenName;
    reg::Key key;
    if (reg::Key::Open(reg::Root::CurrentUser, displayKey.View(), &key) == reg::Status::Ok) {
        std::u16string id;
        // A display without an "ID" is refused with a message, and the user can pick another.
        if (key.GetString(u"ID", &id) != reg::Status::Ok) {
            ChooserError(WString(u"RegQueryValueEx: Didn't find Display."));
            return;
        }
        chosenId = ChooserNumber(WString(std::u16string_view(id)));
    }
    // Only a well-formed class identifier is taken: the page creates its plug-in from it.
    WString classId;
    // Read into a local first, so chosenClassId changes only when a valid identifier was found.
    if (!ReadDisplayPluginClsid(chosenName, classId)) return;
    chosenClassId = classId;
    Dialog::OnOK();
}

bool DisplayPluginDlg::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    // A double click goes through the same checks as the OK button.
    if (id == kChooserList && code == gui::LBN_DBLCLK) {
        OnOK();
        return true;
    }
    return Dialog::OnCommand(id, code, ctl);
}

void DisplayPluginDlg::PaintHeader(gui::DeviceContext& dc) {
    gui::Font font;
    GetAppearanceManager().GetFont(kChooserFont, &font);
    // If no font was supplied, the heading is drawn in the one already selected.
    if (!font.IsNull()) dc.SelectFont(font);
    dc.SetBkColor(kBackground);
    platform::Rect r{15, 7, GetClientRect().right, 30};
    dc.DrawText(LoadResString(veltrix_texts::kTextChooseDisplayHeading).View(), &r,
                gui::DT_WORDBREAK | gui::DT_EXPANDTABS | gui::DT_NOPREFIX | gui::DT_END_ELLIPSIS);
}

// ---- The data manager's call -----------------------------------------------------------------------

bool OptionSheetDialogs::ChooseDisplayPlugin(WString& classId, int& displayId, WString& name) {
    DisplayPluginDlg dlg;
    // On cancel the caller's three variables keep their values, even if a refused OK had already
    // filled some of the dialog's fields.
    if (dlg.DoModal() != gui::IDOK) return false;
    classId = dlg.chosenClassId;
    displayId = dlg.chosenId;
    name = dlg.chosenName;
    return true;
}
