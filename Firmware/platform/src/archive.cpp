// Saving the disks into the archive on the computer and restoring them from it.
#include "fw/platform/archive.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fw/platform/flash_volume.h"
#include "fw/platform/host.h"
#include "fw/platform/ram_volume.h"
#include "platform/context.h"
#include "platform/file.h"

namespace fw {

namespace {
const char kArchiveKey = 0;
constexpr uint16_t kPieceBytes = 1024;
constexpr size_t kOutputBuffer = 64 * 1024;
constexpr size_t kInputBuffer = 64 * 1024;

struct ArchiveState {
    uint32_t version = 0;
};

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.insert(out.end(), b, b + 4);
}

// Sequential reads of the archive through one buffer.
class ArchiveInput {
public:
    explicit ArchiveInput(platform::File& file) : file_(file), buffer_(kInputBuffer) {}

    // Up to n bytes; fewer at the end of the file or on an error.
    size_t Take(void* out, size_t n) {
        auto* to = static_cast<uint8_t*>(out);
        size_t done = 0;
        while (done < n && Fill()) {
            const size_t step = std::min(n - done, fill_ - read_);
            std::memcpy(to + done, &buffer_[read_], step);
            read_ += step;
            done += step;
        }
        return done;
    }
    uint32_t U32() {
        uint8_t b[4] = {};
        Take(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    // True at the end of the file or after a read error.
    bool Ended() { return !Fill(); }
    void Rewind() {
        file_.Seek(0);
        fill_ = read_ = 0;
        failed_ = false;
    }

private:
    bool Fill() {
        if (read_ < fill_) return true;
        if (failed_) return false;
        const int64_t got = file_.Read(buffer_.data(), buffer_.size());
        fill_ = got > 0 ? size_t(got) : 0;
        read_ = 0;
        failed_ = got <= 0;
        return fill_ > 0;
    }

    platform::File& file_;
    std::vector<uint8_t> buffer_;
    size_t fill_ = 0, read_ = 0;
    bool failed_ = false;
};

// Opens every entry of the folder a stream holds, in the order the volume lists them, and hands it on.
// An entry without a name cannot be reached by a path (the path would open the folder again): skipped.
template <class Visit>
void ForEachChild(FileStream& folder, Visit visit) {
    const WString here = folder.GetName(true, true);
    VolumeFindState state;
    while (folder.FindNext(&state)) {
        if (state.name.IsEmpty()) continue;
        FileStream child;
        if (child.Open((here + u'\\' + state.name).c_str())) visit(child);
    }
}

bool IsBackupPath(const WString& path) {
    static constexpr char16_t kBackup[] = u"\\backup\\";
    return StartsWithName(path.c_str(), kBackup);
}
}  // namespace

// Gathers the archive's bytes and hands them to the file in large writes.
class ArchiveOutput {
public:
    explicit ArchiveOutput(platform::File& file) : file_(file) { bytes_.reserve(kOutputBuffer + kPieceBytes * 2); }
    void Put(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
        if (bytes_.size() >= kOutputBuffer) Flush();
    }
    void U32(uint32_t v) { PutU32(bytes_, v); }
    bool Flush() {
        if (ok_ && !bytes_.empty() && file_.Write(bytes_.data(), bytes_.size()) != int64_t(bytes_.size())) ok_ = false;
        bytes_.clear();
        return ok_;
    }

private:
    platform::File& file_;
    std::vector<uint8_t> bytes_;
    bool ok_ = true;
};

uint32_t& ArchiveVersion() { return platform::ContextState<ArchiveState>(&kArchiveKey).version; }

std::filesystem::path ArchivePath() {
    const std::filesystem::path folder = Host().FileFolder();
    return folder.empty() ? folder : folder / kArchiveFileName;
}

void WriteArchiveTree(FileStream& node, ArchiveOutput& out) {
    const uint32_t type = node.GetType();
    if (type == kEntryTypeFolder) {
        ForEachChild(node, [&](FileStream& child) { WriteArchiveTree(child, out); });
        return;
    }
    if (type == kEntryTypeTemporary) return;
    const WString name = node.GetName(true, true);
    const uint32_t size = node.GetSize();
    out.U32(type);
    out.U32(node.GetAttributes());
    out.U32(size);
    const int chars = name.GetLength() + 1;
    out.U32(uint32_t(chars) * 2);
    for (int i = 0; i < chars; ++i) {
        const uint8_t b[2] = {uint8_t(name.c_str()[i]), uint8_t(name.c_str()[i] >> 8)};
        out.Put(b, 2);
    }
    out.U32(node.GetTime());
    uint8_t piece[kPieceBytes];
    uint32_t written = 0;
    node.Seek(0, false);
    while (written < size) {
        uint16_t got = 0;
        node.Read(piece, uint16_t(std::min<uint32_t>(size - written, kPieceBytes)), &got);
        if (!got) break;
        out.Put(piece, got);
        written += got;
    }
    // An unreadable rest is written as zeros, so the entries after it still parse.
    std::memset(piece, 0, sizeof piece);
    while (written < size) {
        const uint32_t n = std::min<uint32_t>(size - written, kPieceBytes);
        out.Put(piece, n);
        written += n;
    }
}

bool SaveFileSysArchive(std::string* error) {
    const std::filesystem::path path = ArchivePath();
    if (path.empty()) return false;
    platform::Result result;
    platform::AtomicFile file = platform::AtomicFile::Create(path, &result);
    if (!file.IsOpen()) {
        if (error) *error = result.message();
        return false;
    }
    {
        ArchiveOutput out(file.Stream());
        out.U32(kArchiveMagic);
        out.U32(kArchiveVersion);
        for (Volume* disk : {static_cast<Volume*>(RamDisk()), static_cast<Volume*>(FlashDisk())}) {
            if (!disk) continue;
            FileStream root;
            if (root.Open((u"\\\\" + disk->GetName()).c_str())) WriteArchiveTree(root, out);
        }
        if (!out.Flush()) {
            if (error) *error = platform::Result(file.Stream().LastError(), path.string()).message();
            return false;
        }
    }
    result = file.Commit();
    if (!result.ok() && error) *error = result.message();
    return result.ok();
}

bool RestoreFileSysArchive() {
    const std::filesystem::path path = ArchivePath();
    if (path.empty()) return false;
    platform::File file = platform::File::Open(path, platform::FileAccess::Read,
                                               platform::FileDisposition::OpenExisting, platform::ShareRead);
    if (!file.IsOpen()) return false;
    ArchiveInput in(file);
    uint32_t& version = ArchiveVersion();
    version = 0;
    if (in.U32() == kArchiveMagic) {
        version = in.U32();
    } else {
        in.Rewind();
    }
    std::vector<uint8_t> nameBytes;
    uint8_t piece[kPieceBytes];
    for (;;) {
        const uint32_t type = in.U32();
        const uint32_t attributes = in.U32();
        const uint32_t size = in.U32();
        const uint32_t nameLength = in.U32();
        if (nameLength > kArchiveMaxNameBytes) break;
        nameBytes.assign(nameLength, 0);
        in.Take(nameBytes.data(), nameLength);
        std::u16string name(nameLength / 2, u'\0');
        for (size_t i = 0; i < name.size(); ++i) name[i] = char16_t(nameBytes[2 * i] | nameBytes[2 * i + 1] << 8);
        const uint32_t time = version >= 1 ? in.U32() : 0;
        if (size > kArchiveMaxFileBytes) break;
        FileStream target;
        if (!target.Create(name.c_str(), type, attributes, false)) break;
        target.SetTime(time);
        uint32_t written = 0;
        // Folders are never stored: bytes under a folder's name would become its entries, so they are skipped.
        bool taking = type != kEntryTypeFolder;
        for (uint32_t left = size; left;) {
            const auto n = uint16_t(std::min<uint32_t>(left, kPieceBytes));
            const size_t got = in.Take(piece, n);
            // A file that cannot take all its bytes keeps what it took; the rest of its entry is skipped.
            if (taking && got && target.Write(piece, uint16_t(got)))
                written += uint32_t(got);
            else
                taking = false;
            if (got < n) break;
            left -= n;
        }
        if (target.GetVolume() && target.GetVolume()->GetKind() == kVolumeKindFlash) target.SetSize(written);
        target.SetTime(time);
        target.Close(false);
        if (in.Ended()) break;
    }
    return true;
}

bool RestoreBackupTree(FileStream& node) {
    const uint32_t type = node.GetType();
    if (type == kEntryTypeFolder) {
        ForEachChild(node, [](FileStream& child) { RestoreBackupTree(child); });
        return false;
    }
    const WString path = node.GetName(true, false);
    if (type == kEntryTypeTemporary || !IsBackupPath(path) || !node.GetVolume()) return false;
    static constexpr int kBackupChars = 7;  // "\backup"
    const WString target = u"\\\\" + node.GetVolume()->GetName() + path.MidToEnd(kBackupChars);
    FileStream copy;
    return copy.Create(target.c_str(), type, node.GetAttributes(), false) && copy.CopyFrom(node);
}

}  // namespace fw
