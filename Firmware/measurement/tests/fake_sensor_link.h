// One open sensor link of four channels for the ports' tests: what each channel streams, each channel's
// sensor memory (request 1 reads it, request 2 writes it) and calibration block (request 195), the answers
// its sensor commands give, and every request sent to it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "fw/platform/host.h"
#include "fw/platform/port_links.h"

namespace fwtest {

class FakeSensorLinks : public fw::SensorLinkTransport, public fw::FirmwareHost {
public:
    struct Channel {
        std::vector<uint8_t> stream;
        std::vector<uint8_t> memory;               // request 1 answers its first bytes; request 2 replaces it
        std::vector<uint8_t> calibration;          // request 195
        std::deque<std::vector<uint8_t>> replies;  // IN answers of request 198, in turn
        bool present = true;
    };

    bool IsOpen(int) override { return true; }
    uint16_t ProductId(int) override { return 1; }
    bool VendorIn(int, uint8_t request, uint16_t value, uint16_t channel, uint8_t* data, uint32_t length,
                  uint32_t* received) override {
        Channel& c = channels[channel % 4];
        ins.push_back({request, uint8_t(channel), uint8_t(value), uint8_t(length), uint8_t(length >> 8)});
        std::vector<uint8_t> answer;
        switch (request) {
            case fw::kLinkPortRead: answer = c.memory; break;
            case fw::kLinkSensorCommandIn: answer = c.calibration; break;
            case fw::kLinkPortStatus: answer = {0, uint8_t(c.present)}; break;
            case fw::kLinkSensorCommand:
                if (c.replies.empty()) return false;
                answer = c.replies.front();
                c.replies.pop_front();
                break;
            default: return false;
        }
        if (request == fw::kLinkPortRead && answer.size() < length) return false;  // nothing short
        const uint32_t n = std::min<uint32_t>(length, uint32_t(answer.size()));
        std::copy_n(answer.begin(), n, data);
        if (received) *received = n;
        return true;
    }
    bool VendorOut(int, uint8_t request, uint16_t value, uint16_t channel, const uint8_t* data,
                   uint32_t length) override {
        sent.push_back({request, uint8_t(channel), uint8_t(value)});
        sent.back().insert(sent.back().end(), data, data + length);
        if (request == fw::kLinkPortWrite) {
            std::vector<uint8_t>& memory = channels[channel % 4].memory;
            memory.assign(data, data + length);
            if (corruptWrites && !memory.empty()) memory.back() ^= 1;
        }
        return !refuseWrites;
    }
    int32_t FrameNumber(int) override { return 0; }
    bool StartStreaming(int, const uint16_t*, int) override { return true; }
    bool StopStreaming(int, int, uint16_t) override { return true; }
    bool ReadChannelData(int, int channel, uint8_t* buffer, uint32_t length, uint32_t* received) override {
        std::vector<uint8_t>& q = channels[size_t(channel)].stream;
        const uint32_t n = std::min<uint32_t>(length, uint32_t(q.size()));
        std::copy(q.begin(), q.begin() + n, buffer);
        q.erase(q.begin(), q.begin() + n);
        *received = n;
        return n != 0;
    }
    fw::SensorLinkTransport* SensorLinks() override { return this; }
    void SleepMs(uint16_t ms) override { slept.push_back(ms); }

    Channel channels[4];
    bool refuseWrites = false;
    bool corruptWrites = false;              // the sensor keeps a flipped last byte
    std::vector<std::vector<uint8_t>> sent;  // request, channel, value, bytes
    std::vector<std::vector<uint8_t>> ins;   // request, channel, value, length (2 bytes)
    std::vector<uint16_t> slept;
};

}  // namespace fwtest
