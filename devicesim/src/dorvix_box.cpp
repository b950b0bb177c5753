// The Dorvix box, its four attachments and its commands.
#include "devicesim/dorvix_box.h"
#include "scenario_fields.h"

#include <chrono>
#include <thread>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <utility>

#include "devicesim/usb_device_model.h"
#include "platform/bytes.h"
#include "platform/devices/serial_port.h"
#include "platform/devices/usb_link_server.h"

namespace devicesim {

namespace dev = platform::devices;

namespace {

constexpr uint8_t kOpWrite = 0x0A, kOpRead = 0x08, kOpIdentify = 0x12, kOpStoreTable = 0x14, kOpFastRate = 0x17,
                  kOpDiagnostic = 0x19, kOpStart = 0x02, kOpStop = 0x05;
constexpr uint8_t kRequestReadMemory = 7;
constexpr uint32_t kVariantAddress = 0x300000;

uint32_t DorvixBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Takes COM with one to three digits, COM1 to COM999 for instance.
bool IsDorvixComName(std::string_view w) {
    return w.size() >= 4 && w.size() <= 6 && w.substr(0, 3) == "COM" &&
           w.find_first_not_of("0123456789", 3) == std::string_view::npos;
}

// A revision option: four characters, "_" standing for a blank.
bool DorvixRevisionText(std::string_view value, std::string* out) {
    // Exactly four characters are needed because Identification copies four from the revision.
    // "D26_" becomes "D26 ".
    if (value.size() != 4) return false;
    std::string r(value);
    std::replace(r.begin(), r.end(), '_', ' ');
    *out = r;
    return true;
}

// A pulses option: one to four counts (0 to 1000), comma-separated, for plugs 0, 1, ...; the rest stay.
bool DorvixPulses(std::string_view value, std::array<uint16_t, 4>* out) {
    // Works on a copy, so a bad list leaves the caller's counts untouched.
    std::array<uint16_t, 4> pulses = *out;
    size_t plug = 0;
    // For "3,5" the first pass takes 3 and moves to 2, the second takes 5 and moves to 4, past the
    // end. The "<=" makes an empty list or a trailing comma yield an empty field to be parsed, not
    // be skipped. A fifth count is refused before it could index past the array.
    for (size_t at = 0; at <= value.size(); ++plug) {
        const size_t comma = std::min(value.find(',', at), value.size());
        if (plug >= pulses.size() || !ScenarioInteger<uint16_t>(value.substr(at, comma - at), 0, 1000, &pulses[plug]))
            return false;
        at = comma + 1;
    }
    *out = pulses;
    return true;
}

bool SaveDumpFile(const std::filesystem::path& path, const std::string& bytes, std::string* error) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    if (!f) {
        *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- the box

DorvixMachine::DorvixMachine(Config config)
    : config_(std::move(config)),
      fpga_(kFpgaMemory, 0xFF),
      waveform_(kWaveformMemory, 0),
      tables_(8, std::vector<uint8_t>(kWaveformMemory, 0)) {
    sampler_.SetAmplitude(config_.amplitude);
    sampler_.SetFrequency(config_.hz);
    sampler_.SetPulsesPerFrame(config_.pulses);
}

// Builds a 36-byte SCSI inquiry answer, blank-filled. Byte 4 counts the bytes after it, 36 - 5 =
// 31. The maker stands at 8, the product at 16 and the revision at 32 to 35. The serial, USB and
// SCSI fronts send this same block.
std::vector<uint8_t> DorvixMachine::Identification() const {
    std::vector<uint8_t> id(36, ' ');
    id[0] = 0x03;
    id[2] = 0x02;
    id[3] = 0x02;
    id[4] = 31;
    id[5] = id[6] = id[7] = 0;
    std::copy_n("VEDOVoza", 8, id.begin() + 8);
    std::copy_n("Dorvix", 6, id.begin() + 16);
    std::copy_n(config_.revision.begin(), 4, id.begin() + 32);
    return id;
}

// Takes one record of a download: a big-endian address in four bytes, the data, then a checksum.
// The mode picks the memory it goes to. False means that nothing was stored in these memories.
bool DorvixMachine::WriteRecord(uint8_t mode, std::span<const uint8_t> record) {
    if (mode == 0x80) return sampler_.TakeSetup(record);  // the sampling set-up block, its own checksum
    // Five bytes are the address and checksum with no data. The upper limit keeps the length
    // within the one byte that starts the sum.
    if (record.size() < 5 || record.size() > 255) return false;
    // The sum starts with the length, though the record does not carry it. For 00 00 00 10 AA 3F
    // it is 6 + 0x10 + 0xAA = 0xC0, whose complement 0x3F matches the last byte.
    uint8_t sum = uint8_t(record.size());
    for (size_t i = 0; i + 1 < record.size(); ++i) sum = uint8_t(sum + record[i]);
    if (uint8_t(~sum) != record.back()) {
        ++badRecords_;
        return false;
    }
    const uint32_t address = DorvixBe32(record.data());
    const std::span<const uint8_t> data = record.subspan(4, record.size() - 5);
    switch (mode) {
        case 0x00:
        case 0x20:
            // Program bytes are kept by address, so records may come in any order and leave gaps;
            // MemoryByte answers 0xFF for the gaps.
            for (size_t i = 0; i < data.size(); ++i) program_[address + uint32_t(i)] = data[i];
            return true;
        case 0x40:
        case 0x60: {
            std::vector<uint8_t>& memory = mode == 0x40 ? fpga_ : waveform_;
            // Written as a subtraction so that a large address cannot wrap round and pass. The
            // first test must come first, or the subtraction itself would wrap.
            if (address > memory.size() || data.size() > memory.size() - address) return false;
            std::copy(data.begin(), data.end(), memory.begin() + address);
            return true;
        }
        default: return false;
    }
}

// Closes a download. For the FPGA memory it checks the four slots, for the program it starts the
// new one. Waveform data needs no closing step; it waits in waveform_ until the store-table
// command copies it.
void DorvixMachine::EndWrite(uint8_t mode) {
    if (mode == 0x40) {
        fpgaConfigured_ = true;
        fpgaError_.clear();
        for (uint32_t slot = 0; slot < 4; ++slot) {
            // A slot is 8192 bytes with its length, high byte first, in the last two; slot 1 has
            // it at 16382. That leaves 8190 bytes for content. A slot not written since
            // construction holds 0xFF 0xFF, reads as 65535 and is refused. With several bad slots
            // the message names the last.
            const uint32_t word = slot * 8192 + 8190;
            const uint32_t length = uint32_t(fpga_[word]) << 8 | fpga_[word + 1];
            if (length == 0 || length > 8190) {
                fpgaConfigured_ = false;
                fpgaError_ = "slot " + std::to_string(slot) + " length " + std::to_string(length);
            }
        }
        return;
    }
    if (mode == 0x00 || mode == 0x20) LoaderRun();
}

// Runs one six-byte command block, which the serial, USB and SCSI fronts pass in the same layout.
// The answer is empty except for a reading and the diagnostics. Unknown operations are accepted
// and ignored.
std::vector<uint8_t> DorvixMachine::Command(const uint8_t block[6]) {
    switch (block[0]) {
        case 0x02: sampler_.Start(); break;
        case 0x05: sampler_.Stop(); break;
        case 0x08:
            if (block[1] == 0x20) return sampler_.Reading();
            break;
        case 0x0D:
        case 0x0E:
        case 0x0F:
        case 0x10:
        case 0x11:
        case 0x13:
        case 0x15:
        case 0x16: sampler_.Output(block); break;
        default: break;
    }
    if (block[0] == kOpStoreTable) {
        // The staged waveform goes to one of eight tables, two sets of four. With set 1 chosen and
        // block[2] = 6, the low two bits give 2 and the table is 4 + 2 = 6. Subcommand 1 switches
        // to the second set; 2 goes back to the first and counts a commit.
        if (block[1] == 0) tables_[size_t(tableSet_ * 4 + (block[2] & 3))] = waveform_;
        if (block[1] == 1) tableSet_ = 1;
        if (block[1] == 2) {
            tableSet_ = 0;
            ++commits_;
        }
    }
    if (block[0] == kOpDiagnostic) {
        const std::string text = "Dorvix diagnostics\r\n" + State();
        return {text.begin(), text.end()};
    }
    return {};
}

// Handles a boot loader record, which unlike that of WriteRecord starts with its count byte, so
// the address is at 1 and the data at 5. The computed checksum is returned for bad records too:
// the sender finds an error by comparing it with its own.
uint8_t DorvixMachine::LoaderRecord(std::span<const uint8_t> record) {
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < record.size(); ++i) sum = uint8_t(sum + record[i]);
    const uint8_t checksum = uint8_t(~sum);
    if (record.size() >= 6 && checksum == record.back()) {
        const uint32_t address = DorvixBe32(record.data() + 1);
        for (size_t i = 5; i + 1 < record.size(); ++i) program_[address + uint32_t(i - 5)] = record[i];
    } else {
        ++badRecords_;
    }
    return checksum;
}

// Leaves the boot loader and takes on the revision set as loads, whatever bytes were written. The
// restart flag stays up until TakeRestart picks it up.
void DorvixMachine::LoaderRun() {
    config_.bootLoaderOnly = false;
    config_.revision = config_.loads;
    restart_ = true;
}

uint8_t DorvixMachine::MemoryByte(uint32_t address) const {
    // This address reports the variant from the configuration, even if a program byte was written
    // there.
    if (address == kVariantAddress) return config_.secondVariant ? 0x40 : 0x00;
    auto it = program_.find(address);
    return it == program_.end() ? 0xFF : it->second;
}

// Reading the flag also clears it, so one program start is reported once.
bool DorvixMachine::TakeRestart() { return std::exchange(restart_, false); }

std::string DorvixMachine::State() const {
    return "revision " + config_.revision + (config_.bootLoaderOnly ? " (boot loader)" : "") + "\r\nprogram bytes " +
           std::to_string(program_.size()) + "\r\nbad records " + std::to_string(badRecords_) + "\r\nFPGAs " +
           (fpgaConfigured_ ? "configured" : "not configured" + (fpgaError_.empty() ? "" : " (" + fpgaError_ + ")")) +
           "\r\ntable commits " + std::to_string(commits_) + "\r\n";
}

bool DorvixMachine::Dump(const std::filesystem::path& folder, std::string* error) const {
    // The error code is not looked at: if the folder is missing, writing the first file fails and
    // gives the message.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string program;
    for (const auto& [address, byte] : program_) {
        char line[16];
        // Eight digits, a blank, two digits, the line end and the NUL make 13 characters, within
        // the 16.
        std::snprintf(line, sizeof line, "%08X %02X\n", address, byte);
        program += line;
    }
    if (!SaveDumpFile(folder / "program.txt", program, error) ||
        !SaveDumpFile(folder / "fpga.bin", std::string(fpga_.begin(), fpga_.end()), error) ||
        !SaveDumpFile(folder / "waveform.bin", std::string(waveform_.begin(), waveform_.end()), error) ||
        !SaveDumpFile(folder / "state.txt", State(), error))
        return false;
    for (size_t t = 0; t < tables_.size(); ++t)
        if (!SaveDumpFile(folder / ("table" + std::to_string(t + 1) + ".bin"),
                          std::string(tables_[t].begin(), tables_[t].end()), error))
            return false;
    return true;
}

// ---------------------------------------------------------------- serial line

DorvixSerialBox::DorvixSerialBox(std::shared_ptr<DorvixMachine> machine, bool behindAdapter, bool fast)
    : machine_(std::move(machine)), behindAdapter_(behindAdapter), fast_(fast) {}

// A command may be split over several calls: its unfinished part waits in pending_, so the way the
// bytes are cut up does not matter.
std::vector<uint8_t> DorvixSerialBox::Receive(std::span<const uint8_t> bytes, uint64_t) {
    std::vector<uint8_t> out;
    for (uint8_t b : bytes) Byte(b, out);
    return Send(std::move(out));
}

// Takes the line one byte at a time. An empty pending_ means a new message begins, and wanted_ is
// the length at which it is next looked at. That length can grow: from 2 to the full loader
// record, or from 6 to the block with its data.
void DorvixSerialBox::Byte(uint8_t b, std::vector<uint8_t>& out) {
    DorvixMachine& m = *machine_;
    if (pending_.empty()) {
        if (b == 0x01) {
            if (m.BootLoaderOnly()) {
                out.insert(out.end(), {'D', 'o', 'r', 'v', 'i', 'x', ' ', ' '});
            } else {
                // On a serial line the box names its maker in place of the inquiry header too, so that a
                // tool which only checks the reply's beginning knows it; the driver reads bytes 8 to 35.
                std::vector<uint8_t> id = m.Identification();
                std::copy_n("VEDOVoza", 8, id.begin());
                out.insert(out.end(), id.begin(), id.end());
            }
            return;
        }
        if (m.BootLoaderOnly()) {
            if (b == 0x02) {
                pending_.push_back(b);
                wanted_ = 2;  // the count byte next
            } else if (b == 0x03) {
                // The run byte gets no answer. Other bytes are dropped while the loader waits for
                // a record.
                m.LoaderRun();
            }
            return;
        }
        pending_.push_back(b);
        // Outside the boot loader, a message other than the inquiry byte starts with a six-byte
        // block.
        wanted_ = 6;
        return;
    }
    pending_.push_back(b);
    if (pending_.size() < wanted_) return;
    if (pending_[0] == 0x02 && wanted_ == 2 && m.BootLoaderOnly()) {
        // For count 6 this waits for 8 bytes in all. A count of 0 has nothing to wait for and goes
        // on at once; LoaderRecord counts it as bad and answers 0xFF.
        wanted_ = 2 + size_t(b);  // 0x02, the count, the count bytes
        if (b != 0) return;
    }
    if (m.BootLoaderOnly()) {
        // Drops the leading 0x02 but keeps the count, which is part of the checksum.
        out.push_back(m.LoaderRecord(std::span<const uint8_t>(pending_).subspan(1)));
        pending_.clear();
        return;
    }
    const uint8_t* block = pending_.data();
    // Still 6 means that only the block is here. A write with data raises wanted_ to at least 7,
    // so its second pass goes on to WriteRecord below.
    if (wanted_ == 6) {
        if (block[0] == kOpWrite) {
            // The mask keeps 16 bits, so block[2] has no effect: 01 00 10 gives 16 data bytes.
            const uint32_t length = (uint32_t(block[2]) << 16 | uint32_t(block[3]) << 8 | block[4]) & 0xFFFF;
            if (length == 0) {
                // A write of length 0 ends the download and gets no answer byte.
                m.EndWrite(block[1]);
                pending_.clear();
            } else {
                wanted_ = 6 + length;
            }
            return;
        }
        std::vector<uint8_t> answer = m.Command(block);
        out.insert(out.end(), answer.begin(), answer.end());
        if (block[0] == kOpFastRate && behindAdapter_ && block[2] == 8) fast_ = true;
        pending_.clear();
        return;
    }
    // The block is cut off and the data checked as one record. The host gets 0 for a stored record
    // and 1 for a refused one.
    const bool good = m.WriteRecord(block[1], std::span<const uint8_t>(pending_).subspan(6));
    out.push_back(good ? 0 : 1);
    pending_.clear();
}

// A byte takes ten bits on the line with its start and stop bits, so 19200 baud carries 1920 bytes
// a second.
std::vector<uint8_t> DorvixSerialBox::Advance(uint64_t) { return machine_->Sampler().Frames(4096, Baud() / 10); }
void DorvixSerialBox::StreamHandedOver(size_t bytes) { machine_->Sampler().HandedOver(bytes); }
void DorvixSerialBox::StreamLost(size_t bytes) { machine_->Sampler().Lost(bytes); }

// ---------------------------------------------------------------- own USB port

std::string DorvixUsbModel::RequestLog() const {
    std::string text;
    for (const std::string& e : log_) text += (text.empty() ? "" : " ") + e;
    return text;
}

int DorvixUsbModel::RequestCount(const std::string& key) const {
    auto it = counts_.find(key);
    return it == counts_.end() ? 0 : it->second;
}

uint32_t DorvixUsbModel::Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                                 uint32_t* returned) {
    *returned = 0;
    // Between a program start and the return to the bus nothing is answered. DorvixBoxes::Advance
    // ends this state.
    if (away_) return dev::kUsbErrorDeviceNotConnected;
    switch (code) {
        case dev::kIoctlGetDescriptor:
            return CopyAnswer(devicesim::UsbDeviceModel::DeviceDescriptor(0xFF, 0, 0, kVendor, kProduct), out,
                              returned);
        case dev::kIoctlPipeQuery: {
            if (out.size() < 4) return dev::kUsbErrorInvalidParameter;
            platform::StoreLe32(out.data(), uint32_t(kStreamPipe));
            *returned = 4;
            return 0;
        }
        case dev::kIoctlResetPipe: return 0;
        case dev::kIoctlDriverStatus:
            if (out.size() < 4) return dev::kUsbErrorInvalidParameter;
            std::fill_n(out.begin(), 4, 0);
            *returned = 4;
            return 0;
        case dev::kIoctlReadStream:
            // What the box sent before a stop still reaches the host; then the pipe fails.
            if (!streaming_ && streamCarry_.empty()) return dev::kUsbErrorGenFailure;
            {
                // A stream of bytes, as on the wire: a transfer is filled whole while frames are due,
                // and a frame that does not fit goes on in the next one.
                if (streaming_ && streamCarry_.size() < out.size()) {
                    // Asks for 64 bytes more than the transfer lacks: with 512 wanted and 12
                    // carried over, 564. What does not fit stays in streamCarry_ for the next
                    // read.
                    const std::vector<uint8_t> frames =
                        machine_->Sampler().Frames(out.size() - streamCarry_.size() + 64);
                    streamCarry_.insert(streamCarry_.end(), frames.begin(), frames.end());
                }
                const size_t n = std::min(out.size(), streamCarry_.size());
                std::copy_n(streamCarry_.begin(), n, out.begin());
                streamCarry_.erase(streamCarry_.begin(), streamCarry_.begin() + std::ptrdiff_t(n));
                *returned = uint32_t(n);
                // Reports only the bytes copied to the host; those still carried over count later,
                // or as lost on a new start.
                machine_->Sampler().HandedOver(n);
                // Nothing is due yet, so a short wait keeps a host that reads in a loop from
                // spinning.
                if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return 0;
        case dev::kIoctlVendorRequest: return Vendor(in, out, returned);
        default: return dev::kUsbErrorInvalidFunction;
    }
}

// Takes a ten-byte request block: byte 0 is the direction (1 for in), byte 4 the request, then
// value at 6 and index at 8, both low byte first. Requests that pass the first check are logged,
// even when they fail later.
uint32_t DorvixUsbModel::Vendor(const std::vector<uint8_t>& block, std::vector<uint8_t>& data, uint32_t* returned) {
    if (block.size() != 10 || block[0] > 1) return dev::kUsbErrorInvalidParameter;
    const bool in = block[0] == 1;
    const uint8_t request = block[4];
    const uint16_t value = platform::LoadLe16(&block[6]), index = platform::LoadLe16(&block[8]);
    // The key is decimal, so request 0x0A with value 0x20 and index 0 is "10/32/0". The log keeps
    // the last 64, while the counts cover dropped ones as well.
    log_.push_back(std::to_string(request) + "/" + std::to_string(value) + "/" + std::to_string(index));
    ++counts_[log_.back()];
    if (log_.size() > 64) log_.erase(log_.begin());
    DorvixMachine& m = *machine_;
    // Lays value and index out as command bytes 1 to 4, so that the machine sees the same block as
    // on the other attachments. Value 0x20 becomes byte 1.
    const uint8_t cdb[6] = {request, uint8_t(value), uint8_t(value >> 8), uint8_t(index), uint8_t(index >> 8), 0};
    if (in) {
        if (request == kRequestReadMemory) {
            // The address travels in command byte order, highest byte first, so both halves are
            // swapped. Address 0x300000 arrives as value 0x3000 and index 0.
            const uint32_t address = uint32_t(value & 0xFF) << 24 | uint32_t(value >> 8) << 16 |
                                     uint32_t(index & 0xFF) << 8 | uint32_t(index >> 8);
            for (size_t i = 0; i < data.size(); ++i) data[i] = m.MemoryByte(address + uint32_t(i));
            *returned = uint32_t(data.size());
            return 0;
        }
        if (request == kOpIdentify && !m.BootLoaderOnly()) {
            const std::vector<uint8_t> id = m.Identification();
            const size_t n = std::min(data.size(), id.size());
            std::copy_n(id.begin(), n, data.begin());
            *returned = uint32_t(n);
            return 0;
        }
        if (request == kOpRead && !m.BootLoaderOnly()) {
            // The answer has the full length asked for, so whatever the reading does not fill must
            // be zero.
            std::fill(data.begin(), data.end(), 0);
            if (value == 0x20) {
                const std::vector<uint8_t> reading = m.Command(cdb);
                std::copy_n(reading.begin(), std::min(reading.size(), data.size()), data.begin());
            }
            *returned = uint32_t(data.size());
            return 0;
        }
        return dev::kUsbErrorGenFailure;
    }
    if (request == kOpWrite) {
        // The boot loader takes only firmware records.
        if (m.BootLoaderOnly() && value != 0x20) return dev::kUsbErrorGenFailure;
        // As on the serial line, a write without data closes the download of the mode in value.
        if (data.empty()) {
            m.EndWrite(uint8_t(value));
            if (m.TakeRestart()) away_ = true;  // the new program starts: the box leaves the bus
            return 0;
        }
        return m.WriteRecord(uint8_t(value), data) ? 0u : uint32_t(dev::kUsbErrorGenFailure);
    }
    if (m.BootLoaderOnly()) return dev::kUsbErrorGenFailure;
    // Must come before the command starts the sampler, so that old bytes do not lead the new run's
    // stream. Their count goes to the sampler before the buffer is cleared.
    if (request == kOpStart) {
        // What the last run still had on its way is gone with the restart.
        machine_->Sampler().Lost(streamCarry_.size());
        streamCarry_.clear();
    }
    if (request == kOpStart) streaming_ = true;
    if (request == kOpStop) streaming_ = false;
    m.Command(cdb);
    return 0;
}

// ---------------------------------------------------------------- SCSI

uint8_t DorvixScsiTarget::Execute(dev::ScsiCommand& c) {
    DorvixMachine& m = *machine_;
    const uint8_t op = c.cdb[0];
    const uint32_t length = uint32_t(c.cdb[2]) << 16 | uint32_t(c.cdb[3]) << 8 | c.cdb[4];
    c.transferred = 0;
    if (op == kOpIdentify) {
        if (m.BootLoaderOnly() || !c.dataIn) return 2;
        const std::vector<uint8_t> id = m.Identification();
        const uint32_t n = std::min<uint32_t>(c.dataLength, uint32_t(id.size()));
        std::copy_n(id.begin(), n, c.data);
        c.transferred = n;
        return 0;
    }
    if (op == kOpWrite) {
        if (length == 0) {
            m.EndWrite(c.cdb[1]);
            // Only clears the flag. Here the target stays attached while the new program starts,
            // unlike the USB model, which leaves the bus.
            m.TakeRestart();
            return 0;
        }
        // The data must come from the host and the buffer must hold the stated length before a
        // span of that length is made over it.
        if (c.dataIn || c.dataLength < length) return 2;
        c.transferred = length;
        return m.WriteRecord(c.cdb[1], std::span<const uint8_t>(c.data, length)) ? 0 : 2;
    }
    if (op == kOpRead) {
        if (!c.dataIn) return 2;
        std::fill_n(c.data, c.dataLength, 0);
        if (c.cdb[1] == 0x20) {
            const std::vector<uint8_t> reading = m.Command(c.cdb);
            std::copy_n(reading.begin(), std::min<size_t>(reading.size(), c.dataLength), c.data);
        } else if (c.dataLength >= 4) {
            // A stream block: flag 0, the 24-bit count, the frames due.
            const std::vector<uint8_t> frames = m.Sampler().Frames(c.dataLength - 4);
            // The count is in bytes, high byte first: 300 bytes of frames give 00 01 2C. Zeros
            // after them fill the block, and the whole block counts as transferred.
            c.data[1] = uint8_t(frames.size() >> 16);
            c.data[2] = uint8_t(frames.size() >> 8);
            c.data[3] = uint8_t(frames.size());
            std::copy(frames.begin(), frames.end(), c.data + 4);
            m.Sampler().HandedOver(frames.size());
        }
        c.transferred = c.dataLength;
        return 0;
    }
    m.Command(c.cdb);
    return 0;
}

// ---------------------------------------------------------------- commands

DorvixBoxes::~DorvixBoxes() = default;

// Tells whether a command belongs here. An unplug is taken only for an index that holds one of
// these boxes, so others are left to the caller. Execute relies on this check: it reads w[0], and
// for an unplug w[1], without testing them again.
bool DorvixBoxes::Handles(const std::vector<std::string_view>& w) const {
    if (w.empty()) return false;
    int index = 0;
    if (w[0] == "unplug" && w.size() == 2 && ScenarioInteger<int>(w[1], 0, dev::kUsbLinkDeviceCount - 1, &index))
        return usb_.count(index) != 0 || adapters_.count(index) != 0;
    return w[0] == "dorvix" || w[0] == "dorvix-dump" || w[0] == "dorvix-plugs" || w[0] == "dorvix-echo";
}

std::shared_ptr<DorvixMachine> DorvixBoxes::Machine(const std::string& attachment) const {
    auto it = machines_.find(attachment);
    return it == machines_.end() ? nullptr : it->second;
}

std::shared_ptr<DorvixUsbModel> DorvixBoxes::Usb(int index) const {
    auto it = usb_.find(index);
    return it == usb_.end() ? nullptr : it->second.model;
}

bool DorvixBoxes::Execute(const std::vector<std::string_view>& w, std::string* answer, dev::UsbLinkServer* server,
                          dev::ScsiSimBackend& scsi, uint64_t nowUs) {
    // Answer and error share one string, so the return value decides which it is. It must start
    // empty, because the last step fills in a default answer only if none was set.
    std::string& error = *answer;
    answer->clear();
    if (w[0] == "unplug") {
        int index = 0;
        ScenarioInteger<int>(w[1], 0, dev::kUsbLinkDeviceCount - 1, &index);
        // The server lets go of the device before the maps drop it. The server may be null, and
        // then only the maps change.
        if (server) server->Unplug(index);
        const std::string names[2] = {"usb" + std::to_string(index), "adapter" + std::to_string(index)};
        usb_.erase(index);
        adapters_.erase(index);
        adapterBoxes_.erase(index);
        // The index may stand for either kind of attachment, so both names are removed; erasing an
        // absent one does nothing.
        for (const std::string& n : names) machines_.erase(n);
        *answer = "unplugged " + std::to_string(index);
        return true;
    }
    if (w[0] == "dorvix-plugs") {
        int levels = 0;
        auto m = w.size() == 3 ? Machine(std::string(w[1])) : nullptr;
        if (!m || !ScenarioInteger<int>(w[2], 0, 15, &levels)) {
            error = "dorvix-plugs takes an attachment with a Dorvix and the levels of plugs 0..3 (0-15)";
            return false;
        }
        m->Sampler().SetPlugLevels(uint8_t(levels));
        *answer = "plugs " + std::to_string(levels);
        return true;
    }
    if (w[0] == "dorvix-echo") {
        int us = 0;
        auto m = w.size() == 3 ? Machine(std::string(w[1])) : nullptr;
        if (!m || !ScenarioInteger<int>(w[2], 0, 65535, &us)) {
            error = "dorvix-echo takes an attachment with a Dorvix and the echo time in microseconds (0-65535)";
            return false;
        }
        m->Sampler().SetEchoMicroseconds(uint16_t(us));
        *answer = "echo " + std::to_string(us);
        return true;
    }
    if (w[0] == "dorvix-dump") {
        if (w.size() != 3) {
            error = "dorvix-dump takes an attachment and a folder";
            return false;
        }
        auto m = Machine(std::string(w[1]));
        if (!m) {
            error = "no Dorvix at " + std::string(w[1]);
            return false;
        }
        if (!m->Dump(std::filesystem::path(std::string(w[2])), &error)) return false;
        *answer = m->State();
        return true;
    }
    if (w.size() < 2) {
        error = "dorvix needs an attachment: usb<index>, adapter<index>, scsi<port>:<path>:<target> or COMn";
        return false;
    }
    const std::string where(w[1]);
    int index = 0;
    enum { Usb, Adapter, Scsi, Serial } kind;
    int port = 0, path = 0, target = 0;
    if (where.rfind("usb", 0) == 0 &&
        ScenarioInteger<int>(std::string_view(where).substr(3), 0, dev::kUsbLinkDeviceCount - 1, &index)) {
        kind = Usb;
    } else if (where.rfind("adapter", 0) == 0 &&
               ScenarioInteger<int>(std::string_view(where).substr(7), 0, dev::kUsbLinkDeviceCount - 1, &index)) {
        kind = Adapter;
    } else if (where.rfind("scsi", 0) == 0) {
        kind = Scsi;
        const std::string_view spec = std::string_view(where).substr(4);
        // Splits at the first and last colon: "scsi2:0:5" leaves "2:0:5" with colons at 1 and 3,
        // giving port 2, path 0, target 5. Equal positions mean a single colon, and so a missing
        // field.
        const size_t a = spec.find(':'), b = spec.rfind(':');
        if (a == std::string_view::npos || a == b ||
            !ScenarioInteger<int>(spec.substr(0, a), 0, dev::kScsiPortCount - 1, &port) ||
            !ScenarioInteger<int>(spec.substr(a + 1, b - a - 1), 0, 19, &path) ||
            !ScenarioInteger<int>(spec.substr(b + 1), 0, 19, &target)) {
            error = "dorvix: scsi<port>:<path>:<target> with port 0 to 9, path and target 0 to 19";
            return false;
        }
    } else if (IsDorvixComName(where)) {
        kind = Serial;
    } else {
        error = "dorvix: unknown attachment \"" + where + "\"";
        return false;
    }
    DorvixMachine::Config config;
    // The default revision depends on the attachment. The fourth character is a blank, since
    // revisions are four long. Without a loads option, a download brings back this same default.
    config.revision = config.loads = kind == Usb ? "U05 " : "D26 ";
    int fast = 0;
    // An accepted option goes on with the next word. Whatever reaches the end of the body, be it
    // an unknown key, a missing value or a number out of range, gets the one error below. A value
    // stored before its range test does no harm, as config is dropped on return.
    for (size_t i = 2; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        const std::string_view key = w[i].substr(0, eq),
                               value = eq == std::string_view::npos ? "" : w[i].substr(eq + 1);
        int flag = 0;
        if (key == "revision" && DorvixRevisionText(value, &config.revision)) continue;
        if (key == "loads" && DorvixRevisionText(value, &config.loads)) continue;
        if (key == "variant" && ScenarioInteger<int>(value, 0, 1, &flag)) {
            config.secondVariant = flag != 0;
            continue;
        }
        if (key == "loader" && ScenarioInteger<int>(value, 0, 1, &flag)) {
            config.bootLoaderOnly = flag != 0;
            continue;
        }
        if (key == "fast" && ScenarioInteger<int>(value, 0, 1, &fast)) continue;
        if (key == "amplitude" && ScenarioReal(value, &config.amplitude) && config.amplitude >= 0 &&
            config.amplitude <= 10)
            continue;
        if (key == "hz" && ScenarioReal(value, &config.hz) && config.hz > 0 && config.hz <= 1000) continue;
        if (key == "pulses" && DorvixPulses(value, &config.pulses)) continue;
        error = "dorvix: bad option \"" + std::string(w[i]) +
                "\" (revision=/loads= four characters, _ for a blank; variant, loader, fast 0 or 1; amplitude 0 to 10; "
                "hz above 0 up to 1000; pulses up to four counts 0 to 1000, comma-separated)";
        return false;
    }
    auto machine = std::make_shared<DorvixMachine>(config);
    // The record knows the box by its attachment, "dorvix:usb0" for instance.
    machine->Sampler().SetRecord({record_, "dorvix:" + where});
    switch (kind) {
        case Usb: {
            auto model = std::make_shared<DorvixUsbModel>(machine);
            // Plugged in before it is entered in the maps, so a refusal leaves them unchanged.
            // Without a server the model is kept but not plugged.
            if (server && !server->Plug(index, model, &error)) return false;
            usb_[index] = {model, 0};
            break;
        }
        case Adapter: {
            auto box = std::make_shared<DorvixSerialBox>(machine, true, fast != 0);
            auto adapter = std::make_shared<UsbSerialAdapter>(box);
            // Gives the adapter the current time before the host can reach it.
            adapter->Advance(nowUs);
            if (server && !server->Plug(index, adapter, &error)) return false;
            adapters_[index] = adapter;
            adapterBoxes_[index] = box;
            break;
        }
        case Scsi:
            scsi.Attach(port, uint8_t(path), uint8_t(target), std::make_shared<DorvixScsiTarget>(machine));
            break;
        case Serial: {
            auto p = std::make_unique<PtyBox>();
            p->port = where;
            p->box = std::make_shared<DorvixSerialBox>(machine, false, false);
            // The box joins ptys_ only after the last check; on an earlier return the unique
            // pointer frees it.
            if (!p->pty.Open(&error)) return false;
            p->pty.HoldReadersWhileAnswering();  // answered before the driver's time-out runs, however busy
            error = ListSerialPort(where, p->pty.SlavePath());
            if (!error.empty()) return false;
            *answer = where + " " + p->pty.SlavePath();
            ptys_.push_back(std::move(p));
            break;
        }
    }
    // Done only after attaching worked. Later commands find the machine by this name, and a new
    // box on the same attachment takes the old one's place.
    machines_[where] = machine;
    if (answer->empty()) *answer = "dorvix " + where;
    return true;
}

// Moves adapters on in time and takes USB boxes through their restart. backAtUs = 0 means that no
// return is planned, which makes the unplugging happen once per restart. The caller must keep
// calling this, or a box that left does not come back.
void DorvixBoxes::Advance(uint64_t nowUs, dev::UsbLinkServer* server) {
    for (auto& [index, a] : adapters_) a->Advance(nowUs);
    for (auto& [index, u] : usb_) {
        if (u.model->Away() && u.backAtUs == 0) {
            // Gone from the bus: every open handle ends; back after a while as a new device.
            if (server) server->Unplug(index);
            u.backAtUs = nowUs + kAwayUs;
        } else if (u.backAtUs != 0 && nowUs >= u.backAtUs) {
            // Cleared before plugging in, because the model refuses all requests while away. The
            // same model returns, so its machine keeps the loaded program.
            u.model->SetAway(false);
            u.backAtUs = 0;
            std::string error;
            if (server) server->Plug(index, u.model, &error);
        }
    }
}

std::vector<int> DorvixBoxes::PtyFds() const {
    std::vector<int> fds;
    for (auto& p : ptys_) fds.push_back(p->pty.MasterFd());
    return fds;
}

// Answers what has come in on the pseudo-terminals, then sends the frames due. Commands go first,
// so a start or stop just read already counts for the frames.
void DorvixBoxes::ServePtys(uint64_t nowUs) {
    for (auto& p : ptys_) {
        uint8_t buf[512];
        while (size_t n = p->pty.Read(buf, sizeof buf)) {
            uint32_t baud = 0;
            bool two = false;
            // Bytes sent at another speed or with two stop bits are dropped, as a real line would
            // not carry them intact. The settings are asked for after each read, since the host
            // may change them in between.
            if (!p->pty.LineSettings(&baud, &two) || baud != p->box->Baud() || two) continue;
            std::vector<uint8_t> out = p->box->Receive(std::span<const uint8_t>(buf, n), nowUs);
            if (!out.empty()) p->pty.Write(out.data(), out.size());
        }
        // The frames due while the box samples.
        const std::vector<uint8_t> frames = p->box->Advance(nowUs);
        if (frames.empty()) continue;
        // Frames the terminal does not take are reported as lost and not sent again.
        if (p->pty.Write(frames.data(), frames.size()))
            p->box->StreamHandedOver(frames.size());
        else
            p->box->StreamLost(frames.size());
    }
}

// Each part starts with "; " so that the text can follow other status text.
std::string DorvixBoxes::Status() const {
    std::string text;
    for (const auto& [where, m] : machines_) text += "; dorvix " + where + " " + m->Revision();
    for (const auto& [index, u] : usb_)
        text += "; dorvix usb" + std::to_string(index) + " requests " + u.model->RequestLog();
    for (const auto& [index, b] : adapterBoxes_)
        text += "; dorvix adapter" + std::to_string(index) + (b->Fast() ? " fast" : " 19200") + " rate " +
                std::to_string(adapters_.at(index)->Rate()) + " requests " + adapters_.at(index)->RequestLog();
    return text;
}

}  // namespace devicesim
