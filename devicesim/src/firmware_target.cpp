/*
 * Plays the device's side of a firmware download: requests fill simulated memories, and a start
 * command looks in them for a tag that says what the device has become. Serve handles RAM access
 * and JTAG clocks itself and passes request 251 to Loader, which picks its command set by product
 * and mode. Both come from config_, and Start rewrites config_ from the bytes behind the tag, so
 * one successful start changes which commands are accepted next. FirmwareCommand attaches such a
 * target with its options and saves its memories to files for inspection.
 */
#include "devicesim/firmware_target.h"
#include "scenario_fields.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>

#include "devicesim/plindo_device.h"
#include "platform/bytes.h"
#include "platform/devices/usb_link.h"

namespace devicesim {

namespace dev = platform::devices;

namespace {

constexpr char kSimTag[] = "SIMFW";
// Cannot be mistaken for a remaining count, because Loader refuses copies above 0x800004 bytes.
constexpr uint32_t kStatusBusy = 0x7FFFFFFF;

// The TAP's next state for TMS 0 and 1 (states numbered as in JtagTap).
constexpr int kTapNext[16][2] = {{1, 0}, {1, 2},  {3, 9},   {4, 5},   {4, 5},   {6, 8},   {6, 7},   {4, 8},
                                 {1, 2}, {10, 0}, {11, 12}, {11, 12}, {13, 15}, {13, 14}, {11, 15}, {1, 2}};
enum : int {
    kTapCaptureDr = 3,
    kTapShiftDr = 4,
    kTapUpdateDr = 8,
    kTapCaptureIr = 10,
    kTapShiftIr = 11,
    kTapUpdateIr = 15
};

// Only a 0x prefix with something behind it selects base 16; a leading zero alone stays decimal,
// so "010" is read in base 10.
bool FirmwareNumber(std::string_view text, int64_t lo, int64_t hi, int64_t* out) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text = text.substr(2);
    }
    return ScenarioInteger(text, lo, hi, out, base);
}

}  // namespace

// ---- SparseMemory --------------------------------------------------------------------------------

void SparseMemory::Read(uint32_t address, uint8_t* out, size_t n) const {
    for (size_t i = 0; i < n;) {
        const uint64_t a = uint64_t(address) + i;
        const uint32_t page = uint32_t(a / kPage) * kPage, offset = uint32_t(a % kPage);
        const size_t run = std::min<size_t>(n - i, kPage - offset);
        auto it = pages_.find(page);
        if (it == pages_.end())
            std::memset(out + i, 0xFF, run);
        else
            std::memcpy(out + i, it->second.data() + offset, run);
        i += run;
    }
}

// Overwrites bytes outright, so no erase is needed before programming.
void SparseMemory::Write(uint32_t address, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n;) {
        const uint64_t a = uint64_t(address) + i;
        const uint32_t page = uint32_t(a / kPage) * kPage, offset = uint32_t(a % kPage);
        const size_t run = std::min<size_t>(n - i, kPage - offset);
        auto& p = pages_[page];
        // A new page starts as 0xFF, so that the bytes around this write still read as before.
        if (p.empty()) p.assign(kPage, 0xFF);
        std::memcpy(p.data() + offset, bytes + i, run);
        i += run;
    }
}

void SparseMemory::Erase(uint32_t address, size_t n) {
    std::vector<uint8_t> blank(n, 0xFF);
    Write(address, blank.data(), n);
}

