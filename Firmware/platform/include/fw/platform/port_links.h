// The four external sensor ports backed by the computer's sensor interfaces: each port is one channel
// of one sensor link the host found. The sensor-port layer and the sensor manager call the table, whose
// operations become the link protocol's requests on that channel. The host binds a link's channels to
// the free ports in port order when it finds the link and empties them when the link goes.
#pragma once
#include <cstdint>
#include <mutex>

namespace fw {

// The host's sensor links, by the host's link number: requests on one link, and its stream, which the
// host's link driver reads into a ring buffer per channel.
class SensorLinkTransport {
public:
    virtual ~SensorLinkTransport() = default;
    // The link's driver answers its open test.
    virtual bool IsOpen(int link) = 0;
    virtual uint16_t ProductId(int link) = 0;
    virtual bool VendorIn(int link, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint32_t length,
                          uint32_t* received) = 0;
    virtual bool VendorOut(int link, uint8_t request, uint16_t value, uint16_t index, const uint8_t* data,
                           uint32_t length) = 0;
    // The link's current USB frame number (11 bits); negative when it cannot be read.
    virtual int32_t FrameNumber(int link) = 0;
    // Starts the link's stream (request 130) with one start frame per channel (0xFFFF: not started).
    virtual bool StartStreaming(int link, const uint16_t* frames, int count) = 0;
    // Stops it (request 131 with the frame and the channel).
    virtual bool StopStreaming(int link, int channel, uint16_t frame) = 0;
    // Stops it and first takes in what the link already sent into the channels' buffers, so that a stop
    // keeps every record sent before it; a link without a reader of its own only stops.
    virtual bool StopStreamingKeepingRest(int link, int channel, uint16_t frame) {
        return StopStreaming(link, channel, frame);
    }
    // Up to `length` bytes of the channel's streamed data; true when some came or the stream runs.
    virtual bool ReadChannelData(int link, int channel, uint8_t* buffer, uint32_t length, uint32_t* received) = 0;
};

inline constexpr int kPortLinkPorts = 4;
inline constexpr int kNoLink = -1;
inline constexpr uint16_t kUnusedStartFrame = 0xFFFF;
inline constexpr uint16_t kFrameMask = 0x7FF;
inline constexpr uint16_t kStartFrameLead = 100;  // milliseconds (frames) between the request and the start
inline constexpr uint16_t kOstroProduct = 6;
inline constexpr uint32_t kOstroMinimumPeriod = 20, kLinkMinimumPeriod = 1000;

// Link requests.
enum : uint8_t {
    kLinkPortRead = 1,
    kLinkPortWrite = 2,
    kLinkBlockRead = 33,
    kLinkPortSetup = 129,
    kLinkSensorCommandIn = 195,
    kLinkSensorCommand = 198,
    kLinkPortStatus = 241,
};
// Values of request 198.
inline constexpr uint16_t kSensorWordRead = 64, kSensorWordWrite = 65;

class PortLinkTable {
public:
    struct Entry {
        int link = kNoLink;
        int channel = 0;
    };

    // Binds the link's channels 0, 1, ... to the free ports in port order; the number bound.
    int BindLink(int link, int channels);
    // Empties the link's ports.
    void UnbindLink(int link);
    Entry At(int port) const;

    bool ReadValue(int port, uint8_t* buffer, uint16_t length);
    bool ReadPortData(int port, uint8_t* buffer, uint16_t length);
    bool WritePortData(int port, const uint8_t* data, uint16_t length);
    bool SensorCommandIn(int port, uint8_t* buffer, uint16_t length, uint32_t* received);
    bool ReadChannelData(int port, uint8_t* buffer, uint32_t length, uint32_t* received);
    // Period in microseconds: from 1000 up it goes in milliseconds with the unit flag set.
    bool ConfigureSampling(int port, uint32_t period, uint16_t count, uint8_t flag);
    // Through the first port of each live link in port order; the first frame read sets the lead.
    bool StartStreaming(const uint16_t frames[3]);
    // keepRest: what the links already sent stays readable from the channels (a stop that keeps it all).
    bool StopStreaming(bool keepRest = false);
    bool IsPresent(int port);
    bool ReadSensorWord(int port, uint16_t length, uint32_t* out);
    bool SendSensorWord(int port, const uint8_t bytes[4]);
    bool SensorCommandOut(int port, const uint8_t* data, uint16_t length);
    bool SensorCommandRead(int port, uint8_t* buffer, uint16_t length);
    // 20 with a live link of the unit's own product, else 1000.
    uint32_t MinimumPeriod();

private:
    SensorLinkTransport* Live(int port, Entry* entry);
    // Live, and a sensor on the port (asked through the platform hooks).
    SensorLinkTransport* WithSensor(int port, Entry* entry);
    bool Setup(SensorLinkTransport* t, const Entry& e, uint16_t period, uint16_t count, uint8_t flag, uint8_t enable,
               uint8_t unitFlag);

    // The host binds and unbinds on its own thread while the firmware uses the entries.
    mutable std::mutex entryLock_;
    Entry entries_[kPortLinkPorts];
};

// The firmware's one port link table (made on first use in the current process context).
PortLinkTable& PortLinks();

}  // namespace fw
