#include "base/TaggedFile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "platform/context.h"
#include "platform/text.h"
#include "base/TaggedCodec.h"
#include "platform/bytes.h"

using platform::LoadLe16;
using platform::LoadLe32;
using platform::StoreLe16;
using platform::StoreLe32;

// Scalars and arrays are copied as they lie in memory: the stored form is little-endian.
static_assert(std::endian::native == std::endian::little, "the record format is little-endian");

namespace {

// The shared output file and the writer using it: process context state.
struct SharedOutputState {
    DiskFile* file = nullptr;
    TaggedFile* activeWriter = nullptr;
};
SharedOutputState& SharedOutput() {
    static const char key = 0;
    return platform::ContextState<SharedOutputState>(&key);
}

using tagged::kFieldHeaderSize;
using tagged::kHeaderSize;
constexpr uint32_t kCopyChunk = 65536;
// Records are written in many small pieces: gather them before they go to the system.
constexpr uint32_t kWriteBuffer = 65536;
// Field reads of files this object opens come from read-ahead blocks of this size.
constexpr uint32_t kReadBlock = 1u << 20;
// The read-ahead block for a record of at most `bytes`: never larger than what it can hold (a file of many
// small nested records would take a megabyte for each).
uint32_t ReadBlockFor(uint64_t bytes) { return static_cast<uint32_t>(std::clamp<uint64_t>(bytes, 4096, kReadBlock)); }
// Records of at least this many bytes (read through a read-ahead block) are indexed as they are read.
constexpr uint32_t kLazyIndexFrom = 4u << 20;
// Runs of fields are written and read through a staging buffer of about this size.
constexpr uint32_t kRunChunk = 256u << 10;

// Runs of fields: n fields of `size` data bytes each, behind the same header, copied between the file's
// form (header, data, header, data, ...) and data packed field after field. The usual sizes (a sample
// of one to four values) are copied with a size known here, not a call per field.
template <uint32_t kSize>
void PackSized(uint8_t* out, const uint8_t* h, const uint8_t* src, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, out += kFieldHeaderSize + kSize, src += kSize) {
        std::memcpy(out, h, kFieldHeaderSize);
        std::memcpy(out + kFieldHeaderSize, src, kSize);
    }
}
// Returns src past the fields taken.
const uint8_t* PackFields(uint8_t* out, const uint8_t* h, const uint8_t* src, uint32_t size, uint32_t n) {
    switch (size) {
        case 8: PackSized<8>(out, h, src, n); break;
        case 16: PackSized<16>(out, h, src, n); break;
        case 24: PackSized<24>(out, h, src, n); break;
        case 32: PackSized<32>(out, h, src, n); break;
        default:
            for (uint32_t i = 0; i < n; ++i, out += kFieldHeaderSize + size) {
                std::memcpy(out, h, kFieldHeaderSize);
                std::memcpy(out + kFieldHeaderSize, src + static_cast<uint64_t>(i) * size, size);
            }
    }
    return src + static_cast<uint64_t>(n) * size;
}
template <uint32_t kSize>
void UnpackSized(uint8_t* out, const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, out += kSize, p += kFieldHeaderSize + kSize) std::memcpy(out, p, kSize);
}
// p: the data of the first field. Returns out past the data written.
uint8_t* UnpackFields(uint8_t* out, const uint8_t* p, uint32_t size, uint32_t n) {
    switch (size) {
        case 8: UnpackSized<8>(out, p, n); break;
        case 16: UnpackSized<16>(out, p, n); break;
        case 24: UnpackSized<24>(out, p, n); break;
        case 32: UnpackSized<32>(out, p, n); break;
        default:
            for (uint32_t i = 0; i < n; ++i)
                std::memcpy(out + static_cast<uint64_t>(i) * size,
                            p + static_cast<uint64_t>(i) * (kFieldHeaderSize + size), size);
    }
    return out + static_cast<uint64_t>(n) * size;
}

// Size of a byte-order mark at p (at most n bytes available), as DiskFile detects it.
uint32_t MarkSizeOf(const uint8_t* p, uint32_t n) {
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) return 2;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return 3;
    return 0;
}

// Reads a record region through a read-ahead buffer, so that indexing takes one positioned read per
// block rather than one per field header. Never hands out bytes from outside [begin, end).
class RegionReader {
public:
    RegionReader(DiskFile& file, uint64_t begin, uint64_t end)
        : file_(file), end_(end), bufStart_(begin), lastEnd_(begin), direct_(file.HasReadBuffer()) {}

    // Copies n bytes at pos into out; false when they cannot be read.
    bool Get(uint64_t pos, uint32_t n, uint8_t* out) {
        if (direct_) {
            if (pos + n > end_) return false;
            // After a jump over large data (or over whole nested records) only a little is read
            // ahead: the next header is probably followed by large data too. Short jumps (records of
            // a few kilobytes one after another) read on through the whole block: a system call per
            // header costs more than copying the bytes between.
            const uint32_t ahead = pos > lastEnd_ + kShortJump ? 512 : 0;
            lastEnd_ = pos + n;
            uint32_t got = 0;
            return file_.ReadAt(static_cast<int64_t>(pos), out, n, &got, ahead) == DiskFile::kOk && got == n;
        }
        if (pos < bufStart_ || pos + n > bufStart_ + have_) {
            if (pos + n > end_) return false;
            // Reading on near the buffer's end: fields are small, read ahead much. After a long jump
            // over large data: the next header is probably followed by large data too, read little.
            const uint64_t chunk = pos <= bufStart_ + have_ + kReadAhead ? kReadAhead : 4096;
            uint64_t want = std::min<uint64_t>(chunk, end_ - pos);
            if (want < n) want = n;
            if (buf_.size() < want) buf_.resize(static_cast<size_t>(want));
            have_ = 0;
            uint32_t got = 0;
            if (file_.ReadAt(static_cast<int64_t>(pos), buf_.data(), static_cast<uint32_t>(want), &got) ==
                DiskFile::kFailed)
                return false;
            bufStart_ = pos;
            have_ = got;
            if (got < n) return false;
        }
        std::memcpy(out, buf_.data() + (pos - bufStart_), n);
        return true;
    }

private:
    static constexpr uint64_t kReadAhead = 256u << 10;
    static constexpr uint64_t kShortJump = 64u << 10;
    DiskFile& file_;
    uint64_t end_;
    uint64_t bufStart_;
    uint64_t have_ = 0;
    uint64_t lastEnd_;
    bool direct_;  // the file has its own read-ahead block: no second copy here
    std::vector<uint8_t> buf_;
};

// Takes the field at pos into the index (a new entry, or one more of the run before it) and moves
// pos past it. The field must lie whole inside the record: false for a header or data that runs past it.
bool IndexOneField(RegionReader& reader, uint64_t& pos, uint64_t end, std::vector<TaggedFieldEntry>& index) {
    uint8_t h[kFieldHeaderSize];
    if (end - pos < kFieldHeaderSize || !reader.Get(pos, kFieldHeaderSize, h)) return false;
    TaggedFieldEntry e;
    const tagged::FieldHeader field = tagged::DecodeField(h);
    e.length = field.length;
    e.type = field.type;
    e.tag = field.tag;
    const uint64_t dataPos = pos + kFieldHeaderSize;
    if (e.length > end - dataPos) return false;
    e.position = static_cast<uint32_t>(dataPos);
    pos = dataPos + e.length;
    if (!index.empty() && index.back().SameShape(e)) {
        // A run member: its data stays in the file, read when asked for.
        index.back().AddRepeat();
        return true;
    }
    if (e.IsInline() && e.length > 0 && !reader.Get(dataPos, e.length, e.data)) return false;
    index.push_back(e);
    return true;
}

}  // namespace