// Visits only the pages that exist, which keeps a search over a large, mostly empty range cheap.
// Returns the tag's address, or -1. The tag itself must lie wholly within the range; the five
// bytes after it are not checked against the end.
int64_t SparseMemory::FindTag(uint32_t address, size_t n) const {
    const size_t tag = sizeof kSimTag - 1;
    for (const auto& [page, bytes] : pages_) {
        if (uint64_t(page) + kPage <= address || page >= uint64_t(address) + n) continue;
        // The window reaches one tag length past the page, so a tag that straddles two pages is
        // still found.
        std::vector<uint8_t> window(kPage + tag);
        Read(page, window.data(), window.size());
        for (size_t i = 0; i + tag <= window.size(); ++i) {
            const uint64_t at = uint64_t(page) + i;
            if (at < address || at + tag > uint64_t(address) + n) continue;
            if (std::memcmp(window.data() + i, kSimTag, tag) == 0) return int64_t(at);
        }
    }
    return -1;
}

// ---- JtagTap -------------------------------------------------------------------------------------

int JtagTap::DrLength() const {
    switch (ir_) {
        case 0x01: return 32;
        case 0x02: return 8;
        case 0x03:
        case 0x04: return 32;
        default: return 1;
    }
}

void JtagTap::Capture() {
    switch (ir_) {
        case 0x01: dr_ = kIdCode; break;
        case 0x04: dr_ = rows_[address_ & 15]; break;
        default: dr_ = 0; break;
    }
}

void JtagTap::Update() {
    // The shift is done in 64 bits because a length of 32 would overflow a 32-bit one.
    const uint64_t mask = (uint64_t(1) << DrLength()) - 1;
    if (ir_ == 0x02) address_ = uint32_t(dr_ & mask);
    // Programming 0xFFFFFFF0 and then 0x0000000F into the same row leaves 0; only the erase of
    // instruction 0x05 sets bits again.
    if (ir_ == 0x03) rows_[address_ & 15] &= uint32_t(dr_ & mask);  // programming only clears bits
}

// One clock: first the work of the current state, then the move, then whatever entering the new
// state triggers. The clock that leaves a shift state with TMS 1 therefore still shifts its bit,
// and n bits take exactly n clocks.
bool JtagTap::Clock(bool tms, bool tdi) {
    bool tdo = false;
    if (state_ == kTapCaptureDr) Capture();
    if (state_ == kTapCaptureIr) irShift_ = 0x01;
    if (state_ == kTapShiftDr) {
        const int n = DrLength();
        tdo = dr_ & 1;
        // The new bit enters at the top of the register, so after n clocks the first bit sent is
        // bit 0; TDO likewise gives the lowest bit first.
        dr_ = (dr_ >> 1) | (uint64_t(tdi) << (n - 1));
    } else if (state_ == kTapShiftIr) {
        tdo = irShift_ & 1;
        irShift_ = (irShift_ >> 1) | (uint32_t(tdi) << 7);
    }
    state_ = kTapNext[state_][tms ? 1 : 0];
    if (state_ == kTapUpdateDr) Update();
    if (state_ == kTapUpdateIr) {
        ir_ = irShift_ & 0xFF;
        // The erase happens as soon as the instruction is latched, with no data scan needed.
        if (ir_ == 0x05) std::fill(std::begin(rows_), std::end(rows_), 0xFFFFFFFFu);
    }
    // Reset selects the ID instruction again; the rows keep their contents.
    if (state_ == 0) ir_ = 0x01;
    return tdo;
}

// ---- FirmwareTarget ------------------------------------------------------------------------------

uint16_t FirmwareTarget::Product() const { return config_->product; }

// The mode letter is the version block's third byte, or 0 if the block is shorter. Loader compares
// it with 'B' and 'X'.
char FirmwareTarget::Mode() const { return config_->versionBlock.size() > 2 ? char(config_->versionBlock[2]) : 0; }

// The pointer refers to a member and lives only as long as this target.
SparseMemory* FirmwareTarget::Memory(std::string_view name) {
    if (name == "ram") return &ram_;
    if (name == "flash") return &flash_;
    if (name == "main") return &main_;
    if (name == "fpga") return &fpga_;
    if (name == "pm") return &pm_;
    return nullptr;
}

