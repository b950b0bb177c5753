// The FAT volume: mount, sector cache, cluster chains, directory groups with long names, and the entry
// table. Everything read from the drive is outside input: every offset, count and cluster number is
// checked against the geometry before it is used.
#include "fw/platform/fat_volume.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "fw/platform/date_time.h"
#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "platform/bytes.h"
#include "platform/context.h"

namespace fw {

namespace {

// Mounts a FAT16 or FAT32 partition on a block device and serves its files and folders through
// handles. Find turns a handle into an Entry, whose known cluster chain lets ByClusters map a byte
// position to sectors for Access, which splits the work between the sector cache and the drive.
// Folders are read and written by the same route, with ParseGroup and WriteGroup translating
// between directory records and entries. Changes wait in dirty entries and dirty cache slots until
// Close, Service or Flush moves them on, so Mount must come first and Service must be called
// regularly.
const char kFatStateKey = 0;
const char kSpareCacheKey = 0;

// Process-wide: the handle generation and the short-name counter.
struct FatProcessState {
    // Forms the upper 16 bits of each handle. As it is shared between volumes, a handle kept from
    // a closed entry or from another volume does not match a newer entry in the same slot until
    // the count has come round.
    uint32_t generation = 0;
    uint32_t shortNameCounter = 0;
};

FatProcessState& FatState() { return platform::ContextState<FatProcessState>(&kFatStateKey); }

constexpr uint32_t kRecordBytes = 32;
constexpr uint8_t kRecordFree = 0xE5;
// The long-name value 0x0F contains the label bit 0x08, so a test for a label must also rule out
// long-name records.
constexpr uint8_t kAttrVolumeLabel = 0x08, kAttrFolder = 0x10, kAttrLongName = 0x0F;
// Set in the order byte of the record that holds the end of a long name. That record is stored
// first in its group, so it marks where a group starts.
constexpr uint8_t kLongLast = 0x40;
constexpr int kCharsPerLongRecord = 13;
// The order number has six bits, so 63 is the most a record can claim; the buffers in ParseGroup
// and DeleteGroup are sized for that plus the short record.
constexpr uint32_t kMaxLongRecords = 63;
// Long names are cut to what a group of twenty long records carries.
constexpr int kMaxLongNameChars = 255;
constexpr uint32_t kBootBufferBytes = 4096;
constexpr uint32_t kWholeChain = 0x10000;
// A short name carries a 12-bit count, so this many tries goes through each value of it.
constexpr uint32_t kShortNameTries = 0x1000;
// The character positions of one long record.
constexpr uint8_t kLongCharOffsets[kCharsPerLongRecord] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
// A chain up to this length is searched for a repeated cluster; a longer one keeps a set.
constexpr size_t kChainSearchedUpTo = 64;

// Zeros for new clusters: a shared block, or a buffer of their own for clusters larger than it.
constexpr size_t kZeroBlockBytes = 64 * 1024;
const uint8_t kZeroBlock[kZeroBlockBytes] = {};

// The object must stay alive as long as its data is used, since a large request points into its
// own buffer.
class ZeroBytes {
public:
    explicit ZeroBytes(size_t n) {
        if (n > kZeroBlockBytes) own_.assign(n, 0);
    }
    const uint8_t* data() const { return own_.empty() ? kZeroBlock : own_.data(); }

private:
    std::vector<uint8_t> own_;
};

// The 16-bit entries among the first `n` bytes (n even) of `words` that are zero, four at a time: the top bit
// of a lane of ((w & 0x7FFF) + 0x7FFF) | w is set exactly when the lane is not zero. The lanes are byte pairs
// whatever the byte order, so the words are used as they lie in memory.
uint32_t ZeroEntries16(const uint64_t* words, uint32_t n) {
    constexpr uint64_t kLow = 0x7FFF7FFF7FFF7FFFull;
    uint32_t zeros = 0;
    for (uint32_t k = 0; k < n / 8; ++k) {
        const uint64_t w = words[k];
        // Masking off the top bit keeps each lane's sum at 0xFFFE or less, so nothing carries into
        // the next lane. A lane of 0x0000 becomes 0x7FFF and leaves one bit after the inversion;
        // 0x0001 and 0x8000 both become 0xFFFF and leave none.
        zeros += uint32_t(std::popcount(~(((w & kLow) + kLow) | w | kLow)));
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(words);
    for (uint32_t i = n / 8 * 8; i + 2 <= n; i += 2) zeros += platform::LoadLe16(bytes + i) == 0;
    return zeros;
}

uint32_t FatNow() { return Kernel().millisecondCounter.load(std::memory_order_relaxed); }

bool IsDotName(const WString& name) { return name.View() == u"." || name.View() == u".."; }

// Rotates the sum right by one bit before adding each byte: a sum of 0x01 followed by 0x41 gives
// 0x80 + 0x41 = 0xC1.
uint8_t ShortNameChecksum(const uint8_t* name) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

}  // namespace

// One file or folder known to the volume, owned by the entry table. Parent and children are plain
// pointers, so an entry must stay in the table while it has children.
struct FatVolume::Entry {
    WString name;
    uint32_t firstCluster = 0;
    uint32_t size = 0;
    uint32_t time = 0;
    uint32_t type = 0;
    uint32_t index = 0;
    EntryHandle handle = 0;
    // Byte offset of the entry's first record within the parent folder's content, or -1 while it
    // has no record on the drive.
    int64_t position = -1;
    uint32_t slots = 0;
    // The name, size, time or first cluster differs from the stored record; WriteGroup brings the
    // record up to date.
    bool dirty = false;
    Entry* parent = nullptr;
    uint32_t references = 0;
    std::vector<Entry*> children;
    // The clusters found so far, in file order. It may be only the front part of the chain until
    // chainEnded is set.
    std::vector<uint32_t> chain;
    // Stays empty while the chain is short; AddToChain fills it once the chain passes
    // kChainSearchedUpTo.
    std::unordered_set<uint32_t> inChain;
    bool chainEnded = false;
};

// Keeps the cache slots of a destroyed volume so that the next Mount can reuse their buffers. The
// slots may still carry old sector numbers and dirty marks, which Mount clears.
struct FatVolume::SpareCache {
    std::mutex mutex;
    std::vector<CacheSlot> slots;
    uint32_t bytesPerSector = 0;
};

// The directory records that describe one name: any long-name records followed by the short
// record. records counts the short one too.
struct FatVolume::Group {
    uint32_t position = 0;
    uint32_t records = 0;
    WString name;
    uint8_t shortName[11] = {};
    uint8_t attributes = 0;
    uint32_t time = 0;
    uint32_t size = 0;
    uint32_t firstCluster = 0;
};

// The root is registered before any mount, so it takes table slot 0 and RootEntry has a handle to
// give at any time.
FatVolume::FatVolume() : Volume(u"__fat32", u"__fat32") {
    auto root = std::make_unique<Entry>();
    root->type = kEntryTypeFolder;
    root->name = u"__fat32";
    root_ = root.get();
    Register(std::move(root));
}

// An empty cache means that no mount got as far as building one. The flush has to come before the
// slots are given away, and it needs the device to be still alive unless deviceGone_ is set.
FatVolume::~FatVolume() {
    if (cache_.empty()) return;
    if (device_ && !deviceGone_) Flush();
    SpareCache& spare = platform::ContextState<SpareCache>(&kSpareCacheKey);
    std::lock_guard lock(spare.mutex);
    spare.slots = std::move(cache_);
    spare.bytesPerSector = bytesPerSector_;
}

// --- entry table -------------------------------------------------------------------------------------

FatVolume::Entry* FatVolume::Find(EntryHandle handle) {
    // The lower 16 bits pick the table slot. Comparing the whole handle then rejects an old handle
    // whose slot has been given to another entry.
    const uint32_t index = handle & 0xFFFF;
    if (!handle || index >= table_.size() || !table_[index] || table_[index]->handle != handle) return nullptr;
    return table_[index].get();
}

// Returns 0 when all 65536 slots are taken, and the entry is then already freed, so a caller's raw
// pointer to it must not be used.
EntryHandle FatVolume::Register(std::unique_ptr<Entry> entry) {
    size_t index = 0;
    while (index < table_.size() && table_[index]) ++index;
    if (index > 0xFFFF) return 0;
    if (index == table_.size()) table_.emplace_back();
    uint32_t& generation = FatState().generation;
    // The generation never becomes 0, so even slot 0 gets a handle that is not 0. From a fresh
    // start, the first entry gets 0x10000, and a second one in slot 1 gets 0x20001.
    generation = generation >= 0xFFFF0000u ? 0x10000u : generation + 0x10000u;
    entry->handle = generation + uint32_t(index);
    const EntryHandle handle = entry->handle;
    table_[index] = std::move(entry);
    return handle;
}

// Passes ownership to the caller; ignoring the result frees the entry. The parent pointer is left
// in place, which lets Close still write the record of an entry it has just taken out.
std::unique_ptr<FatVolume::Entry> FatVolume::Unregister(Entry* entry) {
    if (!entry || entry == root_ || Find(entry->handle) != entry) return nullptr;
    if (Entry* parent = entry->parent) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), entry), siblings.end());
        for (size_t i = 0; i < siblings.size(); ++i) siblings[i]->index = uint32_t(i);
    }
    return std::move(table_[entry->handle & 0xFFFF]);
}

