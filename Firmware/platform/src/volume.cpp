// The volume base, the path walk the tree volumes share, the volume list and path resolution.
#include "fw/platform/volume.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>

#include "platform/context.h"

namespace fw {

namespace {
// Holds what the kinds of volume share: name matching without regard to case, walking a backslash
// path down a tree, and reading a file unit by unit. The storage itself is reached through calls
// such as FindChild, MakeChild and UnitMemory. Handle 0 means no entry, but as the folder given to
// a walk it means the root. The volume list and the two disk pointers are per-context state that
// owns nothing, so a volume has to be unregistered before it is destroyed.
const char kVolumesKey = 0;

struct VolumeState {
    std::vector<Volume*> list;
    RamVolume* ramDisk = nullptr;
    FlashVolume* flashDisk = nullptr;
};

VolumeState& State() { return platform::ContextState<VolumeState>(&kVolumesKey); }

// Sizes the array in FullName and bounds its climb, which therefore ends even on a chain of
// parents that loops.
constexpr int kMaxNameLevels = 10;

// Folds one UTF-16 unit at a time by the C locale's rules.
char16_t Fold(char16_t c) { return static_cast<char16_t>(std::towlower(c)); }
}  // namespace

Volume::Volume(const char16_t* name, const char16_t* displayName) : name_(name), displayName_(displayName) {}
Volume::~Volume() = default;

bool SameName(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (Fold(*a) != Fold(*b)) return false;
        if (!*a) return true;
    }
}

// Compares characters, not path elements: "ramp" starts with "ram", so a caller that needs a whole
// element must look at what follows.
bool StartsWithName(const char16_t* text, const char16_t* name) {
    for (; *name; ++text, ++name)
        if (!*text || Fold(*text) != Fold(*name)) return false;
    return true;
}

bool PathElements::Next(char16_t (&name)[kMaxNameChars + 1]) {
    while (*at_ == u'\\') ++at_;
    if (!*at_) return false;
    int n = 0;
    // Characters past the limit are dropped but still consumed, so the tail of a long name is not
    // taken for the next element.
    for (; *at_ && *at_ != u'\\'; ++at_)
        if (n < kMaxNameChars) name[n++] = *at_;
    name[n] = 0;
    return true;
}

// Looks ahead without moving. Trailing backslashes count as the end, so in "a\" the element a is
// the last one.
bool PathElements::AtEnd() const {
    const char16_t* p = at_;
    while (*p == u'\\') ++p;
    return !*p;
}

// An empty path yields the starting folder itself, while a file in the middle of the path yields
// 0.
EntryHandle Volume::WalkOpen(EntryHandle folder, const char16_t* path) {
    if (!path) return 0;
    EntryHandle at = folder ? folder : RootEntry();
    PathElements elements(path);
    char16_t name[kMaxNameChars + 1];
    while (elements.Next(name)) {
        if (!IsFolder(at)) return 0;
        at = FindChild(at, name);
        if (!at) return 0;
    }
    return at;
}

// On an empty disk "\r\f" first makes r as a folder, then f with the caller's type and attributes.
// Folders made on the way stay if a later step fails.
EntryHandle Volume::WalkCreate(EntryHandle folder, uint32_t type, uint32_t attributes, const char16_t* path) {
    if (!path) return 0;
    EntryHandle at = folder ? folder : RootEntry();
    PathElements elements(path);
    char16_t name[kMaxNameChars + 1];
    while (elements.Next(name)) {
        // U+FFFF is the flash's erased state: a name holding it would read back shorter, or empty, and
        // an empty name opens the folder that holds it.
        if (std::char_traits<char16_t>::find(name, std::char_traits<char16_t>::length(name), u'\uFFFF')) return 0;
        if (!IsFolder(at)) return 0;
        const EntryHandle child = FindChild(at, name);
        // An existing last element gives 0: creating never opens what is already there.
        if (elements.AtEnd()) return child ? 0 : MakeChild(at, name, type, attributes, false);
        at = child ? child : MakeChild(at, name, kEntryTypeFolder, 0, true);
        if (!at) return 0;
    }
    return 0;  // the empty path names the root, which exists
}