// Runs a program by taking on the identity stored behind its tag: two bytes of product, low byte
// first, then three of version. The bytes 06 00 02 01 42 make it product 6, version 2.1, mode 'B'.
// Without a tag the start is counted but the identity stays.
void FirmwareTarget::Start(SparseMemory& memory, uint32_t address, size_t n) {
    ++starts_;
    const int64_t at = memory.FindTag(address, n);
    if (at < 0) return;
    uint8_t id[5];
    memory.Read(uint32_t(at + 5), id, 5);
    config_->product = platform::LoadLe16(id);
    if (config_->product != 0x2131) config_->vendor = 0x0945;
    config_->versionBlock = {id[2], id[3], id[4], 0};
}

// Returns false only for requests this target does not know. A known request that is malformed
// returns true with an error in *result, which is where each break in the switch leads.
bool FirmwareTarget::Serve(bool in, uint8_t code, uint16_t value, uint16_t index, std::vector<uint8_t>& data,
                           uint32_t* moved, uint32_t* result) {
    *result = 0;
    switch (code) {
        case 160: {
            const uint32_t address = uint32_t(value) | uint32_t(index) << 16;
            if (data.size() > 65536) {
                *result = dev::kUsbErrorGenFailure;
                return true;
            }
            // Value is the low half of the address and index the high half: index 0x1000 with
            // value 0x0020 is offset 0x20 of main_. Addresses outside that 8 MB window go to ram_.
            SparseMemory& memory = address >= 0x10000000 && address < 0x10800000 ? main_ : ram_;
            const uint32_t at = &memory == &main_ ? address - 0x10000000 : address;
            if (in) {
                memory.Read(at, data.data(), data.size());
            } else if (address == 0x7F92 && data.size() == 1) {
                // The controller's CPU control register: released after a hold, the RAM program runs.
                if (data[0] == 1) held_ = true;
                // A release counts only after a hold, so a lone 0 does not start anything. These
                // single-byte writes are not stored in ram_.
                if (data[0] == 0 && held_) {
                    held_ = false;
                    Start(ram_, 0, 0x2000);
                }
            } else {
                memory.Write(at, data.data(), data.size());
            }
            *moved = uint32_t(data.size());
            return true;
        }
        case 244:
            if (!in || data.empty()) break;
            // Bit 0 of value is TMS and bit 8 is TDI; the answer byte is TDO.
            data[0] = tap_.Clock(value & 1, value & 0x100) ? 1 : 0;
            *moved = 1;
            return true;
        case 245: {
            // The block carries 16 bytes of TMS and then 16 of TDI, lowest bit first. The limit of
            // 128 clocks keeps the bit index inside both halves.
            if (in || data.size() != 32 || value < 1 || value > 128) break;
            lastTdo_.assign(16, 0);
            for (int bit = 0; bit < value; ++bit) {
                const bool tms = data[size_t(bit / 8)] >> (bit % 8) & 1;
                const bool tdi = data[16 + size_t(bit / 8)] >> (bit % 8) & 1;
                if (tap_.Clock(tms, tdi)) lastTdo_[size_t(bit / 8)] |= uint8_t(1u << (bit % 8));
            }
            // Trimmed to the bytes in use, for request 246 to fetch: 10 clocks leave 2 bytes.
            lastTdo_.resize(size_t(value + 7) / 8);
            *moved = 32;
            return true;
        }
        case 246:
            if (!in) break;
            return CopyAnswer(lastTdo_, data, moved), true;
        case 251: return Loader(in, value, index, data, moved, result);
        default: return false;
    }
    *result = dev::kUsbErrorGenFailure;
    return true;
}