void FatVolume::AddReferencesUp(Entry* entry) {
    for (Entry* at = entry; at; at = at->parent) ++at->references;
}

// --- mount ---------------------------------------------------------------------------------------------

bool FatVolume::Mount(BlockDevice* device, int partition) {
    if (!device) return false;
    const uint32_t bytesPerSector = device->SectorSize();
    // A power of two shares no bit with the number below it, so 512, 1024, 2048 and 4096 pass. The
    // upper limit keeps a sector within the fixed boot buffers.
    if (bytesPerSector < 512 || bytesPerSector > kBootBufferBytes || (bytesPerSector & (bytesPerSector - 1)))
        return false;
    device_ = device;
    bytesPerSector_ = bytesPerSector;
    partitionStart_ = device->GetPartitionStart(partition);
    uint8_t boot[kBootBufferBytes] = {};
    if (!device->ReadSectors(boot, partitionStart_, 1)) return false;
    const uint8_t* b = boot;
    // A zero in a 16-bit field of the boot sector means that the value is in the wider field; the
    // total sector count below works the same way.
    sectorsPerFat_ = platform::LoadLe16(b + 22);
    if (!sectorsPerFat_) sectorsPerFat_ = platform::LoadLe32(b + 36);
    totalSectors_ = platform::LoadLe16(b + 19);
    if (!totalSectors_) totalSectors_ = platform::LoadLe32(b + 32);
    sectorsPerCluster_ = b[13];
    reservedSectors_ = platform::LoadLe16(b + 14);
    numberOfFats_ = b[16];
    hiddenSectors_ = platform::LoadLe32(b + 28);
    // A folder of 512 records with 512-byte sectors takes 32 sectors. On FAT32 the field is 0,
    // because the root is an ordinary cluster chain.
    rootFolderSectors_ = platform::LoadLe16(b + 17) * kRecordBytes / bytesPerSector_;
    // A geometry whose regions do not fit the partition, or whose sectors lie beyond the 32-bit sector
    // numbers, is no file system this volume can use.
    if (!sectorsPerCluster_ || !reservedSectors_ || !numberOfFats_ || !sectorsPerFat_) return false;
    // Worked out in 64 bits, so large values from the boot sector cannot wrap round and pass the
    // size check.
    const uint64_t overhead =
        uint64_t(reservedSectors_) + uint64_t(numberOfFats_) * sectorsPerFat_ + rootFolderSectors_;
    if (overhead >= totalSectors_ || uint64_t(partitionStart_) + totalSectors_ > 0xFFFFFFFFull) return false;
    firstDataSector_ = partitionStart_ + uint32_t(overhead);
    bytesPerCluster_ = bytesPerSector_ * sectorsPerCluster_;
    clusterCount_ = uint32_t((totalSectors_ - overhead) / sectorsPerCluster_);
    if (clusterCount_ < kMinClusters) return false;
    // The cluster count alone decides the FAT type, and with it the width of a FAT entry.
    isFat32_ = clusterCount_ >= kMinFat32Clusters;
    entrySize_ = isFat32_ ? 4 : 2;
    // The FAT must have an entry for each cluster plus the two reserved ones, or a lookup for a
    // high cluster number would read beyond the table.
    if (uint64_t(clusterCount_ + 2) * entrySize_ > uint64_t(sectorsPerFat_) * bytesPerSector_) return false;
    // A new cache: the slots of a volume that ended if there are any (their buffers kept when the sector
    // size is the same), otherwise new ones.
    cache_.clear();
    {
        SpareCache& spare = platform::ContextState<SpareCache>(&kSpareCacheKey);
        std::lock_guard lock(spare.mutex);
        cache_.swap(spare.slots);
        if (spare.bytesPerSector != bytesPerSector_)
            for (CacheSlot& slot : cache_) slot.data.reset();
    }
    cache_.resize(size_t(kCacheSets) * kCacheWays);
    for (CacheSlot& slot : cache_) {
        // Sector 0 marks an empty slot, so this discards whatever the reused slots held while
        // keeping their buffers.
        slot.sector = slot.lastUse = 0;
        slot.dirty = false;
    }
    root_->firstCluster = 0;
    root_->chain.clear();
    root_->inChain.clear();
    root_->chainEnded = false;
    if (isFat32_) {
        // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
        root_->firstCluster = platform::LoadLe32(b + 44) & 0x0FFFFFFF;
        KnowWholeChain(root_);
        // A folder has no size of its own on the drive, so it is derived from the chain and capped
        // at what 32 bits hold.
        root_->size = uint32_t(std::min<uint64_t>(uint64_t(root_->chain.size()) * bytesPerCluster_, 0xFFFFFFFFu));
    }
    // The volume label: the first label record of the root folder.
    label_.Empty();
    uint8_t piece[512];
    bool labelFound = false;
    // Reads 16 records at a time. ReadEntry refuses a piece past the folder's end, which ends the
    // search when there is no label.
    for (uint32_t at = 0; !labelFound && ReadEntry(root_, at, piece, sizeof piece); at += sizeof piece) {
        bool ended = false;
        for (uint32_t r = 0; r < sizeof piece; r += kRecordBytes) {
            const uint8_t* rec = piece + r;
            if (rec[0] == 0) {
                ended = true;
                break;
            }
            if (rec[0] == kRecordFree) continue;
            if ((rec[11] & kAttrVolumeLabel) && (rec[11] & 0x0F) != 0x0F) {
                int n = 11;
                while (n > 0 && (rec[n - 1] == ' ' || rec[n - 1] == '\t')) --n;
                for (int i = 0; i < n; ++i) label_ += char16_t(rec[i]);
                labelFound = true;
                break;
            }
        }
        if (ended) break;
    }
    if (label_.IsEmpty() || label_.View() == u"NO NAME") label_ = isFat32_ ? u"FAT32" : u"FAT16";
    WString name(u"__");
    name += label_;
    root_->name = name;
    SetName(name.c_str());
    SetDisplayName(label_.c_str());
    SetVolumeId(kVolumeIdFat);

    uint8_t info[kBootBufferBytes];
    if (!Access(partitionStart_ + 1, 1, info, 0, bytesPerSector_, false)) return false;
    freeClusters_ = 0;
    nextFree_ = 2;
    if (isFat32_) {
        if (platform::LoadLe32(info) == kInfoLeadSignature && platform::LoadLe32(info + 484) == kInfoStructSignature) {
            const uint32_t freeCount = platform::LoadLe32(info + kInfoFreeOffset);
            // 0xFFFFFFFF means that the count is unknown, and the volume is then taken as entirely
            // free. A count outside 1 to clusterCount_ is ignored and leaves 0.
            if (freeCount == 0xFFFFFFFF)
                freeClusters_ = clusterCount_;
            else if (freeCount >= 1 && freeCount <= clusterCount_)
                freeClusters_ = freeCount;
            const uint32_t hint = platform::LoadLe32(info + kInfoHintOffset);
            if (hint >= 1 && hint <= clusterCount_) nextFree_ = hint;
        }
        return true;
    }
    // FAT16: count the free entries of the first FAT.
    const uint32_t entries = clusterCount_ + 2;
    const uint32_t fatBytes = entries * entrySize_;
    // Declared as 64-bit words because ZeroEntries16 reads the table eight bytes at a time.
    uint64_t fat[kBootBufferBytes / 8];
    const uint32_t fatStart = partitionStart_ + reservedSectors_;
    for (uint32_t at = 0; at < fatBytes; at += kBootBufferBytes) {
        const uint32_t n = std::min(kBootBufferBytes, fatBytes - at);
        const uint32_t sectors = (at + n + bytesPerSector_ - 1) / bytesPerSector_;
        if (!Access(fatStart, sectors, reinterpret_cast<uint8_t*>(fat), at, n, false)) return false;
        freeClusters_ += ZeroEntries16(fat, n);
    }
    return true;
}

