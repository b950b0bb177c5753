// The Dorvix box: one model with four attachments, its own USB port (vendor 0x0945, product 0x0101),
// the SCSI bus, the USB-serial adapter and a serial line (a pty at 19200 baud).
//
// DorvixMachine is the box itself, pure: either only its boot loader runs (it answers 0x01 with
// "Dorvix  ", takes 0x02 records whose checksum it echoes, starts the loaded program at 0x03), or a
// program with a revision ("D26 ", "U05 " ...) and a hardware variant. It keeps a program memory (only
// records with a good checksum are stored), a 32 KB FPGA image memory (its length words are checked when
// the FPGAs are configured), a waveform memory and eight stored tables, and answers operation 19 with a
// diagnostic text. A loaded program starts with the revision the box was told it loads.
//
// The serial attachments parse the byte stream: 0x01 alone asks for the 36-byte identification, any
// other byte starts a 6-byte block; a write block (op 0A) with a length is followed by that many bytes
// and answered with a status byte (0 good). Behind the adapter the box starts at 19200 baud and moves
// to the adapter's fast rate (748800 / 6) on op 17. On USB a block is a vendor request (request = op,
// value = b1 + 256 b2, index = b3 + 256 b4; request 7 reads memory, 0x300000 holding the variant bit 6);
// after a program start the device leaves the bus and comes back 50 ms later. On SCSI op 12 is the
// INQUIRY answer and writes go with the command's data phase.
//
// Commands:
//   dorvix <usb<index>|adapter<index>|scsi<port>:<path>:<target>|COMn> [revision=<4 chars>] [variant=0|1]
//          [loader=0|1] [loads=<4 chars>] [fast=0|1] [amplitude=<volts 0-10>] [hz=<cycles a second>]
//          [pulses=<n>[,<n>...]]   (plugs 0..3 count n pulses a frame, 0-1000; 1 unless told)
//   unplug <index>                      (a Dorvix on USB or behind an adapter)
//   dorvix-plugs <attachment> <0-15>   the levels of plugs 0..3 (a change is a level frame while sampling)
//   dorvix-echo <attachment> <us>       the echo time the box measures (echo frames and readings)
//   dorvix-dump <attachment> <folder>   writes program.txt ("<address> <byte>" lines, hex), fpga.bin,
//                                       waveform.bin, table1.bin .. table8.bin and state.txt
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devicesim/dorvix_sampler.h"
#include "devicesim/serial_boxes.h"
#include "platform/devices/scsi.h"
#include "platform/devices/usb_link.h"

namespace platform::devices {
class UsbLinkServer;
}

namespace devicesim {

class DorvixMachine {
public:
    struct Config {
        std::string revision = "D26 ";
        bool secondVariant = false;
        bool bootLoaderOnly = false;
        std::string loads = "D26 ";                     // the revision a loaded program runs with
        double amplitude = 1.0;                         // volts of the channels' sine at gain 1
        double hz = 1.0;                                // cycles a second of the channels' sine
        std::array<uint16_t, 4> pulses = {1, 1, 1, 1};  // each counting plug's pulses per frame
    };
    explicit DorvixMachine(Config config);

    bool BootLoaderOnly() const { return config_.bootLoaderOnly; }
    const std::string& Revision() const { return config_.revision; }
    // The 36-byte identification answer.
    std::vector<uint8_t> Identification() const;
    // A memory record (address, data, checksum; length byte L = record size) for mode 0x00/0x20/0x40/
    // 0x60/0x80; false (nothing stored) on a bad checksum or a record outside the memory.
    bool WriteRecord(uint8_t mode, std::span<const uint8_t> record);
    // The end of a download (op 0A with length 0): 0x00/0x20 start the program, 0x40 configures the FPGAs.
    void EndWrite(uint8_t mode);
    // A block without data phase (start, stop, store table, fast rate ...); the answer bytes of op 19.
    std::vector<uint8_t> Command(const uint8_t block[6]);
    // The boot loader's record (count byte and count bytes): the checksum byte to echo.
    uint8_t LoaderRecord(std::span<const uint8_t> record);
    void LoaderRun();
    uint8_t MemoryByte(uint32_t address) const;
    // Set when a program started: the USB attachment leaves the bus.
    bool TakeRestart();
    bool Dump(const std::filesystem::path& folder, std::string* error) const;
    std::string State() const;
    // For in-process tests: the memories.
    const std::map<uint32_t, uint8_t>& Program() const { return program_; }
    const std::vector<uint8_t>& Fpga() const { return fpga_; }
    const std::vector<uint8_t>& Table(int table) const { return tables_[size_t(table - 1)]; }
    // The sampling side: set-up, frames, readings, output commands.
    DorvixSampler& Sampler() { return sampler_; }