// The high byte of index is the command, its low byte the top of a 24-bit address: index 0x0501
// with value 0x2000 is command 0x05 at 0x012000. The return value and *result work as in Serve.
bool FirmwareTarget::Loader(bool in, uint16_t value, uint16_t index, std::vector<uint8_t>& data, uint32_t* moved,
                            uint32_t* result) {
    const uint8_t sub = uint8_t(index >> 8);
    const uint32_t address = uint32_t(value) | uint32_t(index & 0xFF) << 16;
    const uint16_t product = Product();
    const char mode = Mode();
    auto fail = [&] {
        *result = dev::kUsbErrorGenFailure;
        return true;
    };
    auto done = [&] {
        *moved = uint32_t(data.size());
        return true;
    };
    if (data.size() > 65536) return fail();
    // These flags decide the command set. Products 2, 256 and 3 answer only in mode 'B', product 5
    // in any mode.
    const bool paged = (product == 2 || product == 256) && mode == 'B';
    const bool banked = product == 3 && mode == 'B';
    const bool voltvane = product == 5;
    const bool ostroLoader = product == 6 && (mode == 'B' || mode == 'X');
    if (paged || banked || voltvane) {
        switch (sub) {
            case 0x01:
                if (in || !banked) return fail();
                display_.emplace_back(value, std::string(data.begin(), data.end()));
                return done();
            case 0x03:
            case 0x05:
                // Command 0x05 only writes and is for the paged and banked loaders; 0x03 reads or
                // writes and is for the banked and voltvane ones.
                if (sub == 0x05 && (in || voltvane)) return fail();
                if (sub == 0x03 && paged) return fail();
                if (in)
                    flash_.Read(address, data.data(), data.size());
                else
                    flash_.Write(address, data.data(), data.size());
                return done();
            case 0x04:
                if (!in || voltvane) return fail();
                // After a full erase the first reads at address 0 return zeros, as if it were
                // still going on. With erasePolls at 3, the fourth read shows the real contents,
                // 0xFF if nothing was written since.
                if (banked && eraseLeft_ > 0 && address == 0) {
                    --eraseLeft_;
                    std::fill(data.begin(), data.end(), 0);
                    return done();
                }
                flash_.Read(address, data.data(), data.size());
                return done();
            case 0x06:
                if (!in || !paged) return fail();
                // Erases the 4 KB block around the address: 0x3456 clears 0x3000 to 0x3FFF.
                flash_.Erase(address & ~0xFFFu, 0x1000);
                return done();
            case 0x0A:
                if (!in || !banked) return fail();
                // Other values are acknowledged without starting anything.
                if (value == 84) Start(flash_, 0, 0x20000);
                return done();
            case 0x0B:
                if (!in || !banked) return fail();
                // The flash is emptied at once; eraseLeft_ only delays when polling shows it.
                flash_.Clear();
                eraseLeft_ = options_.erasePolls;
                return done();
            case 0x0C:
                if (!in || !banked || address != 0x3FFF || data.empty()) return fail();
                data[0] = options_.cpldCurrent ? 0xA5 : 0x00;
                *moved = 1;
                return true;
            case 0x11:
                if (in || !voltvane || data.size() != 12) return fail();
                // The 12 bytes are checked for length only; the tag is sought from 0x18000 up to
                // 0x30000.
                Start(flash_, 0x18000, 0x18000);
                return done();
            case 0x18:
                if (in || !paged || data.size() != 4) return fail();
                Start(flash_, 0x3000, 0x5000);
                return done();
            default: return false;
        }
    }
    if (product == 6 && !ostroLoader) {
        // The firmware restarts into its boot loader on 0x1A at 256 with [1, 1, 3, 0].
        if (sub == 0x1A && !in && address == 256 && data == std::vector<uint8_t>{1, 1, 3, 0}) {
            // The two version bytes stay and only the mode becomes 'B', so the next request
            // reaches the loader commands below.
            config_->versionBlock = {config_->versionBlock[0], config_->versionBlock[1], 'B', 0};
            return done();
        }
        return false;
    }
    if (!ostroLoader) return false;
    switch (sub) {
        case 0x18: {
            if (in || data.size() != 4) return fail();
            const uint32_t start = platform::LoadLe32(data.data());
            // Accepted in mode 'B' as well as 'X', unlike the commands below, which need 'X'. A
            // program in RAM whose tag carries 'X' is what opens them.
            Start(ram_, start, 0x20000);
            return done();
        }
        case 0x1A: {
            if (in || mode != 'X') return fail();
            // The address holds a 16-bit command and, above it, a bank. Commands not listed here
            // are acknowledged and do nothing.
            const uint16_t command = uint16_t(address & 0xFFFF);
            const uint8_t bank = uint8_t(address >> 16);
            if (command == 0x108) powerManagerBoot_ = true;
            if (command == 0x107) powerManagerBoot_ = false;
            if (command == 0x101 && bank == 1) {
                const uint16_t v = config_->componentVersions[2];
                // Left for command 0x1C to collect: version 0x0203 outside boot mode becomes 02 03
                // 'F'.
                answer_ = {uint8_t(v >> 8), uint8_t(v), uint8_t(powerManagerBoot_ ? 'B' : 'F')};
            }
            if (command == 0x100 && data == std::vector<uint8_t>{1, 0, 0, 0}) {
                // Restart into the programmed firmware: its tags give the versions.
                auto tagged = [](SparseMemory& m, uint32_t from, size_t n, uint8_t id[5]) {
                    const int64_t at = m.FindTag(from, n);
                    if (at < 0) return false;
                    m.Read(uint32_t(at + 5), id, 5);
                    return true;
                };
                uint8_t id[5];
                // A component without a tag keeps its old version. Unlike Start, this restart
                // leaves the product number alone.
                if (tagged(pm_, 0x8000, 0x8000, id)) config_->componentVersions[2] = uint16_t(id[2] << 8 | id[3]);
                if (tagged(fpga_, 0, 0x80000, id)) config_->componentVersions[1] = uint16_t(id[2] << 8 | id[3]);
                if (tagged(main_, 0, 0x800000, id)) {
                    config_->componentVersions[0] = uint16_t(id[2] << 8 | id[3]);
                    config_->versionBlock = {id[2], id[3], id[4], 0};
                } else {
                    // Without a tag in main memory there is no firmware to run, which the mode 'G'
                    // shows.
                    config_->versionBlock = {config_->versionBlock[0], config_->versionBlock[1], 'G', 0};
                }
                ++starts_;
            }
            return done();
        }
        case 0x1C:
            if (!in || mode != 'X') return fail();
            // Value 0 asks for a header whose third byte is the answer's length, so three waiting
            // bytes give 01 00 03 00 00 00. Any other value fetches the answer itself.
            if (value == 0) return CopyAnswer({1, 0, uint8_t(answer_.size()), 0, 0, 0}, data, moved), true;
            return CopyAnswer(answer_, data, moved), true;
        case 0x11:
        case 0x17:
        case 0x1B: {
            if (in || mode != 'X' || data.size() != 12) return fail();
            const uint32_t destination = platform::LoadLe32(data.data());
            // Programming copies from ram_, so the image must have been written there through
            // request 160 first.
            const uint32_t source = platform::LoadLe32(data.data() + 4);
            const uint32_t count = platform::LoadLe32(data.data() + 8);
            // Checked before the buffer is allocated, since the count comes straight from the
            // request.
            if (count > 0x800004) return fail();
            SparseMemory& target = sub == 0x11 ? main_ : sub == 0x17 ? fpga_ : pm_;
            // Only main memory is addressed by its place in the device's address space; the other
            // two take plain offsets.
            const uint32_t at = sub == 0x11 ? destination - 0x10000000 : destination;
            std::vector<uint8_t> bytes(count);
            ram_.Read(source, bytes.data(), bytes.size());
            target.Write(at, bytes.data(), bytes.size());
            // The copy is already complete here; these two values only pace the answers of command
            // 0x19.
            busyLeft_ = options_.busyPolls;
            remaining_ = count;
            return done();
        }
        case 0x19: {
            if (!in || mode != 'X') return fail();
            uint32_t status = 0;
            if (busyLeft_ > 0) {
                --busyLeft_;
                status = kStatusBusy;
            } else if (options_.stuck) {
                // At least 1, so a stuck device never reports that it has finished.
                status = uint32_t(std::max<int64_t>(remaining_, 1));
            } else {
                // Each poll takes off half of what remains, but no less than 1024: after a copy of
                // 4096 bytes the answers are 2048, 1024 and 0.
                remaining_ = std::max<int64_t>(0, remaining_ - std::max<int64_t>(remaining_ / 2, 1024));
                status = uint32_t(remaining_);
            }
            uint8_t reply[4];
            platform::StoreLe32(reply, status);
            return CopyAnswer({reply, reply + 4}, data, moved), true;
        }
        default: return false;
    }
}

