// What the list view, tree view and tab control share: the notice codes every control sends its parent
// (WM_NOTIFY with an NMHDR-headed record), the class names that dialog templates use, and registration.
#pragma once
#include <cstdint>

#include "platform/gui/messages.h"

namespace platform::gui {

// Generic notices (NMHDR::code). They are negative numbers stored in the 32-bit code.
inline constexpr uint32_t NM_OUTOFMEMORY = uint32_t(-1), NM_CLICK = uint32_t(-2), NM_DBLCLK = uint32_t(-3),
                          NM_RETURN = uint32_t(-4), NM_RCLICK = uint32_t(-5), NM_RDBLCLK = uint32_t(-6),
                          NM_SETFOCUS = uint32_t(-7), NM_KILLFOCUS = uint32_t(-8);

// Class names in dialog templates.
inline constexpr char16_t WC_LISTVIEW[] = u"SysListView32";
inline constexpr char16_t WC_TREEVIEW[] = u"SysTreeView32";
inline constexpr char16_t WC_TABCONTROL[] = u"SysTabControl32";

// Makes the dialog-template loader create list views, tree views and tab controls by their class names.
// Called by the loader before it creates a dialog's controls; calling it again does nothing.
void RegisterCommonControls();

}  // namespace platform::gui