// ---- TaggedFieldEntry ----

bool TaggedFieldEntry::SameShape(const TaggedFieldEntry& other) const {
    return length == other.length && type == other.type && tag == other.tag && type != kTfRecord;
}

TaggedFieldEntry TaggedFieldEntry::GetRepeat(uint32_t place) const {
    TaggedFieldEntry e = *this;
    if (repeats > 0) e.position = position + (length + kFieldHeaderSize) * (place - 1);
    return e;
}

// ---- TaggedFile: lifetime ----

TaggedFile::TaggedFile() = default;

TaggedFile::~TaggedFile() {
    if (writeMode_) Close();
    if (SharedOutput().activeWriter == this) SharedOutput().activeWriter = nullptr;
}

void TaggedFile::Discard() {
    if (!writeMode_) return;
    writeMode_ = false;
    ownedFile_.reset();  // never committed
    file_ = nullptr;
}

int TaggedFile::Close() {
    if (!writeMode_) return -1;
    writeMode_ = false;
    int r = (file_ && file_->GetError() == 0) ? DiskFile::kOk : DiskFile::kFailed;
    if (r == DiskFile::kOk) {
        // The final length: everything behind the mark.
        const uint32_t mark = static_cast<uint32_t>(file_->BomSize());
        const uint32_t size = file_->GetSize();
        if (size < mark + kHeaderSize) {
            saveFailure_ = DiskFile::kSaveOther;
            return -1;
        }
        uint8_t b[4];
        StoreLe32(b, size - mark);
        r = file_->WriteAt(mark, b, 4);
    }
    // The file replaces its target only now, whole; after a failure the target is as it was.
    if (r == DiskFile::kOk) {
        r = file_->Commit();
        if (r != DiskFile::kOk) saveFailure_ = file_->LastSaveFailure();
    } else if (file_) {
        saveFailure_ = file_->GetError() == DiskFile::kDiskFull ? DiskFile::kSaveDiskFull : DiskFile::kSaveOther;
    }
    ownedFile_.reset();
    file_ = nullptr;
    return r == DiskFile::kOk ? 0 : -1;
}

void TaggedFile::Reset() {
    if (SharedOutput().activeWriter == this) SharedOutput().activeWriter = nullptr;
    ownedFile_.reset();
    file_ = nullptr;
    writeMode_ = false;
    totalLength_ = kHeaderSize;
    kind_ = 0;
    dataStart_ = 0;
    error_ = 0;
    placeholder_ = false;
    moved_ = false;
    index_.clear();
    partial_.reset();
}

void TaggedFile::SetSharedOutputFile(DiskFile* file) {
    SharedOutput().file = file;
    if (!file) SharedOutput().activeWriter = nullptr;
}
DiskFile* TaggedFile::GetSharedOutputFile() { return SharedOutput().file; }
TaggedFile* TaggedFile::GetActiveWriter() { return SharedOutput().activeWriter; }
void TaggedFile::ResumeSharedWriting() {
    if (SharedOutput().file && file_ == SharedOutput().file) SharedOutput().activeWriter = this;
}

bool TaggedFile::SeekTo(uint64_t position) {
    if (!file_ || file_->GetError() != 0) return false;
    moved_ = true;
    return file_->Seek(static_cast<int64_t>(position), DiskFile::Begin) == static_cast<int64_t>(position);
}

// One positioned read: the file position is not used (records opened from one file share it).
bool TaggedFile::ReadAt(uint64_t position, void* buffer, uint32_t size, uint32_t readAhead) {
    if (!file_ || file_->GetError() != 0) return false;
    moved_ = true;
    if (size == 0) return true;
    if (position > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    uint32_t got = 0;
    return file_->ReadAt(static_cast<int64_t>(position), buffer, size, &got, readAhead) == DiskFile::kOk && got == size;
}

// Reads the record header at pos, behind a mark of `mark` bytes. limit: bytes of the file the record
// may use from its mark on (the field length for a nested record).
int TaggedFile::ReadHeaderAt(uint64_t pos, uint32_t mark, uint64_t limit) {
    uint8_t h[kHeaderSize];
    if (limit < mark + kHeaderSize || !ReadAt(pos, h, kHeaderSize)) return Fail(kIoError);
    const tagged::RecordHeader header = tagged::DecodeHeader(h);
    totalLength_ = header.total;
    kind_ = header.kind;
    if (totalLength_ < kHeaderSize || mark + static_cast<uint64_t>(totalLength_) > limit) return Fail(kIoError);
    const uint64_t start = pos + kHeaderSize;
    if (start > std::numeric_limits<uint32_t>::max()) return Fail(kIoError);
    dataStart_ = static_cast<uint32_t>(start);
    return kOk;
}

int TaggedFile::Open(const WString& path, bool write, DiskFile::Trust trust) {
    Reset();
    ownedFile_ = std::make_shared<DiskFile>();
    file_ = ownedFile_.get();
    saveFailure_ = DiskFile::kSaveOk;
    if (write) {
        if (file_->OpenForSave(path, kEncodingUtf16LE, trust) != DiskFile::kOk) {
            saveFailure_ = file_->LastSaveFailure();
            return Fail(kIoError);
        }
        file_->SetWriteBuffer(kWriteBuffer);
        kind_ = 0;
        totalLength_ = kHeaderSize;
        if (file_->WriteU32(kHeaderSize) != DiskFile::kOk || file_->Write(&kind_, 1) != DiskFile::kOk)
            return Fail(kIoError);
        dataStart_ = static_cast<uint32_t>(file_->BomSize()) + kHeaderSize;
        writeMode_ = true;
        return kOk;
    }
    if (file_->Open(path, false, false, kEncodingAnsi, trust) != DiskFile::kOk) return Fail(kIoError);
    file_->SetReadBuffer(ReadBlockFor(file_->GetSize()));
    const int64_t pos = file_->Position();
    if (pos < 0) return Fail(kIoError);
    const uint32_t mark = static_cast<uint32_t>(file_->BomSize());
    if (ReadHeaderAt(static_cast<uint64_t>(pos), mark,
                     static_cast<uint64_t>(file_->GetSize()) - static_cast<uint64_t>(pos) + mark) != kOk)
        return error_;
    if (StartIndex() != kOk) return error_;
    return kOk;
}

int TaggedFile::OpenTemporary() {
    ownedFile_ = std::make_shared<DiskFile>();
    file_ = ownedFile_.get();
    if (file_->Open(WString(), true, true, kEncodingUtf16LE) != DiskFile::kOk) return Fail(kIoError);
    file_->SetWriteBuffer(kWriteBuffer);
    return kOk;
}

int TaggedFile::Create(uint8_t kind, bool placeholder) {
    Reset();
    kind_ = kind;
    if (SharedOutput().file) {
        file_ = SharedOutput().file;
        placeholder_ = placeholder;
        SharedOutput().activeWriter = this;
        if (placeholder) {
            static const uint8_t zeros[kFieldHeaderSize] = {};
            if (file_->Write(zeros, kFieldHeaderSize) != DiskFile::kOk) return Fail(kIoError);
        }
        if (file_->WriteBom() != DiskFile::kOk) return Fail(kIoError);
    } else if (OpenTemporary() != kOk) {
        return error_;
    }
    uint8_t h[kHeaderSize];
    tagged::EncodeHeader(h, {kHeaderSize, kind_});
    if (file_->Write(h, kHeaderSize) != DiskFile::kOk) return Fail(kIoError);
    const int64_t pos = file_->Position();
    if (pos < 0 || pos > std::numeric_limits<uint32_t>::max()) return Fail(kIoError);
    dataStart_ = static_cast<uint32_t>(pos);
    return kOk;
}

int TaggedFile::OpenNestedLimited(const DiskFile& file, uint64_t limit) {
    Reset();
    ownedFile_ = std::make_shared<DiskFile>();
    file_ = ownedFile_.get();
    if (file_->Attach(file) != DiskFile::kOk) return Fail(kIoError);
    file_->SetReadBuffer(ReadBlockFor(limit));
    const int64_t pos = file_->Position();
    if (pos < 0) return Fail(kIoError);
    if (ReadHeaderAt(static_cast<uint64_t>(pos), static_cast<uint32_t>(file_->BomSize()), limit) != kOk) return error_;
    if (StartIndex() != kOk) return error_;
    if (!SeekTo(dataStart_)) return Fail(kIoError);
    return kOk;
}

// A nested record of the parent's file, read through the parent's file object and its read-ahead
// block: no second handle, no seeks.
int TaggedFile::OpenShared(const TaggedFile& parent, uint64_t position, uint64_t limit) {
    Reset();
    ownedFile_ = parent.ownedFile_;
    file_ = parent.file_;
    uint8_t head[3] = {};
    const uint32_t peek = static_cast<uint32_t>(std::min<uint64_t>(limit, 3));
    if (peek > 0 && !ReadAt(position, head, peek)) return Fail(kIoError);
    const uint32_t mark = MarkSizeOf(head, peek);
    if (ReadHeaderAt(position + mark, mark, limit) != kOk) return error_;
    if (StartIndex() != kOk) return error_;
    return kOk;
}

int TaggedFile::OpenNested(const DiskFile& file) {
    const int64_t pos = file.Position();
    const uint64_t size = file.GetSize();
    if (pos < 0 || static_cast<uint64_t>(pos) > size) return Fail(kIoError);
    return OpenNestedLimited(file, size - static_cast<uint64_t>(pos));
}

int TaggedFile::OpenMemory(const void* bytes, uint32_t size) {
    Reset();
    if (!bytes || size < kHeaderSize) return Fail(kIoError);
    if (OpenTemporary() != kOk) return error_;
    file_->SetReadBuffer(ReadBlockFor(size));
    if (file_->Write(bytes, size) != DiskFile::kOk) return Fail(kIoError);
    const uint32_t mark = static_cast<uint32_t>(file_->BomSize());
    if (ReadHeaderAt(mark, mark, size + static_cast<uint64_t>(mark)) != kOk) return Fail(kIoError);
    if (StartIndex() != kOk) return error_;
    return kOk;
}

bool TaggedFile::AppendFileRange(DiskFile& from, uint64_t start, uint64_t count, DiskFile& to) {
    if (from.GetError() != 0) return false;
    if (from.Seek(static_cast<int64_t>(start), DiskFile::Begin) != static_cast<int64_t>(start)) return false;
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(kCopyChunk, std::max<uint64_t>(count, 1))));
    uint64_t done = 0;
    while (done < count) {
        uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(chunk.size(), count - done));
        uint32_t got = 0;
        if (from.Read(chunk.data(), want, &got) != DiskFile::kOk) {
            from.ClearEndOfFile();
            return false;
        }
        if (to.Write(chunk.data(), got) != DiskFile::kOk) return false;
        done += got;
    }
    return true;
}

