// Numbers typed into a dialog's fields as the user types them: the field chosen and its text selected,
// the characters sent one at a time as the keyboard sends them (an empty text erases it), the field left
// for the next control; message boxes that come up meanwhile read and answered. Header only: the test
// program links the window layer (platform_gui).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gui/dialog.h"
#include "platform/gui/loop.h"

namespace testsupport {

// A window's text and its children's, a line each.
inline std::u16string AllTextOf(platform::gui::Window& w) {
    std::u16string t = w.GetText();
    for (platform::gui::Window* c = w.GetWindow(platform::gui::GW_CHILD); c;
         c = c->GetWindow(platform::gui::GW_HWNDNEXT))
        t += u"\n" + AllTextOf(*c);
    return t;
}

// `text` typed key by key into control `id` of `dialog`, then the field left for the next tab stop; the
// messages this posts are handled. False when the dialog has no such control.
inline bool TypeIntoField(platform::gui::Dialog& dialog, uint32_t id, std::u16string_view text) {
    namespace gui = platform::gui;
    gui::Window* edit = dialog.Item(id);
    if (!edit) return false;
    edit->SetFocus();
    edit->Send(gui::EM_SETSEL, 0, -1);
    if (text.empty()) edit->Send(gui::WM_CHAR, 8);
    for (char16_t c : text) edit->Send(gui::WM_CHAR, c);
    if (gui::Window* next = dialog.GetNextDlgTabItem(edit, false); next && next != edit) next->SetFocus();
    gui::PumpWaitingMessages(100);
    return true;
}

// `text` typed key by key into control `id` of a form (a window holding controls that is not a dialog),
// then the focus moved to control `next`, as a click there does; the messages this posts are handled.
inline bool TypeIntoFormField(platform::gui::Window& form, uint32_t id, std::u16string_view text, uint32_t next) {
    namespace gui = platform::gui;
    gui::Window* edit = form.GetDlgItem(id);
    gui::Window* to = form.GetDlgItem(next);
    if (!edit || !to) return false;
    edit->SetFocus();
    edit->Send(gui::EM_SETSEL, 0, -1);
    if (text.empty()) edit->Send(gui::WM_CHAR, 8);
    for (char16_t c : text) edit->Send(gui::WM_CHAR, c);
    to->SetFocus();
    gui::PumpWaitingMessages(100);
    return true;
}

// The selection of an edit control: its first and last positions.
inline std::pair<uint32_t, uint32_t> SelectionOf(platform::gui::Window& edit) {
    uint32_t lo = 0, hi = 0;
    edit.Send(platform::gui::EM_GETSEL, reinterpret_cast<platform::gui::WPARAM>(&lo),
              reinterpret_cast<platform::gui::LPARAM>(&hi));
    return {lo, hi};
}

// Runs `open`, which shows a modal dialog: the first modal dialog is handed to `drive`; every modal
// dialog that comes up after it (a message box) is read into the answer and closed with OK.
template <class Open, class Drive>
std::vector<std::u16string> DriveModal(Open open, Drive drive) {
    namespace gui = platform::gui;
    std::vector<std::u16string> messages;
    bool inDialog = false;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        if (inDialog) {
            messages.push_back(AllTextOf(d));
            d.EndDialog(gui::IDOK);
            return;
        }
        inDialog = true;
        drive(d);
        inDialog = false;
    });
    open();
    gui::SetModalDialogHook(nullptr);
    return messages;
}

// The message boxes shown while `act` runs (in a dialog already open), read and closed with OK.
template <class Act>
std::vector<std::u16string> MessagesWhile(Act act) {
    namespace gui = platform::gui;
    std::vector<std::u16string> messages;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        messages.push_back(AllTextOf(d));
        d.EndDialog(gui::IDOK);
    });
    act();
    gui::SetModalDialogHook(nullptr);
    return messages;
}

// The texts every number field is tried with: none of them may be taken, whole or in part.
inline const std::vector<std::u16string_view>& RefusedTexts() {
    static const std::vector<std::u16string_view> texts{u"1,5", u"1e999", u"abc", u"", u"2..5", u"-"};
    return texts;
}

}  // namespace testsupport
