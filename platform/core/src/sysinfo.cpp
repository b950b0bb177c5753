// Machine facts from the kernel: uname, /proc and /sys, statvfs.
#include "platform/sysinfo.h"

#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <mntent.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace platform {

namespace {

// Answers questions about the machine by reading kernel text files and calling libc, then filling
// structs the caller supplies or returning strings and lists. Files other than the mount table go
// through one bounded reader that gives an empty string when a file cannot be opened, so the
// parsers see no lines rather than an error. Nothing is cached between calls, so the functions can
// be called in any order. The memory parser takes its text, and the mount classifier its facts, as
// arguments, so neither touches the system itself.
std::string SysReadFile(const std::string& path, size_t limit = 1 << 20) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (!in) return text;
    // Files under /proc report no useful size, so the length is found by reading: the buffer
    // starts at the limit and is cut to the bytes that arrived. Anything past the limit is
    // dropped.
    text.resize(limit);
    in.read(text.data(), std::streamsize(limit));
    text.resize(size_t(in.gcount()));
    return text;
}

// Moves the caller's pointer past the digits, so successive calls walk along one string. With no
// digit at p the result is 0 and p stays put.
uint32_t LeadingNumber(const char*& p) {
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        // Saturates instead of wrapping: v is at most 0xFFFFFFFF before the step, so v * 10 + 9
        // still fits in 64 bits.
        v = std::min<uint64_t>(v * 10 + uint64_t(*p - '0'), 0xFFFFFFFFu);
        ++p;
    }
    return uint32_t(v);
}

}  // namespace

bool GetOsVersion(OsVersion* out) {
    utsname u{};
    if (uname(&u) != 0) return false;
    out->kernel = u.sysname;
    // A release of "6.8.0-45-generic" gives 6, 8 and 0, and the text from '-' on is ignored. A
    // missing part counts as 0, so "6.8" has build 0.
    const char* p = u.release;
    out->major = LeadingNumber(p);
    if (*p == '.') ++p;
    out->minor = LeadingNumber(p);
    if (*p == '.') ++p;
    out->build = LeadingNumber(p);
    out->distribution.clear();
    std::istringstream lines(SysReadFile("/etc/os-release", 64 * 1024));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string v = line.substr(12);
        // Quotes come off as a matching pair, which takes at least two characters; a lone quote
        // stays in the name.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        out->distribution = v.substr(0, 256);
    }
    return true;
}

ProcessorInfo GetProcessorInfo() {
    ProcessorInfo info;
    utsname u{};
    if (uname(&u) == 0) {
        const std::string m = u.machine;
        if (m == "x86_64")
            info.architecture = 9;
        else if (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86")
            info.architecture = 0;
        else if (m == "aarch64")
            info.architecture = 12;
        else if (m.rfind("arm", 0) == 0)
            info.architecture = 5;
    }
    std::istringstream lines(SysReadFile("/proc/cpuinfo", 256 * 1024));
    bool family = false;
    // Stops once both the family and a name are known, normally within the first processor's
    // block. Where there is no "cpu family" line the whole text is read and level keeps its
    // initial value.
    for (std::string line; std::getline(lines, line) && !(family && !info.name.empty());) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        if (!family && line.rfind("cpu family", 0) == 0) {
            info.level = uint16_t(std::strtoul(value.c_str(), nullptr, 10));
            family = true;
        }
        // x86 names the processor "model name"; other machines "Hardware", "Model" or "cpu model".
        if (info.name.empty() && !value.empty() &&
            (line.rfind("model name", 0) == 0 || line.rfind("Hardware", 0) == 0 || line.rfind("Model", 0) == 0 ||
             line.rfind("cpu model", 0) == 0))
            info.name = value;
    }
    // u starts zeroed, so this is an empty string when uname failed.
    info.machine = u.machine;
    return info;
}

// Fails, leaving out untouched, only when there is no MemTotal line. Other absent keys count as 0,
// because operator[] on the map inserts a zero.
bool ParseMemInfo(const std::string& text, MemoryStatus* out) {
    std::map<std::string, uint64_t> kb;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // strtoull skips the padding and stops before the " kB" unit, so "MemTotal:  16000 kB"
        // stores 16000 under "MemTotal".
        kb[line.substr(0, colon)] = std::strtoull(line.c_str() + colon + 1, nullptr, 10);
    }
    if (!kb.count("MemTotal")) return false;
    const uint64_t total = kb["MemTotal"];
    // Kernels that do not report MemAvailable fall back to MemFree, which leaves out reclaimable
    // cache and so gives a lower figure.
    const uint64_t avail = kb.count("MemAvailable") ? kb["MemAvailable"] : kb["MemFree"];
    out->totalPhys = total * 1024;
    out->availPhys = std::min(avail, total) * 1024;
    // The percentage in use: a total of 16000 with 4000 available gives 12000 * 100 / 16000 = 75.
    // Capping avail at total keeps the unsigned subtraction from wrapping, and a zero total skips
    // the division.
    out->load = total ? uint32_t((total - std::min(avail, total)) * 100 / total) : 0;
    // The page file is the swap space (none when the machine has no swap), not the memory it adds to.
    out->totalPageFile = kb["SwapTotal"] * 1024;
    out->availPageFile = std::min(kb["SwapFree"], kb["SwapTotal"]) * 1024;
    return true;
}

