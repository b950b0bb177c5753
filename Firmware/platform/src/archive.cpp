// Saving the disks into the archive on the computer and restoring them from it.
#include "fw/platform/archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "fw/platform/flash_volume.h"
#include "fw/platform/host.h"
#include "fw/platform/ram_volume.h"
#include "platform/context.h"
#include "platform/file.h"
#include "platform/text.h"

namespace fw {

namespace {
const char kArchiveKey = 0;
constexpr uint16_t kPieceBytes = 1024;
constexpr size_t kOutputBuffer = 64 * 1024;
constexpr size_t kInputBuffer = 64 * 1024;

struct ArchiveState {
    uint32_t version = 0;
    // The archive was found damaged or unreadable and no copy of it could be kept: the next save leaves it
    // as it is and writes the disks beside it, under a name of their own.
    bool keepInPlace = false;
    // The disks saved beside an unreadable archive at an earlier end, restored in its place at this
    // start: the next save replaces them there.
    std::filesystem::path restoredCopy;
};

ArchiveState& Archiving() { return platform::ContextState<ArchiveState>(&kArchiveKey); }

// Archives and their copies are the user's alone, whatever the folder or the damaged file allowed.
constexpr unsigned kArchiveMode = 0600;

// "<stem>-<what>-<n><extension>" beside the archive.
std::filesystem::path NumberedBeside(const std::filesystem::path& archive, const char* what, int n) {
    return archive.parent_path() /
           (archive.stem().string() + "-" + what + "-" + std::to_string(n) + archive.extension().string());
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.insert(out.end(), b, b + 4);
}

// One entry's header as the archive holds it, and where its bytes lie.
struct EntryHeader {
    uint32_t type = 0, attributes = 0, size = 0, time = 0;
    std::u16string name;  // without its terminating zero
    uint64_t start = 0, data = 0, end = 0;
};

// The archive read by position, so that a damaged entry can be stepped over to the next sound one.
class ArchiveReader {
public:
    ArchiveReader(platform::File& file, uint32_t version) : file_(file), version_(version) {
        const int64_t size = file.Size();
        size_ = size > 0 ? uint64_t(size) : 0;
    }
    uint64_t Size() const { return size_; }

    bool ReadAt(uint64_t at, void* out, size_t n) {
        return at <= size_ && n <= size_ - at && file_.ReadAt(at, out, n) == int64_t(n);
    }

    // The header at `at` when it has the shape the save writes: a name of 4..512 bytes beginning with a
    // backslash and ending with its only zero, the time field in version 1. Nothing about the bytes after.
    bool Header(uint64_t at, EntryHeader* e) {
        uint8_t fields[16];
        if (!ReadAt(at, fields, sizeof fields)) return false;
        const uint32_t nameLength = Le32(fields + 12);
        if (nameLength < 4 || nameLength > kArchiveMaxNameBytes || nameLength % 2) return false;
        uint8_t name[kArchiveMaxNameBytes + 4];
        const size_t timeBytes = version_ >= 1 ? 4 : 0;
        if (!ReadAt(at + 16, name, nameLength + timeBytes)) return false;
        return HeaderFrom(fields, name, at, e);
    }

    // A header (as above) whose bytes end at the archive's end or right before another such header.
    bool SoundEntry(uint64_t at, EntryHeader* e) {
        if (!Header(at, e) || e->end > size_) return false;
        EntryHeader next;
        return e->end == size_ || Header(e->end, &next);
    }

    // The first sound entry from `at` on; the archive's end when there is none.
    uint64_t NextSoundEntry(uint64_t at) {
        constexpr size_t kWindow = 64 * 1024, kHeaderBytes = 16 + kArchiveMaxNameBytes + 4;
        std::vector<uint8_t> window;
        EntryHeader e;
        for (; at < size_; at += kWindow) {
            // Candidates are told apart in memory; only one whose fields fit is read again in full.
            window.resize(size_t(std::min<uint64_t>(kWindow + kHeaderBytes, size_ - at)));
            if (!ReadAt(at, window.data(), window.size())) return size_;
            for (size_t i = 0; i < kWindow && i + 16 <= window.size(); ++i) {
                const uint32_t nameLength = Le32(&window[i + 12]);
                if (nameLength < 4 || nameLength > kArchiveMaxNameBytes || nameLength % 2) continue;
                if (i + 18 <= window.size() && (window[i + 16] != '\\' || window[i + 17] != 0)) continue;
                if (SoundEntry(at + i, &e)) return at + i;
            }
        }
        return size_;
    }