int TaggedFile::CopyFrom(TaggedFile& other) {
    Reset();
    if (!other.file_ || other.dataStart_ < kHeaderSize) return Fail(kIoError);
    if (OpenTemporary() != kOk) return error_;
    file_->SetReadBuffer(ReadBlockFor(other.totalLength_));
    other.moved_ = true;
    if (!AppendFileRange(*other.file_, other.dataStart_ - kHeaderSize, other.totalLength_, *file_))
        return Fail(kIoError);
    totalLength_ = other.totalLength_;
    kind_ = other.kind_;
    dataStart_ = static_cast<uint32_t>(file_->BomSize()) + kHeaderSize;
    if (StartIndex() != kOk) return error_;
    return kOk;
}

std::unique_ptr<uint8_t[]> TaggedFile::ReadAll(uint32_t* size) {
    if (size) *size = 0;
    if (!file_ || dataStart_ < kHeaderSize) return nullptr;
    const uint64_t start = dataStart_ - kHeaderSize;
    // A record in its own file runs to the end of the file; a nested or in-place record is exactly
    // its total length long (the bytes behind it belong to its parent).
    uint64_t n = totalLength_;
    if (OwnsFile() && file_->GetSize() > start && dataStart_ == file_->BomSize() + kHeaderSize)
        n = file_->GetSize() - start;
    if (n < kHeaderSize || n > std::numeric_limits<uint32_t>::max()) return nullptr;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<size_t>(n)]);
    if (!block) return nullptr;
    if (!ReadAt(start, block.get(), static_cast<uint32_t>(n))) return nullptr;
    StoreLe32(block.get(), static_cast<uint32_t>(n));
    if (size) *size = static_cast<uint32_t>(n);
    return block;
}

int TaggedFile::Clear() {
    if (!file_ || dataStart_ != static_cast<uint32_t>(file_->BomSize()) + kHeaderSize) return -1;
    totalLength_ = kHeaderSize;
    error_ = 0;
    index_.clear();
    partial_.reset();
    if (file_->Truncate(dataStart_) != DiskFile::kOk) return Fail(kIoError);
    return kOk;
}

int TaggedFile::FinishRecord(DiskFile& target) {
    if (!file_ || dataStart_ < kHeaderSize) return -1;
    // A record whose writing failed is not handed on as if it were whole.
    if (IsSticky(error_)) return -1;
    uint8_t b[4];
    StoreLe32(b, totalLength_);
    if (file_->GetError() != 0 || file_->WriteAt(dataStart_ - kHeaderSize, b, 4) != DiskFile::kOk ||
        file_->Flush() != DiskFile::kOk)
        return -1;
    if (&target == file_) {
        if (file_->Seek(0, DiskFile::End) < 0) return -1;
        return 0;
    }
    const uint64_t from = dataStart_ - kHeaderSize - static_cast<uint64_t>(file_->BomSize());
    const uint64_t size = file_->GetSize();
    if (size < from) return -1;
    return AppendFileRange(*file_, from, size - from, target) ? 0 : -1;
}

// ---- Writing ----

bool TaggedFile::IsWriteBlocked() {
    if (SharedOutput().file && SharedOutput().activeWriter != this) {
        error_ = kWriteBlocked;
        return true;
    }
    return false;
}