// --- sector cache and access -------------------------------------------------------------------------

FatVolume::CacheSlot* FatVolume::Fetch(uint32_t sector, bool forWriting) {
    // Sector 0 cannot be cached, since that number marks an empty slot.
    if (sector == 0 || cache_.empty()) return nullptr;
    // A sector can sit only in the few slots of its own set, so a lookup compares just those.
    CacheSlot* ways = &cache_[size_t(sector % kCacheSets) * kCacheWays];
    CacheSlot* slot = nullptr;
    for (int w = 0; w < kCacheWays && !slot; ++w)
        if (ways[w].sector == sector) slot = &ways[w];
    if (!slot) {
        for (int w = 0; w < kCacheWays && !slot; ++w)
            if (!ways[w].sector) slot = &ways[w];
        if (!slot) {
            // With no empty slot in the set, the one unused for longest gives way, judged by the
            // millisecond counter.
            slot = &ways[0];
            for (int w = 1; w < kCacheWays; ++w)
                if (ways[w].lastUse < slot->lastUse) slot = &ways[w];
        }
        // The old sector's changes exist nowhere else. If they cannot be written, the fetch fails
        // and the slot stays dirty with its data intact.
        if (slot->sector && slot->dirty) {
            if (!device_->WriteSectors(slot->data.get(), slot->sector, 1)) return nullptr;
            slot->dirty = false;
        }
        if (!slot->data) slot->data = std::make_unique<uint8_t[]>(bytesPerSector_);
        // Cleared before the read, so that a failed read cannot leave the slot claiming a sector
        // whose data it no longer holds.
        slot->sector = 0;
        if (!device_->ReadSectors(slot->data.get(), sector, 1)) return nullptr;
        slot->sector = sector;
    }
    slot->lastUse = FatNow();
    // Marked dirty before the data changes: the caller must copy its bytes in straight away.
    if (forWriting) slot->dirty = true;
    return slot;
}

// Moves length bytes starting offset bytes into the count sectors from first. With 512-byte
// sectors, offset 500 and length 1100, 12 bytes go through the cache, two whole sectors go
// straight to the drive and the last 64 bytes use the cache again. An empty or overlong range is
// refused before anything moves.
bool FatVolume::Access(uint32_t first, uint32_t count, uint8_t* buffer, uint32_t offset, uint32_t length, bool write) {
    if (!device_ || !length || uint64_t(offset) + length > uint64_t(count) * bytesPerSector_) return false;
    const uint32_t end = offset + length;
    bool touchedWhole = false;
    uint32_t at = offset;
    while (at < end) {
        const uint32_t sector = first + at / bytesPerSector_;
        const uint32_t in = at % bytesPerSector_;
        uint8_t* data = buffer + (at - offset);
        if (in || end - at < bytesPerSector_) {
            const uint32_t n = std::min(bytesPerSector_ - in, end - at);
            CacheSlot* slot = Fetch(sector, write);
            if (!slot) return false;
            if (write)
                std::memcpy(slot->data.get() + in, data, n);
            else
                std::memcpy(data, slot->data.get() + in, n);
            at += n;
            continue;
        }
        // The whole sectors from here: cached copies are used (reading) or dropped (writing), the rest go
        // to the drive in one request per run.
        const uint32_t wholeCount = (end - at) / bytesPerSector_;
        touchedWhole = true;
        if (write) {
            // An old copy left in the cache would be returned by later reads, and a dirty one
            // would be flushed over the new data.
            for (uint32_t k = 0; k < wholeCount; ++k) {
                CacheSlot* ways = &cache_[size_t((sector + k) % kCacheSets) * kCacheWays];
                for (int w = 0; w < kCacheWays; ++w)
                    if (ways[w].sector == sector + k) ways[w].sector = 0, ways[w].dirty = false;
            }
            if (!device_->WriteSectors(data, sector, wholeCount)) return false;
        } else {
            uint32_t k = 0;
            while (k < wholeCount) {
                // A cached copy may be newer than the drive, so it has to win. If the third of
                // eight sectors is cached, the drive gets one request for two sectors and another
                // for five.
                const CacheSlot* cached = nullptr;
                const CacheSlot* ways = &cache_[size_t((sector + k) % kCacheSets) * kCacheWays];
                for (int w = 0; w < kCacheWays && !cached; ++w)
                    if (ways[w].sector && ways[w].sector == sector + k) cached = &ways[w];
                if (cached) {
                    std::memcpy(data + k * bytesPerSector_, cached->data.get(), bytesPerSector_);
                    ++k;
                    continue;
                }
                uint32_t run = 1;
                for (; k + run < wholeCount; ++run) {
                    const uint32_t s = sector + k + run;
                    const CacheSlot* w2 = &cache_[size_t(s % kCacheSets) * kCacheWays];
                    bool inCache = false;
                    for (int w = 0; w < kCacheWays; ++w) inCache |= w2[w].sector == s;
                    if (inCache) break;
                }
                if (!device_->ReadSectors(data + k * bytesPerSector_, sector + k, run)) return false;
                k += run;
            }
        }
        at += wholeCount * bytesPerSector_;
    }
    if (write && !touchedWhole) {
        // Restarts the wait before Service flushes, so a series of small writes is flushed
        // together. Zero stands for no deadline, which is why a sum that wraps to 0 becomes 1.
        flushDeadline_ = FatNow() + kFlushDelayMs;
        if (!flushDeadline_) flushDeadline_ = 1;
    }
    return true;
}

