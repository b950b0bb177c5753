// The Histogram module: its one class and its registration.
#include "HistogramDisplay.h"
#include "HistogramTexts.h"
#include "display/DisplayModule.h"

namespace {
const platform::com::server::ClassRegistration kClasses[] = {
    {CLSID_HistogramDisplay, u"HistogramDisplay Class", u"HistogramDisplay.HistogramDisplay.1",
     u"HistogramDisplay.HistogramDisplay", u"Apartment", &DisplayObject<HistogramDisplay>::Create}};
}  // namespace

VX_DISPLAY_MODULE_EXPORTS(kClasses, histogram_texts::kTextDisplayName)
