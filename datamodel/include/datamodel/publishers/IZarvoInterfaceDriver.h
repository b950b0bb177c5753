// IZarvoInterfaceDriver: the one interface of a classic interface box driver plug-in. The host creates
// the driver asking for IUnknown only and calls it by slot, so the order below is the whole contract:
// IUnknown's three slots, then slots 3 to 61. Every slot answers a 32-bit code: 0 success, -1 failure,
// 3 not supported by this model, 606 channel or index out of range, 700..711 driver-specific.
#pragma once
#include <cstdint>

#include "datamodel/store/Records.h"
#include "platform/com.h"
#include "platform/geometry.h"

// Fixes the binary boundary between the program and a plug-in that runs one model of interface
// box: shared result codes, table and buffer sizes, class identifiers and one purely abstract
// interface. Calls go down through the driver's slots, and measurements come back through the data
// services object handed over in slot 3. Most slots return only a status code and put their
// results in out parameters, so a caller checks the code before reading them. Measurement ids,
// channel numbers and the remote set-up block are the values passed between otherwise separate
// calls.
class IZarvoDataServices;
namespace platform::gui {
class DeviceContext;
}

// Result codes every driver shares.
namespace DriverResult {
// Failures lie on both sides of zero (-1, but also 3, 606 and 708), so compare with Ok; a sign
// test such as COM's SUCCEEDED would take 606 for success. Some positive codes are not failures at
// all, such as TrackPlacement's 700.
inline constexpr int32_t Ok = 0, Failed = -1, NotSupported = 3, OutOfRange = 606, WriteFailed = 708;
}

// Channel kinds of a driver's measurement table.
namespace DriverChannelKind {
// These numbers are separate from the source numbers of SetTrigger: 2 is a counter here but a
// digital plug there.
inline constexpr int32_t Free = 0, Analog = 1, Counter = 2, Timer = 3, Rate = 4, DualPlug = 5;
}

// The driver's measurement table holds this many records; their indexes are the measurement ids.
inline constexpr int32_t kDriverMeasurementCount = 64;
// Characters of GetDescription's buffer: the model name from 0, its description from 128.
inline constexpr int32_t kDriverDescriptionChars = 384;

// Class identifiers of the four model drivers, and their registry key names.
inline constexpr const char16_t* kDorvixDriverClsid = u"{24CC4F9D-934A-11D1-914A-006008C60881}";
inline constexpr const char16_t* kBrovixDriverClsid = u"{5A0B49A8-C55E-11D0-8088-00609730B9EA}";
inline constexpr const char16_t* kCorvixDriverClsid = u"{5D1651C3-724B-11D1-8160-00609730B9EA}";
inline constexpr const char16_t* kArdixDriverClsid = u"{8FE77CDD-70B7-11D1-815D-00609730B9EA}";