// --- cluster chains ----------------------------------------------------------------------------------

bool FatVolume::ReadFat(uint32_t c, uint32_t* value) {
    uint8_t bytes[4] = {};
    // With 4-byte entries and 512-byte sectors, cluster 1000 is at byte 4000: sector 7 of the FAT,
    // offset 416. Entry sizes divide the sector size, so an entry never spans two sectors.
    const uint64_t byteAt = uint64_t(c) * entrySize_;
    const uint32_t sector = partitionStart_ + reservedSectors_ + uint32_t(byteAt / bytesPerSector_);
    if (!Access(sector, 1, bytes, uint32_t(byteAt % bytesPerSector_), entrySize_, false)) return false;
    *value = entrySize_ == 4 ? platform::LoadLe32(bytes) & 0x0FFFFFFF : platform::LoadLe16(bytes);
    return true;
}

bool FatVolume::SetFat(uint32_t c, uint32_t value) {
    // Only a valid cluster, zero for free or the end mark may be stored, so a bad number cannot be
    // linked into a chain.
    if (!IsValidCluster(c) || !(IsValidCluster(value) || value == 0 || value == kEndOfChain)) return false;
    uint8_t bytes[4];
    // On FAT16 only the first two of these bytes are written, the low half of the value.
    platform::StoreLe32(bytes, value);
    const uint64_t byteAt = uint64_t(c) * entrySize_;
    // Every copy of the FAT is kept the same.
    for (uint32_t copy = 0; copy < numberOfFats_; ++copy) {
        const uint32_t sector =
            partitionStart_ + reservedSectors_ + copy * sectorsPerFat_ + uint32_t(byteAt / bytesPerSector_);
        if (!Access(sector, 1, bytes, uint32_t(byteAt % bytesPerSector_), entrySize_, true)) return false;
    }
    return true;
}

// Zero means that there is no next cluster, whether the entry holds an end mark, a free mark or a
// bad number, or could not be read.
uint32_t FatVolume::NextCluster(uint32_t c) {
    uint32_t next = 0;
    if (!IsValidCluster(c) || !ReadFat(c, &next)) return 0;
    return IsValidCluster(next) ? next : 0;
}

// Extends the known chain just far enough to reach cluster n, counted from 0. Reading on costs one
// FAT lookup per new cluster, and going back costs none. Zero means that the chain is shorter than
// that.
uint32_t FatVolume::NthCluster(Entry* e, uint32_t n) {
    while (e->chain.size() <= n && !e->chainEnded) {
        const uint32_t c = e->chain.empty() ? e->firstCluster : NextCluster(e->chain.back());
        // A chain ends at an invalid cluster, at one it already holds (a loop) and after the cluster count.
        if (!IsValidCluster(c) || e->chain.size() >= clusterCount_ || ChainHolds(e, c)) {
            e->chainEnded = true;
            break;
        }
        AddToChain(e, c);
    }
    return n < e->chain.size() ? e->chain[n] : 0;
}

bool FatVolume::ChainHolds(const Entry* e, uint32_t c) {
    if (e->chain.size() <= kChainSearchedUpTo) return std::find(e->chain.begin(), e->chain.end(), c) != e->chain.end();
    return e->inChain.count(c) != 0;
}

// Every cluster has to be added here to keep the set complete: the 65th copies the whole chain
// into it, and later ones are added one by one. ChainHolds changes over at the same length.
void FatVolume::AddToChain(Entry* e, uint32_t c) {
    e->chain.push_back(c);
    if (e->chain.size() == kChainSearchedUpTo + 1)
        e->inChain.insert(e->chain.begin(), e->chain.end());
    else if (e->chain.size() > kChainSearchedUpTo)
        e->inChain.insert(c);
}

// Needed before a chain is extended or freed, as its last known cluster may not be its real end.
// The loop finishes because NthCluster stops at repeats and at the cluster count.
void FatVolume::KnowWholeChain(Entry* e) {
    while (!e->chainEnded) NthCluster(e, uint32_t(e->chain.size()) + kWholeChain);
}

// The free count and the search hint are stored next to each other and written as one piece
// through the cache. Callers use it for FAT32 only.
bool FatVolume::WriteInfoSector() {
    uint8_t bytes[8];
    platform::StoreLe32(bytes, freeClusters_);
    platform::StoreLe32(bytes + 4, nextFree_);
    return Access(partitionStart_ + 1, 1, bytes, kInfoFreeOffset, 8, true);
}

// Adds k clusters to the end of the entry's chain. All k are found before any is linked, so a
// drive that is too full leaves the FAT and the entry's chain as they were.
bool FatVolume::Allocate(Entry* e, uint32_t k) {
    if (!k) return false;
    found_.clear();
    if (nextFree_ >= clusterCount_ + 2) nextFree_ = 0;
    const uint32_t fatStart = partitionStart_ + reservedSectors_;
    const uint32_t entriesPerSector = bytesPerSector_ / entrySize_;
    const uint32_t lastSector = (clusterCount_ + 1) / entriesPerSector;
    uint8_t sector[kBootBufferBytes];
    uint32_t s = nextFree_ / entriesPerSector;
    // Starts at the hint's sector, wraps after the last one and visits no sector twice. The first
    // sector is searched from its beginning, so free clusters just before the hint are found too.
    for (uint32_t visited = 0; visited < sectorsPerFat_ && visited <= lastSector && found_.size() < k; ++visited) {
        if (!Access(fatStart + s, 1, sector, 0, bytesPerSector_, false)) return false;
        for (uint32_t i = 0; i < entriesPerSector && found_.size() < k; ++i) {
            const uint32_t c = s * entriesPerSector + i;
            if (!IsValidCluster(c)) continue;
            const uint32_t v =
                entrySize_ == 4 ? platform::LoadLe32(sector + i * 4) & 0x0FFFFFFF : platform::LoadLe16(sector + i * 2);
            if (v == 0) {
                found_.push_back(c);
                nextFree_ = c + 1;
            }
        }
        s = s >= lastSector ? 0 : s + 1;
    }
    if (found_.size() < k) return false;
    // The count may come from the drive and be too low, so it stops at 0 instead of wrapping.
    freeClusters_ = freeClusters_ >= k ? freeClusters_ - k : 0;
    if (isFat32_ && !WriteInfoSector()) return false;
    KnowWholeChain(e);
    for (uint32_t c : found_) {
        // An entry without clusters has no FAT entry to link from. Its first cluster goes into its
        // directory record instead, hence the dirty mark.
        if (e->chain.empty()) {
            e->firstCluster = c;
            e->dirty = true;
        } else if (!SetFat(e->chain.back(), c)) {
            return false;
        }
        AddToChain(e, c);
    }
    return SetFat(e->chain.back(), kEndOfChain);
}

