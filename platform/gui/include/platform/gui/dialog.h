// Dialogs built from resource templates (platform/resources.h): the template's dialog units are turned
// into pixels with the template font's base units, the controls are created by class name, and the
// dialog routes their notices to its handlers. Modal (DoModal/EndDialog, a nested loop in which timers keep
// firing, the owner disabled meanwhile) or modeless (Create), top-level or a child (WS_CHILD templates:
// pages). Keys: Escape sends IDCANCEL, Enter the default button (or IDOK), Tab/Shift+Tab and the arrows
// move between controls, F1 sends WM_HELP.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/gui/controls.h"
#include "platform/gui/gdi.h"
#include "platform/gui/numberfield.h"
#include "platform/gui/window.h"
#include "platform/resources.h"

namespace platform::gui {

// ---- Dialog constants ----
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7, IDCLOSE = 8,
                     IDHELP = 9;
// The framework's help command (a Help button with this id works like one with IDHELP).
inline constexpr uint32_t ID_HELP = 0xE146;
inline constexpr uint32_t DS_ABSALIGN = 0x1, DS_SYSMODAL = 0x2, DS_3DLOOK = 0x4, DS_FIXEDSYS = 0x8,
                          DS_NOFAILCREATE = 0x10, DS_LOCALEDIT = 0x20, DS_SETFONT = 0x40, DS_MODALFRAME = 0x80,
                          DS_NOIDLEMSG = 0x100, DS_SETFOREGROUND = 0x200, DS_CONTROL = 0x400, DS_CENTER = 0x800,
                          DS_CENTERMOUSE = 0x1000, DS_CONTEXTHELP = 0x2000;
// DM_GETDEFID answers MAKELRESULT(id, DC_HASDEFID).
inline constexpr uint32_t DM_GETDEFID = WM_USER + 0, DM_SETDEFID = WM_USER + 1, DC_HASDEFID = 0x534B;

// WM_HELP: lParam = HelpInfo*.
inline constexpr int HELPINFO_WINDOW = 1, HELPINFO_MENUITEM = 2;
struct HelpInfo {
    uint32_t cbSize = sizeof(HelpInfo);
    int iContextType = HELPINFO_WINDOW;
    int iCtrlId = 0;
    uint32_t hItemHandle = 0;  // the control's (or dialog's) handle
    uintptr_t dwContextId = 0;
    Point MousePos{};
};

class Dialog;

// ---- Dialog data exchange ----
// One pass over a dialog's fields: filling the controls (saving == false) or reading and checking them
// (saving == true). A failed check shows a message box naming the field, puts the focus back on the
// control and stops the pass (later fields are skipped; Failed() answers true).
class DataExchange {
public:
    DataExchange(Window* dialog, bool saving);
    bool Saving() const { return saving_; }
    bool Failed() const { return failed_; }

    // The field name used in messages: the given name, else the text of the static label before the
    // control in the tab order (without "&" and a closing ":").
    std::u16string FieldName(uint32_t id, std::u16string_view given = {}) const;

    // Text of an edit, static or combo; maxLength > 0 also limits the edit and is checked on reading.
    void Text(uint32_t id, std::u16string& value, size_t maxLength = 0, std::u16string_view name = {});
    // Numbers are read whole by the one reader (ReadTypedNumber) and refused in the dialog's number
    // texts (Dialog::Numbers().SetTexts).
    // A whole number, optionally range-checked (inclusive).
    void Int(uint32_t id, int& value, std::optional<int> min = std::nullopt, std::optional<int> max = std::nullopt,
             std::u16string_view name = {});
    // A number shown through the caller's format, optionally range-checked (inclusive).
    using FormatDouble = std::function<std::u16string(double value)>;
    void Double(uint32_t id, double& value, const FormatDouble& format, std::optional<double> min = std::nullopt,
                std::optional<double> max = std::nullopt, std::u16string_view name = {});
    // Check box state (BST_*).
    void Check(uint32_t id, int& state);
    // The index of the checked radio button in the group that starts at firstId (-1: none checked).
    void Radio(uint32_t firstId, int& index);
    // Selected item of a list or combo box (-1: none).
    void ListIndex(uint32_t id, int& index);
    // Selected item of a list or combo box by text (reading: the selection's text, or an editable combo's
    // edit text; writing: selects the first item starting with value, or sets an editable combo's text).
    void ListText(uint32_t id, std::u16string& value);

