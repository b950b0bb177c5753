// A display on DisplayBase alone: every slot accepts its call and answers 0 (Initialize keeps the host).
// The probe module carries it; the framework's tests derive from it to reach the base's fields.
#pragma once
#include "display/DisplayBase.h"

// {6A0F3C11-2B7D-4E52-9C1A-5D3E8F0B7A21}
inline constexpr platform::com::CLSID CLSID_ProbeDisplay = {
    0x6A0F3C11, 0x2B7D, 0x4E52, {0x9C, 0x1A, 0x5D, 0x3E, 0x8F, 0x0B, 0x7A, 0x21}};
// Both probe modules pass this number to VX_DISPLAY_MODULE_EXPORTS, so a change here reaches
// SamplingProbe's module too.
inline constexpr unsigned kProbeDisplayNameText = 20019;

// Slots not overridden here, GetSamplingMode among them, keep what DisplayBase gives them;
// SamplingProbe overrides the slots it needs and inherits the rest.
class ProbeDisplay : public DisplayBase {
public:
    HRESULT Initialize(IZarvoDisplayServices* s, IZarvoAppearanceServices* a, platform::Rect* area,
                       platform::gui::Window* container, TaggedFile*, int32_t) override {
        // SamplingProbe's Initialize calls this method before it reads services, so the host must
        // be attached here. The settings file and run state are ignored.
        AttachHost(s, a, container);
        if (area) area_ = *area;
        return 0;
    }
    HRESULT AddInput(DataHandle*, int32_t* id, int32_t) override {
        // Every input gets id 0 and no handle is kept, so two inputs cannot be told apart by id.
        if (id) *id = 0;
        return 0;
    }
    HRESULT ReceiveData(int32_t, SampleRecord*, int32_t) override { return 0; }
    HRESULT RemoveInput(int32_t) override { return 0; }
    HRESULT DataHasChanged(int32_t, int32_t) override { return 0; }
    HRESULT SelectionHasChanged(int32_t, SampleRecord*, SampleRecord*, int32_t, int32_t, int32_t, int32_t) override {
        return 0;
    }
    HRESULT Draw(platform::Rect*) override { return 0; }
    HRESULT SetRect(platform::Rect* area) override {
        // The rectangle is copied and nothing is redrawn; a null area leaves the earlier one in
        // force.
        if (area) area_ = *area;
        return 0;
    }
    HRESULT SetActive(int32_t) override { return 0; }
    HRESULT SetRunState(int32_t) override { return 0; }
    HRESULT MouseMove(int32_t, int32_t, int32_t) override { return 0; }
    HRESULT MouseButton(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    HRESULT MouseDoubleClick(int32_t, int32_t, int32_t) override { return 0; }
    HRESULT ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    HRESULT KeyDown(int32_t, int32_t, int32_t) override { return 0; }
    HRESULT OnTimer(int32_t) override { return 0; }
    HRESULT DragDrop(int32_t, int32_t, int32_t, DataDropRecord*) override { return 0; }
    HRESULT ToolBarCommand(int32_t, int32_t) override { return 0; }
    HRESULT SaveState(TaggedFile*) override { return 0; }
    HRESULT RestoreState(TaggedFile*) override { return 0; }
    HRESULT ExportData(const char16_t*) override { return 0; }
    HRESULT Render(platform::gui::DeviceContext*, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    HRESULT GetDefaultSize(platform::Rect* preferred, platform::Rect* minimum) override {
        // Either pointer may be null. DisplayHost::Create gives the display its preferred size, so
        // there the area becomes 200 by 100.
        if (preferred) *preferred = {0, 0, 200, 100};
        if (minimum) *minimum = {0, 0, 20, 10};
        return 0;
    }
    HRESULT SampleRateChanged(double) override { return 0; }
    // Answers 1 where the other slots here answer 0.
    HRESULT EditPreferences(TaggedFile*, IZarvoDisplayServices*) override { return 1; }

protected:
    // Empty until Initialize or SetRect passes a rectangle; derived displays draw within it.
    platform::Rect area_{};
};
