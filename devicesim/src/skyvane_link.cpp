/*
 * Plays the device end of a serial-style link on a simulated clock. Receive cuts incoming bytes
 * into three-byte commands, a code and a little-endian value, hands them to Command and returns
 * the answers. Advance moves the clock and returns the stream samples that have come due. The two
 * share the period, the streaming state and the clock, so a stream's first sample is timed from
 * the last time given to Advance.
 */
#include "devicesim/skyvane_link.h"

#include <algorithm>

namespace devicesim {

SkyvaneLink::SkyvaneLink(uint8_t version, SensorModel sensor)
    : version_(version), sensor_(std::move(sensor)), periodMs_(std::max<uint32_t>(1, sensor_.periodMs)) {}

std::vector<uint8_t> SkyvaneLink::Receive(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> out;
    received_.insert(received_.end(), bytes.begin(), bytes.end());
    for (uint8_t b : bytes) {
        // Bytes announced by command 201 are raw sensor data and must skip the command framing;
        // the last one triggers the acknowledgement.
        if (blockLeft_ > 0) {
            sensorBytes_.push_back(b);
            if (--blockLeft_ == 0) {
                if (refuseBlocks_)
                    out.insert(out.end(), {0xEE, 'b', 'a', 'd'});
                else
                    out.push_back(0xC9);
            }
            continue;
        }
        pending_.push_back(b);
        if (pending_.size() < 3) continue;
        uint8_t code = pending_[0];
        uint16_t value = uint16_t(pending_[1] | (pending_[2] << 8));
        pending_.clear();
        Command(code, value, out);
    }
    // Silence drops only the answers: the commands above have already taken effect.
    if (silent_) out.clear();
    return out;
}

void SkyvaneLink::Command(uint8_t code, uint16_t value, std::vector<uint8_t>& out) {
    switch (code) {
        case 1:  // the sensor's memory
            for (uint16_t i = 0; i < value; ++i) out.push_back(i < sensor_.memory.size() ? sensor_.memory[i] : 0xFF);
            break;
        case 129:
            // A value of 900 gives 100 ms. Values under 9 divide to 0 and are raised to 1, since a
            // zero period would never move nextDueUs_ forward.
            periodMs_ = std::max<uint32_t>(1, value / 9);
            out.push_back(0x81);
            break;
        case 130:
            streaming_ = value != 0;
            streamSize_ = value;
            samples_ = 0;
            nextDueUs_ = nowUs_ + uint64_t(periodMs_) * 1000;
            break;
        case 131: streaming_ = false; break;
        case 132: out.push_back(0x84); break;
        case 198:
            sensorBytes_.push_back(uint8_t(value));
            if (uint8_t(value) == 33) {  // read one sample: the answer waits for command 200
                std::vector<uint8_t> s;
                sensor_.AppendSample(samples_, nowUs_, s);
                sensorOut_.insert(sensorOut_.end(), s.begin(), s.end());
            }
            out.push_back(0xC6);
            break;
        case 199:
            sensorBytes_.push_back(uint8_t(value));
            sensorBytes_.push_back(uint8_t(value >> 8));
            out.push_back(0xC7);
            break;
        case 200:
            for (uint16_t i = 0; i < value; ++i) {
                // An empty queue is padded with zeros, so the host gets exactly the number of
                // bytes it asked for.
                out.push_back(sensorOut_.empty() ? 0 : sensorOut_.front());
                if (!sensorOut_.empty()) sensorOut_.pop_front();
            }
            break;
        case 201:
            blockLeft_ = std::min<uint32_t>(value, 20);
            // An empty block has no last byte to trigger the answer, so it is acknowledged here.
            if (blockLeft_ == 0) out.push_back(0xC9);
            break;
        case 241: out.push_back(uint8_t((sensorPresent_ ? 1 : 0) | (overrun_ ? 4 : 0))); break;
        case 242: out.push_back(version_); break;
        case 250: out.push_back(0xFA); break;
        default: break;  // unknown commands get no answer
    }
}

std::vector<uint8_t> SkyvaneLink::Advance(uint64_t nowUs) {
    std::vector<uint8_t> out;
    if (nowUs <= nowUs_) return out;
    nowUs_ = nowUs;
    // The stream's sample size goes into a copy, so single reads by command 198 keep the sensor's
    // own size.
    SensorModel sensor = sensor_;
    sensor.sampleSize = streamSize_;
    // At most one second of samples per step, so a long pause cannot flood the line.
    for (int n = 0; streaming_ && !overrun_ && nextDueUs_ <= nowUs_ && n < 1000; ++n) {
        out.push_back(0xA5);
        out.push_back(0x5A);
        // Samples carry their due time, not the current time: with a 10 ms period from 0, a step
        // to 35 ms yields samples for 10, 20 and 30 ms.
        sensor.AppendSample(samples_++, nextDueUs_, out, periodMs_ * 1000);
        nextDueUs_ += uint64_t(periodMs_) * 1000;
    }
    // Whatever backlog the loop left is dropped, and the stream resumes one period from now.
    if (streaming_ && nextDueUs_ <= nowUs_) nextDueUs_ = nowUs_ + uint64_t(periodMs_) * 1000;
    return out;
}

}  // namespace devicesim
