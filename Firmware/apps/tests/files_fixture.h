// What the Data Files tests share: the firmware in virtual time with both disks formatted and the Data
// Files window registered, USB sticks on the device simulator's stick model over a FAT image made by
// mkfs.fat, and experiment files written as the tagged records they are.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "devicesim/usb_storage_disk.h"
#include "fw/apps/data_files.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/flash_volume.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/tagged_record.h"
#include "fw/platform/usb_mass_storage.h"
#include "fw/ui/app.h"
#include "fw/ui/popup.h"
#include "home_fixture.h"
#include "platform/bytes.h"
#include "testsupport/TempFolder.h"
#include "usb_disk_port.h"

namespace fwtest {

// A blank FAT16 image of `sectors` 512-byte sectors (16 MB at least, as FAT16 needs) with the label.
inline std::string MakeFatImage(const std::string& label, int sectors = 32768) {
    testsupport::TempFolder dir;
    const std::filesystem::path img = dir.path() / "stick.img";
    const std::string command = "mkfs.fat -C '" + img.string() + "' -S 512 -F 16 -n " + label + " " +
                                std::to_string(sectors / 2) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(img, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the file whose generated short name starts with `lead` (the first three letters or digits of its
// long name, upper case) claim `extra` bytes more than its clusters hold; false when no such entry is found.
inline bool InflateFileSize(std::string& image, const std::string& lead, uint32_t extra) {
    for (size_t at = image.find(lead); at != std::string::npos; at = image.find(lead, at + 1)) {
        if (at % 32 != 0 || at + 32 > image.size() || image[at + 11] != 0) continue;
        if (!std::all_of(image.begin() + long(at) + 3, image.begin() + long(at) + 11,
                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
            continue;
        auto* size = reinterpret_cast<uint8_t*>(image.data()) + at + 28;
        platform::StoreLe32(size, platform::LoadLe32(size) + extra);
        return true;
    }
    return false;
}

// A stick plugged into the unit: the storage driver on the simulator's disk model, its volume mounted.
struct Stick {
    explicit Stick(const std::string& image) : disk(image), port(disk), storage(port) { storage.Start(); }
    ~Stick() { storage.Detach(); }
    fw::Volume* Volume() const { return storage.PartitionAt(0).volume.get(); }
    devicesim::UsbStorageDisk disk;
    fw::UsbDiskPort port;
    fw::UsbMassStorage storage;
};

// An experiment file: the version field every experiment starts with, one object header per item and
// `padding` bytes of data.
struct Item {
    uint32_t kind;
    std::u16string name, label;
    uint32_t icon;
};
// The flash disk writes every byte once: the record is made on the RAM disk and copied there.
inline bool WriteExperimentFile(const std::u16string& path, const std::vector<Item>& items, uint32_t padding = 0);
inline bool CopyFile(const std::u16string& to, const std::u16string& from) {
    fw::FileStream in, out;
    if (!in.Open(from.c_str()) || !out.Create(to.c_str(), in.GetType(), 0, true)) return false;
    std::vector<uint8_t> bytes(in.GetSize());
    uint32_t at = 0;
    uint16_t got = 0;
    for (size_t done = 0; done < bytes.size(); done += got) {
        const uint16_t want = uint16_t(std::min<size_t>(bytes.size() - done, 4096));
        if (!in.ReadAt(bytes.data() + done, want, &at, &got) || got != want) return false;
        if (!out.Write(bytes.data() + done, want)) return false;
    }
    if (out.GetVolume()->GetKind() == fw::kVolumeKindFlash) out.SetSize(uint32_t(bytes.size()));
    return true;
}
inline bool WriteExperimentFile(const std::u16string& path, const std::vector<Item>& items, uint32_t padding) {
    if (path.rfind(u"\\\\__flash", 0) == 0) {
        const std::u16string scratch = u"\\\\__ram\\fixture.tmp";
        const bool made = WriteExperimentFile(scratch, items, padding) && CopyFile(path, scratch);
        fw::DeletePath(scratch.c_str());
        return made;
    }
    fw::FileStream s;
    if (!s.Create(path.c_str(), fw::kExperimentEntryType, 0xFFFFFFFF, true)) return false;
    fw::FirmwareTaggedFile record;
    if (record.Attach(&s, fw::FirmwareTaggedFile::kModeWrite, 0) != 0) return false;
    record.WriteHandle(0, 1);
    fw::RecordSink sink(&record);
    sink.SetOwner(false);
    for (const Item& item : items) {
        fw::ObjectHeader h;
        h.version = item.kind;
        h.name = item.name.c_str();
        h.label = item.label.c_str();
        h.classId = item.icon;
        sink.WriteObjectHeader(h);
    }
    if (padding) {
        std::vector<uint8_t> bytes(padding);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + 7);
        record.WriteBlock(1, padding, bytes.data());
    }
    return record.FinishHeader() == 0;
}

// The bytes of a firmware file; "<absent>" when it does not open.
inline std::string FileBytes(const std::u16string& path) {
    fw::FileStream s;
    if (!s.Open(path.c_str())) return "<absent>";
    std::string out(s.GetSize(), '\0');
    uint32_t at = 0;
    for (size_t done = 0; done < out.size();) {
        uint16_t got = 0;
        const uint16_t want = uint16_t(std::min<size_t>(out.size() - done, 4096));
        if (!s.ReadAt(out.data() + done, want, &at, &got) || got == 0) break;
        done += got;
    }
    return out;
}

class FilesTest : public AppsTest {
protected:
    void SetUp() override {
        AppsTest::SetUp();
        fw::InitFlashDriver();
        ASSERT_TRUE(fw::CreateRamDisk());
        fw::RamDisk()->Format();
        ASSERT_TRUE(fw::CreateFlashDisk());
        fw::RegisterDataFilesApp();
        fw::App().experimentName = u"Untitled";
    }
    void TearDown() override {
        AppsTest::TearDown();
        stick.reset();
        fw::FreeDisks();
    }
    fw::DataFilesApp* OpenFiles() {
        Open(fw::kAppDataFiles);
        return dynamic_cast<fw::DataFilesApp*>(fw::CurrentWindow());
    }
    void PlugStick(const std::string& label = "STICK") {
        const std::string image = MakeFatImage(label);
        ASSERT_FALSE(image.empty()) << "mkfs.fat";
        stick = std::make_unique<Stick>(image);
        ASSERT_NE(stick->Volume(), nullptr);
    }
    // The stick's volume-qualified root.
    std::u16string StickRoot() const { return u"\\\\" + stick->Volume()->GetName().ToU16(); }
    // The ids of the Files submenu's items.
    static std::vector<uint16_t> FilesMenu(fw::DataFilesApp* app) {
        std::vector<uint16_t> ids;
        for (const fw::GuiMenuItem& item : app->mainMenu->FindSubmenu(fw::kFilesMenu)->items) ids.push_back(item.id);
        return ids;
    }
    // Every name the list shows, top to bottom.
    static std::vector<std::u16string> Names(fw::DataFilesApp* app) {
        std::vector<std::u16string> out;
        for (fw::FileBrowser& e : app->entries) out.push_back(e.GetName().ToU16());
        return out;
    }
    // The texts of the message popups shown while `start` runs, each answered with `key` (its key events
    // are handled before the next idle wait, so each popup is seen once).
    std::vector<std::u16string> Answering(uint16_t key, const std::function<void()>& start) {
        std::vector<std::u16string> shown;
        host.onIdle = [&shown, key] {
            if (auto* m = dynamic_cast<fw::MessagePopup*>(fw::CurrentWindow())) {
                shown.push_back(m->message.ToU16());
                Press(key);
            }
            return true;
        };
        start();
        host.onIdle = nullptr;
        return shown;
    }

    std::unique_ptr<Stick> stick;
};

}  // namespace fwtest