// Nothing checks the slot order at run time, because the driver is only ever asked for IUnknown.
// Even a method appended at the end is a risk: a driver built earlier has no slot 62, and calling
// it would read past its table.
class IZarvoInterfaceDriver : public platform::com::IUnknown {
public:
    // The host's object keeps a reference count that never deletes it, so AddRef does not prolong
    // its life. It belongs to the data manager, and a driver must not use the pointer after that
    // source is gone.
    virtual int32_t SetDataServices(IZarvoDataServices* services) = 0;                      // 3
    virtual int32_t DrawInterface(platform::gui::DeviceContext* dc) = 0;                    // 4
    // No size is passed, so the buffer must hold all kDriverDescriptionChars characters (768
    // bytes). The description starts at 128, which leaves it 256 characters including its
    // terminator.
    virtual int32_t GetDescription(char16_t* buffer) = 0;                                   // 5
    virtual int32_t StartSampling() = 0;                                                    // 6
    virtual int32_t StopSampling() = 0;                                                     // 7
    // Besides live samples this delivers logged runs after UploadRemoteData. It then answers 716
    // (kRemoteRunEnd) at the end of each run, which a caller must not treat as a failure.
    virtual int32_t ProcessData() = 0;                                                      // 8
    // The id is an index into the driver's measurement table, so it runs from 0 to
    // kDriverMeasurementCount - 1, that is 63.
    virtual int32_t ReadValue(int32_t measurementId, SampleRecord* out) = 0;                // 9
    virtual int32_t GetMeasurementInfo(int32_t measurementId, ChannelSensorInfo* out) = 0;  // 10
    virtual int32_t GetMeasurementAxes(int32_t measurementId, ChannelMeasurementInfo* axis1,
                                       ChannelMeasurementInfo* axis2) = 0;                              // 11
    virtual int32_t Connect(int32_t mode, int32_t argument) = 0;                                        // 12
    virtual int32_t AddAnalogSensor(int32_t channel, int32_t gain, const ChannelSensorInfo* info) = 0;  // 13
    virtual int32_t AddDigitalSensor(int32_t channel, const ChannelSensorInfo* info) = 0;               // 14
    virtual int32_t AddTimerSensor(int32_t channel, const ChannelSensorInfo* info) = 0;                 // 15
    // info may be null when only the rate changes.
    virtual int32_t AddRateSensor(int32_t channel, double rate, const ChannelSensorInfo* info) = 0;        // 16
    virtual int32_t AddDualPlugSensor(int32_t channel, int32_t value, const ChannelSensorInfo* info) = 0;  // 17
    virtual int32_t RemoveAnalogChannel(int32_t channel) = 0;                                              // 18
    virtual int32_t RemoveDigitalChannel(int32_t channel) = 0;                                             // 19
    virtual int32_t SetDigitalChannelShared(int32_t channel, int32_t flag) = 0;                            // 20
    // Positive: samples per second; zero or negative: a period of -rate seconds.
    virtual int32_t SetSampleRate(double rate) = 0;                                                    // 21
    virtual int32_t GetDeviceName(int32_t size, char16_t* out) = 0;                                    // 22
    virtual int32_t GetRevision(int32_t size, char16_t* out) = 0;                                      // 23
    virtual int32_t GetConnectionName(int32_t size, char16_t* out) = 0;                                // 24
    virtual int32_t GetAnalogChannelCount(int32_t* out) = 0;                                           // 25
    virtual int32_t GetDigitalChannelCount(int32_t* out) = 0;                                          // 26
    // The shortest period is the highest rate, and SetSampleRate does not take microseconds: 2000
    // here means 500 samples per second, passed as 500 or as -0.002.
    virtual int32_t GetMinSamplePeriod(uint32_t* microseconds) = 0;                                    // 27
    // The longest period bounds the slowest rate: 10000000 microseconds is 10 seconds, passed to
    // SetSampleRate as 0.1 or -10. The 32-bit value cannot express more than about 4294 seconds.
    virtual int32_t GetMaxSamplePeriod(uint32_t* microseconds) = 0;                                    // 28
    virtual int32_t GetCapabilityFlag(int32_t* out) = 0;                                               // 29
    virtual int32_t SupportsRemoteLogging(int32_t* out) = 0;                                           // 30
    virtual int32_t GetRemoteSetupSize(int32_t* out) = 0;                                              // 31
    virtual int32_t GetMaxGain(int32_t channel, int32_t* out) = 0;                                     // 32
    virtual int32_t SetGain(int32_t channel, int32_t gain) = 0;                                        // 33
    virtual int32_t GetOutputCapabilities(int32_t* voltage, int32_t* current) = 0;                     // 34
    virtual int32_t EnableSignalOutput(int32_t voltage, int32_t current) = 0;                          // 35
    virtual int32_t SetOutputWaveform(int32_t waveform, double frequency, double amplitude) = 0;       // 36
    virtual int32_t SetOutputFrequency(double hertz) = 0;                                              // 37
    virtual int32_t SetOutputAmplitude(double volts) = 0;                                              // 38
    virtual int32_t StopOutput() = 0;                                                                  // 39
    virtual int32_t SetOutputLevel(double volts) = 0;                                                  // 40
    virtual int32_t SetOutputScale(double factor) = 0;                                                 // 41
    virtual int32_t GetTriggerSupport(int32_t* supported, int32_t* second) = 0;                        // 42
    // Source 0 switches the trigger off, 1 takes an analog channel, 2 a digital plug and 3 the
    // output voltage. The level is in volts.
    virtual int32_t SetTrigger(int32_t source, int32_t channel, double level, int32_t condition) = 0;  // 43
    virtual int32_t WriteRemoteSetup(const void* block, int32_t length) = 0;                           // 44
    // The length works both ways, so set it before the call: with a 512-byte buffer pass 512, and
    // if 300 comes back only the first 300 bytes are the block.
    virtual int32_t ReadRemoteSetup(void* block, int32_t* length) = 0;                                 // 45
    virtual int32_t GetRemoteDataInfo(int32_t* count, int32_t* flag) = 0;                              // 46
    virtual int32_t StartRemoteLogging() = 0;                                                          // 47
    // This only prepares the logged data; the samples arrive through later ProcessData calls.
    virtual int32_t UploadRemoteData() = 0;                                                            // 48
    // TrackPlacement and EndPlacement do not say what is being placed, so the driver must remember
    // which of the three Begin calls came last.
    virtual int32_t BeginAnalogPlacement() = 0;                                                        // 49
    virtual int32_t BeginDigitalPlacement() = 0;                                                       // 50
    virtual int32_t BeginOutputPlacement() = 0;                                                        // 51
    // 700 when the candidate changed (the picture must be redrawn), else 0.
    virtual int32_t TrackPlacement(int32_t x, int32_t y) = 0;                            // 52
    virtual int32_t EndPlacement() = 0;                                                  // 53
    // The point is not const, so the driver may change it; a caller that still needs the original
    // position keeps a copy.
    virtual int32_t HitTestAnalogChannel(platform::Point* point, int32_t* channel) = 0;  // 54
    virtual int32_t HitTestDigitalChannel(platform::Point* point, platform::Point* second,
                                          int32_t* channel) = 0;                           // 55
    virtual int32_t GetOutputConnector(platform::Point* point, int32_t* kind) = 0;         // 56
    virtual int32_t GetAnalogChannelPosition(int32_t channel, platform::Point* out) = 0;   // 57
    virtual int32_t GetDigitalChannelPosition(int32_t channel, platform::Point* out) = 0;  // 58
    // The three model commands have distinct names instead of being overloads. MSVC can lay out
    // overloaded virtual methods in another order than declared, which would break the slot
    // numbers.
    virtual int32_t SendModelCommand2(int32_t a, int32_t b) = 0;                           // 59
    virtual int32_t SendModelCommand1(int32_t a) = 0;                                      // 60
    virtual int32_t SendModelCommand0() = 0;                                               // 61

protected:
    // Being protected, this stops a host from deleting a driver through the interface; its life
    // ends through Release. Making it virtual would add entries to the method table that are not
    // part of the contract.
    ~IZarvoInterfaceDriver() = default;
};
