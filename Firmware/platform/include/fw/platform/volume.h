// Volumes: one file system behind one interface of 29 operations on entries named by 32-bit handles,
// the list of mounted volumes, and the path rules every tree volume shares.
#pragma once
#include <cstdint>
#include <vector>

#include "fw/string/wstring.h"

namespace fw {

// An open entry of one volume; 0 is none (and the root where a folder is expected).
using EntryHandle = uint32_t;

inline constexpr uint32_t kVolumeKindRam = 1, kVolumeKindFlash = 2, kVolumeKindRemote = 3, kVolumeKindFat = 4;
inline constexpr uint32_t kVolumeIdRam = 1082, kVolumeIdFlash = 1083, kVolumeIdRemoteRam = 1099,
                          kVolumeIdRemoteFlash = 1108, kVolumeIdFat = 1199;
inline constexpr uint32_t kEntryTypeFolder = 1, kEntryTypeTemporary = 2;
// Characters of one path element (names hold this many and a NUL).
inline constexpr int kMaxNameChars = 31;

// The cursor of a folder listing, zeroed by the caller before the first call.
struct VolumeFindState {
    WString name;
    uint32_t type = 0;
    uint32_t time = 0;
    uint32_t size = 0;
    int32_t cursorA = 0;
    int32_t cursorB = 0;
};

class Volume {
public:
    Volume(const char16_t* name, const char16_t* displayName);
    virtual ~Volume();
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    virtual uint32_t FreeKB() = 0;
    virtual uint32_t UsedKB() = 0;
    virtual uint32_t TotalKB() = 0;
    virtual void Service() {}
    virtual uint32_t GetKind() = 0;
    virtual EntryHandle AllocateEntry(EntryHandle folder) = 0;
    virtual EntryHandle Create(EntryHandle folder, uint32_t type, uint32_t attributes, const char16_t* path) = 0;
    virtual EntryHandle CreateTempFile(uint32_t block, uint16_t size) = 0;
    virtual EntryHandle Open(EntryHandle folder, const char16_t* path) = 0;
    virtual bool Close(EntryHandle) { return true; }
    virtual bool FindNext(EntryHandle, VolumeFindState*) { return false; }
    virtual EntryHandle GetParent(EntryHandle entry) = 0;
    virtual bool DeletePath(const char16_t* path, bool recursive) = 0;
    virtual bool Delete(EntryHandle entry, bool recursive) = 0;
    virtual void Truncate(EntryHandle entry) = 0;
    virtual bool MapRead(EntryHandle entry, uint32_t* position, void** data, uint16_t maximum, uint16_t* count) = 0;
    virtual bool Read(EntryHandle entry, uint32_t* position, void* destination, uint16_t length, uint16_t* count) = 0;
    virtual bool Write(EntryHandle entry, uint32_t* position, const void* source, uint16_t length) = 0;
    virtual void* GetWritePointer(EntryHandle entry, uint32_t position) = 0;
    virtual uint32_t GetSize(EntryHandle entry) = 0;
    virtual uint32_t GetType(EntryHandle entry) = 0;
    virtual uint32_t GetAttributes(EntryHandle entry) = 0;
    virtual WString GetEntryName(EntryHandle entry, bool full) = 0;
    virtual uint32_t GetTime(EntryHandle entry) = 0;
    virtual bool Rename(EntryHandle entry, const char16_t* name) = 0;
    virtual bool SetSize(EntryHandle entry, uint32_t size) = 0;
    virtual bool SetTime(EntryHandle entry, uint32_t time) = 0;
    virtual bool Flush() { return true; }
    virtual bool IsWriteProtected() { return false; }

    WString GetName() const { return name_; }
    const WString& GetDisplayName() const { return displayName_; }
    uint32_t GetVolumeId() const { return volumeId_; }
    void SetVolumeId(uint32_t id) { volumeId_ = id; }

protected:
    // The tree walk the RAM and flash volumes share. A kind answers what a folder holds and makes one
    // entry; the walk splits the path and applies the rules of folders on the way.
    virtual EntryHandle RootEntry() = 0;
    virtual bool IsFolder(EntryHandle entry) = 0;
    // The entry of that name in the folder (names compare without regard to case), or 0.
    virtual EntryHandle FindChild(EntryHandle folder, const char16_t* name) = 0;
    // A new entry of that name, type and attributes in the folder; folderOnTheWay for the folders a
    // create makes before its final entry.
    virtual EntryHandle MakeChild(EntryHandle folder, const char16_t* name, uint32_t type, uint32_t attributes,
                                  bool folderOnTheWay) = 0;
    // The entry's own name, empty for an invalid one.
    virtual WString OwnName(EntryHandle entry) = 0;

    EntryHandle WalkOpen(EntryHandle folder, const char16_t* path);
    EntryHandle WalkCreate(EntryHandle folder, uint32_t type, uint32_t attributes, const char16_t* path);
    // A backslash and the name of each level from the entry up to the root, at most ten levels.
    WString FullName(EntryHandle entry);

    // Reads of the kinds that keep files in 1024-byte units of their own storage: the size, and the memory
    // of `length` bytes at the start of unit k (null when the unit is missing).
    static constexpr uint32_t kUnitBytes = 1024;
    virtual const uint8_t* UnitMemory(EntryHandle entry, uint32_t unit, uint32_t length) = 0;
    bool ReadUnits(EntryHandle entry, uint32_t size, uint32_t* position, void* destination, uint16_t length,
                   uint16_t* count);
    bool MapUnit(EntryHandle entry, uint32_t size, uint32_t* position, void** data, uint16_t maximum, uint16_t* count);
    void SetName(const char16_t* name) { name_ = name; }
    void SetDisplayName(const char16_t* name) { displayName_ = name; }

private:
    WString name_;
    WString displayName_;
    uint32_t volumeId_ = 0;
};

// Splits a path at its backslashes (empty elements are skipped); every element is cut to 31 characters
// and the elements after a cut one are still taken, so different paths never meet in one entry.
class PathElements {
public:
    explicit PathElements(const char16_t* path) : at_(path ? path : u"") {}
    // The next element into name (NUL-terminated); false when none is left.
    bool Next(char16_t (&name)[kMaxNameChars + 1]);
    // True when no element follows the one taken last.
    bool AtEnd() const;

private:
    const char16_t* at_;
};

// Names compare without regard to case, character by character.
bool SameName(const char16_t* a, const char16_t* b);
// Whether the text begins with the name, compared the same way.
bool StartsWithName(const char16_t* text, const char16_t* name);

// The list of mounted volumes (the list does not own them).
void RegisterVolume(Volume* volume);
void UnregisterVolume(Volume* volume);
const std::vector<Volume*>& Volumes();
// The n-th volume of kind 4 in list order, or null.
Volume* GetUsbDriveVolume(int n);
// Whether the path opens on the volume (null: the RAM disk), from its root, one leading backslash removed.
bool VolumeHasPath(Volume* volume, const char16_t* path);
// Deletes what a stream opens at the path, without recursion.
bool DeletePath(const char16_t* path);
bool PathExists(const char16_t* path);

class RamVolume;
class FlashVolume;
// The two disks the firmware mounts at start-up (null before and after).
RamVolume* RamDisk();
FlashVolume* FlashDisk();
void SetRamDisk(RamVolume* disk);
void SetFlashDisk(FlashVolume* disk);

// Resolves a stream's path: the volume it names (or `current`, or the RAM disk) and the rest of the path
// on it. False for "\" alone, which names the volume list.
bool ResolvePath(const char16_t* path, Volume* current, Volume** volume, const char16_t** rest);

}  // namespace fw
