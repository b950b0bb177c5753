// What the tool's tests share: a machine with fixed facts, a module file carrying a version block, an
// installation folder and plug-in keys of every value kind (the program's tests take the keys that the
// setup step registers).
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/devices/scsi.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "probeview/Inspector.h"
#include "testsupport/TempFolder.h"

namespace probeview_test {

// A resource block holding only a version block whose "FileVersion" is `text`.
inline std::string VersionBlock(const std::u16string& text, uint16_t language = 0x0409, uint16_t codePage = 0x04E4) {
    std::string v;
    auto u16 = [](std::string& out, uint32_t x) {
        out.push_back(char(x & 0xFF));
        out.push_back(char(x >> 8 & 0xFF));
    };
    auto str = [&](std::string& out, const std::u16string& s) {
        u16(out, uint32_t(s.size()));
        for (char16_t c : s) u16(out, c);
    };
    for (int i = 0; i < 8; ++i) u16(v, 1);
    u16(v, language);
    u16(v, codePage);
    u16(v, 2);
    str(v, u"ProductName");
    str(v, u"Fixture");
    str(v, u"FileVersion");
    str(v, text);
    std::string b = std::string("VXRSRC\x1A\n", 8);
    auto u32 = [&](std::string& out, uint32_t x) {
        u16(out, x & 0xFFFF);
        u16(out, x >> 16);
    };
    u16(b, 1);
    u16(b, 24);
    u32(b, uint32_t(24 + 16 + v.size()));
    u32(b, 1);
    u32(b, 0);
    u16(b, 16);
    u16(b, 0);
    u32(b, 1);
    u32(b, 40);
    u32(b, uint32_t(v.size()));
    return b + v;
}

// A file with its folders and mode.
inline void PlaceFile(const std::filesystem::path& p, const std::string& bytes, unsigned mode = 0644) {
    std::filesystem::create_directories(p.parent_path());
    testsupport::WriteFile(p, bytes);
    ::chmod(p.c_str(), mode);
}

inline std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Veltrix's temporary files in `folder`: "TF1A2B3C.tmp" its own, "TF-held.tmp" held open by a program
// (the answer keeps it open), "TFlink.tmp" a link to `target`.
inline platform::File PlaceTempFiles(const std::filesystem::path& folder, const std::filesystem::path& target) {
    PlaceFile(folder / "TF1A2B3C.tmp", "a");
    PlaceFile(folder / "TF-held.tmp", "c");
    PlaceFile(target, "f");
    std::filesystem::create_symlink(target, folder / "TFlink.tmp");
    return platform::File::Open(folder / "TF-held.tmp", platform::FileAccess::ReadWrite,
                                platform::FileDisposition::OpenExisting);
}

// An installation: the tool itself, help, plug-ins with and without versions, an empty options folder.
inline void MakeInstallation(const std::filesystem::path& home) {
    const std::string elf = std::string(
                                "\x7F"
                                "ELF",
                                4) +
                            std::string(300, '\0');
    PlaceFile(home / "probeview", elf, 0755);
    PlaceFile(home / "veltrix", elf, 0755);
    PlaceFile(home / "readme.txt", "read me");
    PlaceFile(home / "Help" / "Veltrix.hlp", "help");
    std::filesystem::create_directories(home / "Options");
    PlaceFile(home / "Plugins" / "Plotcast.so", elf + VersionBlock(u"3.1.24") + std::string(64, '\0'));
    PlaceFile(home / "Plugins" / "Scope.so",
              elf + std::string("VXRSRC\x1A\n", 8) + "damaged" + VersionBlock(u"2.20.4049", 0x0409, 0x04B0));
    PlaceFile(home / "Plugins" / "readme.so.txt", "no block");
    PlaceFile(home / "Library" / "old.so", VersionBlock(u"2.40"));
    PlaceFile(home / "Library" / "LIBX.SO", VersionBlock(u"9.9.9"));
}

// Plug-in keys in the shape Veltrix registers them, with a value of each kind the lists meet.
inline void RegisterPlugins() {
    using platform::registry::Key;
    using platform::registry::Root;
    auto key = [](const std::u16string& path) {
        Key k;
        EXPECT_EQ(Key::Create(Root::CurrentUser, path, &k), platform::registry::Status::Ok);
        return k;
    };
    const std::u16string base = u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\";
    Key ds = key(base + u"DataSources\\Ardix");
    EXPECT_EQ(ds.SetString(u"Path", u"/opt/zarvo/plugins/ArdixInterface.so"), platform::registry::Status::Ok);
    EXPECT_EQ(ds.SetDWord(u"Kind", 3), platform::registry::Status::Ok);
    Key disp = key(base + u"Display\\Plotcast");
    EXPECT_EQ(disp.SetString(u"Name", u"XY Graph"), platform::registry::Status::Ok);
    EXPECT_EQ(disp.SetString(u"Version", u"3.1"), platform::registry::Status::Ok);
    Key clsid = key(base + u"Display\\Plotcast\\CLSID");
    EXPECT_EQ(clsid.SetString(u"", u"{5D0E1C41-0D2A-4B3B-9E11-6A8B2F4C7D10}"), platform::registry::Status::Ok);
    Key itf = key(base + u"Interface\\Dorvix");
    const uint8_t flags[3] = {0x01, 0xA0, 0xFF};
    EXPECT_EQ(itf.SetBinary(u"Flags", flags, 3), platform::registry::Status::Ok);
    EXPECT_EQ(itf.SetString(u"Caption", u"Dorvix \u00e9\u4e2d"), platform::registry::Status::Ok);
    Key sensors = key(base + u"Sensors\\Thermo");
    EXPECT_EQ(sensors.SetDWord(u"SensorID", 136), platform::registry::Status::Ok);
}

// A machine whose facts are fixed, so that its whole report is known byte for byte.
class FixedMachine : public probeview::Machine {
public:
    std::filesystem::path home;
    probeview::LibraryVersion library{99, 0, 0, true, false};  // newer than any the tool is built against
    std::vector<std::u16string> comm = {u"QX-1190 1.00", u"Unknown device", u"Brovix-1.0-A", u"Access is denied.  "};
    bool OsVersion(platform::OsVersion* out) override {
        *out = {"Linux", 6, 1, 0, "Debian GNU/Linux 12 (bookworm)"};
        return true;
    }
    platform::ProcessorInfo Processor() override { return {9, 6, "Test Processor 3000 @ 3.00GHz", "x86_64"}; }
    bool Memory(platform::MemoryStatus* m) override {
        *m = {
            37, 17179869184ull, 10737418240ull, 19327352832ull, 12884901888ull, 140737488289792ull, 140737488224256ull};
        return true;
    }
    bool SystemDirectory(std::u16string* out) override {
        *out = u"/usr/lib/x86_64-linux-gnu";
        return true;
    }
    bool TempPath(std::u16string* out) override {
        *out = u"/tmp/";
        return true;
    }
    probeview::LibraryVersion PlatformLibrary(std::u16string* name) override {
        *name = u"libc.so.6";
        return library;
    }
    DeviceCaps Screen() override { return {0x400, 1280, 1024, 0x7E99}; }
    std::vector<std::u16string> Printers() override { return {u"PDF", u"Office"}; }
    DeviceCaps Printer(std::u16string_view name) override {
        return name == u"PDF" ? DeviceCaps{0x400, 2480, 3508, 0x2809} : DeviceCaps{};
    }
    std::vector<platform::MountedVolume> Volumes() override {
        return {{"/", platform::DriveType::Fixed},
                {"/media/stick/", platform::DriveType::Removable},
                {"/mnt/share/", platform::DriveType::Remote}};
    }
    bool VolumeSpace(const std::string& root, uint64_t* f, uint64_t* t) override {
        if (root == "/mnt/share/") return false;
        *f = root == "/" ? 5000000000000ull : 1024;
        *t = root == "/" ? 8000000000000ull : 4096;
        return true;
    }
    std::u16string CommPortStatus(std::u16string_view port) override { return comm[size_t(port[3] - u'1')]; }
    std::filesystem::path OwnProgram() override { return home.empty() ? home : home / "probeview"; }
    std::u16string OwnVersionText(std::u16string_view entry) override {
        return entry == u"FileVersion" ? u"1.0.0.0" : u"";
    }
};

// A Dorvix-like target for the in-process SCSI back end.
class InquiryTarget : public platform::devices::ScsiTargetModel {
public:
    std::vector<uint8_t> Inquiry() override {
        std::vector<uint8_t> id(36, ' ');
        id[0] = 0x03;
        id[1] = 0;
        id[2] = 0x02;
        id[3] = 0x02;
        id[4] = 31;
        id[5] = id[6] = id[7] = 0;
        const std::string text = "VEDOVozaDorvix          D26 ";
        std::copy(text.begin(), text.end(), id.begin() + 8);
        return id;
    }
};

}  // namespace probeview_test
