// Plotcast, the XY graph display. So far its registration and its one-line slots; the other slots
// accept every call and answer 0.
#pragma once
#include "display/DisplayBase.h"

// {31B7B559-FD30-11D0-835B-006097DF6F3A}
inline constexpr platform::com::CLSID CLSID_Plotcast = {
    0x31B7B559, 0xFD30, 0x11D0, {0x83, 0x5B, 0x00, 0x60, 0x97, 0xDF, 0x6F, 0x3A}};

class Plotcast : public DisplayBase {
public:
    HRESULT Initialize(IZarvoDisplayServices* services, IZarvoAppearanceServices* appearance, platform::Rect* area,
                       platform::gui::Window* container, TaggedFile* typeSettings, int32_t runState) override;
    HRESULT AddInput(DataHandle*, int32_t*, int32_t) override { return 0; }
    HRESULT ReceiveData(int32_t, SampleRecord*, int32_t) override { return 0; }
    HRESULT RemoveInput(int32_t) override { return 0; }
    HRESULT DataHasChanged(int32_t, int32_t) override { return 0; }
    HRESULT SelectionHasChanged(int32_t, SampleRecord*, SampleRecord*, int32_t, int32_t, int32_t, int32_t) override {
        return 0;
    }
    HRESULT Draw(platform::Rect*) override { return 0; }
    HRESULT SetRect(platform::Rect* area) override;
    HRESULT SetActive(int32_t) override { return 0; }
    HRESULT SetRunState(int32_t) override { return 0; }
    HRESULT MouseMove(int32_t, int32_t, int32_t) override { return 0; }
    HRESULT MouseButton(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    HRESULT MouseDoubleClick(int32_t, int32_t, int32_t) override { return 0; }
    HRESULT ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) override;
    HRESULT KeyDown(int32_t, int32_t, int32_t) override { return 0; }
    HRESULT OnTimer(int32_t) override { return 0; }
    HRESULT DragDrop(int32_t, int32_t, int32_t, DataDropRecord*) override { return 0; }
    HRESULT ToolBarCommand(int32_t, int32_t) override { return 0; }
    HRESULT SaveState(TaggedFile*) override { return 0; }
    HRESULT RestoreState(TaggedFile*) override { return 0; }
    HRESULT ExportData(const char16_t* fileName) override;
    HRESULT Render(platform::gui::DeviceContext*, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    HRESULT GetDefaultSize(platform::Rect* preferred, platform::Rect* minimum) override;
    HRESULT SampleRateChanged(double rateHz) override;
    HRESULT EditPreferences(TaggedFile*, IZarvoDisplayServices*) override { return 0; }

protected:
    platform::Rect area_{};
    platform::Rect plotRect_{};
    DataHandle* activeInput_ = nullptr;
};
