// The settings dialogs of the display plug-ins: a container dialog whose tab control (249) shows one page
// at a time, with its OK, Cancel and Help buttons (1, 2, 273) below the tab control.
#pragma once

#include "platform/resources.h"

namespace platform::gui {
class Dialog;
struct NMHDR;
}  // namespace platform::gui

namespace display_dialogs {

// Loads the page templates of the module (present[i] false for one the module lacks), measures the pages as
// captioned children and gives each a tab, sizes the tab control to the largest page, moves the buttons
// below it and fits the dialog around them. The templates are left as the pages' visible children.
void LayOutTabbedDialog(platform::gui::Dialog& dialog, const int* templateIds, int count,
                        platform::modules::DialogTemplate* templates, bool* present);
// Moves a page made as the dialog's child into the tab control's display area.
void PlacePageInTab(platform::gui::Dialog& dialog, platform::gui::Dialog& page);
// The tab now chosen when the notification says the tab control's choice changed, else -1.
int ChangedTab(platform::gui::Dialog& dialog, const platform::gui::NMHDR* hdr);
// The input list (259): an entry with its slot as item data, chosen when `chosen`; the chosen entry's
// slot, -1 when none is chosen.
void AddInputChoice(platform::gui::Dialog& dialog, const char16_t* text, int slot, bool chosen);
int ChosenInput(platform::gui::Dialog& dialog);

}  // namespace display_dialogs
