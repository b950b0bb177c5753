// The host side of the firmware's sensor-port links: one sensor link driver per USB link slot, opened
// with its stream reader, its channels bound to the firmware's free sensor ports while it is attached.
// The host attaches and detaches on its own thread while the firmware thread makes requests.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "fw/platform/port_links.h"

class PlindoDriver;

namespace ostro {

class SensorLinks : public fw::SensorLinkTransport {
public:
    static constexpr int kSlots = 10;

    SensorLinks();
    ~SensorLinks() override;
    SensorLinks(const SensorLinks&) = delete;
    SensorLinks& operator=(const SensorLinks&) = delete;

    // Opens the link in this slot, reads its channel count and binds its channels to free sensor ports of
    // the current firmware; the number of ports bound, negative when the link cannot be opened or asked.
    int Attach(int slot);
    // Empties the link's ports and closes it.
    void Detach(int slot);
    // Whether the slot's attached link found its device gone (a link plugged in again is another device,
    // which that handle never reaches).
    bool Gone(int slot) const;
    // Whether any slot's link is attached.
    bool AnyAttached() const;
    // The slot's driver while it is attached (it stays alive while the caller holds it).
    std::shared_ptr<PlindoDriver> Driver(int slot) const;

    bool IsOpen(int link) override;
    uint16_t ProductId(int link) override;
    bool VendorIn(int link, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint32_t length,
                  uint32_t* received) override;
    bool VendorOut(int link, uint8_t request, uint16_t value, uint16_t index, const uint8_t* data,
                   uint32_t length) override;
    int32_t FrameNumber(int link) override;
    bool StartStreaming(int link, const uint16_t* frames, int count) override;
    bool StopStreaming(int link, int channel, uint16_t frame) override;
    bool StopStreamingKeepingRest(int link, int channel, uint16_t frame) override;
    bool ReadChannelData(int link, int channel, uint8_t* buffer, uint32_t length, uint32_t* received) override;

private:
    struct Slot;
    // The slot's link, kept alive for one request even when the host detaches it meanwhile.
    std::shared_ptr<Slot> At(int link) const;

    mutable std::mutex slotLock_;
    std::shared_ptr<Slot> slots_[kSlots];
};

}  // namespace ostro
