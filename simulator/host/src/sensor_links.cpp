// Sensor links on the link code's driver.
#include "ostro/sensor_links.h"

#include <algorithm>
#include <vector>

#include "acquisition/link/PlindoDriver.h"

namespace ostro {

namespace {
// Holds one driver per attached sensor link and runs each request on the link given by number.
// slotLock_ guards only the slot table: At copies the shared pointer out under it and the request
// runs on that copy without the lock. A Detach meanwhile empties the slot, yet the driver lives
// until the last copy is gone. Requests to an empty or out-of-range link return false, zero or -1.
constexpr uint32_t kNoAnswerStatus = 0x12345678;  // the driver's status word when nothing answered
}  // namespace

struct SensorLinks::Slot {
    PlindoDriver driver{true};
    uint16_t product = 0;
};

SensorLinks::SensorLinks() = default;

SensorLinks::~SensorLinks() {
    for (int slot = 0; slot < kSlots; ++slot) Detach(slot);
}

std::shared_ptr<SensorLinks::Slot> SensorLinks::At(int link) const {
    if (link < 0 || link >= kSlots) return nullptr;
    std::lock_guard<std::mutex> lock(slotLock_);
    return slots_[link];
}

bool SensorLinks::Gone(int slot) const {
    std::shared_ptr<Slot> s = At(slot);
    return s && s->driver.IsGone();
}

bool SensorLinks::AnyAttached() const {
    std::lock_guard<std::mutex> lock(slotLock_);
    for (const auto& s : slots_)
        if (s) return true;
    return false;
}

// The pointer handed out addresses the driver but shares ownership of the whole Slot, so it stays
// valid after a Detach.
std::shared_ptr<PlindoDriver> SensorLinks::Driver(int slot) const {
    std::shared_ptr<Slot> s = At(slot);
    return s ? std::shared_ptr<PlindoDriver>(s, &s->driver) : nullptr;
}

int SensorLinks::Attach(int slot) {
    if (slot < 0 || slot >= kSlots) return -1;
    Detach(slot);
    auto s = std::make_shared<Slot>();
    uint16_t vendor = 0;
    PlindoInterfaceInfo info;
    // The slot is filled only once these queries succeed. On failure it stays empty, as Detach
    // above has already removed the earlier link.
    if (!s->driver.Open(slot) || !s->driver.GetVendorProduct(&vendor, &s->product) ||
        !s->driver.GetInterfaceInfo(&info, s->product, true))
        return -1;
    const int channels = s->driver.GetChannelCount();
    {
        std::lock_guard<std::mutex> lock(slotLock_);
        slots_[slot] = std::move(s);
    }
    return fw::PortLinks().BindLink(slot, channels);
}

void SensorLinks::Detach(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    // Declared outside the locked block so that the driver, if this is its last reference, is
    // destroyed after slotLock_ is released.
    std::shared_ptr<Slot> s;
    {
        std::lock_guard<std::mutex> lock(slotLock_);
        s = std::move(slots_[slot]);
    }
    if (!s) return;
    fw::PortLinks().UnbindLink(slot);
    // The driver closes when its last request in flight has ended.
}

bool SensorLinks::IsOpen(int link) {
    std::shared_ptr<Slot> s = At(link);
    if (!s || s->driver.GetHandle() == kInvalidLinkHandle) return false;
    const uint32_t status = s->driver.GetDriverError();
    return status != kNoAnswerStatus && status != ZarvoUSBDriver::kDeviceGoneStatus;
}

uint16_t SensorLinks::ProductId(int link) {
    std::shared_ptr<Slot> s = At(link);
    return s ? s->product : 0;
}

bool SensorLinks::VendorIn(int link, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint32_t length,
                           uint32_t* received) {
    std::shared_ptr<Slot> s = At(link);
    return s && s->driver.VendorRequestIn(request, value, index, data, length, received);
}

bool SensorLinks::VendorOut(int link, uint8_t request, uint16_t value, uint16_t index, const uint8_t* data,
                            uint32_t length) {
    std::shared_ptr<Slot> s = At(link);
    return s && s->driver.VendorRequestOut(request, value, index, data, length);
}

int32_t SensorLinks::FrameNumber(int link) {
    std::shared_ptr<Slot> s = At(link);
    return s ? s->driver.GetFrameNumber() : -1;
}

bool SensorLinks::StartStreaming(int link, const uint16_t* frames, int count) {
    std::shared_ptr<Slot> s = At(link);
    if (!s || !frames) return false;
    // The driver takes one frame for each of its channels.
    std::vector<uint16_t> all(size_t(kPlindoMaxPorts), fw::kUnusedStartFrame);
    // Entries beyond count keep kUnusedStartFrame, and a count above kPlindoMaxPorts is cut to it.
    // The array must hold at least the number copied.
    std::copy_n(frames, std::min(count, kPlindoMaxPorts), all.begin());
    return s->driver.StartStreaming(all.data());
}

bool SensorLinks::StopStreaming(int link, int channel, uint16_t frame) {
    std::shared_ptr<Slot> s = At(link);
    return s && s->driver.StopStreaming(channel, frame);
}

bool SensorLinks::StopStreamingKeepingRest(int link, int channel, uint16_t frame) {
    std::shared_ptr<Slot> s = At(link);
    if (!s) return false;
    if (!s->driver.IsStreaming()) return s->driver.StopStreaming(channel, frame);
    // The device stops sending; the reader takes the stream to its end into the channels' buffers, which
    // keep it until the next start.
    const bool stopped = s->driver.RequestStop(channel, frame);
    // Both calls run even when RequestStop failed; its result is only passed back. The rest must
    // be taken in before streaming is ended.
    s->driver.TakeInRest();
    s->driver.EndStreaming();
    return stopped;
}

bool SensorLinks::ReadChannelData(int link, int channel, uint8_t* buffer, uint32_t length, uint32_t* received) {
    std::shared_ptr<Slot> s = At(link);
    int count = 0;
    const bool ok =
        s && s->driver.ReadChannelData(channel, buffer, int(std::min<uint32_t>(length, INT32_MAX)), 1, &count);
    // The count is reported even when the read failed; a missing link gives 0 and a negative count
    // becomes 0.
    if (received) *received = uint32_t(std::max(count, 0));
    return ok;
}

}  // namespace ostro