int TaggedFile::WriteField(uint32_t size, uint16_t type, uint16_t tag, const void* data) {
    if (IsSticky(error_)) return error_;
    if (size == 0 || !file_ || (!data && size > 0)) return Fail(kIoError);
    // Records grow at the end of their file; reading may have moved the position elsewhere.
    if (moved_) {
        if (file_->GetError() != 0 || file_->Seek(0, DiskFile::End) < 0) return Fail(kIoError);
        moved_ = false;
    }
    if (static_cast<uint64_t>(totalLength_) + kFieldHeaderSize + size > std::numeric_limits<uint32_t>::max())
        return Fail(kIoError);
    // Small fields go out with their header in one write.
    constexpr uint32_t kJoin = 4096;
    uint8_t buf[kFieldHeaderSize + kJoin];
    tagged::EncodeField(buf, {size, type, tag});
    int r;
    if (size <= kJoin) {
        std::memcpy(buf + kFieldHeaderSize, data, size);
        r = file_->Write(buf, kFieldHeaderSize + size);
    } else {
        r = file_->Write(buf, kFieldHeaderSize);
        if (r == DiskFile::kOk) r = file_->Write(data, size);
    }
    if (r != DiskFile::kOk) return Fail(kIoError);
    totalLength_ += kFieldHeaderSize + size;
    return kOk;
}

int TaggedFile::WriteBool(uint16_t tag, bool value) {
    if (IsWriteBlocked()) return error_;
    uint32_t v = tagged::EncodeBool(value);
    return WriteField(4, kTfBool, tag, &v);
}
int TaggedFile::WriteShort(uint16_t tag, int16_t value) {
    if (IsWriteBlocked()) return error_;
    uint32_t v = tagged::EncodeShort(value);
    return WriteField(4, kTfShort, tag, &v);
}
int TaggedFile::WriteInt(uint16_t tag, int32_t value) {
    if (IsWriteBlocked()) return error_;
    return WriteField(4, kTfInt, tag, &value);
}
int TaggedFile::WriteLong(uint16_t tag, int32_t value) {
    if (IsWriteBlocked()) return error_;
    return WriteField(4, kTfLong, tag, &value);
}
int TaggedFile::WriteUShort(uint16_t tag, uint16_t value) {
    if (IsWriteBlocked()) return error_;
    uint32_t v = tagged::EncodeUShort(value);
    return WriteField(4, kTfUShort, tag, &v);
}
int TaggedFile::WriteULong(uint16_t tag, uint32_t value) {
    if (IsWriteBlocked()) return error_;
    return WriteField(4, kTfULong, tag, &value);
}
int TaggedFile::WriteHandle(uint16_t tag, uint32_t value) {
    if (IsWriteBlocked()) return error_;
    return WriteField(4, kTfHandle, tag, &value);
}
int TaggedFile::WriteDouble(uint16_t tag, double value) {
    if (IsWriteBlocked()) return error_;
    return WriteField(8, kTfDouble, tag, &value);
}
int TaggedFile::WriteBytes(uint16_t tag, uint32_t size, const void* data) {
    if (IsWriteBlocked()) return error_;
    return WriteField(size, kTfBytes, tag, data);
}
int TaggedFile::WriteText(uint16_t tag, const char16_t* text) {
    if (IsWriteBlocked()) return error_;
    static const char16_t empty[1] = {0};
    if (!text) text = empty;
    const uint64_t chars = std::char_traits<char16_t>::length(text) + 1;
    if (chars * 2 > std::numeric_limits<uint32_t>::max()) return Fail(kIoError);
    return WriteField(static_cast<uint32_t>(chars * 2), kTfText, tag, text);
}
int TaggedFile::WriteString(uint16_t tag, const WString& text) { return WriteText(tag, text.c_str()); }
int TaggedFile::WriteArray32(uint16_t tag, uint32_t count, const void* values) {
    if (IsWriteBlocked()) return error_;
    if (count > std::numeric_limits<uint32_t>::max() / 4) return Fail(kIoError);
    return WriteField(count * 4, kTfArray32, tag, values);
}
int TaggedFile::WriteDoubleArray(uint16_t tag, uint32_t count, const double* values) {
    if (IsWriteBlocked()) return error_;
    if (count > std::numeric_limits<uint32_t>::max() / 8) return Fail(kIoError);
    return WriteField(count * 8, kTfDoubleArray, tag, values);
}
int TaggedFile::WriteBlock(uint16_t tag, uint32_t size, const void* data) {
    if (IsWriteBlocked()) return error_;
    return WriteField(size, kTfBlock, tag, data);
}

int TaggedFile::WriteFieldRun(uint32_t size, uint16_t type, uint16_t tag, uint32_t count, const void* data) {
    if (IsWriteBlocked()) return error_;
    if (IsSticky(error_)) return error_;
    if (count == 0) return kOk;
    if (size == 0 || !file_ || !data) return Fail(kIoError);
    if (moved_) {
        if (file_->GetError() != 0 || file_->Seek(0, DiskFile::End) < 0) return Fail(kIoError);
        moved_ = false;
    }
    const uint64_t stride = static_cast<uint64_t>(kFieldHeaderSize) + size;
    if (static_cast<uint64_t>(totalLength_) + stride * count > std::numeric_limits<uint32_t>::max())
        return Fail(kIoError);
    if (stride > kRunChunk) {
        // Large fields gain nothing from staging.
        const auto* p = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < count; ++i)
            if (int r = WriteField(size, type, tag, p + static_cast<uint64_t>(i) * size); r != kOk) return r;
        return kOk;
    }
    const uint32_t perChunk = static_cast<uint32_t>(kRunChunk / stride);
    // Every byte of the staging buffer is written before it goes out: it is not cleared first.
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow)
                                         uint8_t[static_cast<size_t>(stride * std::min(perChunk, count))]);
    if (!chunk) return Fail(kNoMemory);
    uint8_t h[kFieldHeaderSize];
    tagged::EncodeField(h, {size, type, tag});
    const auto* src = static_cast<const uint8_t*>(data);
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(perChunk, count - done);
        uint8_t* out = chunk.get();
        src = PackFields(out, h, src, size, n);
        if (file_->Write(chunk.get(), static_cast<uint32_t>(stride * n)) != DiskFile::kOk) return Fail(kIoError);
        totalLength_ += static_cast<uint32_t>(stride * n);
        done += n;
    }
    return kOk;
}

int TaggedFile::WriteDoubleArrays(uint16_t tag, uint32_t values, uint32_t count, const double* data) {
    if (values > std::numeric_limits<uint32_t>::max() / 8) {
        if (IsWriteBlocked()) return error_;
        return Fail(kIoError);
    }
    return WriteFieldRun(values * 8, kTfDoubleArray, tag, count, data);
}

