// IZarvoDisplayServices: what Veltrix's display item offers its display plug-in. Called by slot only:
// IUnknown's three slots, then services 3 to 46 in this order. Results are 0 for success and -1 for
// failure unless a comment says otherwise; a null handle is answered -1 by the slots that need one.
#pragma once
#include <cstdint>

#include "datamodel/store/Records.h"
#include "display/DisplayRecords.h"
#include "platform/com.h"

struct MessageOptions;
struct CurveFitInfo;

// SetTrigger's source when there is none.
inline DataHandle* const kNoTriggerSource = reinterpret_cast<DataHandle*>(intptr_t(-1));
// AddToolBarButton's answer when the host's bar holds no further button.
inline constexpr int32_t kToolBarFull = 800;

class IZarvoDisplayServices : public platform::com::IUnknown {
public:
    using HRESULT = platform::com::HRESULT;
    virtual HRESULT GetSourceInfo(DataHandle* input, ChannelSensorInfo* out) = 0;  // 3
    virtual HRESULT GetMeasurementCount(DataHandle* input, int32_t* count) = 0;    // 4
    virtual HRESULT GetStatistics(DataHandle* input, int32_t measurement, int32_t selectionOnly,
                                  DataStatistics* out) = 0;  // 5
    virtual HRESULT FindSampleByValue(DataHandle* input, int32_t measurement, double value, SampleRecord* out,
                                      int32_t* index, int32_t option) = 0;  // 6
    virtual HRESULT FindNearestSample(DataHandle* input, const double* point, double scale, int32_t* index,
                                      SampleRecord* out, int32_t option) = 0;                                     // 7
    virtual HRESULT GetMeasurementInfo(DataHandle* input, int32_t measurement, ChannelMeasurementInfo* out) = 0;  // 8
    virtual HRESULT GetSample(DataHandle* input, int32_t index, SampleRecord* out, int32_t* extra) = 0;           // 9
    virtual HRESULT ResendSample(DataHandle* input, int32_t index) = 0;                                           // 10
    virtual HRESULT ResendRange(DataHandle* input, double xFrom, double xTo, double xStep, double yFrom, double yTo,
                                double yTolerance) = 0;                                                           // 11
    virtual HRESULT GetSampleCount(DataHandle* input, int32_t* count) = 0;                                        // 12
    virtual HRESULT GetRunInfo(DataHandle* input, RunHeader* out) = 0;                                            // 13
    virtual HRESULT ShowMessage(const char16_t* text, int32_t kind, MessageOptions* options, int32_t extra) = 0;  // 14
    virtual HRESULT ShowHelp(const char16_t* helpFile, int32_t context) = 0;                                      // 15
    virtual HRESULT RemoveInputData(DataHandle* input) = 0;                                                       // 16
    virtual HRESULT SetInputID(DataHandle* input, int32_t inputId) = 0;                                           // 17
    virtual HRESULT AddInputData(DataDropRecord record) = 0;                                                      // 18
    virtual HRESULT ReplaceInputData(DataHandle* input, DataDropRecord record) = 0;                               // 19
    virtual HRESULT SetIndependentData(DataHandle* input, DataDropRecord record) = 0;                             // 20
    virtual HRESULT SelectByValue(DataHandle* input, SampleRecord* low, SampleRecord* high, int32_t reason) = 0;  // 21
    virtual HRESULT SelectByIndex(DataHandle* input, int32_t first, int32_t last, int32_t reason) = 0;            // 22
    virtual HRESULT CreateEditableData(DataHandle* input) = 0;                                                    // 23
    virtual HRESULT SetSample(DataHandle* input, int32_t index, SampleRecord* sample) = 0;                        // 24
    virtual HRESULT InsertSamples(DataHandle* input, int32_t index, int32_t count, SampleRecord* samples,
                                  int32_t option) = 0;                                       // 25
    virtual HRESULT DeleteSamples(DataHandle* input, int32_t first, int32_t last) = 0;       // 26
    virtual HRESULT SetActiveInput(DataHandle* input) = 0;                                   // 27
    virtual HRESULT IsInputComplete(DataHandle* input, int32_t* complete) = 0;               // 28
    virtual HRESULT ClearToolBar() = 0;                                                      // 29
    virtual HRESULT AddToolBarButton(ToolBarButtonRecord button) = 0;                        // 30
    virtual HRESULT SetToolBarButtonState(int32_t key, int32_t state) = 0;                   // 31
    virtual HRESULT ToolBarReserved1(int32_t a, int32_t b) = 0;                              // 32
    virtual HRESULT EnableToolBarButton(int32_t key, int32_t* enable) = 0;                   // 33
    virtual HRESULT AddToolBarMenuItem(int32_t key, ToolBarMenuItemRecord entry) = 0;        // 34
    virtual HRESULT CheckToolBarMenuItem(int32_t key, int32_t itemId, int32_t checked) = 0;  // 35
    virtual HRESULT ToolBarReserved2(int32_t a, int32_t b, int32_t c) = 0;                   // 36
    virtual HRESULT ToolBarReserved3(int32_t a, int32_t b, int32_t c) = 0;                   // 37
    virtual HRESULT ShowCalculation(DataHandle* input) = 0;                                  // 38
    virtual HRESULT ShowCurveFit(DataHandle* input) = 0;                                     // 39
    virtual HRESULT GetCurveFitInfo(DataHandle* fitInput, CurveFitInfo* out) = 0;            // 40
    virtual HRESULT SetSampleRate(double rateHz) = 0;                                        // 41
    // The source is an input's handle or kNoTriggerSource; level and slope are passed on unchanged.
    virtual HRESULT SetTrigger(DataHandle* source, double level, int32_t slope, int32_t* accepted) = 0;          // 42
    virtual HRESULT CreateDataSource(ChannelSensorInfo* description, ChannelMeasurementInfo* measurements) = 0;  // 43
    virtual HRESULT AddGeneratedSample(SampleRecord* sample) = 0;                                                // 44
    virtual HRESULT InputRequest(int32_t type, void* record) = 0;                                                // 45
    virtual HRESULT GetRunTimes(DataHandle* input, char16_t* start32, char16_t* stop32) = 0;                     // 46

protected:
    ~IZarvoDisplayServices() = default;
};

// {786AE78F-10D4-48CA-9828-4D35D9CB701A}
inline constexpr platform::com::IID IID_IZarvoResendRuns = {
    0x786AE78F, 0x10D4, 0x48CA, {0x98, 0x28, 0x4D, 0x35, 0xD9, 0xCB, 0x70, 0x1A}};

// What a host may offer beside its services (asked for through QueryInterface): ResendRange's samples
// handed to the caller's own function in runs (indexes[k] with its `dims` values at values + k * dims),
// the same samples in the same order, instead of one ReceiveData call each. E_NOTIMPL, before anything
// is passed, where the host passes these samples one at a time only: the caller then asks ResendRange.
class IZarvoResendRuns : public platform::com::IUnknown {
public:
    using HRESULT = platform::com::HRESULT;
    using RunSink = void (*)(void* context, const uint32_t* indexes, const double* values, uint32_t count,
                             int32_t dims);
    virtual HRESULT ResendRangeInRuns(DataHandle* input, double xFrom, double xTo, double xStep, double yFrom,
                                      double yTo, double yTolerance, RunSink sink, void* context) = 0;  // 3

protected:
    ~IZarvoResendRuns() = default;
};
