// The Plotcast module: its one class and its registration.
#include "Plotcast.h"

#include "PlotcastTexts.h"
#include "display/DisplayModule.h"

namespace {
const platform::com::server::ClassRegistration kClasses[] = {
    {CLSID_Plotcast, u"DisplayRendering Class", u"DisplayRendering.DisplayRendering.1",
     u"DisplayRendering.DisplayRendering", u"Apartment", &DisplayObject<Plotcast>::Create}};
}  // namespace

VX_DISPLAY_MODULE_EXPORTS(kClasses, plotcast_texts::kTextDisplayName)