int TaggedFile::WriteRecord(uint16_t tag, TaggedFile& child) {
    if (IsSticky(error_)) return error_;
    if (!file_ || !child.file_ || &child == this) return Fail(kIoError);
    // A child whose writing failed would be embedded incomplete.
    if (IsSticky(child.error_)) return Fail(kIoError);
    uint8_t h[kFieldHeaderSize];
    uint32_t size = 0;
    if (!child.OwnsFile()) {
        // Only a child made in place behind a placeholder, in this record's file, can be completed here.
        if (!child.placeholder_ || child.file_ != file_) return Fail(kIoError);
        // The child was written in place behind its placeholder: fill in the field header and the
        // child's length, then go on at the end.
        SharedOutput().activeWriter = this;
        const uint32_t mark = static_cast<uint32_t>(file_->BomSize());
        if (child.dataStart_ < mark + kHeaderSize + kFieldHeaderSize) return Fail(kIoError);
        if (static_cast<uint64_t>(child.totalLength_) + mark > std::numeric_limits<uint32_t>::max())
            return Fail(kIoError);
        size = child.totalLength_ + mark;
        const uint32_t placeholder = child.dataStart_ - mark - kHeaderSize - kFieldHeaderSize;
        tagged::EncodeField(h, {size, kTfRecord, tag});
        // Both patches usually land in bytes still gathered in memory; the position stays at the end.
        uint8_t length[4];
        StoreLe32(length, child.totalLength_);
        if (file_->GetError() != 0 || file_->WriteAt(placeholder, h, kFieldHeaderSize) != DiskFile::kOk ||
            file_->WriteAt(placeholder + kFieldHeaderSize + mark, length, 4) != DiskFile::kOk)
            return Fail(kIoError);
        if (moved_) {
            if (file_->Seek(0, DiskFile::End) < 0) return Fail(kIoError);
            moved_ = false;
        }
    } else {
        // The child lives in its own file: append the whole file, mark included.
        DiskFile& cf = *child.file_;
        size = cf.GetSize();
        const uint32_t mark = static_cast<uint32_t>(cf.BomSize());
        if (size < mark + kHeaderSize) return Fail(kIoError);
        if (static_cast<uint64_t>(totalLength_) + kFieldHeaderSize + size > std::numeric_limits<uint32_t>::max())
            return Fail(kIoError);
        tagged::EncodeField(h, {size, kTfRecord, tag});
        if (moved_) {
            if (file_->GetError() != 0 || file_->Seek(0, DiskFile::End) < 0) return Fail(kIoError);
            moved_ = false;
        }
        if (file_->Write(h, kFieldHeaderSize) != DiskFile::kOk) return Fail(kIoError);
        child.moved_ = true;
        uint8_t length[4];
        StoreLe32(length, size - mark);
        if (cf.GetError() != 0 || cf.WriteAt(mark, length, 4) != DiskFile::kOk) return Fail(kIoError);
        if (cf.Flush() != DiskFile::kOk) return Fail(kIoError);
        if (!AppendFileRange(cf, 0, size, *file_)) return Fail(kIoError);
    }
    totalLength_ += kFieldHeaderSize + size;
    return kOk;
}

// ---- Index ----

int TaggedFile::BuildIndex() {
    index_.clear();
    partial_.reset();
    if (!file_ || totalLength_ < kHeaderSize) return Fail(kIoError);
    const uint64_t begin = dataStart_;
    const uint64_t end = begin + (totalLength_ - kHeaderSize);
    // With a read-ahead block every read checks what it got; without, the size is asked once here.
    if (!file_->HasReadBuffer() && end > file_->GetSize()) return Fail(kIoError);
    return IndexAndSort(begin, end);
}

// Takes the fields of [begin, end) into the index and sorts it; on failure the index is left empty.
int TaggedFile::IndexAndSort(uint64_t begin, uint64_t end) {
    moved_ = true;
    int r;
    try {
        r = IndexFields(begin, end);
    } catch (const std::bad_alloc&) {
        r = Fail(kNoMemory);
    }
    if (r != kOk) {
        index_.clear();
        return r;
    }
    SortIndex();
    return kOk;
}

void TaggedFile::SortIndex() {
    // Writers mostly put their tags in order: sort only when they did not.
    auto byTag = [](const TaggedFieldEntry& a, const TaggedFieldEntry& b) { return a.tag < b.tag; };
    if (!std::is_sorted(index_.begin(), index_.end(), byTag)) std::stable_sort(index_.begin(), index_.end(), byTag);
    // Fields of the same tag before each entry, so that an occurrence is found by binary search.
    for (size_t i = 0; i < index_.size(); ++i) {
        const bool sameTag = i > 0 && index_[i - 1].tag == index_[i].tag;
        index_[i].before = sameTag ? index_[i - 1].before + index_[i - 1].repeats + 1 : 0;
    }
}

// A large record read through a read-ahead block is indexed as its fields are asked for: a reader
// going through its nested records in order then reads each header with the record before it, not
// with a system call of its own. Anything else is indexed whole at once.
int TaggedFile::StartIndex() {
    index_.clear();
    partial_.reset();
    if (!file_ || totalLength_ < kHeaderSize) return Fail(kIoError);
    if (totalLength_ - kHeaderSize < kLazyIndexFrom || !file_->HasReadBuffer()) return BuildIndex();
    try {
        partial_ = std::make_unique<PartialIndex>();
    } catch (const std::bad_alloc&) {
        return Fail(kNoMemory);
    }
    partial_->next = dataStart_;
    partial_->end = dataStart_ + static_cast<uint64_t>(totalLength_ - kHeaderSize);
    return kOk;
}

// Indexes the next field of a record indexed as asked. A damaged field fails with 1 as a whole
// indexing would, and leaves no index.
int TaggedFile::IndexNextField() {
    PartialIndex& p = *partial_;
    moved_ = true;
    int r;
    try {
        RegionReader reader(*file_, p.next, p.end);
        r = IndexOneField(reader, p.next, p.end, index_) ? kOk : Fail(kIoError);
        // A field that joined the run before it is no new entry.
        if (r == kOk && index_.back().repeats == 0) {
            TaggedFieldEntry& e = index_.back();
            std::vector<uint32_t>& list = p.byTag[e.tag];
            if (!list.empty()) {
                const TaggedFieldEntry& last = index_[list.back()];
                e.before = last.before + last.repeats + 1;
            }
            list.push_back(static_cast<uint32_t>(index_.size() - 1));
        }
    } catch (const std::bad_alloc&) {
        r = Fail(kNoMemory);
    }
    if (r != kOk) {
        index_.clear();
        partial_.reset();
    }
    return r;
}

int TaggedFile::CompleteIndex() {
    if (!partial_) return kOk;
    // The rest in one walk: the sort that follows makes the entries by tag unneeded.
    const uint64_t next = partial_->next, end = partial_->end;
    partial_.reset();
    return IndexAndSort(next, end);
}

// Takes the fields of [begin, end) into the index in file order.
int TaggedFile::IndexFields(uint64_t begin, uint64_t end) {
    RegionReader reader(*file_, begin, end);
    index_.reserve(16);
    uint64_t pos = begin;
    while (pos < end)
        if (!IndexOneField(reader, pos, end, index_)) return Fail(kIoError);
    return kOk;
}

// The entry holding occurrence k + 1 of a tag in a record indexed as asked, indexing on until it
// comes; false once the record is indexed whole without it (the sorted index then answers).
bool TaggedFile::FindIndexed(uint16_t tag, uint64_t k, TaggedFieldEntry* entry, int* result) {
    *result = kOk;
    while (partial_) {
        if (auto it = partial_->byTag.find(tag); it != partial_->byTag.end()) {
            const std::vector<uint32_t>& list = it->second;
            const TaggedFieldEntry& last = index_[list.back()];
            if (k <= static_cast<uint64_t>(last.before) + last.repeats) {
                auto at = std::upper_bound(list.begin(), list.end(), k,
                                           [this](uint64_t v, uint32_t i) { return v < index_[i].before; });
                const TaggedFieldEntry& e = index_[*(at - 1)];
                if (entry) *entry = e.GetRepeat(static_cast<uint32_t>(k - e.before + 1));
                return true;
            }
        }
        *result = partial_->next < partial_->end ? IndexNextField() : CompleteIndex();
        if (*result != kOk) return true;
    }
    return false;
}

