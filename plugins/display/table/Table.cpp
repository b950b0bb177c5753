// The Table module: its one class and its registration.
#include "TableDisplay.h"
#include "TableTexts.h"
#include "display/DisplayModule.h"

namespace {
const platform::com::server::ClassRegistration kClasses[] = {
    {CLSID_TableDisplay, u"TableDisplay Class", u"TableDisplay.TableDisplay.1", u"TableDisplay.TableDisplay",
     u"Apartment", &DisplayObject<TableDisplay>::Create}};
}  // namespace

VX_DISPLAY_MODULE_EXPORTS(kClasses, table_texts::kTextDisplayName)
