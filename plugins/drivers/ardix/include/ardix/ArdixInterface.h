// ArdixInterface: the driver of the Ardix box, three analog inputs on a serial line (9600 baud, 8N2) or
// behind the USB-serial adapter. Single-byte commands; the box streams records of one big-endian 16-bit
// word per channel whose low nibble is a running sequence number.
#pragma once
#include <cstdint>
#include <vector>

#include "datamodel/publishers/IZarvoInterfaceDriver.h"
#include "drivers/ChannelTable.h"
#include "drivers/ModelDriver.h"
#include "drivers/SerialLine.h"
#include "platform/com_server.h"

inline constexpr platform::com::CLSID CLSID_ArdixInterface = {
    0x8FE77CDD, 0x70B7, 0x11D1, {0x81, 0x5D, 0x00, 0x60, 0x97, 0x30, 0xB9, 0xEA}};

namespace ardix {
// Commands.
inline constexpr uint8_t kStop = 0x00, kIdentify = 0x01, kStart = 0x04, kSingleReading = 0x05;
inline constexpr char kIdentity[] = "QX-1190 ";
inline constexpr int kIdentityLength = 12;
inline constexpr uint32_t kLongestPeriodUs = 100000;
// Driver results of this model.
inline constexpr int32_t kNoBox = 702, kNoData = 704, kOutOfStep = 705, kNoRecord = 706, kPortRefused = 709;
inline constexpr int32_t kNoConnector = 701, kRedraw = 700;

// The period byte of a sample period (µs), or -1 when the box has none.
int PeriodByte(int64_t periodUs);
// The channel byte for the channels of the mask (bits 0..2) and the gains of A and B.
uint8_t ChannelByte(int mask, int gainA, int gainB);
// The sample period P (µs) and decimation S that StartSampling derives from a rate (positive: per
// second, else a period of -rate s). A positive rate below 1 is a period of whole(1 / rate) s.
void PeriodForRate(double rate, int64_t* periodUs, int* decimation);
}  // namespace ardix

class ArdixInterface final : public platform::com::server::Object<ArdixInterface, ModelDriver> {
public:
    ArdixInterface();
    ~ArdixInterface();

    VX_MODEL_DRIVER_RUN_SLOTS
    int32_t AddAnalogSensor(int32_t channel, int32_t gain, const ChannelSensorInfo* info) override;
    int32_t AddDigitalSensor(int32_t, const ChannelSensorInfo*) override { return DriverResult::NotSupported; }
    int32_t AddTimerSensor(int32_t, const ChannelSensorInfo*) override { return DriverResult::NotSupported; }
    int32_t AddRateSensor(int32_t, double, const ChannelSensorInfo*) override { return DriverResult::NotSupported; }
    int32_t AddDualPlugSensor(int32_t, int32_t, const ChannelSensorInfo*) override {
        return DriverResult::NotSupported;
    }
    int32_t RemoveDigitalChannel(int32_t) override { return DriverResult::NotSupported; }
    int32_t SetDigitalChannelShared(int32_t, int32_t) override { return DriverResult::NotSupported; }
    int32_t BeginAnalogPlacement() override;
    int32_t BeginDigitalPlacement() override { return DriverResult::Ok; }
    int32_t BeginOutputPlacement() override { return ardix::kNoConnector; }
    int32_t TrackPlacement(int32_t x, int32_t y) override;
    int32_t EndPlacement() override;
    int32_t HitTestAnalogChannel(platform::Point* point, int32_t* channel) override;
    int32_t HitTestDigitalChannel(platform::Point*, platform::Point*, int32_t*) override { return ardix::kNoConnector; }
    int32_t GetOutputConnector(platform::Point*, int32_t*) override { return ardix::kNoConnector; }
    int32_t GetAnalogChannelPosition(int32_t channel, platform::Point* out) override;
    int32_t GetDigitalChannelPosition(int32_t, platform::Point*) override { return DriverResult::NotSupported; }

    // The run state StartSampling sets up (period, decimation, record length, active channels, time);
    // answers the period byte, or -1 when the period has none.
    int PrepareRun();
    // Parses bytes the box sent behind the carried ones: samples to the host, the bytes of an
    // unfinished record (or the newest complete one) carried to the next call. 0, or 705 out of step.
    int32_t ParseStream(const uint8_t* bytes, int count);
    int64_t RunPeriodUs() const { return periodUs_; }
    int RunDecimation() const { return decimation_; }

    // The picture needs the window side: a module built with it installs the drawer (the candidate
    // connector, -1 none); without one DrawInterface answers -1.
    using PictureDrawer = int32_t (*)(platform::gui::DeviceContext* dc, int candidate);
    static void SetPictureDrawer(PictureDrawer drawer);

    // For tests: the line in use and the picture's candidate connector.
    SerialLine& Line() { return line_; }
    int Candidate() const { return candidate_; }
    // Connector rectangles (left, top, right, bottom) and connection points of A, B, C.
    static const platform::Rect kConnectorRects[3];
    static const platform::Point kConnectionPoints[3];

    static constexpr int kReceiveSize = 10000;

private:
    int Search();
    int SearchUsb();
    int SearchSerial();
    bool IsIdentity(const uint8_t* reply, int count);
    void TakeIdentity(const uint8_t* reply);
    // Asks for the identity on the line; a box that gives it is taken (its name and revision).
    bool AnswersIdentity();

    SerialLine line_;
    uint8_t connected_ = 0;
    // Run state.
    int64_t periodUs_ = 0;
    int decimation_ = 1;
    int recordLength_ = 0;
    int channelCount_ = 0;
    struct Active {
        int32_t id;
        int32_t gain;
    };
    Active active_[3] = {};
    int activeCount_ = 0;
    int decimationCounter_ = 0;
    double currentTime_ = 0;
    double period_ = 0;
    int expectedSequence_ = 0;
    uint32_t lastDataTick_ = 0;
    std::vector<uint8_t> receive_;  // the carried bytes first, then what a poll brought
    int carryCount_ = 0;
    bool sampling_ = false;       // started and not stopped
    bool parsing_ = false;        // samples are being handed to the host
    bool lastRecordDue_ = false;  // the stop's last reads: no poll follows for the newest record to wait for
};