WString Volume::FullName(EntryHandle entry) {
    WString levels[kMaxNameLevels];
    int count = 0;
    const EntryHandle root = RootEntry();
    for (EntryHandle at = entry; at && at != root && count < kMaxNameLevels; at = GetParent(at)) {
        levels[count] = OwnName(at);
        if (levels[count].IsEmpty()) return WString();
        ++count;
    }
    WString full;
    // Names were gathered from the entry upwards, f then r, so they are joined backwards to give
    // "\r\f". The root itself gives an empty string.
    for (int i = count - 1; i >= 0; --i) {
        full += u'\\';
        full += levels[i];
    }
    return full;
}

// A request past the end is cut and still succeeds: with size 1000, position 900 and length 200 it
// reads 100 bytes. Starting at the end fails with a count of 0.
bool Volume::ReadUnits(EntryHandle entry, uint32_t size, uint32_t* position, void* destination, uint16_t length,
                       uint16_t* count) {
    if (count) *count = 0;
    if (!entry || !position || *position >= size) return false;
    const uint32_t total = std::min<uint32_t>(length, size - *position);
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t done = 0;
    while (done < total) {
        const uint32_t at = *position + done;
        const uint32_t offset = at % kUnitBytes;
        const uint32_t n = std::min(kUnitBytes - offset, total - done);
        const uint8_t* unit = UnitMemory(entry, at / kUnitBytes, offset + n);
        // A unit that cannot be had ends the copy. The bytes already copied are counted and the
        // position moves past them, but the result is false.
        if (!unit) break;
        std::memcpy(out + done, unit + offset, n);
        done += n;
    }
    *position += done;
    if (count) *count = uint16_t(done);
    return done == total;
}

bool Volume::MapUnit(EntryHandle entry, uint32_t size, uint32_t* position, void** data, uint16_t maximum,
                     uint16_t* count) {
    if (count) *count = 0;
    if (!entry || !position || *position >= size) return false;
    const uint32_t offset = *position % kUnitBytes;
    uint32_t n = std::min(kUnitBytes - offset, size - *position);
    // A maximum of 0 means no limit. The piece stops at the unit's end in either case, so callers
    // must loop to get a longer range.
    if (maximum && n > maximum) n = maximum;
    const uint8_t* unit = UnitMemory(entry, *position / kUnitBytes, offset + n);
    if (!unit) return false;
    if (data) *data = const_cast<uint8_t*>(unit + offset);
    *position += n;
    if (count) *count = uint16_t(n);
    return true;
}

void RegisterVolume(Volume* volume) {
    auto& list = State().list;
    if (volume && std::find(list.begin(), list.end(), volume) == list.end()) list.push_back(volume);
}

void UnregisterVolume(Volume* volume) {
    auto& list = State().list;
    list.erase(std::remove(list.begin(), list.end(), volume), list.end());
}

// This is the live list, so registering or unregistering a volume while iterating over it
// invalidates the iterators.
const std::vector<Volume*>& Volumes() { return State().list; }

// Counts FAT volumes alone, from 0 in order of registration: in RAM, FAT A, flash, FAT B, number 1
// is FAT B. Unregistering A makes B number 0.
Volume* GetUsbDriveVolume(int n) {
    for (Volume* v : State().list)
        if (v->GetKind() == kVolumeKindFat && n-- == 0) return v;
    return nullptr;
}

RamVolume* RamDisk() { return State().ramDisk; }
FlashVolume* FlashDisk() { return State().flashDisk; }
void SetRamDisk(RamVolume* disk) { State().ramDisk = disk; }
void SetFlashDisk(FlashVolume* disk) { State().flashDisk = disk; }

}  // namespace fw
