/*
 * Answers the host's simpler calls and registers the display class so that the host can create it.
 * Initialize attaches the host's services and takes the first area, and SetRect replaces that area
 * later; a null area leaves the old one in place. SampleRateChanged asks for the same area to be
 * redrawn.
 */
#include "Plotcast.h"

#include "PlotcastTexts.h"
#include "display/DisplayModule.h"
#include "platform/gui/window.h"

Plotcast::HRESULT Plotcast::Initialize(IZarvoDisplayServices* services, IZarvoAppearanceServices* appearance,
                             platform::Rect* area, platform::gui::Window* container, TaggedFile*, int32_t) {
    // The run state is ignored: SetRunState follows.
    AttachHost(services, appearance, container);
    if (area) area_ = plotRect_ = *area;
    return 0;
}

Plotcast::HRESULT Plotcast::SetRect(platform::Rect* area) {
    if (area) area_ = plotRect_ = *area;
    return 0;
}

Plotcast::HRESULT Plotcast::ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) {
    LockDC();
    UnlockDC();
    return 0;
}

Plotcast::HRESULT Plotcast::ExportData(const char16_t*) { return activeInput_ ? kExportByHost : 0; }

// Either pointer may be null when only one size is wanted: 550 by 300 preferred, 60 by 20 at
// least.
Plotcast::HRESULT Plotcast::GetDefaultSize(platform::Rect* preferred, platform::Rect* minimum) {
    if (preferred) *preferred = {0, 0, 550, 300};
    if (minimum) *minimum = {0, 0, 60, 20};
    return 0;
}

Plotcast::HRESULT Plotcast::SampleRateChanged(double) {
    if (hostWindow) hostWindow->InvalidateRect(&plotRect_, false);
    return 0;
}

namespace {
const platform::com::server::ClassRegistration kClasses[] = {
    {CLSID_Plotcast, u"DisplayRendering Class", u"DisplayRendering.DisplayRendering.1",
     u"DisplayRendering.DisplayRendering", u"Apartment", &DisplayObject<Plotcast>::Create}};
}  // namespace

VX_DISPLAY_MODULE_EXPORTS(kClasses, plotcast_texts::kTextDisplayName)