// --- reading and writing entries ---------------------------------------------------------------------

bool FatVolume::IsFixedRoot(const Entry* e) const { return e == root_ && !isFat32_; }

uint32_t FatVolume::ContentSize(const Entry* e) const {
    return IsFixedRoot(e) ? rootFolderSectors_ * bytesPerSector_ : e->size;
}

// Reads the whole range or fails; there are no short reads. Callers that want what is left up to
// the end, such as Read, must shorten the length first.
bool FatVolume::ReadEntry(Entry* e, uint32_t position, uint8_t* destination, uint32_t length) {
    if (!length || !destination) return false;
    if (IsFixedRoot(e)) {
        if (uint64_t(position) + length > ContentSize(e)) return false;
        return Access(firstDataSector_ - rootFolderSectors_, rootFolderSectors_, destination, position, length, false);
    }
    if (uint64_t(position) + length > e->size) return false;
    return ByClusters(e, position, destination, length, false);
}

bool FatVolume::ByClusters(Entry* e, uint32_t position, uint8_t* data, uint32_t length, bool write) {
    for (uint32_t done = 0; done < length;) {
        const uint32_t at = position + done;
        const uint32_t in = at % bytesPerCluster_;
        // With 4096-byte clusters, 200 bytes from position 4000 are split into 96 from cluster 0
        // and 104 from cluster 1 of the chain.
        const uint32_t n = std::min(bytesPerCluster_ - in, length - done);
        const uint32_t c = NthCluster(e, at / bytesPerCluster_);
        if (!c || !Access(ClusterSector(c), sectorsPerCluster_, data + done, in, n, write)) return false;
        done += n;
    }
    return true;
}

bool FatVolume::WriteEntry(Entry* e, uint32_t position, const uint8_t* source, uint32_t length) {
    if (!length || !source) return false;
    const uint64_t end = uint64_t(position) + length;
    if (end > 0xFFFFFFFFull) return false;
    auto* data = const_cast<uint8_t*>(source);  // the sector access copies from it when writing
    if (IsFixedRoot(e)) {
        if (end > ContentSize(e)) return false;
        return Access(firstDataSector_ - rootFolderSectors_, rootFolderSectors_, data, position, length, true);
    }
    if (end > e->size) {
        KnowWholeChain(e);
        // Rounded up: an end at byte 5000 with 4096-byte clusters needs two.
        const uint64_t needed = (end + bytesPerCluster_ - 1) / bytesPerCluster_;
        if (needed > e->chain.size() && !Allocate(e, uint32_t(needed - e->chain.size()))) return false;
    }
    if (!ByClusters(e, position, data, length, true)) return false;
    // The size is raised only after the data is in place, so a failed write does not make the
    // entry look longer.
    if (end > e->size) {
        e->size = uint32_t(end);
        e->dirty = true;
    }
    return true;
}

// --- directory groups --------------------------------------------------------------------------------

bool FatVolume::ParseGroup(Entry* folder, uint32_t position, Group* group) {
    uint8_t first[kRecordBytes];
    if (!ReadEntry(folder, position, first, kRecordBytes) || first[0] == 0 || first[0] == kRecordFree) return false;
    uint32_t records = 1;
    // The first long record has the highest order number, which equals the number of long records.
    // An order byte of 0x42 means two of them, so the group has three records.
    if (first[11] == kAttrLongName && (first[0] & kLongLast)) records = (first[0] & 0x3Fu) + 1;
    uint8_t bytes[(kMaxLongRecords + 1) * kRecordBytes];
    if (!ReadEntry(folder, position, bytes, records * kRecordBytes)) return false;
    const uint8_t* shortRecord = bytes + (records - 1) * kRecordBytes;
    if (shortRecord[11] == kAttrLongName) return false;
    *group = Group();
    group->position = position;
    group->records = records;
    if (records > 1) {
        char16_t name[kMaxLongRecords * kCharsPerLongRecord + 1] = {};
        for (uint32_t r = 0; r + 1 < records; ++r) {
            const uint8_t* rec = bytes + r * kRecordBytes;
            const uint32_t order = rec[0] & 0x3Fu;
            if (rec[11] != kAttrLongName || order == 0) return false;
            for (int i = 0; i < kCharsPerLongRecord; ++i)
                name[(order - 1) * kCharsPerLongRecord + i] = platform::LoadLe16(rec + kLongCharOffsets[i]);
        }
        int length = 0;
        while (length < kMaxLongNameChars && name[length] && name[length] != 0xFFFF) ++length;
        group->name = WString(name, length);
    } else {
        // Short names are padded with spaces, which are dropped, and the dot is not stored:
        // "README  TXT" becomes README.TXT, and a name without an extension gets no dot.
        for (int i = 0; i < 8; ++i)
            if (shortRecord[i] != ' ' && shortRecord[i]) group->name += char16_t(shortRecord[i]);
        if (shortRecord[8] != ' ' || shortRecord[9] != ' ' || shortRecord[10] != ' ') {
            group->name += u'.';
            for (int i = 8; i < 11; ++i)
                if (shortRecord[i] != ' ' && shortRecord[i]) group->name += char16_t(shortRecord[i]);
        }
    }
    std::memcpy(group->shortName, shortRecord, 11);
    group->attributes = shortRecord[11];
    // The date packs the years since 1980, the month and the day: 0x5021 is 40, 1 and 1, so 1
    // January 2020. Seconds are stored in steps of two. ToSeconds clamps the month, so a zero
    // month from the drive is read as January.
    const uint16_t date = platform::LoadLe16(shortRecord + 24), time = platform::LoadLe16(shortRecord + 22);
    DateTime when;
    when.year = uint16_t(1980 + (date >> 9));
    when.month = uint16_t((date >> 5) & 15);
    when.day = uint16_t(date & 31);
    when.hour = uint16_t(time >> 11);
    when.minute = uint16_t((time >> 5) & 63);
    when.second = uint16_t((time & 31) * 2);
    group->time = when.ToSeconds();
    group->size = platform::LoadLe32(shortRecord + 28);
    group->firstCluster =
        ((uint32_t(platform::LoadLe16(shortRecord + 20)) << 16) | platform::LoadLe16(shortRecord + 26)) & 0x0FFFFFFF;
    return true;
}

// A group that does not parse is stepped over one record at a time, so damage does not hide the
// names after it. If only its long records are bad, its short record is then found alone and gives
// the name.
bool FatVolume::NextGroup(Entry* folder, uint32_t start, Group* group) {
    const uint32_t size = ContentSize(folder);
    uint8_t rec[kRecordBytes];
    for (uint32_t at = start; uint64_t(at) + kRecordBytes <= size; at += kRecordBytes) {
        if (!ReadEntry(folder, at, rec, kRecordBytes) || rec[0] == 0) return false;
        if (rec[0] == kRecordFree) continue;
        const bool longStart = rec[11] == kAttrLongName && (rec[0] & kLongLast);
        // Leaves out the "." and ".." records. Otherwise a recursive delete would follow them back
        // to the folder itself and to its parent.
        const bool shortOnly = rec[0] != '.' && !(rec[11] & kAttrVolumeLabel);
        if ((longStart || shortOnly) && ParseGroup(folder, at, group)) return true;
    }
    return false;
}

