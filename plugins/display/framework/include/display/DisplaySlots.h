// The slots of IZarvoDisplay that a display with inputs of its own implements in its own files, declared
// once in three groups for the display's class: its inputs and samples; its drawing, layout, run state,
// mouse, keys, drops and tool-bar commands; its saved state, printout and size. A display declares the
// other slots, and any it answers in a line, itself. VX_DISPLAY_SLOTS is the three groups with the
// selection, activation, reserved mouse and timer slots of a display that draws its inputs itself;
// VX_DISPLAY_EXPORT_SLOTS the export, sampling-rate and preferences slots of one that answers them itself.
// A readout display (ReadoutDisplay, which answers its inputs, samples, saved state and printout) declares
// the fourth group: what it draws and how it reacts.
#pragma once

#define VX_DISPLAY_INPUT_SLOTS                                                                                      \
    HRESULT Initialize(IZarvoDisplayServices* services, IZarvoAppearanceServices* appearance, platform::Rect* area, \
                       platform::gui::Window* container, TaggedFile* typeSettings, int32_t runState) override;      \
    HRESULT AddInput(DataHandle* handle, int32_t* inputId, int32_t option) override;                                \
    HRESULT ReceiveData(int32_t inputId, SampleRecord* sample, int32_t index) override;                             \
    HRESULT RemoveInput(int32_t inputId) override;                                                                  \
    HRESULT DataHasChanged(int32_t inputId, int32_t reasons) override;

#define VX_DISPLAY_VIEW_SLOTS                                                                           \
    HRESULT Draw(platform::Rect* area) override;                                                        \
    HRESULT SetRect(platform::Rect* area) override;                                                     \
    HRESULT SetRunState(int32_t state) override;                                                        \
    HRESULT MouseMove(int32_t keyFlags, int32_t x, int32_t y) override;                                 \
    HRESULT MouseButton(int32_t button, int32_t down, int32_t keyFlags, int32_t x, int32_t y) override; \
    HRESULT MouseDoubleClick(int32_t keyFlags, int32_t x, int32_t y) override;                          \
    HRESULT KeyDown(int32_t virtualKey, int32_t character, int32_t keyFlags) override;                  \
    HRESULT DragDrop(int32_t x, int32_t y, int32_t phase, DataDropRecord* record) override;             \
    HRESULT ToolBarCommand(int32_t key, int32_t item) override;

#define VX_DISPLAY_RECORD_SLOTS                                                                                    \
    HRESULT SaveState(TaggedFile* record) override;                                                                \
    HRESULT RestoreState(TaggedFile* record) override;                                                             \
    HRESULT Render(platform::gui::DeviceContext* target, int32_t left, int32_t top, int32_t right, int32_t bottom) \
        override;                                                                                                  \
    HRESULT GetDefaultSize(platform::Rect* preferred, platform::Rect* minimum) override;

#define VX_READOUT_DISPLAY_SLOTS                                                                                    \
    HRESULT Initialize(IZarvoDisplayServices* services, IZarvoAppearanceServices* appearance, platform::Rect* area, \
                       platform::gui::Window* container, TaggedFile* typeSettings, int32_t runState) override;      \
    HRESULT Draw(platform::Rect* area) override;                                                                    \
    HRESULT MouseMove(int32_t keyFlags, int32_t x, int32_t y) override;                                             \
    HRESULT MouseButton(int32_t button, int32_t down, int32_t keyFlags, int32_t x, int32_t y) override;             \
    HRESULT MouseDoubleClick(int32_t keyFlags, int32_t x, int32_t y) override;                                      \
    HRESULT KeyDown(int32_t virtualKey, int32_t character, int32_t keyFlags) override;                              \
    HRESULT DragDrop(int32_t x, int32_t y, int32_t phase, DataDropRecord* record) override;                         \
    HRESULT ToolBarCommand(int32_t key, int32_t item) override;                                                     \
    HRESULT GetDefaultSize(platform::Rect* preferred, platform::Rect* minimum) override;                            \
    HRESULT EditPreferences(TaggedFile* record, IZarvoDisplayServices* substitute) override;

#define VX_DISPLAY_SLOTS                                                                                             \
    VX_DISPLAY_INPUT_SLOTS                                                                                           \
    HRESULT SelectionHasChanged(int32_t inputId, SampleRecord* low, SampleRecord* high, int32_t first, int32_t last, \
                                int32_t kind, int32_t reason) override;                                              \
    VX_DISPLAY_VIEW_SLOTS                                                                                            \
    HRESULT SetActive(int32_t active) override;                                                                      \
    HRESULT ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) override;                                \
    HRESULT OnTimer(int32_t) override { return 0; }                                                                  \
    VX_DISPLAY_RECORD_SLOTS

#define VX_DISPLAY_EXPORT_SLOTS                            \
    HRESULT ExportData(const char16_t* fileName) override; \
    HRESULT SampleRateChanged(double rateHz) override;     \
    HRESULT EditPreferences(TaggedFile* defaults, IZarvoDisplayServices* substitute) override;
