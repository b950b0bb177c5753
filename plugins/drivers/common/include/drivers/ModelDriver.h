// The contract's fixed answers of a model (its channels, capabilities, output, trigger and longest
// period, its name and description), given once as the model's facts: a driver states what its box
// offers and no more, and a slot its box lacks answers "not supported" here. The measurements' records
// live in the channel table here, and their names and axes are read from it; the host's services and
// the sample rate asked for are kept here too.
#pragma once
#include <cstdint>

#include "datamodel/publishers/IZarvoInterfaceDriver.h"
#include "drivers/ChannelTable.h"
#include "drivers/DriverModule.h"
#include "drivers/SampleRate.h"
#include "platform/com.h"

// The texts of a model's records and description (ids of its language module). Channels B and C
// follow channel A, and their descriptions A's.
struct ModelTexts {
    unsigned name = 0, description = 0;
    unsigned channelA = 0, channelADescription = 0;
    unsigned time = 0, seconds = 0, voltage = 0, volts = 0;
};

// Where a model's picture has its connectors, and what a placement answers. The analog connectors are
// the inputs, then any the model adds (an output it measures); a digital plug pairs with the next one.
struct ModelPicture {
    const platform::Rect* analogRects = nullptr;
    const platform::Point* analogPoints = nullptr;
    int analogConnectors = 0;
    const platform::Rect* digitalRects = nullptr;
    const platform::Point* digitalPoints = nullptr;
    int digitalConnectors = 0;
    int32_t redraw = 0, noConnector = 0;  // the model's results: the picture must be drawn again; no connector
};

// Whether a point lies strictly inside a connector's rectangle.
inline bool InsideConnector(const platform::Rect& r, int x, int y) {
    return x > r.left && x < r.right && y > r.top && y < r.bottom;
}

// Unnamed facts are 0 (none, not supported).
struct ModelFacts {
    int32_t analogChannels = 0, digitalChannels = 0, capability = 0;
    int32_t remoteLogging = 0, remoteSetupSize = 0;  // size 0: no remote setup (the size is not supported)
    int32_t outputVoltage = 0, outputCurrent = 0;
    int32_t trigger = 0, secondTrigger = 0;
    uint32_t longestPeriodUs = 0;
    int32_t noRecord = -1;     // the answer for a measurement id without a record
    int32_t gainChannels = 3;  // the analog channels whose gain can be set
    ModelTexts texts;
    ModelPicture picture;
};

class ModelDriver : public IZarvoInterfaceDriver {
public:
    // A model's COM object answers IUnknown and the driver interface only.
    bool Supports(platform::com::REFIID) const { return false; }
    int32_t SetDataServices(IZarvoDataServices* services) override {
        services_ = services;
        return 0;
    }
    int32_t GetDescription(char16_t* buffer) override {
        if (!buffer) return -1;
        driver_module::CopyText(buffer, 128, facts_.texts.name);
        driver_module::CopyText(buffer + 128, 256, facts_.texts.description);
        return 0;
    }
    // The box's name and revision as it gave them, and where it was found.
    int32_t GetDeviceName(int32_t size, char16_t* out) override {
        CopyBoxText(out, size, deviceName_);
        return 0;
    }
    int32_t GetRevision(int32_t size, char16_t* out) override {
        CopyBoxText(out, size, revision_);
        return 0;
    }
    int32_t GetConnectionName(int32_t size, char16_t* out) override {
        CopyDriverText(out, size, connectionName_);
        return 0;
    }
    int32_t SetSampleRate(double rate) override {
        sampleRate_ = driver_rate::SlowRateAsPeriod(rate);
        return 0;
    }
    int32_t GetAnalogChannelCount(int32_t* out) override { return Answer(out, facts_.analogChannels); }
    int32_t GetDigitalChannelCount(int32_t* out) override { return Answer(out, facts_.digitalChannels); }
    int32_t GetCapabilityFlag(int32_t* out) override { return Answer(out, facts_.capability); }
    int32_t SupportsRemoteLogging(int32_t* out) override { return Answer(out, facts_.remoteLogging); }
    int32_t GetRemoteSetupSize(int32_t* out) override {
        Answer(out, facts_.remoteSetupSize);
        return facts_.remoteSetupSize ? 0 : DriverResult::NotSupported;
    }
    int32_t GetOutputCapabilities(int32_t* voltage, int32_t* current) override {
        Answer(voltage, facts_.outputVoltage);
        return Answer(current, facts_.outputCurrent);
    }
    int32_t GetTriggerSupport(int32_t* supported, int32_t* second) override {
        Answer(supported, facts_.trigger);
        return Answer(second, facts_.secondTrigger);
    }
    int32_t GetMaxSamplePeriod(uint32_t* microseconds) override { return Answer(microseconds, facts_.longestPeriodUs); }

    int32_t GetMeasurementInfo(int32_t measurementId, ChannelSensorInfo* out) override {
        const ChannelRecord* r = table_.Get(measurementId);
        if (!r) return facts_.noRecord;
        *out = r->info;
        return 0;
    }
    int32_t GetMeasurementAxes(int32_t measurementId, ChannelMeasurementInfo* axis1,
                               ChannelMeasurementInfo* axis2) override {
        const ChannelRecord* r = table_.Get(measurementId);
        if (!r) return facts_.noRecord;
        if (axis1) *axis1 = r->axis1;
        if (axis2) *axis2 = r->axis2;
        return 0;
    }

