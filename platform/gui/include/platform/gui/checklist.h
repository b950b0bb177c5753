// A check-list box: a list box (usually a template's) with a check box on every line. A click on the box
// or the space bar changes the line's check and tells the parent with WM_COMMAND CLBN_CHKCHANGE. In a
// sorted list without strings, CompareItem places new lines (answering 1 always puts them last).
#pragma once
#include <cstdint>

#include "platform/gui/controls.h"

namespace platform::gui {

inline constexpr uint32_t CLBN_CHKCHANGE = 40;

class CheckListBox {
public:
    CheckListBox() = default;
    virtual ~CheckListBox();
    CheckListBox(const CheckListBox&) = delete;
    CheckListBox& operator=(const CheckListBox&) = delete;

    // Takes over the list box with this id in parent (a dialog's template control).
    bool SubclassDlgItem(uint32_t id, Window* parent);
    bool Attach(Window* listBox, uint32_t checkStyle = BS_AUTOCHECKBOX);
    void Detach();
    Window* GetWindow() const { return Window::FromHandle(list_); }

    // 0 unchecked, 1 checked, 2 indeterminate (BS_AUTO3STATE).
    int GetCheck(int index) const;
    bool SetCheck(int index, int check);

    // Where a new line goes in a sorted list without strings: like WM_COMPAREITEM (-1 before, 0, 1 after
    // the existing line). The base asks the list's parent, as a plain list box does.
    virtual int CompareItem(const CompareItemStruct& ci);

private:
    uint32_t list_ = 0;
};

}  // namespace platform::gui
