// IZarvoDataServices: the host services a data source offers to itself and to the interface driver
// plug-ins (add and update measurements, add samples, begin data sets, messages, help, progress).
// The slot order is the contract with separately built drivers: IUnknown's three slots, then the
// 24 operations below in this order. Drivers get the pointer raw and never ask for it by identifier.
#pragma once
#include <cstdint>

#include "datamodel/store/Records.h"
#include "datamodel/manager/UiServices.h"
#include "platform/com.h"

class IZarvoDataServices : public platform::com::IUnknown {
public:
    // 0 success, -1 failure (a bad index, a failing step) unless said otherwise.
    virtual int32_t AddMeasurement(int32_t measurementId, int32_t* index) = 0;  // 3
    virtual int32_t AddSample(int32_t index, const SampleRecord* sample) = 0;   // 4
    virtual int32_t UpdateMeasurement(int32_t index) = 0;                       // 5
    virtual int32_t RemoveMeasurement(int32_t index) = 0;                       // 6
    virtual int32_t ShowMessage(const char16_t* text, int32_t kind, MessageOptions* options,
                                const void* helpReference) = 0;                          // 7
    virtual int32_t SetMonitorOnly(int32_t index, int32_t on) = 0;                       // 8
    virtual int32_t ShowHelp(const char16_t* helpFile, int32_t context) = 0;             // 9
    virtual int32_t SetMeasurementEnabled(int32_t index, int32_t on) = 0;                // 10
    virtual int32_t IsMeasurementEnabled(int32_t index, int32_t* out) = 0;               // 11
    virtual int32_t SetMeasurementActive(int32_t index, int32_t on) = 0;                 // 12
    virtual int32_t ShowMeasurement(int32_t index, const char16_t* displayClassId) = 0;  // 13
    virtual int32_t BeginDataSet(int32_t index, int32_t* runNumber, const char16_t* runName,
                                 double startTime) = 0;                  // 14
    virtual int32_t MoveRunStart(int32_t runNumber, double time) = 0;    // 15
    virtual int32_t SetRunStopTime(int32_t runNumber, double time) = 0;  // 16
    virtual int32_t HasData(int32_t sourceKey, int32_t* out) = 0;        // 17
    virtual int32_t RemoteCommand(int32_t type) = 0;                     // 18
    virtual int32_t BeginProgress(const char16_t* text, int32_t low, int32_t high,
                                  int32_t* depth) = 0;                               // 19
    virtual int32_t StepProgress(int32_t position, int32_t flag) = 0;                // 20
    virtual int32_t EndProgress() = 0;                                               // 21
    virtual int32_t HideHelpWindow() = 0;                                            // 22
    virtual int32_t GetRunInfo(int32_t n, RunRecord* out, int32_t* sourceKeys) = 0;  // 23
    virtual int32_t ReplaceMeasurement(int32_t index, int32_t oldIndex) = 0;         // 24
    virtual int32_t SetTimeOrigin(double time) = 0;                                  // 25
    virtual int32_t ShowSetupWindow() = 0;                                           // 26

protected:
    ~IZarvoDataServices() = default;
};

// The data services' identifier, answered by a host that is asked for them through QueryInterface.
inline constexpr platform::com::IID IID_IZarvoDataServices = {
    0x507EDAE3, 0x9999, 0x11D0, {0x80, 0x5B, 0x00, 0x60, 0x97, 0x30, 0xB9, 0xEA}};

// The XY graph display, shown when a driver names no display class.
inline constexpr const char16_t* kXYGraphDisplayClassId = u"{31B7B559-FD30-11D0-835B-006097DF6F3A}";
