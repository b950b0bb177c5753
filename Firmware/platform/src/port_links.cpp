// The port link table's requests.
#include "fw/platform/port_links.h"

#include <cstring>

#include "fw/platform/host.h"
#include "fw/platform/kernel.h"
#include "platform/bytes.h"
#include "platform/context.h"

namespace fw {

namespace {
// Maps port numbers to channels on open sensor links and turns each request for a port into a
// transfer on its link. A request copies the port's entry under the lock, asks the host's
// transport whether that link is open, then addresses the transfer with the entry's link and
// channel. Some requests also need a sensor to be reported present first. Binding and unbinding
// change the table under the same lock, which is not held during a transfer.
const char kPortLinksKey = 0;
constexpr uint16_t kReadValuePeriod = 10;
constexpr uint32_t kMillisecondPeriod = 1000;
constexpr uint16_t kSensorCommandInValue = 1;
constexpr uint32_t kStatusBytes = 16;
constexpr int kMaxLinkChannels = 10;
}  // namespace

PortLinkTable& PortLinks() { return platform::ContextState<PortLinkTable>(&kPortLinksKey); }

// Takes free entries from the lowest port up, so a link's ports need not be adjacent: with only
// port 0 taken, channels 0 and 1 land on ports 1 and 2. The result is below `channels` when the
// table fills up.
int PortLinkTable::BindLink(int link, int channels) {
    std::lock_guard<std::mutex> lock(entryLock_);
    int bound = 0;
    for (Entry& e : entries_) {
        if (bound >= channels) break;
        if (e.link != kNoLink) continue;
        e.link = link;
        e.channel = bound++;
    }
    return bound;
}

void PortLinkTable::UnbindLink(int link) {
    std::lock_guard<std::mutex> lock(entryLock_);
    // A link holds one entry per bound channel, so the scan goes on after the first match.
    for (Entry& e : entries_)
        if (e.link == link) e = Entry{};
}

// Returns a copy, so the caller can go on using the entry after the lock is released. A port out
// of range gives a default entry.
PortLinkTable::Entry PortLinkTable::At(int port) const {
    if (port < 0 || port >= kPortLinkPorts) return {};
    std::lock_guard<std::mutex> lock(entryLock_);
    return entries_[port];
}

// Fills `*entry` only on success; callers must test the returned pointer before they use the
// entry.
SensorLinkTransport* PortLinkTable::Live(int port, Entry* entry) {
    const Entry e = At(port);
    if (e.link == kNoLink) return nullptr;
    SensorLinkTransport* t = Host().SensorLinks();
    if (!t || !t->IsOpen(e.link)) return nullptr;
    *entry = e;
    return t;
}

SensorLinkTransport* PortLinkTable::WithSensor(int port, Entry* entry) {
    SensorLinkTransport* t = Live(port, entry);
    if (!t) return nullptr;
    // The hook, when set, decides alone. Otherwise IsPresent costs a status transfer on each
    // request; it must go through Live, since calling back into here would recurse without end.
    bool (*sensorPresent)(int) = Kernel().hooks.sensorPresent;
    const bool present = sensorPresent ? sensorPresent(port) : IsPresent(port);
    return present ? t : nullptr;
}

bool PortLinkTable::Setup(SensorLinkTransport* t, const Entry& e, uint16_t period, uint16_t count, uint8_t flag,
                          uint8_t enable, uint8_t unitFlag) {
    // The two 16-bit fields go out low byte first, so a period of 10 is sent as 0A 00.
    uint8_t block[8];
    platform::StoreLe16(block, period);
    platform::StoreLe16(block + 2, count);
    block[4] = flag;
    block[5] = enable;
    block[6] = unitFlag;
    block[7] = 0;
    return t->VendorOut(e.link, kLinkPortSetup, 0, uint16_t(e.channel), block, sizeof block);
}

bool PortLinkTable::ReadValue(int port, uint8_t* buffer, uint16_t length) {
    Entry e;
    SensorLinkTransport* t = WithSensor(port, &e);
    // The setup has to succeed before the block read, and it carries the read's length as its
    // count.
    if (!t || !Setup(t, e, kReadValuePeriod, length, 1, 1, 0)) return false;
    return t->VendorIn(e.link, kLinkBlockRead, 0, uint16_t(e.channel), buffer, length, nullptr);
}

bool PortLinkTable::ReadPortData(int port, uint8_t* buffer, uint16_t length) {
    Entry e;
    SensorLinkTransport* t = WithSensor(port, &e);
    return t && t->VendorIn(e.link, kLinkPortRead, 0, uint16_t(e.channel), buffer, length, nullptr);
}

bool PortLinkTable::WritePortData(int port, const uint8_t* data, uint16_t length) {
    Entry e;
    SensorLinkTransport* t = WithSensor(port, &e);
    return t && t->VendorOut(e.link, kLinkPortWrite, 0, uint16_t(e.channel), data, length);
}

bool PortLinkTable::SensorCommandIn(int port, uint8_t* buffer, uint16_t length, uint32_t* received) {
    Entry e;
    SensorLinkTransport* t = WithSensor(port, &e);
    return t && t->VendorIn(e.link, kLinkSensorCommandIn, kSensorCommandInValue, uint16_t(e.channel), buffer, length,
                            received);
}

bool PortLinkTable::ReadChannelData(int port, uint8_t* buffer, uint32_t length, uint32_t* received) {
    Entry e;
    SensorLinkTransport* t = Live(port, &e);
    uint32_t got = 0;
    // A transfer that succeeds with no bytes counts as failure, and `*received` is then left
    // untouched.
    if (!t || !t->ReadChannelData(e.link, e.channel, buffer, length, &got) || got == 0) return false;
    if (received) *received = got;
    return true;
}

bool PortLinkTable::ConfigureSampling(int port, uint32_t period, uint16_t count, uint8_t flag) {
    Entry e;
    SensorLinkTransport* t = Live(port, &e);
    if (!t) return false;
    // The period field has 16 bits, so from 1000 up the period is sent in thousands with the unit
    // flag set: 999 goes out as 999 with flag 0, 2500 as 2 with flag 1, the remainder dropped.
    const bool milliseconds = period >= kMillisecondPeriod;
    return Setup(t, e, uint16_t(milliseconds ? period / kMillisecondPeriod : period), count, flag, 0,
                 milliseconds ? 1 : 0);
}

bool PortLinkTable::StartStreaming(const uint16_t frames[3]) {
    uint16_t start[kMaxLinkChannels];
    // The caller supplies three start frames; slots 3 to 9 stay marked as unused.
    for (uint16_t& f : start) f = kUnusedStartFrame;
    bool offset = false;
    for (int port = 0; port < kPortLinkPorts; ++port) {
        Entry e;
        SensorLinkTransport* t = Live(port, &e);
        // The entry with channel 0 stands for its whole link, so a link with several ports is
        // started once.
        if (!t || e.channel > 0) continue;
        if (!offset) {
            // Every link starts at the same frame, some way after the first link's current one.
            const auto lead = uint16_t(t->FrameNumber(e.link) + kStartFrameLead);
            // The lead is added only to slots in use, as adding it to the unused mark would turn
            // that into a frame number. The mask wraps the sum into the frame counter's range.
            for (int i = 0; i < 3; ++i)
                start[i] = uint16_t((frames[i] == kUnusedStartFrame ? frames[i] : frames[i] + lead) & kFrameMask);
            offset = true;
        }
        // The first failure ends the loop: later links are not started, and those already started
        // are not stopped here.
        if (!t->StartStreaming(e.link, start, kMaxLinkChannels)) return false;
    }
    return true;
}

bool PortLinkTable::StopStreaming(bool keepRest) {
    for (int port = 0; port < kPortLinkPorts; ++port) {
        Entry e;
        SensorLinkTransport* t = Live(port, &e);
        // As when starting, one stop per link, sent through its channel 0 entry.
        if (!t || e.channel > 0) continue;
        if (keepRest)
            t->StopStreamingKeepingRest(e.link, e.channel, 0);
        else
            t->StopStreaming(e.link, e.channel, 0);
    }
    return true;
}

bool PortLinkTable::IsPresent(int port) {
    Entry e;
    SensorLinkTransport* t = Live(port, &e);
    uint8_t status[kStatusBytes] = {};
    uint32_t got = 0;
    if (!t || !t->VendorIn(e.link, kLinkPortStatus, 0, uint16_t(e.channel), status, kStatusBytes, &got)) return false;
    // The presence byte is the second one, so a reply shorter than two bytes counts as no sensor.
    return got >= 2 && status[1] != 0;
}

bool PortLinkTable::ReadSensorWord(int port, uint16_t length, uint32_t* out) {
    Entry e;
    SensorLinkTransport* t = Live(port, &e);
    if (!t || !out) return false;
    uint8_t word[4] = {};
    *out = 0;
    // Lengths above 4 are cut to 4. A shorter read leaves the upper bytes of `word` at 0, so the
    // two bytes 34 12 give 0x1234.
    const uint16_t n = length < sizeof word ? length : uint16_t(sizeof word);
    if (!t->VendorIn(e.link, kLinkSensorCommand, kSensorWordRead, uint16_t(e.channel), word, n, nullptr)) return false;
    *out = platform::LoadLe32(word);
    return true;
}

bool PortLinkTable::SendSensorWord(int port, const uint8_t bytes[4]) {
    Entry e;
    SensorLinkTransport* t = Live(port, &e);
    return t && t->VendorOut(e.link, kLinkSensorCommand, kSensorWordWrite, uint16_t(e.channel), bytes, 4);
}

bool PortLinkTable::SensorCommandOut(int port, const uint8_t* data, uint16_t length) {
    Entry e;
    // An empty command fails here without a look at the link. Only an open link is needed, not a
    // detected sensor.
    SensorLinkTransport* t = length > 0 ? Live(port, &e) : nullptr;
    return t && t->VendorOut(e.link, kLinkSensorCommand, 0, uint16_t(e.channel), data, length);
}

bool PortLinkTable::SensorCommandRead(int port, uint8_t* buffer, uint16_t length) {
    Entry e;
    SensorLinkTransport* t = length > 0 ? Live(port, &e) : nullptr;
    return t && t->VendorIn(e.link, kLinkSensorCommand, 0, uint16_t(e.channel), buffer, length, nullptr);
}

// One open link with kOstroProduct sets the limit for the whole table; with no open link the
// result is kLinkMinimumPeriod.
uint32_t PortLinkTable::MinimumPeriod() {
    for (int port = 0; port < kPortLinkPorts; ++port) {
        Entry e;
        SensorLinkTransport* t = Live(port, &e);
        if (t && t->ProductId(e.link) == kOstroProduct) return kOstroMinimumPeriod;
    }
    return kLinkMinimumPeriod;
}

}  // namespace fw
