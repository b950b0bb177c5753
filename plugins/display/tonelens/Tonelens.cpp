// The Tonelens module: its one class and its registration (with the type library the class names).
#include "TonelensDisplay.h"
#include "TonelensTexts.h"
#include "display/DisplayModule.h"

namespace {
const platform::com::server::ClassRegistration kClasses[] = {
    {CLSID_TonelensDisplay, u"TonelensDisplay Class", u"Tonelens.TonelensDisplay.1", u"Tonelens.TonelensDisplay",
     u"Apartment", &DisplayObject<TonelensDisplay>::Create, kTonelensTypeLib}};
}  // namespace

VX_DISPLAY_MODULE_EXPORTS(kClasses, tonelens_texts::kTextDisplayName)