    static constexpr uint32_t kFpgaMemory = 32768, kWaveformMemory = 16384;

private:
    Config config_;
    std::map<uint32_t, uint8_t> program_;
    std::vector<uint8_t> fpga_;
    std::vector<uint8_t> waveform_;
    std::vector<std::vector<uint8_t>> tables_;
    int tableSet_ = 0;
    int commits_ = 0;
    bool fpgaConfigured_ = false;
    std::string fpgaError_;
    bool restart_ = false;
    int badRecords_ = 0;
    DorvixSampler sampler_;
};

// The box on a serial line (a pty, or behind the adapter).
class DorvixSerialBox : public SerialBox {
public:
    DorvixSerialBox(std::shared_ptr<DorvixMachine> machine, bool behindAdapter, bool fast);
    std::vector<uint8_t> Receive(std::span<const uint8_t> bytes, uint64_t nowUs) override;
    // The frames due while the box samples.
    std::vector<uint8_t> Advance(uint64_t) override;
    uint32_t Baud() const override { return fast_ ? 124800 : 19200; }
    void StreamHandedOver(size_t bytes) override;
    void StreamLost(size_t bytes) override;
    bool Fast() const { return fast_; }

private:
    void Byte(uint8_t b, std::vector<uint8_t>& out);
    std::shared_ptr<DorvixMachine> machine_;
    bool behindAdapter_;
    bool fast_;
    std::vector<uint8_t> pending_;  // the bytes of the block or record being received
    size_t wanted_ = 0;
};

// The box on its own USB port.
class DorvixUsbModel : public platform::devices::UsbDeviceModel {
public:
    static constexpr uint16_t kVendor = 0x0945, kProduct = 0x0101;
    static constexpr int32_t kStreamPipe = 1;
    explicit DorvixUsbModel(std::shared_ptr<DorvixMachine> machine) : machine_(std::move(machine)) {}
    uint32_t Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                     uint32_t* returned) override;
    DorvixMachine& Machine() { return *machine_; }
    // "10/32 18/0": the vendor requests (request/value), the last 64.
    std::string RequestLog() const;
    // How many vendor requests of that "request/value/index" came.
    int RequestCount(const std::string& key) const;
    bool Away() const { return away_; }
    void SetAway(bool away) { away_ = away; }

private:
    uint32_t Vendor(const std::vector<uint8_t>& block, std::vector<uint8_t>& data, uint32_t* returned);
    std::shared_ptr<DorvixMachine> machine_;
    bool away_ = false;
    bool streaming_ = false;
    std::vector<uint8_t> streamCarry_;  // stream bytes due that the last transfer had no room for
    std::vector<std::string> log_;
    std::map<std::string, int> counts_;
};

// The box on the SCSI bus.
class DorvixScsiTarget : public platform::devices::ScsiTargetModel {
public:
    explicit DorvixScsiTarget(std::shared_ptr<DorvixMachine> machine) : machine_(std::move(machine)) {}
    std::vector<uint8_t> Inquiry() override { return machine_->Identification(); }
    uint8_t Execute(platform::devices::ScsiCommand& command) override;

private:
    std::shared_ptr<DorvixMachine> machine_;
};

// The Dorvix boxes of a devicesim process and their commands.
class DorvixBoxes {
public:
    ~DorvixBoxes();
    bool Handles(const std::vector<std::string_view>& words) const;
    bool Execute(const std::vector<std::string_view>& words, std::string* answer,
                 platform::devices::UsbLinkServer* server, platform::devices::ScsiSimBackend& scsi, uint64_t nowUs);
    // Moves the adapters' lines on and brings a USB box that left the bus back after 50 ms.
    void Advance(uint64_t nowUs, platform::devices::UsbLinkServer* server);
    std::vector<int> PtyFds() const;
    void ServePtys(uint64_t nowUs);
    std::string Status() const;
    std::shared_ptr<DorvixMachine> Machine(const std::string& attachment) const;
    std::shared_ptr<DorvixUsbModel> Usb(int index) const;
    // The record the boxes made from now on write to ("dorvix:<attachment>").
    void SetRecord(DeviceRecord* record) { record_ = record; }

    static constexpr uint64_t kAwayUs = 50000;

private:
    struct UsbBox {
        std::shared_ptr<DorvixUsbModel> model;
        uint64_t backAtUs = 0;
    };
    struct PtyBox {
        std::string port;
        platform::devices::PseudoTerminal pty;
        std::shared_ptr<DorvixSerialBox> box;
    };
    std::map<std::string, std::shared_ptr<DorvixMachine>> machines_;
    std::map<int, UsbBox> usb_;
    std::map<int, std::shared_ptr<UsbSerialAdapter>> adapters_;
    std::map<int, std::shared_ptr<DorvixSerialBox>> adapterBoxes_;
    std::vector<std::unique_ptr<PtyBox>> ptys_;
    DeviceRecord* record_ = nullptr;
};

}  // namespace devicesim