    static uint32_t Le32(const uint8_t* b) {
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }

private:
    bool HeaderFrom(const uint8_t* fields, const uint8_t* name, uint64_t at, EntryHeader* e) const {
        const uint32_t nameLength = Le32(fields + 12);
        const size_t chars = nameLength / 2 - 1;
        e->name.assign(chars, u'\0');
        for (size_t i = 0; i <= chars; ++i) {
            const char16_t c = char16_t(name[2 * i] | name[2 * i + 1] << 8);
            if ((c == 0) != (i == chars)) return false;
            if (i < chars) e->name[i] = c;
        }
        if (e->name[0] != u'\\') return false;
        e->type = Le32(fields);
        e->attributes = Le32(fields + 4);
        e->size = Le32(fields + 8);
        e->time = version_ >= 1 ? Le32(name + nameLength) : 0;
        e->start = at;
        e->data = at + 16 + nameLength + (version_ >= 1 ? 4 : 0);
        e->end = e->data + e->size;
        return true;
    }

    platform::File& file_;
    uint32_t version_;
    uint64_t size_ = 0;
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

uint32_t& ArchiveVersion() { return Archiving().version; }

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
    const std::filesystem::path archive = ArchivePath();
    if (archive.empty()) return false;
    const bool beside = Archiving().keepInPlace;
    std::filesystem::path path = archive;
    platform::Result result;
    platform::AtomicFile file;
    // Beside an archive left as it is: over the copy this start restored, else the first free name (never
    // through a link).
    if (beside && !Archiving().restoredCopy.empty()) {
        path = Archiving().restoredCopy;
        file = platform::AtomicFile::Create(path, &result, kArchiveMode);
    }
    for (int n = 1; n < 1000 && !file.IsOpen(); ++n) {
        if (beside) path = NumberedBeside(archive, "saved", n);
        if (beside && platform::PathEntryExists(path)) continue;
        file = platform::AtomicFile::Create(path, &result, kArchiveMode);
        if (!beside) break;
    }
    if (!file.IsOpen()) {
        // Where the folder takes no file at all, it is the folder that is named, not the last name tried.
        const std::filesystem::path folder = archive.parent_path();
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            result = platform::Result(platform::ErrorFromErrno(errno), folder.string(),
                                      std::string("nothing can be written in this folder (") + std::strerror(errno) +
                                          "), so the disks cannot be saved " + (beside ? "beside " : "as ") +
                                          archive.string());
        else if (beside && result.ok())
            result = platform::Result(platform::FileError::AlreadyExists, folder.string(),
                                      "every name for the disks beside " + archive.string() + " is taken");
        if (error) *error = result.message();
        return false;
    }
    // A replaced archive is the user's alone too, whatever mode the old one had.
    file.SetMode(kArchiveMode);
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
    // A new name beside the archive is never taken from whoever made it meanwhile; the restored copy is
    // replaced.
    result = file.Commit(!beside || path == Archiving().restoredCopy);
    if (!result.ok()) {
        if (error) *error = result.message();
        return false;
    }
    if (beside)
        Host().ReportFailure("The archive " + archive.string() + " is left as it is; the disks are saved as " +
                             path.string() + ".");
    return true;
}

namespace {

// The newest "<archive>-saved-<n>" beside the archive that is a file of this user's (a link or another
// user's file there is passed over); empty when there is none.
std::filesystem::path NewestSavedCopy(const std::filesystem::path& archive) {
    const std::string prefix = archive.stem().string() + "-saved-", suffix = archive.extension().string();
    std::filesystem::path newest;
    struct timespec newestTime {};
    std::error_code ec;
    for (std::filesystem::directory_iterator it(archive.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st {};
        if (!platform::IsOwnRegularFile(it->path()) || ::stat(it->path().c_str(), &st) != 0) continue;
        const bool newer = newest.empty() || st.st_mtim.tv_sec > newestTime.tv_sec ||
                           (st.st_mtim.tv_sec == newestTime.tv_sec && st.st_mtim.tv_nsec > newestTime.tv_nsec);
        if (newer) {
            newest = it->path();
            newestTime = st.st_mtim;
        }
    }
    return newest;
}

}  // namespace

namespace {

// Up to 512 bytes of a name from `at` on, for naming an entry whose header is damaged: empty when they do
// not begin with a backslash.
std::u16string NameNear(ArchiveReader& reader, uint64_t at) {
    uint8_t bytes[kArchiveMaxNameBytes];
    size_t n = size_t(std::min<uint64_t>(sizeof bytes, at < reader.Size() ? reader.Size() - at : 0));
    std::u16string name;
    if (!n || !reader.ReadAt(at, bytes, n)) return name;
    for (size_t i = 0; i + 1 < n; i += 2) {
        const char16_t c = char16_t(bytes[i] | bytes[i + 1] << 8);
        if (c == 0 || (name.empty() && c != u'\\')) break;
        name += c;
    }
    return name;
}

// Creates the entry's file and copies its bytes; false when the file cannot be created, and *whole false
// when it took fewer bytes than the entry holds (it keeps what it took).
bool RestoreEntry(ArchiveReader& reader, const EntryHeader& e, bool* whole) {
    *whole = true;
    FileStream target;
    if (!target.Create(e.name.c_str(), e.type, e.attributes, false)) return false;
    target.SetTime(e.time);
    // Folders are never stored: bytes under a folder's name would become its entries, so they are skipped.
    if (e.type != kEntryTypeFolder) {
        std::vector<uint8_t> chunk(std::min<uint32_t>(e.size, kInputBuffer));
        uint32_t written = 0;
        for (uint64_t at = e.data; at < e.end && *whole;) {
            const size_t n = size_t(std::min<uint64_t>(e.end - at, chunk.size()));
            if (!reader.ReadAt(at, chunk.data(), n)) break;
            for (size_t piece = 0; piece < n; piece += kPieceBytes) {
                const auto step = uint16_t(std::min<size_t>(n - piece, kPieceBytes));
                if (!target.Write(&chunk[piece], step)) {
                    *whole = false;
                    break;
                }
                written += step;
            }
            at += n;
        }
        *whole = written == e.size;
        if (target.GetVolume() && target.GetVolume()->GetKind() == kVolumeKindFlash) target.SetSize(written);
    }
    target.SetTime(e.time);
    target.Close(false);
    return true;
}

// Restores one sound entry and says in the report what it cost: a file too large or not made is lost, one
// the disk took only part of is incomplete.
void RestoreInto(ArchiveReader& reader, const EntryHeader& e, ArchiveRestoreReport* r) {
    bool whole = true;
    if (e.size > kArchiveMaxFileBytes || !RestoreEntry(reader, e, &whole))
        r->lost.push_back(e.name);
    else if (!whole)
        r->incomplete.push_back(e.name);
}

// A copy of the damaged archive (read from the open file) under the first name of its own beside it that
// can be made, so that the next save does not replace it; empty when none could be kept. A name that is
// taken or cannot be created (a link planted there, say) is passed over; a copy that cannot be written
// (a full disk) ends the tries.
std::filesystem::path KeepDamagedArchive(platform::File& from, const std::filesystem::path& archive) {
    std::vector<uint8_t> chunk(kInputBuffer);
    for (int n = 1; n < 1000; ++n) {
        const std::filesystem::path aside = NumberedBeside(archive, "damaged", n);
        if (platform::PathEntryExists(aside)) continue;
        platform::Result r;
        platform::AtomicFile copy = platform::AtomicFile::Create(aside, &r, kArchiveMode);
        if (!copy.IsOpen()) continue;
        bool written = true;
        for (uint64_t at = 0;;) {
            const int64_t got = from.ReadAt(at, chunk.data(), chunk.size());
            if (got < 0 || (got > 0 && copy.Stream().Write(chunk.data(), uint64_t(got)) != got)) written = false;
            if (got <= 0 || !written) break;
            at += uint64_t(got);
        }
        if (!written) return {};
        copy.SetMode(kArchiveMode);
        if (copy.Commit(false).ok()) return aside;
    }
    return {};
}

std::string NameList(const std::vector<std::u16string>& names) {
    constexpr size_t kShown = 20;
    std::string text;
    for (size_t i = 0; i < names.size() && i < kShown; ++i) text += (i ? ", " : "") + platform::Utf16ToUtf8(names[i]);
    if (names.size() > kShown) text += " and " + std::to_string(names.size() - kShown) + " more";
    return text;
}

}  // namespace

std::string ArchiveRestoreReport::Message(const std::filesystem::path& archive) const {
    std::string text = "The archive " + archive.string() + " is damaged or could not be restored whole";
    // Where nothing can be written, the disks cannot go beside it either: the end will say so, and this
    // must not promise otherwise.
    const std::filesystem::path folder = archive.has_parent_path() ? archive.parent_path() : ".";
    if (!keptAs.empty())
        text += "; it is kept as " + keptAs.string() + ".";
    else if (::access(folder.c_str(), W_OK | X_OK) != 0)
        text += "; it could not be kept aside, as nothing can be written in " + folder.string() +
                ", so it is left as it is, and the disks cannot be saved there when the unit ends.";
    else
        text += "; it could not be kept aside, so it is left as it is and the disks are saved beside it.";
    if (!lost.empty()) text += " Not restored: " + NameList(lost) + ".";
    if (!incomplete.empty()) text += " Restored incomplete: " + NameList(incomplete) + ".";
    if (unnamed) text += " " + std::to_string(unnamed) + " damaged part(s) held files whose names are lost.";
    return text;
}

namespace {

// Reads an open archive into the disks, stepping over damage; what it cost goes into the report.
void RestoreEntries(platform::File& file, ArchiveRestoreReport& r) {
    uint32_t& version = ArchiveVersion();
    version = 0;
    uint8_t head[8] = {};
    uint64_t at = 0;
    if (file.ReadAt(0, head, 8) == 8 && ArchiveReader::Le32(head) == kArchiveMagic) {
        version = ArchiveReader::Le32(head + 4);
        at = 8;
    }
    ArchiveReader reader(file, version);
    while (at < reader.Size()) {
        EntryHeader e;
        const bool parsed = reader.Header(at, &e);
        if (!parsed || !reader.SoundEntry(at, &e)) {
            // The next entry that is sound: where the restore goes on.
            const uint64_t next = reader.NextSoundEntry(at + 1);
            // Its own bytes end before the next sound entry, and a name follows where the next header's
            // name would be (or the archive ends within a header's fields): the damage is that header's,
            // this entry is whole. Otherwise its size cannot be trusted and it is not restored.
            const bool headerCut = next == reader.Size() && reader.Size() - e.end < 20;
            if (parsed && e.end <= next && (headerCut || !NameNear(reader, e.end + 16).empty())) {
                at = e.end;
                RestoreInto(reader, e, &r);
                continue;
            }
            if (parsed) {
                r.lost.push_back(e.name);
                // Whatever lay between its own bytes and the next sound entry is lost as well.
                if (e.end < next) ++r.unnamed;
            } else if (std::u16string name = NameNear(reader, at + 16); !name.empty()) {
                r.lost.push_back(name);
            } else {
                ++r.unnamed;
            }
            at = next;
            continue;
        }
        at = e.end;
        RestoreInto(reader, e, &r);
    }
    r.damaged = !r.lost.empty() || !r.incomplete.empty() || r.unnamed;
}

}  // namespace

bool RestoreFileSysArchive(ArchiveRestoreReport* report) {
    ArchiveRestoreReport local;
    ArchiveRestoreReport& r = report ? *report : local;
    r = ArchiveRestoreReport();
    Archiving().keepInPlace = false;
    Archiving().restoredCopy.clear();
    const std::filesystem::path path = ArchivePath();
    if (path.empty()) return false;
    // Never through a link another user planted in a shared folder (that would read, and keep aside, a file
    // of this user's that the archive's folder does not hold), nor another user's archive put there (its
    // disks would stand in for the user's own).
    platform::Result opened;
    platform::File file =
        platform::OpenRefusingPlantedLink(path, platform::ShareRead, &opened, platform::FileAccess::Read,
                                          platform::FileDisposition::OpenExisting, platform::Trust::Own);
    if (!file.IsOpen()) {
        const platform::FileError e = opened.code();
        if (e == platform::FileError::NotFound || e == platform::FileError::PathNotFound) return false;
        // An archive that is there but cannot be read (or a planted link) is not replaced at the end: the
        // disks went beside it then, and the newest of those copies is what this start restores.
        Archiving().keepInPlace = true;
        std::string said = "The archive could not be read: " + opened.message();
        const std::filesystem::path copy = NewestSavedCopy(path);
        platform::Result copyOpened;
        platform::File saved;
        if (!copy.empty()) saved = platform::OpenRefusingPlantedLink(copy, platform::ShareRead, &copyOpened);
        if (!saved.IsOpen()) {
            Host().ReportFailure(said + ".");
            return false;
        }
        RestoreEntries(saved, r);
        // A damaged copy stays as it is; the end saves the disks under a new name beside it.
        if (!r.damaged) Archiving().restoredCopy = copy;
        said += ". The disks saved beside it at the last end are restored from " + copy.string() + ".";
        if (r.damaged) said += " " + r.Message(copy);
        Host().ReportFailure(said);
        return true;
    }
    RestoreEntries(file, r);
    if (r.damaged) {
        r.keptAs = KeepDamagedArchive(file, path);
        Archiving().keepInPlace = r.keptAs.empty();
        Host().ReportFailure(r.Message(path));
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
