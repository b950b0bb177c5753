// The Tonesmith module: its one class (never aggregated) and its registration.
#include "SoundDisplay.h"
#include "TonesmithTexts.h"
#include "display/DisplayModule.h"

namespace {
platform::com::HRESULT CreateSound(platform::com::IUnknown* outer, platform::com::REFIID iid, void** object) {
    // The out pointer is cleared before the aggregation test, so a refused caller that passed one
    // finds null in it.
    if (object) *object = nullptr;
    if (outer) return platform::com::CLASS_E_NOAGGREGATION;
    // A non-null outer has already been turned away, so the object is created standalone with a
    // null outer.
    return DisplayObject<Sound>::Create(nullptr, iid, object);
}
const platform::com::server::ClassRegistration kClasses[] = {{CLSID_Sound, u"Sound Class", u"Sound.Sound.1",
                                                              u"Sound.Sound", u"Apartment", &CreateSound,
                                                              u"{E39D67C5-C39A-11D3-849B-006097DF6F3A}"}};
}  // namespace

VX_DISPLAY_MODULE_EXPORTS(kClasses, tonesmith_texts::kTextDisplayName)