    // Reports a failed field: message box with text, focus to the control, Failed() from now on.
    void Fail(uint32_t id, std::u16string_view text);

private:
    Window* dlg_;
    bool saving_;
    bool failed_ = false;
};

// ---- Dialogs ----
class Dialog : public Window {
public:
    Dialog();
    // From template `templateId` of module (the module also provides the pictures the template names).
    Dialog(const modules::Module* module, uint32_t templateId);
    // From a template structure (images still come from module when given).
    explicit Dialog(modules::DialogTemplate tpl, const modules::Module* module = nullptr);
    ~Dialog() override;

    // Chooses the template before creation. Loading fails (DoModal answers -1, Create false) when the module
    // has no such template.
    void SetTemplate(const modules::Module* module, uint32_t templateId);
    void SetTemplate(modules::DialogTemplate tpl, const modules::Module* module = nullptr);
    // The template, loaded on first use, editable until the dialog is created.
    modules::DialogTemplate* Template();
    const modules::Module* TemplateModule() const { return module_; }
    uint32_t TemplateId() const { return templateId_; }

    // Modal: runs a nested loop until EndDialog; returns its result, or -1 when the dialog could not be made.
    // owner (nullptr: the active window) is disabled meanwhile.
    intptr_t DoModal(Window* owner = nullptr);
    // Modeless. With a WS_CHILD template parent is the parent window (a page); otherwise the owner.
    // WS_VISIBLE in the template shows it.
    bool CreateModeless(Window* parentOrOwner = nullptr);
    // Ends a modal dialog with a result (the loop ends after the current message); hides and destroys a
    // modeless one.
    void EndDialog(intptr_t result);
    bool IsModal() const { return modal_; }
    bool IsEnded() const { return ended_; }
    intptr_t Result() const { return result_; }

    // ---- Handlers ----
    // Called before the dialog is first shown, and again whenever WM_INITDIALOG is sent (pages use that
    // to refresh). Runs UpdateData(false). Answer true to let the dialog focus its first tab stop.
    virtual bool OnInitDialog();
    // IDOK: UpdateData(true), then EndDialog(IDOK) when the data are valid.
    virtual void OnOK();
    // IDCANCEL (Escape and the close box, unless SetCancelID names another button): EndDialog(IDCANCEL).
    virtual void OnCancel();
    // WM_COMMAND from a control (ctl null for menus and accelerators). Answer true when handled.
    virtual bool OnCommand(uint32_t id, uint32_t code, Window* ctl);
    // WM_NOTIFY from a control; set *result for the control. Answer true when handled.
    virtual bool OnNotify(NMHDR* hdr, LRESULT* result);
    // Help request (F1, or a button IDHELP/ID_HELP). The default passes WM_HELP on to the owner/parent.
    virtual bool OnHelp(const HelpInfo& info);
    // Colours of a control (WM_CTLCOLOR* kinds) or of the dialog itself (WM_CTLCOLORDLG, ctl == this):
    // set the context's colours and answer a brush, or a null brush for the default look.
    virtual Brush OnCtlColor(DeviceContext& dc, Window* ctl, uint32_t ctlColorMsg);
    // The data exchange between members and controls (UpdateData).
    virtual void DoDataExchange(DataExchange& dx);
    // False when a field failed its check (the user was told, the focus is on the field). Reading judges
    // the number fields the user typed in first.
    bool UpdateData(bool saveAndValidate = true);
    // The dialog's number fields (numberfield.h): their notices and judgements are the dialog's own.
    NumberFields& Numbers() { return numbers_; }
    const NumberFields& Numbers() const { return numbers_; }

