// The Meter module: its one class and its registration.
#include "MeterDisplay.h"
#include "MeterTexts.h"
#include "display/DisplayModule.h"

namespace {
const platform::com::server::ClassRegistration kClasses[] = {
    {CLSID_MeterDisplay, u"MeterDisplay Class", u"MeterDisplay.MeterDisplay.1", u"MeterDisplay.MeterDisplay",
     u"Apartment", &DisplayObject<MeterDisplay>::Create}};
}  // namespace

VX_DISPLAY_MODULE_EXPORTS(kClasses, meter_texts::kTextDisplayName)