// Returns the byte offset of enough unused records in a row, or -1. A free run that reaches the
// folder's end is continued into the clusters added there.
int64_t FatVolume::FindRoom(Entry* folder, uint32_t records) {
    const uint32_t size = ContentSize(folder);
    uint8_t rec[kRecordBytes];
    uint32_t run = 0, runStart = 0;
    for (uint32_t at = 0; uint64_t(at) + kRecordBytes <= size; at += kRecordBytes) {
        if (!ReadEntry(folder, at, rec, kRecordBytes)) return -1;
        if (rec[0] == 0 || rec[0] == kRecordFree) {
            if (!run) runStart = at;
            if (++run == records) return runStart;
        } else {
            run = 0;
        }
    }
    if (IsFixedRoot(folder)) return -1;
    // With 4096-byte clusters, 5 records wanted and 2 free at the end, 3 * 32 / 4096 + 1 adds one
    // cluster.
    const uint32_t clusters = (records - run) * kRecordBytes / bytesPerCluster_ + 1;
    const uint32_t zeroCount = clusters * bytesPerCluster_;
    const ZeroBytes zeros(zeroCount);
    const uint32_t oldEnd = size;
    // The new clusters must be zeros, since a zero first byte ends a folder and old data in them
    // would be read as records.
    if (!WriteEntry(folder, oldEnd, zeros.data(), zeroCount)) return -1;
    return run ? runStart : oldEnd;
}

bool FatVolume::DeleteGroup(Entry* folder, uint32_t position, uint32_t records) {
    if (records < 1 || records > kMaxLongRecords + 1) return false;
    uint8_t bytes[(kMaxLongRecords + 1) * kRecordBytes];
    if (!ReadEntry(folder, position, bytes, records * kRecordBytes)) return false;
    // Marked as free, not zeroed: a zero would end the folder here and hide the records behind it.
    for (uint32_t r = 0; r < records; ++r) bytes[r * kRecordBytes] = kRecordFree;
    return WriteEntry(folder, position, bytes, records * kRecordBytes);
}

// ownPosition is the offset of the entry's own short record, which a rewrite in place must not
// count as a clash.
bool FatVolume::ShortNameInUse(Entry* folder, const uint8_t* name, int64_t ownPosition) {
    const uint32_t size = ContentSize(folder);
    uint8_t rec[kRecordBytes];
    for (uint32_t at = 0; uint64_t(at) + kRecordBytes <= size; at += kRecordBytes) {
        if (!ReadEntry(folder, at, rec, kRecordBytes) || rec[0] == 0) return false;
        if (rec[0] == kRecordFree || rec[11] == kAttrLongName || int64_t(at) == ownPosition) continue;
        if (std::memcmp(rec, name, 11) == 0) return true;
    }
    return false;
}

// Stores an entry's name and details in its folder, in the old place if the new group fits there
// and in newly found room if not. An entry without a parent, the root, has no record to write.
bool FatVolume::WriteGroup(Entry* e) {
    Entry* folder = e->parent;
    if (!folder) return true;
    e->dirty = false;
    const bool dot = IsDotName(e->name);
    const int nameLength = std::min(e->name.GetLength(), kMaxLongNameChars);
    // One long record for each 13 characters, one more for the rest and the closing NUL, plus the
    // short record. 12 characters take 2 records, 13 take 3, and 255 take 21.
    const uint32_t records = dot ? 1 : uint32_t(nameLength / kCharsPerLongRecord + 2);

    int64_t position = -1;
    if (e->position >= 0) {
        Group stored;
        if (ParseGroup(folder, uint32_t(e->position), &stored)) {
            // A smaller group keeps the front of the old place and frees the rest: going from 4
            // records to 2 frees the last two.
            if (stored.records >= records) {
                position = e->position;
                if (stored.records > records &&
                    !DeleteGroup(folder, uint32_t(position) + records * kRecordBytes, stored.records - records))
                    return false;
            } else if (!DeleteGroup(folder, stored.position, stored.records)) {
                return false;
            }
        }
    }
    if (position < 0) position = FindRoom(folder, records);
    if (position < 0) return false;
    const int64_t shortAt = position + int64_t(records - 1) * kRecordBytes;

    uint8_t bytes[(kMaxLongNameChars / kCharsPerLongRecord + 2) * kRecordBytes] = {};
    uint8_t* shortRecord = bytes + (records - 1) * kRecordBytes;
    if (dot) {
        std::memset(shortRecord, ' ', 11);
        for (int i = 0; i < e->name.GetLength(); ++i) shortRecord[i] = '.';
    } else {
        // Three letters or digits of the long name, then the clock's low 20 bits and a counter; a name
        // already used in the folder takes the next count.
        char lead[4] = {'-', '-', '-', 0};
        for (int i = 0, n = 0; i < e->name.GetLength() && n < 3; ++i) {
            const char c = char(e->name[i] & 0xFF);
            if (c >= 'a' && c <= 'z')
                lead[n++] = char(c - 'a' + 'A');
            else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                lead[n++] = c;
        }
        const uint32_t seconds = Kernel().systemSeconds.load(std::memory_order_relaxed) & 0xFFFFF;
        for (uint32_t tries = 0;; ++tries) {
            const uint32_t count = ++FatState().shortNameCounter & 0xFFF;
            char text[16];
            // Three letters, five hex digits and three hex digits fill the 11 bytes of a short
            // name exactly. The lead of "report" is REP, and "a b" gives AB-.
            std::snprintf(text, sizeof text, "%s%05X%03X", lead, unsigned(seconds), unsigned(count));
            std::memcpy(shortRecord, text, 11);
            if (tries >= kShortNameTries || !ShortNameInUse(folder, shortRecord, shortAt)) break;
        }
    }
    DateTime when;
    when.FromSeconds(e->time);
    // 13:45:30 becomes 26624 + 1440 + 15 = 28079. An odd second is rounded down to the even one
    // before it.
    const uint16_t time = uint16_t(when.hour * 2048 + when.minute * 32 + when.second / 2);
    const uint16_t date = uint16_t((when.year - 1980) * 512 + when.month * 32 + when.day);
    shortRecord[11] = e->type == kEntryTypeFolder ? kAttrFolder : 0;
    platform::StoreLe16(shortRecord + 14, time);
    platform::StoreLe16(shortRecord + 16, date);
    platform::StoreLe16(shortRecord + 18, date);
    platform::StoreLe16(shortRecord + 20, uint16_t(e->firstCluster >> 16));
    platform::StoreLe16(shortRecord + 22, time);
    platform::StoreLe16(shortRecord + 24, date);
    platform::StoreLe16(shortRecord + 26, uint16_t(e->firstCluster));
    // Folders are stored with size 0, which is why EntryForGroup works their size out from the
    // chain.
    platform::StoreLe32(shortRecord + 28, e->type == kEntryTypeFolder ? 0 : e->size);
    // Taken after the short name is final, because each long record carries this sum to show which
    // short record it belongs to.
    const uint8_t checksum = ShortNameChecksum(shortRecord);
    for (uint32_t k = 0; k + 1 < records; ++k) {
        // Long records are stored last part first. In a group of three, the first 13 characters go
        // to the middle record with order 1, and the rest to the front record with order 0x42.
        uint8_t* rec = bytes + (records - 2 - k) * kRecordBytes;
        rec[0] = uint8_t(k + 1 + (k + 2 == records ? kLongLast : 0));
        rec[11] = kAttrLongName;
        rec[13] = checksum;
        for (int i = 0; i < kCharsPerLongRecord; ++i) {
            const int at = int(k) * kCharsPerLongRecord + i;
            // The name is closed by a NUL and the remaining places are filled with 0xFFFF, so
            // ParseGroup stops at either.
            const uint16_t c = at < nameLength ? uint16_t(e->name[at]) : at == nameLength ? 0 : 0xFFFF;
            platform::StoreLe16(rec + kLongCharOffsets[i], c);
        }
    }
    if (!WriteEntry(folder, uint32_t(position), bytes, records * kRecordBytes)) return false;
    e->position = position;
    e->slots = records;
    return true;
}

