// The Scope module: its one class and its registration.
#include "ScopeDisplay.h"
#include "ScopeTexts.h"
#include "display/DisplayModule.h"

namespace {
const platform::com::server::ClassRegistration kClasses[] = {
    {CLSID_ScopeDisplay, u"ScopeDisplay Class", u"ScopeDisplay.ScopeDisplay.1", u"ScopeDisplay.ScopeDisplay",
     u"Apartment", &DisplayObject<ScopeDisplay>::Create}};
}  // namespace

VX_DISPLAY_MODULE_EXPORTS(kClasses, scope_texts::kTextDisplayName)
