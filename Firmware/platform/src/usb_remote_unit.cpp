// The remote unit's driver, its client of the remote file requests, and the remote volumes.
#include "fw/platform/usb_remote_unit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fw/platform/computer_link.h"
#include "fw/platform/kernel.h"
#include "platform/bytes.h"
#include "platform/context.h"

namespace fw {

namespace {

constexpr uint8_t kRemoteFileRequest = ComputerLink::kFileRequest;
constexpr uint32_t kRemoteFlagsOffset = 16;
constexpr uint32_t kRemoteNameOffset = ComputerLink::kPathOffset;

struct RemoteUnitState {
    uint16_t requestCounter = 0;
};
const char kRemoteUnitKey = 0;
// The request counter is kept per context and not per unit, so numbers go on when a unit is
// replaced.
RemoteUnitState& RemoteUnits() { return platform::ContextState<RemoteUnitState>(&kRemoteUnitKey); }

struct SimulatedUnitState {
    std::unique_ptr<UsbRemoteUnit> unit;
};
const char kSimulatedUnitKey = 0;
SimulatedUnitState& SimulatedUnit() { return platform::ContextState<SimulatedUnitState>(&kSimulatedUnitKey); }

// File requests go through controller 0, whichever controller the unit itself is recorded on.
UsbSie& ClientSie() { return UsbController::Sie(0); }

// Writes UTF-16 in little-endian and always adds a terminator, so a null path becomes two zero
// bytes. At most `maximum` characters are taken; a longer path is cut.
void AppendPath(std::vector<uint8_t>& out, const char16_t* path, int maximum) {
    for (int i = 0; path && path[i] && i < maximum; ++i) platform::AppendLe16(out, static_cast<uint16_t>(path[i]));
    platform::AppendLe16(out, 0);
}

}  // namespace

// Reads until a zero character or until no whole character is left, so a name without a terminator
// cannot run past the block.
WString RemoteBlockName(const uint8_t* block, uint32_t length) {
    std::u16string name;
    for (uint32_t at = kRemoteNameOffset; at + 1 < length; at += 2) {
        const char16_t c = static_cast<char16_t>(platform::LoadLe16(block + at));
        if (!c) break;
        name.push_back(c);
    }
    return WString(name.c_str());
}

// ---- The unit ----

uint16_t UsbRemoteUnit::RequestCounter() { return RemoteUnits().requestCounter; }

UsbRemoteUnit::UsbRemoteUnit() = default;

// The volumes hold a reference to this unit, so they are withdrawn here while it still exists. As
// with a stick, the hook is called before the volume is freed.
UsbRemoteUnit::~UsbRemoteUnit() {
    for (auto& volume : volumes_) {
        if (!volume) continue;
        UnregisterVolume(volume.get());
        if (const auto detached = Kernel().hooks.storageDetached) detached(volume.get());
        volume.reset();
    }
}

// Volumes that exist are kept, so repeated calls are harmless and do not announce them twice. On
// controller 0 the names come out as __rram0 and __rflash0.
void UsbRemoteUnit::CreateVolumes() {
    static constexpr const char16_t* kKinds[2] = {u"ram", u"flash"};
    static constexpr const char16_t* kTitles[2] = {u"RAM", u"Flash"};
    static constexpr const char16_t* kRoots[2] = {u"__ram", u"__flash"};
    static constexpr uint32_t kIds[2] = {kVolumeIdRemoteRam, kVolumeIdRemoteFlash};
    const int sie = controller ? controller->index() : 0;
    for (int i = 0; i < 2; ++i) {
        if (volumes_[i]) continue;
        WString name;
        name.Format(u"__r%s%d", kKinds[i], sie);
        volumes_[i] = std::make_unique<RemoteVolume>(*this, name.c_str(), kTitles[i], kRoots[i]);
        // The id is set before registration, so whoever finds the volume in the list or gets it
        // from the hook sees the final id.
        volumes_[i]->SetVolumeId(kIds[i]);
        RegisterVolume(volumes_[i].get());
        if (const auto attached = Kernel().hooks.storageAttached) attached(volumes_[i].get());
    }
}

UsbRemoteUnit& SimulateRemoteUnit() {
    // The volume list and the kernel's hooks are made first, so that they outlive the unit when the
    // context ends without the firmware's own shut-down.
    Volumes();
    Kernel();
    SimulatedUnitState& s = SimulatedUnit();
    // Later calls return the same unit. The reference is good until ReleaseSimulatedRemoteUnit.
    if (!s.unit) {
        s.unit = std::make_unique<UsbRemoteUnit>();
        s.unit->controller = &ClientSie();
    }
    s.unit->CreateVolumes();
    return *s.unit;
}

void ReleaseSimulatedRemoteUnit() { SimulatedUnit().unit.reset(); }

// Opening takes two requests: one sends the block with the words, flags and path, the next fetches
// the handle. 0 stands for failure, so callers can test the result directly.
uint16_t UsbRemoteUnit::FileOpen(const char16_t* path, uint32_t word0, uint32_t word1, uint32_t flags) {
    std::vector<uint8_t> block(kRemoteNameOffset, 0);
    platform::StoreLe32(block.data(), word0);
    platform::StoreLe32(block.data() + 4, word1);
    platform::StoreLe32(block.data() + kRemoteFlagsOffset, flags);
    AppendPath(block, path, kMaxPathChars);
    // The same number goes into both requests and ties the handle to this open. It counts up from
    // 1 and wraps at 16 bits.
    const uint16_t number = ++RemoteUnits().requestCounter;
    if (!ClientSie().VendorRequestOut(kRemoteFileRequest, ComputerLink::kFileOpen, number, block.data(),
                                      static_cast<uint16_t>(block.size())))
        return 0;
    uint8_t handle[2] = {};
    uint16_t got = 0;
    if (!ClientSie().VendorRequestIn(kRemoteFileRequest, ComputerLink::kFileHandle, number, handle, 2, &got) ||
        got != 2)
        return 0;
    return platform::LoadLe16(handle);
}

bool UsbRemoteUnit::FileClose(uint16_t handle) {
    return ClientSie().VendorRequestOut(kRemoteFileRequest, ComputerLink::kFileClose, handle, nullptr, 0);
}

// Goes out as one request, unlike FileWrite, so *received can be less than length.
bool UsbRemoteUnit::FileRead(uint16_t handle, void* buffer, uint16_t length, uint16_t* received) {
    return ClientSie().VendorRequestIn(kRemoteFileRequest, ComputerLink::kFileRead, handle,
                                       static_cast<uint8_t*>(buffer), length, received);
}

// The other unit takes at most its receive buffer in one request, so longer writes go in pieces.
bool UsbRemoteUnit::FileWrite(uint16_t handle, const void* data, uint16_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    // The test at the end lets a zero-length write still send one request. If a later piece fails,
    // the pieces before it have already been sent.
    do {
        const auto n = static_cast<uint16_t>(std::min<uint32_t>(length - done, ComputerLink::kReceiveBytes));
        if (!ClientSie().VendorRequestOut(kRemoteFileRequest, ComputerLink::kFileWrite, handle, bytes + done, n))
            return false;
        done += n;
    } while (done < length);
    return true;
}

bool UsbRemoteUnit::FileSeek(uint16_t handle, uint32_t position) {
    uint8_t bytes[4];
    platform::StoreLe32(bytes, position);
    return ClientSie().VendorRequestOut(kRemoteFileRequest, ComputerLink::kFileSeek, handle, bytes, sizeof bytes);
}

bool UsbRemoteUnit::FindNext(uint16_t handle, uint8_t* block) {
    // Cleared first, so after a short reply the rest reads as zeros and a name in it ends
    // properly.
    std::memset(block, 0, kBlockBytes);
    uint16_t got = 0;
    return ClientSie().VendorRequestIn(kRemoteFileRequest, ComputerLink::kFileFindNext, handle, block, kBlockBytes,
                                       &got) &&
           got > 29;
}

// fullPath takes precedence over withPath. A reply of fewer than 30 bytes counts as a failure, as
// in FindNext.
bool UsbRemoteUnit::Request(uint16_t handle, uint8_t* block, bool withPath, bool fullPath) {
    const uint16_t operation = fullPath   ? ComputerLink::kFileEntryFullPath
                               : withPath ? ComputerLink::kFileEntryPath
                                          : ComputerLink::kFileEntry;
    std::memset(block, 0, kBlockBytes);
    uint16_t got = 0;
    return ClientSie().VendorRequestIn(kRemoteFileRequest, operation, handle, block, kBlockBytes, &got) && got > 29;
}

// Neither clears the block nor checks how much arrived, so the caller clears it beforehand, as
// VolumeInfo does.
bool UsbRemoteUnit::GetVolumeInfo(uint16_t handle, uint8_t* block) {
    uint16_t got = 0;
    return ClientSie().VendorRequestIn(kRemoteFileRequest, ComputerLink::kFileVolume, handle, block, kVolumeBlockBytes,
                                       &got);
}

bool UsbRemoteUnit::DeletePath(const char16_t* path) {
    std::vector<uint8_t> bytes;
    AppendPath(bytes, path, kMaxPathChars);
    return ClientSie().VendorRequestOut(kRemoteFileRequest, ComputerLink::kFileDelete, 0, bytes.data(),
                                        static_cast<uint16_t>(bytes.size()));
}

// ---- The volume ----

RemoteVolume::RemoteVolume(UsbRemoteUnit& unit, const char16_t* name, const char16_t* displayName,
                           const char16_t* remoteRoot)
    : Volume(name, displayName), unit_(unit), remoteRoot_(remoteRoot) {}

WString RemoteVolume::RemotePath(const char16_t* path) const {
    WString remote = u"\\\\" + remoteRoot_;
    if (!path || path[0] != u'\\') remote += u'\\';
    remote += path ? path : u"";
    return remote;
}

bool RemoteVolume::VolumeInfo(uint32_t* totalKB, uint32_t* usedKB) {
    const WString root = u"\\\\" + remoteRoot_;
    const uint16_t handle = unit_.FileOpen(root.c_str(), 0, 0, 0);
    if (!handle) return false;
    uint8_t block[UsbRemoteUnit::kVolumeBlockBytes] = {};
    const bool ok = unit_.GetVolumeInfo(handle, block);
    // Closed before the result is tested, so a failed query does not leave a handle open on the
    // other unit.
    unit_.FileClose(handle);
    if (!ok) return false;
    *totalKB = platform::LoadLe32(block + 4);
    *usedKB = platform::LoadLe32(block + 8);
    return true;
}

// Word 2 of the other unit's volume block is its used space (the server puts it there), so free space
// is what the total leaves.
uint32_t RemoteVolume::FreeKB() {
    uint32_t total = 0, used = 0;
    // The comparison keeps the unsigned subtraction from wrapping: with a total of 100 and 120
    // used, this gives 0 and UsedKB gives 100. A failed query also gives 0, which looks the same
    // as a full volume.
    return VolumeInfo(&total, &used) && used <= total ? total - used : 0;
}

uint32_t RemoteVolume::UsedKB() {
    uint32_t total = 0, used = 0;
    return VolumeInfo(&total, &used) ? std::min(used, total) : 0;
}

uint32_t RemoteVolume::TotalKB() {
    uint32_t total = 0, used = 0;
    return VolumeInfo(&total, &used) ? total : 0;
}

// The parent handle is ignored: the path is taken from the volume's root, not from an open folder.
// 0 means failure.
EntryHandle RemoteVolume::Open(EntryHandle, const char16_t* path) {
    return unit_.FileOpen(RemotePath(path).c_str(), 0, 0, 0);
}

EntryHandle RemoteVolume::Create(EntryHandle, uint32_t type, uint32_t attributes, const char16_t* path) {
    // Type and attributes travel in the two words that Open leaves zero, and the flag 1 sets a
    // create apart from an open.
    return unit_.FileOpen(RemotePath(path).c_str(), type, attributes, 1);
}

bool RemoteVolume::Close(EntryHandle entry) { return unit_.FileClose(static_cast<uint16_t>(entry)); }

// The block's words 0, 2 and 3 are type, time and size, followed later by the name. False covers
// both the end of the folder and a failed request.
bool RemoteVolume::FindNext(EntryHandle folder, VolumeFindState* state) {
    uint8_t block[UsbRemoteUnit::kBlockBytes];
    if (!state || !unit_.FindNext(static_cast<uint16_t>(folder), block)) return false;
    state->name = RemoteBlockName(block, sizeof block);
    state->type = platform::LoadLe32(block);
    state->time = platform::LoadLe32(block + 8);
    state->size = platform::LoadLe32(block + 12);
    return true;
}

// The path is this volume's: the other unit resolves it on the remote root, as opens do (sent bare, it
// would name the other unit's RAM disk whatever this volume is).
bool RemoteVolume::DeletePath(const char16_t* path, bool) {
    const bool qualified = path && path[0] == u'\\' && path[1] == u'\\';
    // A path that already starts with two backslashes is sent as it is, since a second root in
    // front would spoil it. The temporary made by RemotePath lives until the call returns.
    return unit_.DeletePath(qualified ? path : RemotePath(path).c_str());
}

// Deletion works by path, so the handle is first turned into its full path, which needs no root
// added. The handle is not closed here.
bool RemoteVolume::Delete(EntryHandle entry, bool) {
    uint8_t block[UsbRemoteUnit::kBlockBytes];
    if (!unit_.Request(static_cast<uint16_t>(entry), block, true, true)) return false;
    return unit_.DeletePath(RemoteBlockName(block, sizeof block).c_str());
}

bool RemoteVolume::Read(EntryHandle entry, uint32_t* position, void* destination, uint16_t length, uint16_t* count) {
    if (count) *count = 0;
    const auto handle = static_cast<uint16_t>(entry);
    uint16_t got = 0;
    // Each read seeks first, so the caller's position decides and several users of one handle do
    // not depend on where it was left. The position advances by what arrived, and only when both
    // requests succeed.
    if (!unit_.FileSeek(handle, *position) || !unit_.FileRead(handle, destination, length, &got)) return false;
    *position += got;
    if (count) *count = got;
    return true;
}

bool RemoteVolume::Write(EntryHandle entry, uint32_t* position, const void* source, uint16_t length) {
    const auto handle = static_cast<uint16_t>(entry);
    // On failure *position stays where it was, even if some pieces of the write have already
    // reached the other unit.
    if (!unit_.FileSeek(handle, *position) || !unit_.FileWrite(handle, source, length)) return false;
    *position += length;
    return true;
}

// Words are 4 bytes, so word 3 is read at offset 12. A failed request gives 0, which cannot be
// told from a stored 0.
uint32_t RemoteVolume::Word(EntryHandle entry, int word) {
    uint8_t block[UsbRemoteUnit::kBlockBytes];
    if (!unit_.Request(static_cast<uint16_t>(entry), block, false, false)) return 0;
    return platform::LoadLe32(block + 4 * word);
}

WString RemoteVolume::GetEntryName(EntryHandle entry, bool full) {
    uint8_t block[UsbRemoteUnit::kBlockBytes];
    // `full` asks for the entry with its path, but not for the full-path form that Delete uses. A
    // failed request gives an empty name.
    if (!unit_.Request(static_cast<uint16_t>(entry), block, full, false)) return WString();
    return RemoteBlockName(block, sizeof block);
}

}  // namespace fw
