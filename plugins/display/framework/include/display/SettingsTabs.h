// The tabbed settings dialogs of the display plug-ins: a container dialog with a tab control shows one
// page at a time, each page a child dialog of its own template.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "platform/gui/dialog.h"
#include "platform/resources.h"

namespace display_tabs {

// Loads each page template, creates it once as a captioned child to measure it and learn its caption,
// adds a tab with that caption, sizes the tab control to the largest page and moves the buttons (given
// from right to left) below it; the dialog grows or shrinks to hold them. The templates come back styled
// as visible children.
void BuildTabs(platform::gui::Dialog& dialog, uint32_t tabId, const int* templateIds, int count,
               platform::modules::DialogTemplate* templates, std::initializer_list<uint32_t> buttonsRightToLeft);

// Creates a page as a child of the dialog placed in the tab control's display area; false when it could
// not be created.
bool ShowTabPage(platform::gui::Dialog& dialog, uint32_t tabId, platform::gui::Dialog& page);

}  // namespace display_tabs
