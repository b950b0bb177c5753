/*
 * Registers ProbeDisplay as the one class of a display module, created through DisplayObject and
 * exported with its name text.
 */
#include "ProbeDisplay.h"

#include "display/DisplayModule.h"

namespace {
const platform::com::server::ClassRegistration kClasses[] = {
    {CLSID_ProbeDisplay, u"ProbeDisplay Class", u"ProbeDisplay.ProbeDisplay.1", u"ProbeDisplay.ProbeDisplay",
     u"Apartment", &DisplayObject<ProbeDisplay>::Create}};
}  // namespace

VX_DISPLAY_MODULE_EXPORTS(kClasses, kProbeDisplayNameText)
