// The declarations of a class that implements IZarvoDisplayServices (and IZarvoResendRuns): every service
// in slot order, each defined in the class's own source. The program's display item and the displays'
// test host both declare their services with these, so a display tested on the host is tested against
// the interface the program gives it.
#pragma once
#include "display/IZarvoDisplayServices.h"

// Services 3 to 46, inside the implementing class's body.
#define ZARVO_DISPLAY_SERVICES_OVERRIDES                                                                              \
    platform::com::HRESULT GetSourceInfo(DataHandle* input, ChannelSensorInfo* out) override;                         \
    platform::com::HRESULT GetMeasurementCount(DataHandle* input, int32_t* count) override;                           \
    platform::com::HRESULT GetStatistics(DataHandle* input, int32_t measurement, int32_t selectionOnly,               \
                                         DataStatistics* out) override;                                               \
    platform::com::HRESULT FindSampleByValue(DataHandle* input, int32_t measurement, double value, SampleRecord* out, \
                                             int32_t* index, int32_t option) override;                                \
    platform::com::HRESULT FindNearestSample(DataHandle* input, const double* point, double scale, int32_t* index,    \
                                             SampleRecord* out, int32_t option) override;                             \
    platform::com::HRESULT GetMeasurementInfo(DataHandle* input, int32_t measurement, ChannelMeasurementInfo* out)    \
        override;                                                                                                     \
    platform::com::HRESULT GetSample(DataHandle* input, int32_t index, SampleRecord* out, int32_t* extra) override;   \
    platform::com::HRESULT ResendSample(DataHandle* input, int32_t index) override;                                   \
    platform::com::HRESULT ResendRange(DataHandle* input, double xFrom, double xTo, double xStep, double yFrom,       \
                                       double yTo, double yTolerance) override;                                       \
    platform::com::HRESULT GetSampleCount(DataHandle* input, int32_t* count) override;                                \
    platform::com::HRESULT GetRunInfo(DataHandle* input, RunHeader* out) override;                                    \
    platform::com::HRESULT ShowMessage(const char16_t* text, int32_t kind, MessageOptions* options, int32_t extra)    \
        override;                                                                                                     \
    platform::com::HRESULT ShowHelp(const char16_t* helpFile, int32_t context) override;                              \
    platform::com::HRESULT RemoveInputData(DataHandle* input) override;                                               \
    platform::com::HRESULT SetInputID(DataHandle* input, int32_t inputId) override;                                   \
    platform::com::HRESULT AddInputData(DataDropRecord record) override;                                              \
    platform::com::HRESULT ReplaceInputData(DataHandle* input, DataDropRecord record) override;                       \
    platform::com::HRESULT SetIndependentData(DataHandle* input, DataDropRecord record) override;                     \
    platform::com::HRESULT SelectByValue(DataHandle* input, SampleRecord* low, SampleRecord* high, int32_t reason)    \
        override;                                                                                                     \
    platform::com::HRESULT SelectByIndex(DataHandle* input, int32_t first, int32_t last, int32_t reason) override;    \
    platform::com::HRESULT CreateEditableData(DataHandle* input) override;                                            \
    platform::com::HRESULT SetSample(DataHandle* input, int32_t index, SampleRecord* sample) override;                \
    platform::com::HRESULT InsertSamples(DataHandle* input, int32_t index, int32_t count, SampleRecord* samples,      \
                                         int32_t option) override;                                                    \
    platform::com::HRESULT DeleteSamples(DataHandle* input, int32_t first, int32_t last) override;                    \
    platform::com::HRESULT SetActiveInput(DataHandle* input) override;                                                \
    platform::com::HRESULT IsInputComplete(DataHandle* input, int32_t* complete) override;                            \
    platform::com::HRESULT ClearToolBar() override;                                                                   \
    platform::com::HRESULT AddToolBarButton(ToolBarButtonRecord button) override;                                     \
    platform::com::HRESULT SetToolBarButtonState(int32_t key, int32_t state) override;                                \
    platform::com::HRESULT ToolBarReserved1(int32_t a, int32_t b) override;                                           \
    platform::com::HRESULT EnableToolBarButton(int32_t key, int32_t* enable) override;                                \
    platform::com::HRESULT AddToolBarMenuItem(int32_t key, ToolBarMenuItemRecord entry) override;                     \
    platform::com::HRESULT CheckToolBarMenuItem(int32_t key, int32_t itemId, int32_t checked) override;               \
    platform::com::HRESULT ToolBarReserved2(int32_t a, int32_t b, int32_t c) override;                                \
    platform::com::HRESULT ToolBarReserved3(int32_t a, int32_t b, int32_t c) override;                                \
    platform::com::HRESULT ShowCalculation(DataHandle* input) override;                                               \
    platform::com::HRESULT ShowCurveFit(DataHandle* input) override;                                                  \
    platform::com::HRESULT GetCurveFitInfo(DataHandle* fitInput, CurveFitInfo* out) override;                         \
    platform::com::HRESULT SetSampleRate(double rateHz) override;                                                     \
    platform::com::HRESULT SetTrigger(DataHandle* source, double level, int32_t slope, int32_t* accepted) override;   \
    platform::com::HRESULT CreateDataSource(ChannelSensorInfo* description, ChannelMeasurementInfo* measurements)     \
        override;                                                                                                     \
    platform::com::HRESULT AddGeneratedSample(SampleRecord* sample) override;                                         \
    platform::com::HRESULT InputRequest(int32_t type, void* record) override;                                         \
    platform::com::HRESULT GetRunTimes(DataHandle* input, char16_t* start32, char16_t* stop32) override

// IZarvoResendRuns's one service: ResendRange's samples in runs (E_NOTIMPL where they go one at a time).
#define ZARVO_RESEND_RUNS_OVERRIDES                                                                                   \
    platform::com::HRESULT ResendRangeInRuns(DataHandle* input, double xFrom, double xTo, double xStep, double yFrom, \
                                             double yTo, double yTolerance, RunSink sink, void* context) override
