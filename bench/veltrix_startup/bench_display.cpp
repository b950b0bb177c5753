// A display that only registers and answers: the probe display under a class identifier and name of its
// own (VX_BENCH_DISPLAY, 0 to 9), so that ten plug-ins are registered at start-up.
#include "ProbeDisplay.h"
#include "display/DisplayModule.h"

namespace {
class BenchDisplay : public ProbeDisplay {};
constexpr platform::com::CLSID kClsid = {
    0x7B1E4D20, 0x3C8E, 0x4F63, {0xAD, 0x2B, 0x6E, 0x4F, 0x90, 0x1C, 0x8B, 0x30 + VX_BENCH_DISPLAY}};
const platform::com::server::ClassRegistration kClasses[] = {
    {kClsid, u"BenchDisplay Class", u"BenchDisplay.BenchDisplay.1", u"BenchDisplay.BenchDisplay", u"Apartment",
     &DisplayObject<BenchDisplay>::Create}};
}  // namespace

VX_DISPLAY_MODULE_EXPORTS(kClasses, kProbeDisplayNameText)
