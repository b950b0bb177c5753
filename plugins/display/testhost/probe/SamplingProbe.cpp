/*
 * Shows the newest sample of one input as a bar and turns tool bar commands into sample rate
 * requests. Draw paints no bar itself: it clears the area and asks the services to resend the last
 * stored sample, which comes back through ReceiveData, the same path live samples take. Initialize
 * has to come first, since drawing and commands do nothing without the host it attaches.
 */
#include "SamplingProbe.h"

#include <algorithm>

#include "display/DisplayModule.h"
#include "platform/gui/gdi.h"

using platform::Rect;

SamplingProbe::HRESULT SamplingProbe::Initialize(IZarvoDisplayServices* s, IZarvoAppearanceServices* a, Rect* area,
                                                 platform::gui::Window* container, TaggedFile* settings,
                                                 int32_t runState) {
    ProbeDisplay::Initialize(s, a, area, container, settings, runState);
    if (!services) return 0;
    services->ClearToolBar();
    // A refused button ends the list.
    for (int key = 1; key <= kButtonsOffered; ++key) {
        ToolBarButtonRecord b{};
        b.key = key;
        // Keys 1 to 12 are named A to L; the zeroed record ends the one-letter name.
        b.name[0] = char16_t(u'A' + key - 1);
        if (services->AddToolBarButton(b) != 0) break;
    }
    return 0;
}

SamplingProbe::HRESULT SamplingProbe::AddInput(DataHandle* input, int32_t* id, int32_t) {
    // One input at a time: a second is refused with -1 and *id stays untouched until RemoveInput
    // clears the first.
    if (input_) return -1;
    input_ = input;
    if (id) *id = 1;
    return 0;
}

SamplingProbe::HRESULT SamplingProbe::RemoveInput(int32_t) {
    input_ = nullptr;
    return 0;
}

SamplingProbe::HRESULT SamplingProbe::ReceiveData(int32_t, SampleRecord* sample, int32_t) {
    if (!sample || !hostWindow) return 0;
    const double share = std::clamp(sample->values[1] / 10.0, 0.0, 1.0);
    // In an area from 0 to 100, a value of 2.5 gives share 0.25 and top 75; values outside 0..10
    // are held at an empty or full bar.
    const int top = area_.bottom - int(share * RectHeight(area_));
    LockDC();
    // White goes first, or a taller earlier bar would show above a lower one.
    dc->FillRect({area_.left, area_.top, area_.right, area_.bottom}, platform::gui::Brush::CreateSolid(0xFFFFFF));
    dc->FillRect({area_.left + 10, top, area_.right - 10, area_.bottom},
                 platform::gui::Brush::CreateSolid(kSamplingProbeBar));
    UnlockDC();
    return 0;
}

SamplingProbe::HRESULT SamplingProbe::Draw(Rect*) {
    if (!hostWindow || !services) return 0;
    LockDC();
    dc->FillRect({area_.left, area_.top, area_.right, area_.bottom}, platform::gui::Brush::CreateSolid(0xFFFFFF));
    int32_t count = 0;
    // Indexes start at 0, so the last sample is count - 1; with no samples the area stays white.
    if (input_ && services->GetSampleCount(input_, &count) == 0 && count > 0) services->ResendSample(input_, count - 1);
    UnlockDC();
    return 0;
}

SamplingProbe::HRESULT SamplingProbe::ToolBarCommand(int32_t key, int32_t) {
    if (!services) return 0;
    switch (key) {
        case 1: services->SetSampleRate(-1); break;
        // Under HostRunControl this exceeds the 100 Hz its source allows, so the limiting of rates
        // gets exercised.
        case 2: services->SetSampleRate(500); break;
        case 3: services->SetSampleRate(0); break;
        default: break;
    }
    return 0;
}

SamplingProbe::HRESULT SamplingProbe::GetSamplingMode(int32_t* drivesSampling, int32_t* wantsRawSignal) {
    // Marks the display as one that drives sampling, which the host's services need to register it
    // with the data manager.
    if (drivesSampling) *drivesSampling = 1;
    if (wantsRawSignal) *wantsRawSignal = 0;
    return 0;
}

namespace {
const platform::com::server::ClassRegistration kClasses[] = {
    {CLSID_SamplingProbe, u"SamplingProbe Class", u"SamplingProbe.SamplingProbe.1", u"SamplingProbe.SamplingProbe",
     u"Apartment", &DisplayObject<SamplingProbe>::Create, kSamplingProbeTypeLib}};
}  // namespace

VX_DISPLAY_MODULE_EXPORTS(kClasses, kProbeDisplayNameText)
