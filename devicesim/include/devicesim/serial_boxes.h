// Classic boxes on a serial line, and the maker's USB-serial link adapter that carries such a line.
//
// A SerialBox is a pure byte stream at its own line rate: bytes in, answers out, its stream as time
// passes. The Ardix box answers "QX-1190 " and its revision to 0x01, takes period bytes (low bits 011)
// and channel bytes (low bits 010), streams one word per channel at its period after 0x04 (the low
// nibble a running sequence number, the rest from the channel's generator), stops at 0x00, and answers
// 0x05 with one reading of the first selected channel. An echo box sends back what it hears.
//
// The adapter (vendor 0x0945, product 0x0100) answers vendor requests 16..25 (17 sets the rate, 18 the
// divisor of a 748,800 Hz generator), pipe queries, pipe resets, bulk writes and bulk reads. Bytes
// cross the line paced at the line rate (11 bit times a byte); a box hears, and is heard, only at its
// own rate (a byte goes out at the rate set when it was written). A bulk read without data waits
// briefly (20 ms), as a pending transfer does, then answers no bytes. Request 19 in: bit 0 RTS, bit 1 CTS (high while a
// box is attached); request 23 in: two 16-bit words, the second the bytes not yet sent.
//
// Commands:
//   adapter <index> [box=ardix|brovix|echo|none] [baud=<n>] [revision=<1..8 chars>] [a=<gen>] [b=<gen>] [c=<gen>]
//   ardix <COMn> [revision=<1..8 chars>] [a=<gen>] [b=<gen>] [c=<gen>]    an Ardix on a pty listed as COMn
//   brovix <COMn> [options]        a Brovix on a pty (options and its own box commands: brovix_box.h)
//   box <COMn|usb<index>> lose-byte|silent|talk
//   unplug <index>                                                       (an adapter)
// Generators are those of sensor.h; a channel's word is the generator's value as a signed 16-bit number
// with its low 4 bits replaced by the sequence number.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devicesim/device_record.h"
#include "devicesim/sensor.h"
#include "platform/devices/pty.h"
#include "platform/devices/usb_link.h"

namespace platform::devices {
class UsbLinkServer;
}

namespace devicesim {

class SerialBox {
public:
    virtual ~SerialBox() = default;
    virtual std::vector<uint8_t> Receive(std::span<const uint8_t> bytes, uint64_t nowUs) = 0;
    virtual std::vector<uint8_t> Advance(uint64_t nowUs) = 0;
    virtual uint32_t Baud() const = 0;
    virtual bool TwoStopBits() const { return false; }
    // The next `bytes` of what Advance gave reached the host, or were lost on the way: the stream's values are
    // recorded once the bytes that carry them have reached the host.
    virtual void StreamHandedOver(size_t bytes) { held_.HandedOver(bytes); }
    virtual void StreamLost(size_t bytes) { held_.Lost(bytes); }
    // Faults: the next byte the box sends is lost; the box says nothing at all.
    void LoseNextByte() { loseNext_ = true; }
    void SetSilent(bool on) { silent_ = on; }
    // Where the box's stream goes in the record ("ardix:COM3", "brovix:adapter0"): the analog channels A, B
    // and C in volts of the word sent, the run's start and stop.
    void SetRecord(RecordSink sink) {
        record_ = sink;
        held_.SetSink(std::move(sink));
    }

protected:
    // Applies the faults to what the box is about to send.
    std::vector<uint8_t> Send(std::vector<uint8_t> bytes);
    // Send for what Advance gives: the words recorded meanwhile go with it.
    std::vector<uint8_t> SendStream(std::vector<uint8_t> bytes);
    // A channel's word as the record has it, carried by the bytes of the record the box makes next (Carried); a
    // silent box sends it to no one, so it is not recorded.
    void RecordWord(int channel, uint64_t timeUs, int16_t word) {
        static const char* const kNames[3] = {"A", "B", "C"};
        if (silent_) return;
        held_.Value(kNames[channel], DeviceRecord::What::Sample, timeUs, word * 10.0 / 32767.0, "V");
    }
    // The words recorded since the last call are carried by the bytes [begin, end) of what Advance makes.
    void Carried(size_t begin, size_t end) { held_.Carried(begin, end); }
    RecordSink record_;
    HeldRecord held_;

private:
    bool loseNext_ = false;
    bool silent_ = false;
};

class ArdixBox : public SerialBox {
public:
    explicit ArdixBox(std::string revision = "1.00");
    void SetGenerator(int channel, const ValueGenerator& g) { generators_[channel] = g; }
    void SetRevision(std::string revision);
    std::vector<uint8_t> Receive(std::span<const uint8_t> bytes, uint64_t nowUs) override;
    std::vector<uint8_t> Advance(uint64_t nowUs) override;
    uint32_t Baud() const override { return 9600; }
    bool TwoStopBits() const override { return true; }
    bool Streaming() const { return streaming_; }
    uint32_t PeriodUs() const { return periodUs_; }
    int ChannelMask() const;
    // The word a channel sends as its sample n (sequence bits 0).
    int16_t Word(int channel, uint64_t n) const;

private:
    std::string revision_;
    ValueGenerator generators_[3];
    uint32_t periodUs_ = 100000;
    uint8_t channelByte_ = 0x0A;  // A at gain 1
    bool streaming_ = false;
    uint64_t nextDueUs_ = 0;
    uint64_t records_ = 0;
    uint8_t sequence_ = 0;
};

class EchoBox : public SerialBox {
public:
    explicit EchoBox(uint32_t baud) : baud_(baud) {}
    std::vector<uint8_t> Receive(std::span<const uint8_t> bytes, uint64_t) override {
        return Send({bytes.begin(), bytes.end()});
    }
    std::vector<uint8_t> Advance(uint64_t) override { return {}; }
    uint32_t Baud() const override { return baud_; }

private:
    uint32_t baud_;
};

class UsbSerialAdapter : public platform::devices::UsbDeviceModel {
public:
    static constexpr uint16_t kVendor = 0x0945, kProduct = 0x0100;
    static constexpr uint32_t kGeneratorHz = 748800;
    static constexpr uint64_t kReadWaitUs = 20000;
    static constexpr int32_t kInPipe = 1, kOutPipe = 2;

