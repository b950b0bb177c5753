// The FFT module: its one class and its registration.
#include "FFTDisplay.h"
#include "FFTTexts.h"
#include "display/DisplayModule.h"

namespace {
const platform::com::server::ClassRegistration kClasses[] = {{CLSID_FFTDisplay, u"FFTDisplay Class", u"FFT.FFT.1",
                                                              u"FFT.FFT", u"Apartment",
                                                              &DisplayObject<FFTDisplay>::Create}};
}  // namespace

VX_DISPLAY_MODULE_EXPORTS(kClasses, fft_texts::kTextDisplayName)