    // ---- Controls by number (null/no-op/0 for a missing control) ----
    Window* Item(uint32_t id) const { return GetDlgItem(id); }
    bool SetDlgItemText(uint32_t id, std::u16string_view text);
    std::u16string GetDlgItemText(uint32_t id) const;
    bool SetDlgItemInt(uint32_t id, int value, bool isSigned = true);
    int GetDlgItemInt(uint32_t id, bool* ok = nullptr, bool isSigned = true) const;
    bool CheckDlgButton(uint32_t id, int state);
    int IsDlgButtonChecked(uint32_t id) const;
    bool CheckRadioButton(uint32_t firstId, uint32_t lastId, uint32_t checkId);
    // The checked id in firstId..lastId, 0 when none.
    uint32_t GetCheckedRadioButton(uint32_t firstId, uint32_t lastId) const;
    LRESULT SendDlgItemMessage(uint32_t id, uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);
    bool EnableDlgItem(uint32_t id, bool enable);
    bool ShowDlgItem(uint32_t id, int cmd);
    bool MoveDlgItem(uint32_t id, const Rect& rc);
    // Focus handling.
    void GotoDlgCtrl(Window* ctl);
    void NextDlgCtrl();
    void PrevDlgCtrl();
    Window* GetNextDlgTabItem(Window* ctl, bool previous) const;
    Window* GetNextDlgGroupItem(Window* ctl, bool previous) const;
    // The controls in tab order: the template's order, then controls added later in z-order.
    std::vector<Window*> ControlsInOrder() const;
    // The default push button (IDOK unless set).
    uint32_t GetDefID() const { return defId_; }
    void SetDefID(uint32_t id);
    // The button Escape and the close box press (IDCANCEL unless set): a dialog whose Cancel button has
    // another number names it here.
    uint32_t GetCancelID() const { return cancelId_; }
    void SetCancelID(uint32_t id) { cancelId_ = id; }

    // Dialog units → pixels with this dialog's font (MapDialogRect).
    Rect MapDialogRect(const Rect& du) const;
    Size BaseUnits() const { return baseUnits_; }
    Font DialogFont() const { return font_; }

    // Handles a key for the dialog as the dialog manager does (Escape, Enter, Tab, arrows, F1). Answers
    // true when the key was used. Controls call it with the keys they do not want.
    bool HandleDialogKey(uint32_t vk, Window* from);

    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

    // The label of a control: the text static right before it in the template, when the control is one
    // that carries no text of its own (edit, list, combo ...). Null when it has none.
    Window* LabelOf(const Window* control) const;
    // A control was shown or hidden: its label follows (the window layer calls this).
    void ControlShown(const Window* control, bool shown);

protected:
    // Makes the window and its controls from the template; false when the template is missing.
    bool CreateFromTemplate(Window* parentOrOwner, bool forModal);

private:
    bool LoadTemplate();
    void Click(uint32_t id);
    // Pairs each label of the template with its control.
    void FindLabels();
    modules::DialogTemplate tpl_;
    bool haveTemplate_ = false;
    const modules::Module* module_ = nullptr;
    uint32_t templateId_ = 0;
    Font font_;
    Size baseUnits_{};
    bool modal_ = false;
    bool ended_ = false;
    intptr_t result_ = 0;
    uint32_t defId_ = IDOK;
    uint32_t cancelId_ = IDCANCEL;
    Brush ctlBrush_;                                     // kept alive for WM_CTLCOLOR answers
    std::vector<uint32_t> tabOrder_;                     // control handles in template order
    std::vector<std::pair<uint32_t, uint32_t>> labels_;  // control handle, its label's handle
    uint32_t lastFocus_ = 0;                             // restored when the dialog is activated again
    NumberFields numbers_{this};
};

// Dialog base units of a font (average character width of the alphabet and the character height),
// as the window system computes them for templates.
Size DialogBaseUnits(const Font& font);
// The font a template asks for (its size in points and face name; the system's dialog font when none).
Font DialogTemplateFont(const modules::DialogTemplate& tpl);

// Helpers by number on any window that holds controls (pages, dialog bars). Missing controls: no-op.
bool SetDlgItemText(Window* dlg, uint32_t id, std::u16string_view text);
std::u16string GetDlgItemText(const Window* dlg, uint32_t id);
bool SetDlgItemInt(Window* dlg, uint32_t id, int value, bool isSigned = true);
int GetDlgItemInt(const Window* dlg, uint32_t id, bool* ok = nullptr, bool isSigned = true);
bool CheckDlgButton(Window* dlg, uint32_t id, int state);
int IsDlgButtonChecked(const Window* dlg, uint32_t id);
LRESULT SendDlgItemMessage(Window* dlg, uint32_t id, uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);

// The dialog a window belongs to (itself, or the nearest Dialog ancestor); null when none.
Dialog* DialogOf(Window* w);

// ---- Scripting for tests ----
// Called once each modal dialog (including message boxes made by the layer) is up and its loop runs; a
// test answers it there (sets fields, clicks buttons, calls EndDialog). Install nullptr to remove.
using ModalDialogHook = std::function<void(Dialog& dialog)>;
void SetModalDialogHook(ModalDialogHook hook);

}  // namespace platform::gui
