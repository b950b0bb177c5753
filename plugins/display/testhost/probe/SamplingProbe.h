// A display that drives sampling, for the test host's services: it fills its tool bar until the host
// refuses a button, draws the latest sample of its input as a bar (fetched again through ResendSample on
// every Draw), and its buttons 1, 2 and 3 start a run, ask for 500 Hz and stop the run. Its class names
// an interface identifier of its own and a type library.
#pragma once
#include "ProbeDisplay.h"

// {78A8FAE5-70EF-449C-A689-03FD05426600}
inline constexpr platform::com::CLSID CLSID_SamplingProbe = {
    0x78A8FAE5, 0x70EF, 0x449C, {0xA6, 0x89, 0x03, 0xFD, 0x05, 0x42, 0x66, 0x00}};
// {78A8FAE4-70EF-449C-A689-03FD05426600}
inline constexpr platform::com::IID IID_SamplingProbe = {
    0x78A8FAE4, 0x70EF, 0x449C, {0xA6, 0x89, 0x03, 0xFD, 0x05, 0x42, 0x66, 0x00}};
inline constexpr const char16_t* kSamplingProbeTypeLib = u"{FC41238B-9FED-47D7-ABDA-B606CDCCF495}";

// The bar's colour over the white area: the value's share of 0..10 of the area's height, from the bottom.
inline constexpr platform::gui::COLORREF kSamplingProbeBar = 0xFF0000;  // blue (0x00BBGGRR)

class SamplingProbe : public ProbeDisplay {
public:
    static constexpr platform::com::IID kInterfaceId = IID_SamplingProbe;
    // The buttons it offers; the host takes as many as its bar holds.
    static constexpr int kButtonsOffered = 12;

    HRESULT Initialize(IZarvoDisplayServices* s, IZarvoAppearanceServices* a, platform::Rect* area,
                       platform::gui::Window* container, TaggedFile* settings, int32_t runState) override;
    HRESULT AddInput(DataHandle* input, int32_t* id, int32_t) override;
    HRESULT RemoveInput(int32_t) override;
    HRESULT ReceiveData(int32_t id, SampleRecord* sample, int32_t index) override;
    HRESULT Draw(platform::Rect* area) override;
    HRESULT ToolBarCommand(int32_t key, int32_t item) override;
    HRESULT GetSamplingMode(int32_t* drivesSampling, int32_t* wantsRawSignal) override;

private:
    DataHandle* input_ = nullptr;
};
