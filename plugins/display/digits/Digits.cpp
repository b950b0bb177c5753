// The Digits module: its one class and its registration (the registry script names no threading model).
#include "DigitDisplay.h"
#include "DigitsTexts.h"
#include "display/DisplayModule.h"

namespace {
const platform::com::server::ClassRegistration kClasses[] = {
    {CLSID_DigitDisplay, u"DigitDisplay Class", u"DigitDisplay.DigitDisplay.1", u"DigitDisplay.DigitDisplay", nullptr,
     &DisplayObject<DigitDisplay>::Create}};
}  // namespace

VX_DISPLAY_MODULE_EXPORTS(kClasses, digits_texts::kTextDisplayName)
