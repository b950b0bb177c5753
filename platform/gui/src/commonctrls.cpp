// Registers the list view, tree view and tab control by the class names that dialog templates use.
#include "platform/gui/commonctrls.h"

#include <memory>

#include "platform/gui/listview.h"
#include "platform/gui/tabctrl.h"
#include "platform/gui/treeview.h"

namespace platform::gui {

void RegisterCommonControls() {
    static const bool done = [] {
        RegisterControlClass(WC_LISTVIEW, [] { return std::unique_ptr<Control>(new ListView); });
        RegisterControlClass(WC_TREEVIEW, [] { return std::unique_ptr<Control>(new TreeView); });
        RegisterControlClass(WC_TABCONTROL, [] { return std::unique_ptr<Control>(new TabControl); });
        return true;
    }();
    (void)done;
}

namespace {
// The classes are there as soon as the library is loaded, so templates need no set-up call. The
// control registry is a function-local static, so the order of static initialisation does not matter.
const bool g_registered = (RegisterCommonControls(), true);
}  // namespace

}  // namespace platform::gui