// Returns the entry already loaded for this place in the folder if there is one, so two opens of a
// file share one chain and one size. Otherwise it registers a new child.
FatVolume::Entry* FatVolume::EntryForGroup(Entry* folder, const Group& group) {
    for (Entry* child : folder->children)
        if (child->position == int64_t(group.position)) return child;
    auto entry = std::make_unique<Entry>();
    entry->name = group.name;
    entry->firstCluster = group.firstCluster;
    entry->size = group.size;
    entry->time = group.time;
    entry->type = (group.attributes & kAttrFolder) ? kEntryTypeFolder : 0;
    entry->position = group.position;
    entry->slots = group.records;
    entry->parent = folder;
    Entry* e = entry.get();
    if (!Register(std::move(entry))) return nullptr;
    e->index = uint32_t(folder->children.size());
    folder->children.push_back(e);
    if (e->type == kEntryTypeFolder) {
        KnowWholeChain(e);
        e->size = uint32_t(std::min<uint64_t>(uint64_t(e->chain.size()) * bytesPerCluster_, 0xFFFFFFFFu));
    }
    return e;
}

// --- the tree walk's answers -------------------------------------------------------------------------

EntryHandle FatVolume::RootEntry() { return root_->handle; }

bool FatVolume::IsFolder(EntryHandle handle) {
    const Entry* e = Find(handle);
    return e && e->type == kEntryTypeFolder;
}

// Loaded children are searched first, since their names may have been changed and not yet written
// to the drive.
EntryHandle FatVolume::FindChild(EntryHandle folderHandle, const char16_t* name) {
    Entry* folder = Find(folderHandle);
    if (!folder || folder->type != kEntryTypeFolder || !device_) return 0;
    for (Entry* child : folder->children)
        if (SameName(child->name.c_str(), name)) return child->handle;
    Group group;
    for (uint32_t at = 0; NextGroup(folder, at, &group); at = group.position + group.records * kRecordBytes) {
        if (SameName(group.name.c_str(), name)) {
            Entry* e = EntryForGroup(folder, group);
            return e ? e->handle : 0;
        }
    }
    return 0;
}

// Writes the record first, which fixes the entry's place in the parent. A folder then gets a
// zeroed cluster, a second record write and its "." and ".." records. A failure on the way takes
// the entry out of the table again.
EntryHandle FatVolume::MakeChild(EntryHandle folderHandle, const char16_t* name, uint32_t type, uint32_t,
                                 bool folderOnTheWay) {
    Entry* folder = Find(folderHandle);
    if (!folder || !device_) return 0;
    auto entry = std::make_unique<Entry>();
    entry->name = name;
    entry->type = folderOnTheWay ? kEntryTypeFolder : type;
    entry->time = Kernel().systemSeconds.load(std::memory_order_relaxed);
    entry->parent = folder;
    // A new entry has no clusters, so there is no chain to follow.
    entry->chainEnded = true;
    Entry* e = entry.get();
    const EntryHandle handle = Register(std::move(entry));
    if (!handle) return 0;
    e->index = uint32_t(folder->children.size());
    folder->children.push_back(e);
    auto fail = [&] {
        Unregister(e);
        return EntryHandle(0);
    };
    if (!WriteGroup(e)) return fail();
    if (e->type == kEntryTypeFolder) {
        const ZeroBytes zeros(bytesPerCluster_);
        if (!WriteEntry(e, 0, zeros.data(), bytesPerCluster_)) {
            if (e->position >= 0) DeleteGroup(folder, uint32_t(e->position), e->slots);
            return fail();
        }
        // The new folder's first cluster is in its record once the group is rewritten.
        if (!WriteGroup(e)) return fail();
        // Temporary entries that never enter the table. With no position of their own, they take
        // the first free records of the zeroed cluster, so "." has to be written before "..".
        Entry self, up;
        self.name = u".";
        self.firstCluster = e->firstCluster;
        self.time = e->time;
        self.type = kEntryTypeFolder;
        self.parent = e;
        up.name = u"..";
        // By the FAT rules, ".." holds 0 when the parent is the root, even on FAT32, where the
        // root has a cluster number.
        up.firstCluster = folder == root_ ? 0 : folder->firstCluster;
        up.time = e->time;
        up.type = kEntryTypeFolder;
        up.parent = e;
        if (!WriteGroup(&self) || !WriteGroup(&up)) return fail();
    }
    return handle;
}

WString FatVolume::OwnName(EntryHandle handle) {
    const Entry* e = Find(handle);
    return e ? e->name : WString();
}

// --- volume operations -------------------------------------------------------------------------------

uint32_t FatVolume::FreeKB() { return uint32_t(uint64_t(freeClusters_) * bytesPerCluster_ / 1024); }

uint32_t FatVolume::UsedKB() {
    // A count that was unknown at mount starts as all free, and deleting adds to it, so it can
    // pass the total; the subtraction would then wrap.
    if (freeClusters_ > clusterCount_) return 0;
    return uint32_t(uint64_t(clusterCount_ - freeClusters_) * bytesPerCluster_ / 1024);
}

uint32_t FatVolume::TotalKB() { return uint32_t(uint64_t(clusterCount_) * bytesPerCluster_ / 1024); }

void FatVolume::Service() {
    // The signed difference still works when the millisecond counter wraps: with the deadline at
    // 0x10 and the counter at 0xFFFFFFF0 it is -32, so the flush waits.
    if (flushDeadline_ && int32_t(FatNow() - flushDeadline_) >= 0) {
        // Cleared before the flush, because Flush sets a new deadline itself when a sector cannot
        // be written.
        flushDeadline_ = 0;
        Flush();
    }
}

// An empty path opens the root. The references added here keep the entry in the table until it is
// closed.
EntryHandle FatVolume::Open(EntryHandle folder, const char16_t* path) {
    if (!path) return 0;
    Entry* e = Find(*path ? WalkOpen(folder, path) : root_->handle);
    if (!e) return 0;
    AddReferencesUp(e);
    return e->handle;
}

