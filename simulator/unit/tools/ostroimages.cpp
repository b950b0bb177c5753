// Build-time writer of the unit's upgrade images, staged in the installation's datasheet folder so that
// the simulator window's upgrade buttons have something to send: the main firmware ("ostro.srec"), the
// core logic ("ostrofpga.rbf"), the power manager's firmware ("ostromsp430.srec") and the extended boot
// loader ("ostrobootx.srec"). Each is the simulator's own program in the form its loader takes: a
// "Version-MMmm" line, then S-records (the core logic: raw bytes), carrying the version the simulated
// unit runs. What a loader starts answers as the program its identity tag names (product, version, mode
// letter), so a unit upgraded with these images comes back as the firmware it was.
//
//   ostroimages <folder>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fw/apps/data_files.h"
#include "fw/platform/computer_link.h"
#include "ostro/board_model.h"
#include "platform/file.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kUnitProduct = 6;
// The loaders' memories: the main flash, the power manager's flash and the RAM the extended loader runs in.
constexpr uint32_t kMainBase = 0x10000000, kPowerManagerBase = 0x8000, kLoaderBase = 0x20000000;
constexpr size_t kRecordBytes = 16;

std::string Hex2(unsigned v) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", v & 0xFFu);
    return text;
}

// "Version-MMmm" and CR LF: the line a loader reads the image's version from.
std::string VersionLine(int major, int minor) {
    char text[32];
    std::snprintf(text, sizeof text, "Version-%02d%02d\r\n", major, minor);
    return text;
}

// The program's bytes: its identity tag ("SIMFW", product, major, minor, mode letter) and its name.
Bytes Program(const std::string& name, int major, int minor, char mode) {
    Bytes bytes = {'S',
                   'I',
                   'M',
                   'F',
                   'W',
                   uint8_t(kUnitProduct & 0xFF),
                   uint8_t(kUnitProduct >> 8),
                   uint8_t(major),
                   uint8_t(minor),
                   uint8_t(mode)};
    char text[96];
    std::snprintf(text, sizeof text, "Wayvin Ostro %s %d.%02d", name.c_str(), major, minor);
    for (const char* c = text; *c; ++c) bytes.push_back(uint8_t(*c));
    bytes.push_back(0);
    return bytes;
}

// S-records of `type` (1: 16-bit, 3: 32-bit addresses) from `address`, a header record and the end record.
std::string SRecords(const Bytes& bytes, uint32_t address, int type) {
    std::string out = "S0030000FC\r\n";
    for (size_t i = 0; i < bytes.size(); i += kRecordBytes) {
        const uint32_t at = address + uint32_t(i);
        const size_t n = std::min(kRecordBytes, bytes.size() - i);
        const unsigned count = unsigned(n) + unsigned(type) + 2;
        unsigned sum = count;
        std::string line = "S" + std::to_string(type) + Hex2(count);
        for (int k = type; k >= 0; --k) {
            line += Hex2(at >> (8 * k));
            sum += (at >> (8 * k)) & 0xFFu;
        }
        for (size_t k = 0; k < n; ++k) {
            line += Hex2(bytes[i + k]);
            sum += bytes[i + k];
        }
        out += line + Hex2(~sum & 0xFFu) + "\r\n";
    }
    return out + (type == 1 ? "S9030000FC\r\n" : "S70500000000FA\r\n");
}

bool Save(const std::filesystem::path& file, const std::string& bytes) {
    const platform::Result saved = platform::SaveFileAtomically(file, bytes);
    if (!saved.ok()) std::fprintf(stderr, "ostroimages: %s\n", saved.message().c_str());
    return saved.ok();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ostroimages <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const int firmwareMajor = fw::kInstalledFirmwareVersion / 256, firmwareMinor = fw::kInstalledFirmwareVersion % 256;
    const int coreMajor = fw::kInstalledFpgaVersion / 256, coreMinor = fw::kInstalledFpgaVersion % 256;
    const int managerMajor = ostro::BoardModel::kPowerManagerMajor;
    const int managerMinor = ostro::BoardModel::kPowerManagerMinor;
    const Bytes core = Program("core", coreMajor, coreMinor, 'F');
    const bool ok =
        Save(folder / "ostro.srec",
             VersionLine(firmwareMajor, firmwareMinor) +
                 SRecords(Program("firmware", firmwareMajor, firmwareMinor, fw::ComputerLink::kModelLetter), kMainBase,
                          3)) &&
        Save(folder / "ostrofpga.rbf", VersionLine(coreMajor, coreMinor) + std::string(core.begin(), core.end())) &&
        Save(folder / "ostromsp430.srec",
             VersionLine(managerMajor, managerMinor) +
                 SRecords(Program("power manager", managerMajor, managerMinor, 'M'), kPowerManagerBase, 1)) &&
        Save(folder / "ostrobootx.srec",
             VersionLine(firmwareMajor, firmwareMinor) +
                 SRecords(Program("extended boot loader", firmwareMajor, firmwareMinor, 'X'), kLoaderBase, 3));
    return ok ? 0 : 1;
}