// ---- Commands ------------------------------------------------------------------------------------

bool FirmwareCommand(PlindoDevice& device, const std::vector<std::string_view>& w, std::string* answer) {
    std::string& error = *answer;
    if (w[0] == "firmware") {
        FirmwareTarget::Options o;
        for (size_t i = 2; i < w.size(); ++i) {
            const size_t eq = w[i].find('=');
            // A word without '=' becomes a key with an empty value.
            const std::string_view key = w[i].substr(0, eq),
                                   value = eq == std::string_view::npos ? "" : w[i].substr(eq + 1);
            int64_t n = 0;
            if (key == "cpld" && (value == "current" || value == "old")) {
                o.cpldCurrent = value == "current";
            } else if (key == "erase" && FirmwareNumber(value, 0, 1000, &n)) {
                o.erasePolls = int(n);
            } else if (key == "busy" && FirmwareNumber(value, 0, 1000, &n)) {
                o.busyPolls = int(n);
            } else if (key == "stuck" && FirmwareNumber(value, 0, 1, &n)) {
                o.stuck = n != 0;
            } else if (key == "hardware" && FirmwareNumber(value, 0, 0xFFFF, &n)) {
                o.hardware = int(n);
            } else {
                error = "firmware: unknown option \"" + std::string(w[i]) + "\"";
                return false;
            }
        }
        // Attached only after all options have parsed, so a bad one leaves the device as it was.
        device.AttachFirmware(o);
        *answer = "firmware " + std::string(w[1]);
        return true;
    }
    int64_t address = 0, length = 0;
    FirmwareTarget* target = device.Firmware();
    // Handled before the memories because the rows live in the TAP and Memory does not know the
    // name. The address and length words must be present but are not read.
    if (target && w.size() == 6 && w[2] == "cpld") {
        // The CPLD's rows, little-endian.
        std::ofstream out{std::string(w[5]), std::ios::binary};
        for (int row = 0; row < 16; ++row) {
            uint8_t b[4];
            platform::StoreLe32(b, target->Tap().Row(row));
            out.write(reinterpret_cast<const char*>(b), 4);
        }
        *answer = "saved 64";
        return bool(out);
    }
    // The word count is tested here, so w[3] and w[4] are reached only when they exist.
    SparseMemory* memory = target && w.size() == 6 ? target->Memory(w[2]) : nullptr;
    if (!memory || !FirmwareNumber(w[3], 0, 0xFFFFFFFF, &address) || !FirmwareNumber(w[4], 0, 0x1000000, &length)) {
        error =
            "firmware-save: needs <index> ram|flash|main|fpga|pm|cpld <address> <length> <file> on a firmware device";
        return false;
    }
    // The length was limited to 16 MB above, which bounds this buffer. Parts never written are
    // saved as 0xFF.
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    memory->Read(uint32_t(address), bytes.data(), bytes.size());
    std::ofstream out{std::string(w[5]), std::ios::binary};
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        error = "firmware-save: cannot write " + std::string(w[5]);
        return false;
    }
    *answer = "saved " + std::to_string(length);
    return true;
}

}  // namespace devicesim