int TaggedFile::FindField(uint16_t tag, int occurrence, TaggedFieldEntry* entry) {
    if (partial_ && occurrence >= 1) {
        int r = kOk;
        if (FindIndexed(tag, static_cast<uint64_t>(occurrence) - 1, entry, &r)) return r;
    } else if (partial_ && CompleteIndex() != kOk) {
        return error_;
    }
    if (index_.empty()) {
        int r = BuildIndex();
        if (r != kOk) return r;
    }
    auto first = std::lower_bound(index_.begin(), index_.end(), tag,
                                  [](const TaggedFieldEntry& e, uint16_t t) { return e.tag < t; });
    auto last =
        std::upper_bound(first, index_.end(), tag, [](uint16_t t, const TaggedFieldEntry& e) { return t < e.tag; });
    if (first == last) return Fail(kNoTag);
    if (occurrence < 1) return Fail(kNoOccurrence);
    const uint64_t k = static_cast<uint64_t>(occurrence) - 1;  // fields of this tag before the one asked
    // The last entry whose first field comes at or before the asked one.
    auto it = std::upper_bound(first, last, k, [](uint64_t v, const TaggedFieldEntry& e) { return v < e.before; });
    if (it == first) return Fail(kNoOccurrence);
    --it;
    if (k > static_cast<uint64_t>(it->before) + it->repeats) return Fail(kNoOccurrence);
    if (entry) *entry = it->GetRepeat(static_cast<uint32_t>(k - it->before + 1));
    return kOk;
}

uint64_t TaggedFile::CountFields(uint16_t tag) {
    if (CompleteIndex() != kOk) return 0;
    if (index_.empty() && BuildIndex() != kOk) return 0;
    auto last = std::upper_bound(index_.begin(), index_.end(), tag,
                                 [](uint16_t t, const TaggedFieldEntry& e) { return t < e.tag; });
    if (last == index_.begin() || (last - 1)->tag != tag) return 0;
    --last;
    return static_cast<uint64_t>(last->before) + last->repeats + 1;
}

bool TaggedFile::ReadEntryData(const TaggedFieldEntry& entry, void* buffer, uint32_t size) {
    if (size == 0) return true;
    if (entry.IsInline()) {
        std::memcpy(buffer, entry.data, size);
        return true;
    }
    return ReadAt(entry.position, buffer, size);
}

// ---- Reading ----

int TaggedFile::ReadFieldImpl(uint32_t size, uint16_t type, uint16_t tag, void* destination, int occurrence,
                              uint32_t* needed, uint32_t* copied) {
    if (IsSticky(error_)) return error_;
    TaggedFieldEntry e;
    int r = FindField(tag, occurrence, &e);
    if (r != kOk) return r;
    if (type != kTfBytes && type != kTfText) {
        if (e.type != type || e.length != size) return Fail(kTypeMismatch);
    } else if (e.length > size) {
        if (needed) *needed = e.length;
        return Fail(kBufferTooSmall);
    }
    if (e.type == type) {
        if (e.length > 0 && !destination) return Fail(kIoError);
        if (!ReadEntryData(e, destination, e.length)) return Fail(kIoError);
        if (copied) *copied = e.length;
        return kOk;
    }
    if (type == kTfText && e.type == kTfBytes) {
        std::string bytes;
        try {
            bytes.resize(e.length);
        } catch (const std::bad_alloc&) {
            return Fail(kNoMemory);
        }
        if (!ReadEntryData(e, bytes.data(), e.length)) return Fail(kIoError);
        if (size < 2 || !destination) return kOk;
        // The text ends at its first NUL, as an 8-bit string does.
        bytes.resize(std::strlen(bytes.c_str()));
        std::u16string wide = platform::ToWide(bytes);
        const size_t room = size / 2 - 1;
        if (wide.size() > room) wide.resize(room);
        auto* out = static_cast<char16_t*>(destination);
        std::memcpy(out, wide.data(), wide.size() * 2);
        out[wide.size()] = 0;
        if (copied) *copied = static_cast<uint32_t>(wide.size() * 2 + 2);
        return kOk;
    }
    return Fail(kTypeMismatch);
}

int TaggedFile::ReadField(uint32_t size, uint16_t type, uint16_t tag, void* destination, int occurrence,
                          uint32_t* needed) {
    return ReadFieldImpl(size, type, tag, destination, occurrence, needed, nullptr);
}

// A scalar field stored as `Stored` (its size on file), converted to the caller's type; the destination
// changes only on success.
template <class Stored, class Out>
static int ReadScalar(TaggedFile& file, uint16_t type, uint16_t tag, Out* value, int occurrence) {
    Stored v = 0;
    int r = file.ReadField(sizeof(Stored), type, tag, &v, occurrence);
    if (r == TaggedFile::kOk && value) *value = static_cast<Out>(v);
    return r;
}

int TaggedFile::ReadBool(uint16_t tag, bool* value, int occurrence) {
    return ReadScalar<uint32_t>(*this, kTfBool, tag, value, occurrence);
}
int TaggedFile::ReadShort(uint16_t tag, int16_t* value, int occurrence) {
    return ReadScalar<uint32_t>(*this, kTfShort, tag, value, occurrence);
}
int TaggedFile::ReadInt(uint16_t tag, int32_t* value, int occurrence) {
    return ReadScalar<int32_t>(*this, kTfInt, tag, value, occurrence);
}
int TaggedFile::ReadLong(uint16_t tag, int32_t* value, int occurrence) {
    return ReadScalar<int32_t>(*this, kTfLong, tag, value, occurrence);
}
int TaggedFile::ReadUShort(uint16_t tag, uint16_t* value, int occurrence) {
    return ReadScalar<uint32_t>(*this, kTfUShort, tag, value, occurrence);
}
int TaggedFile::ReadULong(uint16_t tag, uint32_t* value, int occurrence) {
    return ReadScalar<uint32_t>(*this, kTfULong, tag, value, occurrence);
}
int TaggedFile::ReadHandle(uint16_t tag, uint32_t* value, int occurrence) {
    return ReadScalar<uint32_t>(*this, kTfHandle, tag, value, occurrence);
}
int TaggedFile::ReadInteger(uint16_t tag, int64_t* value, int occurrence, IntegerRead how) {
    // The first-bits read looks at the index only, so an earlier sticky error does not stop it.
    if (how != IntegerRead::kRawFirst && IsSticky(error_)) return error_;
    TaggedFieldEntry e;
    if (int r = FindField(tag, occurrence, &e); r != kOk) return r;
    if (!IsTaggedInteger32(e.type)) return kNoTag;
    uint32_t bits = 0;
    if (how == IntegerRead::kRawFirst) {
        if (!e.IsInline() || e.length < 4) return kNoTag;
        std::memcpy(&bits, e.data, 4);
    } else if (int r = ReadField(4, e.type, tag, &bits, occurrence); r != kOk) {
        return r;
    }
    if (how != IntegerRead::kTyped) {
        *value = static_cast<int32_t>(bits);
        return kOk;
    }
    switch (e.type) {
        case kTfInt:
        case kTfLong: *value = static_cast<int32_t>(bits); break;
        case kTfUShort: *value = tagged::DecodeUShort(bits); break;
        case kTfBool: *value = tagged::DecodeBool(bits) ? 1 : 0; break;
        default: *value = bits; break;  // ULong, Handle
    }
    return kOk;
}
int TaggedFile::ReadDouble(uint16_t tag, double* value, int occurrence) {
    return ReadScalar<double>(*this, kTfDouble, tag, value, occurrence);
}
int TaggedFile::ReadBytes(uint16_t tag, void* buffer, uint32_t size, int occurrence, uint32_t* count) {
    uint32_t copied = 0;
    int r = ReadFieldImpl(size, kTfBytes, tag, buffer, occurrence, count, &copied);
    if (r == kOk && count) *count = copied;
    return r;
}
int TaggedFile::ReadText(uint16_t tag, char16_t* buffer, uint32_t chars, int occurrence) {
    if (chars > std::numeric_limits<uint32_t>::max() / 2) chars = std::numeric_limits<uint32_t>::max() / 2;
    uint32_t copied = 0;
    int r = ReadFieldImpl(chars * 2, kTfText, tag, buffer, occurrence, nullptr, &copied);
    if (r == kOk && buffer && chars > 0) {
        // A damaged text without its NUL still comes back terminated.
        const uint32_t n = copied / 2;
        if (std::char_traits<char16_t>::find(buffer, n, 0) == nullptr) buffer[n < chars ? n : chars - 1] = 0;
    }
    return r;
}
int TaggedFile::ReadBlock(uint16_t tag, void* buffer, uint32_t size, int occurrence) {
    return ReadField(size, kTfBlock, tag, buffer, occurrence);
}
int TaggedFile::ReadIntArray(uint16_t tag, int32_t* values, uint32_t count, int occurrence) {
    if (count > std::numeric_limits<uint32_t>::max() / 4) return Fail(kTypeMismatch);
    return ReadField(count * 4, kTfIntArray, tag, values, occurrence);
}
int TaggedFile::ReadArray32(uint16_t tag, void* values, uint32_t count, int occurrence) {
    if (count > std::numeric_limits<uint32_t>::max() / 4) return Fail(kTypeMismatch);
    return ReadField(count * 4, kTfArray32, tag, values, occurrence);
}
int TaggedFile::ReadArray21(uint16_t tag, void* values, uint32_t count, int occurrence) {
    if (count > std::numeric_limits<uint32_t>::max() / 4) return Fail(kTypeMismatch);
    return ReadField(count * 4, kTfArray21, tag, values, occurrence);
}
int TaggedFile::ReadDoubleArray(uint16_t tag, double* values, uint32_t count, int occurrence) {
    if (count > std::numeric_limits<uint32_t>::max() / 8) return Fail(kTypeMismatch);
    return ReadField(count * 8, kTfDoubleArray, tag, values, occurrence);
}

