// The firmware side of a simulated Plindo device: the USB controller's RAM download, the loaders with
// their flash (paged for the Cordvane and Portlet, banked for the Wayvin, upper flash for the Voltvane),
// the Ostro's boot and extended loaders with staged programming, and a JTAG TAP for the CPLD.
//
// What a device runs follows from its identity (product and the mode letter of its version block):
// any device takes a RAM download (request 160 between holding and releasing the controller at
// 0x7F92); 'B' on a Cordvane or Portlet is the paged loader, on a Wayvin the banked loader, on an Ostro
// the boot loader; 'X' is the Ostro's extended loader; the Voltvane's firmware serves its upper flash.
// A program that starts (RAM download released, loader start 0x18, Wayvin restart 84, Voltvane copy,
// Ostro restart) makes the device answer as that program: the first "SIMFW" tag in the started memory,
// followed by product (u16 LE), major, minor and mode letter, gives its new identity.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace devicesim {

struct DeviceConfig;
class PlindoDevice;

// Memory that reads 0xFF where nothing was written.
class SparseMemory {
public:
    void Read(uint32_t address, uint8_t* out, size_t n) const;
    void Write(uint32_t address, const uint8_t* bytes, size_t n);
    void Erase(uint32_t address, size_t n);
    void Clear() { pages_.clear(); }
    // The end of the last page written (0 when nothing was): [0, End()) holds everything written.
    uint32_t End() const { return pages_.empty() ? 0 : pages_.rbegin()->first + kPage; }
    // The offset of the first "SIMFW" tag in [address, address + n), or -1.
    int64_t FindTag(uint32_t address, size_t n) const;

private:
    static constexpr uint32_t kPage = 4096;
    std::map<uint32_t, std::vector<uint8_t>> pages_;
};

// A TAP with an 8-bit instruction register in front of a CPLD of 16 rows of 32 bits: IDCODE (0x01),
// ADDRESS (0x02, 8 bits), PROGRAM (0x03, 32 bits, written to the addressed row on Update-DR), READ
// (0x04, 32 bits, the addressed row captured), ERASE (0x05, every row erased on Update-IR); any other
// instruction is BYPASS.
class JtagTap {
public:
    enum : uint32_t { kIdCode = 0x0A5E1093 };
    bool Clock(bool tms, bool tdi);
    uint32_t Row(int n) const { return rows_[n & 15]; }
    int State() const { return state_; }
    int Instruction() const { return ir_; }

private:
    int DrLength() const;
    void Capture();
    void Update();
    int state_ = 0;  // 0 Test-Logic-Reset
    uint32_t ir_ = 0x01;
    uint32_t irShift_ = 0;
    uint64_t dr_ = 0;
    uint32_t address_ = 0;
    uint32_t rows_[16] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                          0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                          0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
};

class FirmwareTarget {
public:
    struct Options {
        bool cpldCurrent = false;  // the Wayvin's bank-select byte reads 0xA5
        int erasePolls = 3;        // reads of address 0 that still see the erase running
        int busyPolls = 2;         // staged programming: status polls that answer busy
        bool stuck = false;        // staged programming: the countdown never reaches 0
        int hardware = -1;         // the Cordvane's hardware version (loader sub-command 0x22); -1 keeps it
    };
    FirmwareTarget(DeviceConfig* config, Options options) : config_(config), options_(options) {}

    // One vendor request; false when it is not the firmware side's (the device's table answers it).
    bool Serve(bool in, uint8_t code, uint16_t value, uint16_t index, std::vector<uint8_t>& data, uint32_t* moved,
               uint32_t* result);

    // The memories by name: ram (request 160), flash (the loaders' 0x03-0x05), main, fpga, pm (the
    // Ostro's staged destinations).
    SparseMemory* Memory(std::string_view name);
    const JtagTap& Tap() const { return tap_; }
    // Texts shown on the Wayvin's display, position and text.
    const std::vector<std::pair<uint16_t, std::string>>& Display() const { return display_; }
    int Starts() const { return starts_; }

private:
    bool Loader(bool in, uint16_t value, uint16_t index, std::vector<uint8_t>& data, uint32_t* moved, uint32_t* result);
    void Start(SparseMemory& memory, uint32_t address, size_t n);
    uint16_t Product() const;
    char Mode() const;

    DeviceConfig* config_;
    Options options_;
    SparseMemory ram_, flash_, main_, fpga_, pm_;
    JtagTap tap_;
    std::vector<uint8_t> lastTdo_;
    bool held_ = false;
    int eraseLeft_ = 0;
    int busyLeft_ = 0;
    int64_t remaining_ = 0;
    bool powerManagerBoot_ = false;
    std::vector<uint8_t> answer_;  // of the last 0x1A request to the power manager
    std::vector<std::pair<uint16_t, std::string>> display_;
    int starts_ = 0;
};

// "firmware <index> [cpld=current|old] [erase=<polls>] [busy=<polls>] [stuck=0|1] [hardware=<n>]" attaches the firmware
// side; "firmware-save <index> <memory> <address> <length> <file>" writes a memory's bytes to a file
// (memory "cpld": the 16 rows, 4 bytes each, little-endian).
bool FirmwareCommand(PlindoDevice& device, const std::vector<std::string_view>& words, std::string* answer);

}  // namespace devicesim
