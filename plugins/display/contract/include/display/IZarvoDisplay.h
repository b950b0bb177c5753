// IZarvoDisplay: the one interface of a display plug-in object. Veltrix calls it only by slot, so the
// order and the argument lists below are the whole contract: IUnknown's three slots, then slots 3 to 29.
// Every slot answers a 32-bit code, 0 for success unless its comment says otherwise.
#pragma once
#include <cstdint>

#include "datamodel/store/Records.h"
#include "display/DisplayRecords.h"
#include "platform/com.h"
#include "platform/geometry.h"

class TaggedFile;
class IZarvoAppearanceServices;
class IZarvoDisplayServices;
namespace platform::gui {
class Window;
class DeviceContext;
}  // namespace platform::gui

// {31B7B558-FD30-11D0-835B-006097DF6F3A}
inline constexpr platform::com::IID IID_IZarvoDisplay = {
    0x31B7B558, 0xFD30, 0x11D0, {0x83, 0x5B, 0x00, 0x60, 0x97, 0xDF, 0x6F, 0x3A}};

// Run states handed to Initialize and SetRunState.
namespace DisplayRunState {
inline constexpr int32_t Stopped = 0, Recording = 1, Waiting = 2, Idle = 3;
}
// Phases of DragDrop.
namespace DragPhase {
inline constexpr int32_t Enter = 1, Over = 2, Leave = 3, Drop = 4;
}
// Key flags of KeyDown (and the flags MouseButton gets from a press).
namespace DisplayKeyFlags {
inline constexpr int32_t Alt = 1, Control = 2, Shift = 4;
}
// ExportData's answer asking the host to write the active input itself.
inline constexpr int32_t kExportByHost = 902;
// ReservedQuery's first argument. TakeEdit: before a save, and before asking whether to save, the host asks
// every display to enter what is typed in it and not yet entered (a table cell left without Enter); a display
// that entered something answers 0, every other one 3.
namespace DisplayQuery {
inline constexpr int32_t TakeEdit = 1;
}

class IZarvoDisplay : public platform::com::IUnknown {
public:
    using HRESULT = platform::com::HRESULT;
    virtual HRESULT Initialize(IZarvoDisplayServices* services, IZarvoAppearanceServices* appearance,
                               platform::Rect* area, platform::gui::Window* container, TaggedFile* typeSettings,
                               int32_t runState) = 0;                                       // 3
    virtual HRESULT AddInput(DataHandle* input, int32_t* inputId, int32_t restoring) = 0;   // 4
    virtual HRESULT ReceiveData(int32_t inputId, SampleRecord* sample, int32_t index) = 0;  // 5
    virtual HRESULT RemoveInput(int32_t inputId) = 0;                                       // 6
    virtual HRESULT DataHasChanged(int32_t inputId, int32_t reason) = 0;                    // 7
    virtual HRESULT SelectionHasChanged(int32_t inputId, SampleRecord* low, SampleRecord* high, int32_t first,
                                        int32_t last, int32_t hasSelection, int32_t reason) = 0;            // 8
    virtual HRESULT Draw(platform::Rect* area) = 0;                                                         // 9
    virtual HRESULT SetRect(platform::Rect* area) = 0;                                                      // 10
    virtual HRESULT SetActive(int32_t active) = 0;                                                          // 11
    virtual HRESULT SetRunState(int32_t runState) = 0;                                                      // 12
    virtual HRESULT MouseMove(int32_t keyFlags, int32_t x, int32_t y) = 0;                                  // 13
    virtual HRESULT MouseButton(int32_t button, int32_t down, int32_t keyFlags, int32_t x, int32_t y) = 0;  // 14
    virtual HRESULT MouseDoubleClick(int32_t keyFlags, int32_t x, int32_t y) = 0;                           // 15
    virtual HRESULT ReservedMouseEvent(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) = 0;          // 16
    virtual HRESULT KeyDown(int32_t virtualKey, int32_t character, int32_t keyFlags) = 0;                   // 17
    virtual HRESULT OnTimer(int32_t changedTickBits) = 0;                                                   // 18
    virtual HRESULT DragDrop(int32_t x, int32_t y, int32_t phase, DataDropRecord* data) = 0;                // 19
    virtual HRESULT ToolBarCommand(int32_t commandKey, int32_t menuItem) = 0;                               // 20
    virtual HRESULT SaveState(TaggedFile* state) = 0;                                                       // 21
    virtual HRESULT RestoreState(TaggedFile* state) = 0;                                                    // 22
    virtual HRESULT ExportData(const char16_t* fileName) = 0;                                               // 23
    virtual HRESULT Render(platform::gui::DeviceContext* target, int32_t left, int32_t top, int32_t right,
                           int32_t bottom) = 0;                                                        // 24
    virtual HRESULT GetDefaultSize(platform::Rect* preferred, platform::Rect* minimum) = 0;            // 25
    virtual HRESULT GetSamplingMode(int32_t* drivesSampling, int32_t* wantsRawSignal) = 0;             // 26
    virtual HRESULT SampleRateChanged(double rateHz) = 0;                                              // 27
    virtual HRESULT EditPreferences(TaggedFile* typeSettings, IZarvoDisplayServices* substitute) = 0;  // 28
    virtual HRESULT ReservedQuery(int32_t a, int32_t b) = 0;                                           // 29

protected:
    ~IZarvoDisplay() = default;
};