    // The analog inputs, alike in every model: a channel added again takes the host's description and
    // the gain's range; a new one is named by the model's texts, with a time and a voltage axis.
    int32_t AddAnalogSensor(int32_t channel, int32_t gain, const ChannelSensorInfo* info) override;
    int32_t RemoveAnalogChannel(int32_t channel) override;
    int32_t SetGain(int32_t channel, int32_t gain) override;

    // Placing a sensor on the picture: the candidate connector is the first free one of the kind, follows
    // the mouse, and is where a drop lands when the point is on no connector.
    int32_t BeginAnalogPlacement() override;
    int32_t BeginDigitalPlacement() override;
    int32_t EndPlacement() override;
    int32_t TrackPlacement(int32_t x, int32_t y) override;
    int32_t HitTestAnalogChannel(platform::Point* point, int32_t* channel) override;
    int32_t HitTestDigitalChannel(platform::Point* point, platform::Point* second, int32_t* plug) override;
    int32_t GetAnalogChannelPosition(int32_t channel, platform::Point* out) override;
    int32_t GetDigitalChannelPosition(int32_t plug, platform::Point* out) override;
    int32_t SetDigitalChannelShared(int32_t plug, int32_t flag) override;

    // The slots of a box without output, trigger, remote logging or model commands.
    int32_t EnableSignalOutput(int32_t, int32_t) override { return DriverResult::NotSupported; }
    int32_t SetOutputWaveform(int32_t, double, double) override { return DriverResult::NotSupported; }
    int32_t SetOutputFrequency(double) override { return DriverResult::NotSupported; }
    int32_t SetOutputAmplitude(double) override { return DriverResult::NotSupported; }
    int32_t StopOutput() override { return DriverResult::NotSupported; }
    int32_t SetOutputLevel(double) override { return DriverResult::NotSupported; }
    int32_t SetOutputScale(double) override { return DriverResult::NotSupported; }
    int32_t SetTrigger(int32_t, int32_t, double, int32_t) override { return DriverResult::NotSupported; }
    int32_t WriteRemoteSetup(const void*, int32_t) override { return DriverResult::NotSupported; }
    int32_t ReadRemoteSetup(void*, int32_t*) override { return DriverResult::NotSupported; }
    int32_t GetRemoteDataInfo(int32_t*, int32_t*) override { return DriverResult::NotSupported; }
    int32_t StartRemoteLogging() override { return DriverResult::NotSupported; }
    int32_t UploadRemoteData() override { return DriverResult::NotSupported; }
    int32_t SendModelCommand2(int32_t, int32_t) override { return DriverResult::NotSupported; }
    int32_t SendModelCommand1(int32_t) override { return DriverResult::NotSupported; }
    int32_t SendModelCommand0() override { return DriverResult::NotSupported; }

protected:
    ModelFacts facts_;  // set by the model's constructor
    ChannelTable table_;
    IZarvoDataServices* services_ = nullptr;  // not reference-counted
    double sampleRate_ = 10.0;                // as SetSampleRate keeps it
    int analogMask_ = 0;                      // the analog records in use (bits by channel)
    int gains_[4] = {1, 1, 1, 1};             // per analog channel, as the host set them
    int placementMode_ = 0;                   // 0 none, 1 digital, 2 analog (a model may add its own)
    int candidate_ = -1;                      // the candidate connector, -1 none
    bool plugTaken_[4] = {};                  // plugs another sensor already shares
    char deviceName_[9] = {};                 // the box's 8-byte name (none: empty)
    char revision_[5] = {};                   // its 4-byte revision
    char16_t connectionName_[33] = {};        // "USB", "COM2", an adapter number ...

    // A record's time axis (kind 1: run time) and its voltage axis at a gain, in the model's texts.
    void SetTimeAxis(ChannelRecord& r, int kind = 1) const;
    void SetVoltageAxis(ChannelRecord& r, int gain) const;

private:
    template <typename T>
    static int32_t Answer(T* out, T value) {
        if (out) *out = value;
        return 0;
    }
};

// The slots every model's driver implements itself (drawing, the run, connecting, the rate and gains),
// and those of a model with digital plugs, declared once for the driver's class.
#define VX_MODEL_DRIVER_RUN_SLOTS                                         \
    int32_t DrawInterface(platform::gui::DeviceContext* dc) override;     \
    int32_t StartSampling() override;                                     \
    int32_t StopSampling() override;                                      \
    int32_t ProcessData() override;                                       \
    int32_t ReadValue(int32_t measurementId, SampleRecord* out) override; \
    int32_t Connect(int32_t mode, int32_t argument) override;             \
    int32_t GetMinSamplePeriod(uint32_t* microseconds) override;          \
    int32_t GetMaxGain(int32_t channel, int32_t* out) override;

#define VX_MODEL_DRIVER_PLUG_SLOTS                                                                  \
    int32_t AddDigitalSensor(int32_t plug, const ChannelSensorInfo* info) override;                 \
    int32_t AddTimerSensor(int32_t plug, const ChannelSensorInfo* info) override;                   \
    int32_t AddRateSensor(int32_t plug, double rate, const ChannelSensorInfo* info) override;       \
    int32_t AddDualPlugSensor(int32_t plug, int32_t value, const ChannelSensorInfo* info) override; \
    int32_t RemoveDigitalChannel(int32_t plug) override;
