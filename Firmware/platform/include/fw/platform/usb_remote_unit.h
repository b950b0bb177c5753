// Another unit of this product on the USB host port: its RAM and flash disks appear here as two remote
// volumes, and every volume operation becomes remote file requests (link request 144) that this
// firmware sends as host through SIE 1's vendor requests. Those reach the real unit when the computer has
// one and this firmware's own link dispatcher otherwise.
#pragma once
#include <cstdint>
#include <memory>

#include "fw/platform/usb_host.h"
#include "fw/platform/volume.h"

namespace fw {

class RemoteVolume;

class UsbRemoteUnit : public UsbDevice {
public:
    static constexpr uint16_t kVendor = 0x0945, kProduct = 0x0006;
    static constexpr uint32_t kBlockBytes = 540;
    static constexpr uint32_t kVolumeBlockBytes = 56;
    static constexpr int kMaxPathChars = 256;

    UsbRemoteUnit();
    ~UsbRemoteUnit() override;

    void Start() override { CreateVolumes(); }
    // Makes and registers the RAM and flash volumes that do not exist yet.
    void CreateVolumes();
    RemoteVolume* GetVolume(int slot) const { return slot >= 0 && slot < 2 ? volumes_[slot].get() : nullptr; }

    // The client side of the remote file requests. Handles are the other unit's; 0 is failure.
    uint16_t FileOpen(const char16_t* path, uint32_t word0, uint32_t word1, uint32_t flags);
    bool FileClose(uint16_t handle);
    bool FileRead(uint16_t handle, void* buffer, uint16_t length, uint16_t* received);
    bool FileWrite(uint16_t handle, const void* data, uint16_t length);
    bool FileSeek(uint16_t handle, uint32_t position);
    // Into a block of kBlockBytes (zeroed first): true when more than 29 bytes came.
    bool FindNext(uint16_t handle, uint8_t* block);
    bool Request(uint16_t handle, uint8_t* block, bool withPath, bool fullPath);
    // Into a block of kVolumeBlockBytes.
    bool GetVolumeInfo(uint16_t handle, uint8_t* block);
    bool DeletePath(const char16_t* path);

    // The count of opens this program has sent (it numbers each open for the server).
    static uint16_t RequestCounter();

private:
    std::unique_ptr<RemoteVolume> volumes_[2];
};

// The service command's stand-in for another unit on the host port: made once, bound to the first SIE,
// its volumes made when missing. Without a real unit its
// requests come back to this firmware's own link dispatcher, so its volumes show this unit's own disks.
UsbRemoteUnit& SimulateRemoteUnit();
// The stand-in goes with its volumes (before the disks its requests reach do); nothing without one.
void ReleaseSimulatedRemoteUnit();

// One file system of the other unit ("__ram" or "__flash" there), kind 3. The other unit keeps the open
// entries and the state of directory searches.
class RemoteVolume : public Volume {
public:
    RemoteVolume(UsbRemoteUnit& unit, const char16_t* name, const char16_t* displayName, const char16_t* remoteRoot);

    uint32_t FreeKB() override;
    uint32_t UsedKB() override;
    uint32_t TotalKB() override;
    uint32_t GetKind() override { return kVolumeKindRemote; }
    EntryHandle AllocateEntry(EntryHandle) override { return 0; }
    EntryHandle Create(EntryHandle folder, uint32_t type, uint32_t attributes, const char16_t* path) override;
    EntryHandle CreateTempFile(uint32_t, uint16_t) override { return 0; }
    EntryHandle Open(EntryHandle folder, const char16_t* path) override;
    bool Close(EntryHandle entry) override;
    bool FindNext(EntryHandle folder, VolumeFindState* state) override;
    EntryHandle GetParent(EntryHandle) override { return 0; }
    bool DeletePath(const char16_t* path, bool recursive) override;
    bool Delete(EntryHandle entry, bool recursive) override;
    void Truncate(EntryHandle) override {}
    bool MapRead(EntryHandle, uint32_t*, void**, uint16_t, uint16_t*) override { return false; }
    bool Read(EntryHandle entry, uint32_t* position, void* destination, uint16_t length, uint16_t* count) override;
    bool Write(EntryHandle entry, uint32_t* position, const void* source, uint16_t length) override;
    void* GetWritePointer(EntryHandle, uint32_t) override { return nullptr; }
    uint32_t GetSize(EntryHandle entry) override { return Word(entry, 3); }
    uint32_t GetType(EntryHandle entry) override { return Word(entry, 0); }
    uint32_t GetAttributes(EntryHandle entry) override { return Word(entry, 1); }
    WString GetEntryName(EntryHandle entry, bool full) override;
    uint32_t GetTime(EntryHandle entry) override { return Word(entry, 2); }
    bool Rename(EntryHandle, const char16_t*) override { return false; }
    bool SetSize(EntryHandle, uint32_t) override { return false; }
    bool SetTime(EntryHandle, uint32_t) override { return false; }

    // The path the other unit resolves: "\\" and the remote root, a backslash, the path.
    WString RemotePath(const char16_t* path) const;

protected:
    EntryHandle RootEntry() override { return 0; }
    bool IsFolder(EntryHandle) override { return false; }
    EntryHandle FindChild(EntryHandle, const char16_t*) override { return 0; }
    EntryHandle MakeChild(EntryHandle, const char16_t*, uint32_t, uint32_t, bool) override { return 0; }
    WString OwnName(EntryHandle) override { return WString(); }
    const uint8_t* UnitMemory(EntryHandle, uint32_t, uint32_t) override { return nullptr; }

private:
    // Total and used KB of the other unit's volume; false when they cannot be had.
    bool VolumeInfo(uint32_t* totalKB, uint32_t* usedKB);
    uint32_t Word(EntryHandle entry, int word);

    UsbRemoteUnit& unit_;
    WString remoteRoot_;
};

// The name from byte 28 of an entry block of `length` bytes, up to its NUL or the block's end.
WString RemoteBlockName(const uint8_t* block, uint32_t length);

}  // namespace fw