int TaggedFile::ReadDoubleArrayPart(uint16_t tag, uint32_t first, uint32_t count, double* values, int occurrence) {
    if (IsSticky(error_)) return error_;
    TaggedFieldEntry e;
    if (int r = FindField(tag, occurrence, &e); r != kOk) return r;
    const uint32_t held = e.length / 8;
    if (e.type != kTfDoubleArray || e.length % 8 != 0 || first > held || count > held - first)
        return Fail(kTypeMismatch);
    if (count == 0) return kOk;
    if (!values) return Fail(kIoError);
    if (e.IsInline()) {
        std::memcpy(values, e.data + size_t(first) * 8, size_t(count) * 8);
        return kOk;
    }
    // Straight into the buffer: parts of two long arrays read in turn would turn the read-ahead block over.
    if (!ReadAt(uint64_t(e.position) + uint64_t(first) * 8, values, count * 8, DiskFile::kReadDirect))
        return Fail(kIoError);
    return kOk;
}

int TaggedFile::ReadFieldRun(uint32_t size, uint16_t type, uint16_t tag, int first, uint32_t count, void* destination,
                             uint32_t* countRead) {
    if (countRead) *countRead = 0;
    if (IsSticky(error_)) return error_;
    if (count == 0 || first < 1 || !destination) return kOk;
    if (CompleteIndex() != kOk) return error_;
    if (index_.empty() && BuildIndex() != kOk) return error_;
    auto lo = std::lower_bound(index_.begin(), index_.end(), tag,
                               [](const TaggedFieldEntry& e, uint16_t t) { return e.tag < t; });
    auto hi = std::upper_bound(lo, index_.end(), tag, [](uint16_t t, const TaggedFieldEntry& e) { return t < e.tag; });
    uint64_t k = static_cast<uint64_t>(first) - 1;  // fields of this tag before the next one to read
    auto it = std::upper_bound(lo, hi, k, [](uint64_t v, const TaggedFieldEntry& e) { return v < e.before; });
    if (it == lo) return kOk;
    --it;
    auto* out = static_cast<uint8_t*>(destination);
    const uint64_t stride = static_cast<uint64_t>(kFieldHeaderSize) + size;
    // Filled by each read before it is used: never cleared.
    std::unique_ptr<uint8_t[]> staging;
    uint64_t stagingSize = 0;
    uint32_t done = 0;
    for (; it != hi && done < count; ++it) {
        const TaggedFieldEntry& e = *it;
        if (k < e.before || k > static_cast<uint64_t>(e.before) + e.repeats) break;
        if (e.type != type || e.length != size) break;
        const uint32_t place = static_cast<uint32_t>(k - e.before);  // from 0
        const uint32_t n =
            static_cast<uint32_t>(std::min<uint64_t>(count - done, static_cast<uint64_t>(e.repeats) + 1 - place));
        if (e.repeats == 0 || size == 0) {
            for (uint32_t i = 0; i < n; ++i) {
                if (!ReadEntryData(e.GetRepeat(place + i + 1), out, size)) return Fail(kIoError);
                out += size;
            }
        } else {
            // The run's fields lie back to back: read them in large pieces and drop the headers.
            const uint32_t perChunk = static_cast<uint32_t>(std::max<uint64_t>(1, kRunChunk / stride));
            for (uint32_t i = 0; i < n;) {
                const uint32_t m = std::min(perChunk, n - i);
                const uint64_t bytes = stride * m - kFieldHeaderSize;
                if (stagingSize < bytes) {
                    staging.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
                    if (!staging) return Fail(kNoMemory);
                    stagingSize = bytes;
                }
                const uint64_t at = e.position + stride * (place + i);
                // Straight into the staging buffer: a long run read once would only turn the read-ahead block over.
                if (!ReadAt(at, staging.get(), static_cast<uint32_t>(bytes), DiskFile::kReadDirect))
                    return Fail(kIoError);
                const uint8_t* p = staging.get();
                out = UnpackFields(out, p, size, m);
                i += m;
            }
        }
        done += n;
        k += n;
    }
    if (countRead) *countRead = done;
    return kOk;
}

int TaggedFile::ReadDoubleArrays(uint16_t tag, uint32_t values, int first, uint32_t count, double* destination,
                                 uint32_t* countRead) {
    if (countRead) *countRead = 0;
    if (IsSticky(error_)) return error_;
    if (values > std::numeric_limits<uint32_t>::max() / 8) return kOk;
    return ReadFieldRun(values * 8, kTfDoubleArray, tag, first, count, destination, countRead);
}

