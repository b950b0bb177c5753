// CMicrophone: the sound card's recording input as the data manager's third data source. It owns one
// AudioInput and one SoundRecording, announces its measurement and on every acquisition tick turns the
// captured blocks into samples, oldest first, a few at most per tick.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "acquisition/sources/AudioInput.h"
#include "acquisition/sources/MeasurementDefinition.h"
#include "datamodel/publishers/DataSource.h"

// Draws a sensor icon for the setup window: a size × size bitmap compatible with the screen, filled
// white, with the language module's icon `icon` and, when `overlay` is not 0, that icon over it.
// Answers the bitmap (a platform::gui::Bitmap the caller owns) or null. Installed by the window side.
using SensorIconPainter = void* (*)(int size, unsigned icon, unsigned overlay);
void SetSensorIconPainter(SensorIconPainter painter);
SensorIconPainter GetSensorIconPainter();

class CMicrophone : public DataSource {
public:
    static constexpr int kMeasurementCount = 3;
    static constexpr unsigned kIcon = 405;
    static constexpr unsigned kNotReadyIcon = 371;
    static constexpr int kSetupBitmap = 29012;
    static constexpr int kSoundCardKind = 8;
    static constexpr double kReportedRate = 50000.0;  // what displays are told; capture runs at 44,100
    // Blocks turned into samples in one acquisition tick (a quarter of a second of sound): after a stall of
    // the window thread the blocks that waited go in over the next ticks, in order, and the window answers
    // between them instead of sinking under a minute of samples at once.
    static constexpr size_t kBlocksPerTick = 4;

    CMicrophone();
    ~CMicrophone() override;

    bool Detect() override;
    bool AcceptsInterfaceType(const char16_t* typeId) override;
    void Connect(int interfaceKind) override;
    int StartSampling() override;
    int ProcessData() override;
    int StopSampling() override;
    int LimitSampleRate(double* hz) override;
    // The sound card gives no single readings.
    int ReadValue(int, SampleRecord*) override { return -1; }
    double GetSampleRate() override { return kReportedRate; }
    int Poll() override;
    int Load(TaggedFile* record) override;
    int RemoveAllSensors() override;
    int DescribeSource(ChannelSensorInfo* out) override;
    int GetMeasurementInfo(int measurementId, ChannelSensorInfo* out) override;
    int GetMeasurementAxes(int measurementId, ChannelMeasurementInfo* x, ChannelMeasurementInfo* y) override;
    int GetSensorPicture(int sourceKey, SensorIconInfo* out, bool connected) override;
    void BuildSetupPicture(SetupPictureList* list) override;
    SensorSetupRecord* CreateSensorSetup(int sourceKey) override;
    void SampleRateChanged(SensorSetupRecord*, int) override {}
    SensorList* ListSensors(int) override { return nullptr; }
    int AddSensor(int, SetupPictureItem*) override { return 0; }
    void RemoveSensor(int) override {}
    bool HasSensors() override { return true; }

    // The result of the last StartSampling: 0, or -1 when the device would not start.
    int LastStartResult() const { return startResult; }
    // Hands the run at most `most` of the blocks waiting in the recording, oldest first.
    void DeliverWaiting(size_t most);
    // Converts one block (16-bit little-endian frames) into samples from startTime on.
    void DeliverBlock(const uint8_t* data, uint32_t bytes, double startTime);

    AudioInput& Input() { return *input; }
    SoundRecording* Recording() const { return recording; }
    int MeasurementIndex(int id) const { return index[id]; }
    double LastDelivered() const { return lastDelivered; }
    bool IsSampling() const { return sampling != 0; }
    bool IsPresent() const { return present != 0; }

    // The microphone's interface-type identifier and the classes of its two default displays.
    static const char16_t* const kInterfaceType;
    static const char16_t* const kSoundDisplayClass;
    static const char16_t* const kTonelensDisplayClass;

private:
    void RegisterMeasurements();
    void BuildDescriptions();
    // Seconds of sound before the block with that sequence number.
    double BlockStart(double sequence, uint32_t bufferLength) const;

    uint8_t registerPending = 0;
    uint8_t displayPending = 0;
    std::unique_ptr<AudioInput> input;
    SoundRecording* recording = nullptr;
    uint8_t present = 0;
    int sampling = 0;
    MeasurementDefinition descriptions[kMeasurementCount];
    int index[kMeasurementCount] = {-1, -1, -1};
    double lastDelivered = -1.0;
    int startResult = 0;
    uint8_t delivering_ = 0;               // set while DeliverBlock hands samples on
    uint32_t starts_ = 0;                  // StartSampling calls, so a delivery sees a new run begin
    std::vector<SoundBlockCopy> waiting_;  // room for the blocks of a tick, reused
};