    explicit UsbSerialAdapter(std::shared_ptr<SerialBox> box = nullptr);
    uint32_t Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                     uint32_t* returned) override;
    // Bytes still crossing the line either way: to the box (which may answer them) or to the host.
    bool OwesAnswer() override;
    void Advance(uint64_t nowUs);
    // When the adapter next has something to do: a byte falling due on either side, or, with a read
    // waiting, the reply already due (then now) or the end of the read's hold. UINT64_MAX: nothing.
    uint64_t NextEventUs() const;
    SerialBox* Box() { return box_.get(); }
    uint32_t Rate() const { return rate_; }
    // "22/0 19/1 18/78 16/0": the vendor requests as they came (the last 64; transmit-status polls left out).
    std::string RequestLog() const;

private:
    struct Timed {
        uint64_t dueUs;
        uint8_t byte;
        uint32_t rate = 0;    // a byte to the box goes out at the rate set when it was written
        bool stream = false;  // a byte to the host of the box's stream (not an answer)
    };
    uint64_t ByteUs() const;
    bool BoxHears() const { return box_ && rate_ == box_->Baud(); }
    void ToHost(const std::vector<uint8_t>& bytes, uint64_t fromUs, bool stream = false);
    // The bytes to the host dropped unread: the box hears of the stream's.
    void ClearToHost();
    uint32_t Vendor(const std::vector<uint8_t>& block, std::vector<uint8_t>& data, uint32_t* returned);

    mutable std::mutex mutex_;
    std::shared_ptr<SerialBox> box_;
    uint64_t nowUs_ = 0;
    uint32_t rate_ = 9600;
    int rts_ = 0;
    std::deque<Timed> tx_, rx_;
    uint64_t txFreeUs_ = 0, rxFreeUs_ = 0;
    uint64_t readWaitSinceUs_ = 0;
    bool readWaiting_ = false;
    std::deque<std::string> log_;
};

// The boxes and adapters of a devicesim process.
class SerialBoxes {
public:
    // Whether this class serves the command (adapter, ardix, box; unplug of an adapter index).
    bool Handles(const std::vector<std::string_view>& words) const;
    bool Execute(const std::vector<std::string_view>& words, std::string* answer,
                 platform::devices::UsbLinkServer* server, uint64_t nowUs);
    void Advance(uint64_t nowUs);
    // The earliest next event of the adapters (UsbSerialAdapter::NextEventUs).
    uint64_t NextEventUs() const;
    std::vector<int> PtyFds() const;
    void ServePtys(uint64_t nowUs);
    std::string Status() const;
    std::shared_ptr<UsbSerialAdapter> Adapter(int index) const;
    // The record the boxes made from now on write to.
    void SetRecord(DeviceRecord* record) { record_ = record; }

private:
    struct PtyBox {
        std::string port;
        platform::devices::PseudoTerminal pty;
        std::shared_ptr<SerialBox> box;
    };
    bool AtItsRate(const PtyBox& p) const;

    std::map<int, std::shared_ptr<UsbSerialAdapter>> adapters_;
    std::vector<std::unique_ptr<PtyBox>> ptys_;
    DeviceRecord* record_ = nullptr;
};

}  // namespace devicesim