// Reads a text field of any length: first into 8192 bytes, then, when that is too small, into a
// buffer big enough for the whole text (an 8-bit field of n bytes converts to at most n characters).
int TaggedFile::ReadStringImpl(uint16_t tag, WString* text, int occurrence, bool clearAfterSecondRead) {
    // The first try goes into one buffer shared by all records (reads run on the UI thread only);
    // only the text actually copied is looked at, so the buffer need not be cleared.
    static std::vector<char16_t> shared;
    std::vector<char16_t> large;
    try {
        if (shared.size() < 4096) shared.resize(4096);
    } catch (const std::bad_alloc&) {
        return Fail(kNoMemory);
    }
    std::vector<char16_t>* buf = &shared;
    uint32_t needed = 0, copied = 0;
    int r = ReadFieldImpl(8192, kTfText, tag, shared.data(), occurrence, &needed, &copied);
    if (r == kBufferTooSmall) {
        const uint64_t chars = static_cast<uint64_t>(needed) + 1;
        if (chars * 2 > std::numeric_limits<uint32_t>::max()) return Fail(kNoMemory);
        try {
            large.assign(static_cast<size_t>(chars), 0);
        } catch (const std::bad_alloc&) {
            return Fail(kNoMemory);
        }
        buf = &large;
        // The error field keeps the 104 of the first read: it blocks nothing.
        r = ReadFieldImpl(static_cast<uint32_t>(chars * 2), kTfText, tag, large.data(), occurrence, &needed, &copied);
        // The optional read clears it once the whole text came.
        if (r == kOk && clearAfterSecondRead) error_ = kOk;
    }
    if (r == kOk && text) {
        char16_t* data = buf->data();
        size_t n = (static_cast<size_t>(copied) + 1) / 2;
        if (copied % 2 != 0) data[n - 1] = static_cast<char16_t>(data[n - 1] & 0x00FF);  // half a character
        const char16_t* nul = std::char_traits<char16_t>::find(data, n, 0);
        if (nul) n = static_cast<size_t>(nul - data);
        *text = std::u16string_view(data, n);
    }
    return r;
}

int TaggedFile::ReadString(uint16_t tag, WString& text, int occurrence) {
    return ReadStringImpl(tag, &text, occurrence, false);
}
int TaggedFile::ReadStringOpt(uint16_t tag, WString* text, int occurrence) {
    return ReadStringImpl(tag, text, occurrence, true);
}

int TaggedFile::ReadRecord(uint16_t tag, TaggedFile** child, int occurrence) {
    if (IsSticky(error_)) return error_;
    TaggedFieldEntry e;
    int r = FindField(tag, occurrence, &e);
    if (r != kOk) return r;
    if (e.type != kTfRecord) return Fail(kTypeMismatch);
    std::unique_ptr<TaggedFile> c(new (std::nothrow) TaggedFile);
    if (!c) return Fail(kNoMemory);
    if (ownedFile_) {
        // The child shares this record's file object (and keeps it alive as long as it lives).
        if (c->OpenShared(*this, e.position, e.length) != kOk) return Fail(kIoError);
    } else {
        // A file this record does not own may go before the child: the child takes its own handle.
        if (!SeekTo(e.position)) return Fail(kIoError);
        if (c->OpenNestedLimited(*file_, e.length) != kOk) return Fail(kIoError);
    }
    if (child) *child = c.release();
    return kOk;
}

// The body of the nested field is a bitmap file: a 14-byte file header ("BM"), the information
// header, the colour table and the bits. Everything is checked against the field before use.
int TaggedFile::ReadBitmap(uint16_t tag, DibImage* image, int occurrence) {
    if (IsSticky(error_)) return error_;
    TaggedFieldEntry e;
    int r = FindField(tag, occurrence, &e);
    if (r != kOk) return r;
    if (e.type != kTfRecord) return Fail(kTypeMismatch);
    uint8_t head[3 + kHeaderSize];
    const uint32_t peek = std::min<uint32_t>(e.length, 3);
    if (peek > 0 && !ReadAt(e.position, head, peek)) return Fail(kIoError);
    const uint32_t mark = MarkSizeOf(head, peek);
    if (e.length < mark + kHeaderSize || !ReadAt(e.position + static_cast<uint64_t>(mark), head, kHeaderSize))
        return Fail(kIoError);
    const uint32_t total = LoadLe32(head);
    if (total < kHeaderSize || mark + static_cast<uint64_t>(total) > e.length) return Fail(kIoError);
    const uint64_t bodyPos = static_cast<uint64_t>(e.position) + mark + kHeaderSize;
    const uint32_t body = total - kHeaderSize;

    uint8_t fh[14];
    if (body < sizeof fh || !ReadAt(bodyPos, fh, sizeof fh)) return Fail(kIoError);
    if (fh[0] != 'B' || fh[1] != 'M') return Fail(kBadBitmap);
    const uint32_t rest = body - static_cast<uint32_t>(sizeof fh);
    std::vector<uint8_t> dib;
    try {
        dib.resize(rest);
    } catch (const std::bad_alloc&) {
        return Fail(kNoMemory);
    }
    if (rest > 0 && !ReadAt(bodyPos + sizeof fh, dib.data(), rest)) return Fail(kIoError);

    // Information header.
    if (rest < 40) return Fail(kBadBitmap);
    const uint32_t headerSize = LoadLe32(&dib[0]);
    const int32_t width = static_cast<int32_t>(LoadLe32(&dib[4]));
    const int32_t height = static_cast<int32_t>(LoadLe32(&dib[8]));
    const uint16_t planes = LoadLe16(&dib[12]);
    const uint16_t bpp = LoadLe16(&dib[14]);
    const uint32_t compression = LoadLe32(&dib[16]);
    const uint32_t sizeImage = LoadLe32(&dib[20]);
    const uint32_t used = LoadLe32(&dib[32]);
    if (headerSize < 40 || headerSize > rest) return Fail(kBadBitmap);
    if (width <= 0 || height == 0 || height == std::numeric_limits<int32_t>::min()) return Fail(kBadBitmap);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return Fail(kBadBitmap);
    if (compression > 3 || (compression == 1 && bpp != 8) || (compression == 2 && bpp != 4) ||
        (compression == 3 && bpp != 16 && bpp != 32))
        return Fail(kBadBitmap);
    // Colour table: the used count, else 2^bpp up to 8 bits; none above, or the three masks.
    uint32_t colors = 0;
    if (bpp <= 8) {
        colors = used != 0 ? used : (1u << bpp);
        if (colors > 256) return Fail(kBadBitmap);
    } else if (compression == 3) {
        colors = 3;
    }
    const uint64_t bitsPos = static_cast<uint64_t>(headerSize) + colors * 4ull;
    if (bitsPos > rest) return Fail(kBadBitmap);
    const uint64_t available = rest - bitsPos;
    uint64_t bitsSize;
    if (compression == 1 || compression == 2) {
        bitsSize = sizeImage != 0 ? sizeImage : available;
    } else {
        const uint64_t stride = ((static_cast<uint64_t>(bpp) * static_cast<uint64_t>(width) + 31) / 32) * 4;
        const uint64_t rows =
            height < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(height)) : static_cast<uint64_t>(height);
        bitsSize = stride * rows;
    }
    if (bitsSize > available) return Fail(kBadBitmap);

    if (image) {
        try {
            image->width = width;
            image->height = height;
            image->planes = planes;
            image->bitCount = bpp;
            image->compression = compression;
            image->colorCount = colors;
            image->info.assign(dib.begin(), dib.begin() + static_cast<std::ptrdiff_t>(bitsPos));
            image->bits.assign(dib.begin() + static_cast<std::ptrdiff_t>(bitsPos),
                               dib.begin() + static_cast<std::ptrdiff_t>(bitsPos + bitsSize));
        } catch (const std::bad_alloc&) {
            return Fail(kNoMemory);
        }
    }
    return kOk;
}
