// The check-list box: a list box driven through its private check messages.
#include "controls_internal.h"
#include "platform/gui/checklist.h"

namespace platform::gui {

// Ties a check-list object to an existing list box and passes check queries to it as private
// messages. Calls go through GetWindow; when it gives null, queries answer LB_ERR or false and
// Detach only clears the handle.
CheckListBox::~CheckListBox() { Detach(); }

bool CheckListBox::SubclassDlgItem(uint32_t id, Window* parent) { return parent && Attach(parent->GetDlgItem(id)); }

bool CheckListBox::Attach(Window* listBox, uint32_t checkStyle) {
    auto* c = dynamic_cast<Control*>(listBox);
    if (!c || c->ClassName() != u"ListBox") return false;
    Detach();
    list_ = c->Handle();
    // The message carries this object's address, so Detach must send its zeros before the object
    // goes.
    c->Send(detail::kMsgCheckListAttach, checkStyle, reinterpret_cast<LPARAM>(this));
    return true;
}

void CheckListBox::Detach() {
    if (Window* w = GetWindow()) w->Send(detail::kMsgCheckListAttach, 0, 0);
    list_ = 0;
}

int CheckListBox::GetCheck(int index) const {
    Window* w = GetWindow();
    return w ? int(w->Send(detail::kMsgCheckListGet, WPARAM(index), 0)) : LB_ERR;
}

bool CheckListBox::SetCheck(int index, int check) {
    Window* w = GetWindow();
    return w && w->Send(detail::kMsgCheckListSet, WPARAM(index), check) != LB_ERR;
}

// The list box's parent decides the order; with no parent the answer is 1.
int CheckListBox::CompareItem(const CompareItemStruct& ci) {
    Window* w = GetWindow();
    Window* p = w ? w->GetParent() : nullptr;
    return p ? int(p->Send(WM_COMPAREITEM, ci.ctlID, reinterpret_cast<LPARAM>(&ci))) : 1;
}

}  // namespace platform::gui
