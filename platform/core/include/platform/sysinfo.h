// Facts about the machine for the inspection tool: the kernel's version and the distribution, the
// processor (in the Windows architecture numbers), memory, the C library's folder, mounted file systems
// with their kind and space, and the system's message text for a Windows error number.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct OsVersion {
    std::string kernel;  // "Linux"
    uint32_t major = 0, minor = 0, build = 0;
    std::string distribution;  // PRETTY_NAME of os-release, "" when unknown
};
bool GetOsVersion(OsVersion* out);

// Architecture numbers as Windows reports them (0 x86, 5 ARM, 9 x86-64, 12 ARM64, 0xFFFF unknown);
// level is the processor family; name is the processor's name as the system gives it (empty when it gives
// none) and machine the kernel's name of the architecture ("x86_64").
struct ProcessorInfo {
    uint16_t architecture = 0xFFFF;
    uint16_t level = 0;
    std::string name;
    std::string machine;
};
ProcessorInfo GetProcessorInfo();

// Memory in bytes (64-bit: today's machines overflow 32-bit sums). The page file is RAM plus swap; the
// virtual figures are this process's address space.
struct MemoryStatus {
    uint32_t load = 0;  // percent of physical memory in use
    uint64_t totalPhys = 0, availPhys = 0, totalPageFile = 0, availPageFile = 0, totalVirtual = 0, availVirtual = 0;
};
bool GetMemoryStatus(MemoryStatus* out);
// The parsing of /proc/meminfo text, apart for tests.
bool ParseMemInfo(const std::string& text, MemoryStatus* out);

// The folder of the C library (the system's own libraries); "" when unknown.
std::string SystemLibraryFolder();
// The C library the programs run on: its file name ("libc.so.6") and version ("2.36"); false when unknown.
bool GetCLibrary(std::string* name, std::string* version);

enum class DriveType { Unknown = 0, NoRootDir = 1, Removable = 2, Fixed = 3, Remote = 4, CdRom = 5, RamDisk = 6 };
struct MountedVolume {
    std::string root;  // the mount point, with a trailing '/'
    DriveType type = DriveType::Unknown;
};
// The mounted file systems that hold files (pseudo file systems left out), in mount order.
std::vector<MountedVolume> ListMountedVolumes();
// The kind of a mount from its file-system type and whether its block device is removable.
DriveType ClassifyMount(const std::string& fsType, const std::string& device, bool removable);
// Free bytes available to this user and total bytes; false when the volume cannot be asked.
bool GetVolumeSpace(const std::string& root, uint64_t* freeToCaller, uint64_t* total);

// The system's message for a Windows error number, ending with "\r\n" as the system gives it; false when
// it has none.
bool SystemMessage(uint32_t error, std::u16string* out);

}  // namespace platform