EntryHandle FatVolume::Create(EntryHandle folder, uint32_t type, uint32_t attributes, const char16_t* path) {
    Entry* e = Find(WalkCreate(folder, type, attributes, path));
    if (!e) return 0;
    AddReferencesUp(e);
    return e->handle;
}

bool FatVolume::Close(EntryHandle handle) {
    Entry* e = Find(handle);
    if (!e) return false;
    if (e->references) --e->references;
    // An entry with loaded children stays even without references, because they reach it through
    // their parent pointers.
    if (e == root_ || e->references || !e->children.empty()) return true;
    auto owned = Unregister(e);
    if (owned && owned->dirty) WriteGroup(owned.get());
    return true;
}

bool FatVolume::FindNext(EntryHandle folderHandle, VolumeFindState* state) {
    Entry* folder = Find(folderHandle);
    if (!folder || folder->type != kEntryTypeFolder || !state || !device_) return false;
    if (state->cursorA < 0 || state->cursorB < 0) return false;
    // cursorA holds the offset of the last group and cursorB its record count: 64 and 3 continue
    // at 64 + 96 = 160. Both are 0 only at the start, since a group has at least one record.
    const uint32_t start =
        state->cursorA || state->cursorB ? uint32_t(state->cursorA) + uint32_t(state->cursorB) * kRecordBytes : 0;
    Group group;
    if (!NextGroup(folder, start, &group)) return false;
    state->name = group.name;
    state->type = (group.attributes & kAttrFolder) ? kEntryTypeFolder : 0;
    state->time = group.time;
    state->size = group.size;
    state->cursorA = int32_t(group.position);
    state->cursorB = int32_t(group.records);
    return true;
}

EntryHandle FatVolume::GetParent(EntryHandle handle) {
    const Entry* e = Find(handle);
    return e && e->parent ? e->parent->handle : 0;
}

bool FatVolume::DeleteEntry(Entry* e, bool recursive) {
    if (e->type == kEntryTypeFolder) {
        Group group;
        // Searches from the start every time, as each deleted child leaves its records marked
        // free. Without recursive, the first name found refuses the delete before anything is
        // changed.
        while (NextGroup(e, 0, &group)) {
            if (!recursive) return false;
            Entry* child = EntryForGroup(e, group);
            if (!child || !DeleteEntry(child, true)) return false;
        }
    }
    // The root may be emptied, but it is refused before its own clusters are freed.
    if (!e->children.empty() || e == root_) return false;
    KnowWholeChain(e);
    for (uint32_t c : e->chain) {
        uint32_t value = 0;
        if (!ReadFat(c, &value)) return false;
        if (value == 0) continue;  // already free (a chain crossing another)
        if (!SetFat(c, 0)) return false;
        ++freeClusters_;
        // Moves the search hint down, so the next allocation looks at the freed clusters early.
        if (c < nextFree_) nextFree_ = c;
    }
    if (isFat32_ && !WriteInfoSector()) return false;
    if (e->position >= 0 && !DeleteGroup(e->parent, uint32_t(e->position), e->slots)) return false;
    // The returned owner is dropped here, which frees the entry; it must not be used after this
    // line.
    Unregister(e);
    return true;
}

bool FatVolume::Delete(EntryHandle handle, bool recursive) {
    Entry* e = Find(handle);
    return e && device_ && DeleteEntry(e, recursive);
}

bool FatVolume::DeletePath(const char16_t* path, bool recursive) {
    const EntryHandle handle = Open(0, path);
    if (!handle) return false;
    if (Delete(handle, recursive)) return true;
    // A successful delete has already freed the entry along with its references, so only a failed
    // one needs the Close.
    Close(handle);
    return false;
}

// Shortens a read at the end of the content: at position 90 of 100, a request for 64 bytes gives
// 10. Starting at the end or beyond it is a failure with count 0, and the position moves only
// after a successful read.
bool FatVolume::Read(EntryHandle handle, uint32_t* position, void* destination, uint16_t length, uint16_t* count) {
    if (count) *count = 0;
    Entry* e = Find(handle);
    if (!e || !position || !destination || !length || !device_) return false;
    const uint32_t size = ContentSize(e);
    if (*position >= size) return false;
    const uint16_t n = uint16_t(std::min<uint32_t>(length, size - *position));
    if (!ReadEntry(e, *position, static_cast<uint8_t*>(destination), n)) return false;
    if (count) *count = n;
    *position += n;
    return true;
}

bool FatVolume::Write(EntryHandle handle, uint32_t* position, const void* source, uint16_t length) {
    Entry* e = Find(handle);
    if (!e || !position || !source || !length || !device_) return false;
    if (!WriteEntry(e, *position, static_cast<const uint8_t*>(source), length)) return false;
    *position += length;
    return true;
}

uint32_t FatVolume::GetSize(EntryHandle handle) {
    const Entry* e = Find(handle);
    return e ? e->size : 0;
}

uint32_t FatVolume::GetType(EntryHandle handle) {
    const Entry* e = Find(handle);
    return e ? e->type : 0;
}

uint32_t FatVolume::GetTime(EntryHandle handle) {
    const Entry* e = Find(handle);
    return e ? e->time : 0;
}

WString FatVolume::GetEntryName(EntryHandle handle, bool full) {
    const Entry* e = Find(handle);
    if (!e) return WString();
    return full ? FullName(handle) : e->name;
}

// Changes only the entry in memory. The record in the folder follows when WriteGroup runs, at the
// last Close or at a Flush.
bool FatVolume::Rename(EntryHandle handle, const char16_t* name) {
    Entry* e = Find(handle);
    if (!e || !name) return false;
    e->name = WString(name, std::min<int>(int(std::char_traits<char16_t>::length(name)), kMaxLongNameChars));
    e->dirty = true;
    return true;
}

bool FatVolume::SetRecordField(EntryHandle handle, uint32_t Entry::*field, uint32_t value) {
    Entry* e = Find(handle);
    if (!e) return false;
    e->*field = value;
    e->dirty = true;
    return true;
}

// Sets the recorded size alone; the cluster chain stays as it is.
bool FatVolume::SetSize(EntryHandle handle, uint32_t size) { return SetRecordField(handle, &Entry::size, size); }

bool FatVolume::SetTime(EntryHandle handle, uint32_t time) { return SetRecordField(handle, &Entry::time, time); }

// Entries go first, because writing their records makes more cache slots dirty, and the loop after
// them sends those to the drive.
bool FatVolume::Flush() {
    for (auto& entry : table_)
        if (entry && entry->dirty) WriteGroup(entry.get());
    for (size_t i = cache_.size(); i-- > 0;) {
        CacheSlot& slot = cache_[i];
        if (!slot.sector || !slot.dirty) continue;
        if (device_->WriteSectors(slot.data.get(), slot.sector, 1)) {
            slot.dirty = false;
        } else {
            // A sector that fails stays dirty and the other slots are still tried. The new
            // deadline makes Service flush again later.
            ScreenPrintf(1, u"Cache Flush Failed! sector %d    ", int(slot.sector));
            flushDeadline_ = FatNow() + kFlushRetryMs;
            if (!flushDeadline_) flushDeadline_ = 1;
        }
    }
    return true;
}

// Without a device the volume counts as protected.
bool FatVolume::IsWriteProtected() { return !device_ || device_->IsWriteProtected(); }

}  // namespace fw