bool GetMemoryStatus(MemoryStatus* out) {
    if (!ParseMemInfo(SysReadFile("/proc/meminfo"), out)) return false;
    // The user part of a 64-bit address space (47 bits), less what this process has reserved.
    out->totalVirtual = (uint64_t(1) << 47) - 0x10000;
    // Stays 0 if the status file cannot be read, and the whole range then counts as available.
    uint64_t vmSize = 0;
    std::istringstream lines(SysReadFile("/proc/self/status"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("VmSize:", 0) == 0) vmSize = std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    out->availVirtual = out->totalVirtual - std::min(vmSize, out->totalVirtual);
    return true;
}

std::string SystemLibraryFolder() {
    Dl_info info{};
    // dladdr tells which loaded object holds an address, so asking about fopen finds the C library
    // actually in use, whatever folder the distribution puts it in.
    if (dladdr(reinterpret_cast<void*>(&std::fopen), &info) == 0 || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool GetCLibrary(std::string* name, std::string* version) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&std::fopen), &info) == 0 || !info.dli_fname) return false;
    // With no slash in the path, rfind gives npos and npos + 1 wraps to 0, so the whole string
    // becomes the name.
    const std::string path = info.dli_fname;
    *name = path.substr(path.rfind('/') + 1);
    *version = gnu_get_libc_version();
    return !name->empty() && !version->empty();
}

// The order of the tests decides: file system type comes before the removable flag, so a disc in a
// removable drive is still CdRom and a network mount is still Remote.
DriveType ClassifyMount(const std::string& fsType, const std::string& device, bool removable) {
    static const char* const kRemote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "fuse.sshfs", "ceph", "afs"};
    for (const char* r : kRemote)
        if (fsType == r) return DriveType::Remote;
    if (fsType == "iso9660" || fsType == "udf") return DriveType::CdRom;
    if (fsType == "tmpfs" || fsType == "ramfs") return DriveType::RamDisk;
    if (removable) return DriveType::Removable;
    // An overlay has no block device of its own but does hold files, so it is let through by type.
    if (!device.empty() || fsType == "overlay") return DriveType::Fixed;
    return DriveType::Unknown;
}

std::vector<MountedVolume> ListMountedVolumes() {
    std::vector<MountedVolume> out;
    FILE* f = setmntent("/proc/self/mounts", "r");
    if (!f) return out;
    mntent entry{};
    char buffer[4096];
    while (getmntent_r(f, &entry, buffer, sizeof buffer)) {
        const std::string type = entry.mnt_type, device = entry.mnt_fsname;
        const bool blockDevice = device.rfind("/dev/", 0) == 0;
        // Pseudo file systems put a word such as "proc" in the device field. Passing a device only
        // when it begins with /dev/ keeps them from being classed as Fixed.
        DriveType kind = ClassifyMount(type, blockDevice ? device : std::string(), false);
        if (kind == DriveType::Unknown) continue;  // proc, sysfs, cgroup and the like hold no files
        // Leaves out memory mounts such as /dev/shm.
        if (type == "tmpfs" && std::strncmp(entry.mnt_dir, "/dev", 4) == 0) continue;
        if (blockDevice && kind == DriveType::Fixed) {
            // /sys/block/<disk>/removable; a partition's disk is its parent in /sys/class/block.
            std::string name = device.substr(5);
            const size_t slash = name.rfind('/');
            if (slash != std::string::npos) name = name.substr(slash + 1);
            std::string flag = SysReadFile("/sys/class/block/" + name + "/removable", 8);
            // Entries in /sys/class/block are links into the device tree, so ".." is taken from
            // the link's target: for sdb1 this reads the flag of sdb. If neither file can be read,
            // the kind stays Fixed.
            if (flag.empty()) flag = SysReadFile("/sys/class/block/" + name + "/../removable", 8);
            if (!flag.empty() && flag[0] == '1') kind = DriveType::Removable;
        }
        std::string root = entry.mnt_dir;
        // Roots end in exactly one added slash where needed: "/mnt/usb" becomes "/mnt/usb/", while
        // "/" stays as it is.
        if (root.empty() || root.back() != '/') root += '/';
        out.push_back({root, kind});
        // Bounds the list; leaving by break still reaches endmntent, which closes the table.
        if (out.size() >= 256) break;
    }
    endmntent(f);
    return out;
}

bool GetVolumeSpace(const std::string& root, uint64_t* freeToCaller, uint64_t* total) {
    struct statvfs s {};
    // Sizes are counted in f_frsize units, so 1000 blocks of 4096 give 4096000 bytes. f_bavail
    // leaves out the blocks reserved for privileged users, so free plus used may be less than the
    // total.
    if (statvfs(root.c_str(), &s) != 0) return false;
    *freeToCaller = uint64_t(s.f_bavail) * s.f_frsize;
    *total = uint64_t(s.f_blocks) * s.f_frsize;
    return true;
}

// Returns false and leaves out alone for a number not in the table, so the caller has to supply
// its own text. Texts that are found end in a line break.
bool SystemMessage(uint32_t error, std::u16string* out) {
    static const std::map<uint32_t, const char16_t*> kMessages = {
        {1, u"Incorrect function."},
        {2, u"The system cannot find the file specified."},
        {3, u"The system cannot find the path specified."},
        {5, u"Access is denied."},
        {6, u"The handle is invalid."},
        {31, u"A device attached to the system is not functioning."},
        {50, u"The request is not supported."},
        {87, u"The parameter is incorrect."},
        {121, u"The semaphore timeout period has expired."},
        {995, u"The I/O operation has been aborted because of either a thread exit or an application request."},
        {1117, u"The request could not be performed because of an I/O device error."},
    };
    auto it = kMessages.find(error);
    if (it == kMessages.end()) return false;
    *out = std::u16string(it->second) + u"\r\n";
    return true;
}

}  // namespace platform
