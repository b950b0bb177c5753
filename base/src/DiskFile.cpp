#include "base/DiskFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

// Bytes of the read-ahead block kept when a reader reads on past it (at most a quarter of the block).
constexpr uint64_t kKeepBehind = 64u << 10;

std::filesystem::path HostPath(const WString& p) { return platform::ToHostPath(p.View()); }

// Appends a piece of wide text that may be longer than a WString grows by default.
void AppendWide(WString& out, const std::u16string& text) {
    if (text.empty()) return;
    out.Append(text.c_str());
}

// Whether the name, or the file a link of the user's own leads to, is another user's where others can write:
// the opener refuses both as files another user put there.
bool AnotherUsers(const std::filesystem::path& path) {
    if (platform::IsAnotherUsersInSharedFolder(path)) return true;
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    return !ec && real != path && platform::IsAnotherUsersInSharedFolder(real);
}

}  // namespace

DiskFile::DiskFile() = default;

DiskFile::OpenFailure DiskFile::FailureOf(const platform::Result& opened, const std::filesystem::path& path) {
    switch (opened.code()) {
        case platform::FileError::None: return kOpenOk;
        case platform::FileError::NotFound:
        case platform::FileError::PathNotFound: return kOpenMissing;
        case platform::FileError::AccessDenied:
            if (platform::IsForeignLinkInSharedFolder(path)) return kOpenPlantedLink;
            if (AnotherUsers(path)) return kOpenAnotherUsers;
            return platform::DirectoryExists(path) ? kOpenFolder : kOpenDenied;
        case platform::FileError::NotRegularFile: return kOpenNotAFile;
        case platform::FileError::SharingViolation: return kOpenInUse;
        default: return kOpenOther;
    }
}

DiskFile::SaveFailure DiskFile::SaveFailureOf(const platform::Result& saved, const std::filesystem::path& path) {
    switch (saved.code()) {
        case platform::FileError::None: return kSaveOk;
        case platform::FileError::NotFound:
        case platform::FileError::PathNotFound: return kSaveNoFolder;
        case platform::FileError::AccessDenied:
            if (platform::IsForeignLinkInSharedFolder(path)) return kSavePlantedLink;
            if (AnotherUsers(path)) return kSaveAnotherUsers;
            return platform::DirectoryExists(path) ? kSaveFolder : kSaveDenied;
        case platform::FileError::NotRegularFile: return kSaveNotAFile;
        case platform::FileError::SharingViolation: return kSaveInUse;
        case platform::FileError::DiskFull: return kSaveDiskFull;
        default: return kSaveOther;
    }
}

DiskFile::~DiskFile() {
    if (save_) {
        file_.reset();
        save_.reset();  // never committed: the target stays as it was
        return;
    }
    if (IsOpen()) {
        WritePending();
        if (writable_ && sync_) file_->Flush();
        file_->Close();  // a temporary file deletes itself as its handle closes
    }
}

bool DiskFile::IsOpen() const { return file_ && file_->IsOpen(); }

namespace {
platform::Trust PlatformTrust(DiskFile::Trust trust) {
    return trust == DiskFile::kOwnFile ? platform::Trust::Own : platform::Trust::Chosen;
}
}  // namespace

int DiskFile::Open(const WString& path, bool create, bool writable, TextEncoding encoding, Trust trust) {
    if (IsOpen()) WritePending();
    pending_ = 0;
    unmarked_ = false;
    readHave_ = 0;
    writable_ = writable;
    temporary_ = false;
    sync_ = true;
    file_.reset();
    save_.reset();
    if (path.IsEmpty()) {
        platform::FileError err = platform::FileError::None;
        file_ = std::make_unique<platform::File>(platform::CreateTempFile(u"TF", &err));
        if (!file_->IsOpen()) {
            file_.reset();
            error_ = kFailed;
            return kFailed;
        }
        temporary_ = true;
        sync_ = false;
        path_ = WString(platform::FromHostPath(file_->Path()));
        encoding_ = encoding;
        // A file whose mark could not be written would be read wrongly: the open fails.
        if (WriteBom() != kOk) {
            file_.reset();
            error_ = kFailed;
            return kFailed;
        }
        return kOk;
    }
    path_ = path;
    if (create || writable) {
        // Creating a file means writing its mark, so a created file is always opened for writing.
        auto disposition = create ? platform::FileDisposition::CreateAlways : platform::FileDisposition::OpenAlways;
        file_ = std::make_unique<platform::File>(
            platform::File::Open(HostPath(path), platform::FileAccess::ReadWrite, disposition, platform::ShareNone));
        if (!file_->IsOpen()) {
            file_.reset();
            error_ = kFailed;
            return kFailed;
        }
        encoding_ = encoding;
        file_->Seek(0, platform::SeekOrigin::Begin);
        // A file whose mark could not be written would be read wrongly: the open fails.
        if (WriteBom() != kOk) {
            file_.reset();
            error_ = kFailed;
            return kFailed;
        }
        return kOk;
    }
    // Other readers are welcome, writers are not: two programs reading one installed file at the same
    // moment must both get it.
    const std::filesystem::path host = HostPath(path);
    platform::Result opened;
    file_ = std::make_unique<platform::File>(
        platform::OpenRefusingPlantedLink(host, platform::ShareRead, &opened, platform::FileAccess::Read,
                                          platform::FileDisposition::OpenExisting, PlatformTrust(trust)));
    if (!file_->IsOpen()) {
        file_.reset();
        error_ = kFailed;
        openFailure_ = FailureOf(opened, host);
        return kFailed;
    }
    openFailure_ = kOpenOk;
    DetectEncoding();
    return kOk;
}

int DiskFile::OpenForSave(const WString& target, TextEncoding encoding, Trust trust) {
    if (IsOpen()) WritePending();
    pending_ = 0;
    unmarked_ = false;
    readHave_ = 0;
    file_.reset();
    save_.reset();
    temporary_ = false;
    writable_ = true;
    sync_ = false;  // Commit forces the file to the disk
    error_ = 0;
    saveFailure_ = kSaveOk;
    path_ = target;
    if (target.IsEmpty()) {
        saveFailure_ = kSaveOther;
        return StoreIoError();
    }
    platform::Result r;
    auto save = std::make_unique<platform::AtomicFile>(
        platform::AtomicFile::Create(HostPath(target), &r, 0666, PlatformTrust(trust)));
    if (!r) {
        saveFailure_ = SaveFailureOf(r, HostPath(target));
        return StoreIoError();
    }
    // Reading and writing go through a second handle on the same open file; the atomic file keeps
    // the first for the commit.
    file_ = std::make_unique<platform::File>(save->Stream().Duplicate());
    if (!file_->IsOpen()) {
        file_.reset();
        saveFailure_ = kSaveOther;
        return StoreIoError();
    }
    save_ = std::move(save);
    encoding_ = encoding;
    return WriteBom();
}

int DiskFile::Commit() {
    if (!save_) return kFailed;
    int r = error_ == 0 ? WritePending() : error_;
    file_.reset();
    std::unique_ptr<platform::AtomicFile> save = std::move(save_);
    if (r != kOk) {  // discarded with save
        saveFailure_ = r == kDiskFull ? kSaveDiskFull : kSaveOther;
        return r == kDiskFull ? kDiskFull : kFailed;
    }
    const platform::Result done = save->Commit();
    if (!done) {
        error_ = kFailed;
        saveFailure_ = SaveFailureOf(done, HostPath(path_));
        return done.code() == platform::FileError::DiskFull ? kDiskFull : kFailed;
    }
    return kOk;
}

int DiskFile::Attach(const DiskFile& other) {
    if (IsOpen()) WritePending();
    pending_ = 0;
    readHave_ = 0;
    file_.reset();
    save_.reset();
    writable_ = other.writable_;
    if (!other.IsOpen() || other.WritePending() != kOk) {
        error_ = kFailed;
        return kFailed;
    }
    file_ = std::make_unique<platform::File>(other.file_->Duplicate());
    if (!file_->IsOpen()) {
        file_.reset();
        error_ = kFailed;
        return kFailed;
    }
    path_ = other.path_;
    sync_ = other.sync_;
    DetectEncoding();
    return kOk;
}

int DiskFile::StoreIoError() const {
    error_ = kFailed;
    return kFailed;
}

void DiskFile::SetWriteBuffer(uint32_t bytes) {
    WritePending();
    if (pending_ != 0) return;  // keep the buffer while it still holds bytes
    bufferSize_ = bytes;
    buffer_.reset(bytes ? new (std::nothrow) uint8_t[bytes] : nullptr);
    if (!buffer_) bufferSize_ = 0;
}

// Hands the gathered bytes to the system at their own position (an attached file may have moved
// the shared position since).
int DiskFile::WritePending() const {
    if (pending_ == 0) return kOk;
    readHave_ = 0;
    if (error_ != 0) {
        pending_ = 0;
        return error_;
    }
    if (file_->Seek(pendingPos_, platform::SeekOrigin::Begin) != pendingPos_) {
        pending_ = 0;
        return StoreIoError();
    }
    int64_t put = file_->Write(buffer_.get(), pending_);
    if (put < 0) {
        if (file_->LastError() == platform::FileError::DiskFull) return kDiskFull;
        pending_ = 0;
        return StoreIoError();
    }
    if (static_cast<uint64_t>(put) < pending_) {
        std::memmove(buffer_.get(), buffer_.get() + put, pending_ - static_cast<uint32_t>(put));
        pending_ -= static_cast<uint32_t>(put);
        pendingPos_ += put;
        return kDiskFull;
    }
    pending_ = 0;
    return kOk;
}

int DiskFile::Read(void* buffer, uint32_t count, uint32_t* countRead) {
    if (error_ != 0) {
        if (countRead) *countRead = 0;
        return error_;
    }
    if (count == 0) return kFailed;
    if (!IsOpen()) return StoreIoError();
    if (int w = WritePending(); w != kOk) {
        if (countRead) *countRead = 0;
        return w;
    }
    int64_t got = file_->Read(buffer, count);
    if (got < 0) {
        if (countRead) *countRead = 0;
        return StoreIoError();
    }
    if (countRead) *countRead = static_cast<uint32_t>(got);
    if (got == 0) {
        error_ = kEndOfFile;
        return kEndOfFile;
    }
    return kOk;
}

int DiskFile::Write(const void* data, uint32_t count, uint32_t* countWritten) {
    if (error_ != 0) return error_;
    if (count == 0) return kFailed;
    if (!IsOpen()) return StoreIoError();
    if (bufferSize_ == 0) return WriteDirect(data, count, countWritten);
    if (countWritten) *countWritten = 0;
    if (pending_ + static_cast<uint64_t>(count) > bufferSize_) {
        if (int w = WritePending(); w != kOk) return w;
    }
    if (count >= bufferSize_) return WriteDirect(data, count, countWritten);
    if (pending_ == 0) {
        pendingPos_ = file_->Position();
        if (pendingPos_ < 0) return StoreIoError();
    }
    std::memcpy(buffer_.get() + pending_, data, count);
    pending_ += count;
    if (countWritten) *countWritten = count;
    return kOk;
}

int DiskFile::WriteDirect(const void* data, uint32_t count, uint32_t* countWritten) {
    readHave_ = 0;
    int64_t put = file_->Write(data, count);
    if (put < 0) {
        if (countWritten) *countWritten = 0;
        if (file_->LastError() == platform::FileError::DiskFull) return kDiskFull;
        return StoreIoError();
    }
    if (countWritten) *countWritten = static_cast<uint32_t>(put);
    return static_cast<uint64_t>(put) < count ? kDiskFull : kOk;
}

void DiskFile::SetReadBuffer(uint32_t bytes) {
    readHave_ = 0;
    readBlockSize_ = bytes;
    readBlock_.reset(bytes ? new (std::nothrow) uint8_t[bytes] : nullptr);
    if (!readBlock_) readBlockSize_ = 0;
}

int DiskFile::ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* countRead, uint32_t readAhead) {
    if (countRead) *countRead = 0;
    if (error_ != 0) return error_;
    if (count == 0 || offset < 0) return kFailed;
    if (!IsOpen()) return StoreIoError();
    if (int w = WritePending(); w != kOk) return w;
    auto* out = static_cast<uint8_t*>(buffer);
    const uint64_t from = static_cast<uint64_t>(offset);
    const uint64_t blockStart = static_cast<uint64_t>(readStart_);
    if (readHave_ != 0 && from >= blockStart && from + count <= blockStart + readHave_) {
        std::memcpy(out, readBlock_.get() + (from - blockStart), count);
        if (countRead) *countRead = count;
        return kOk;
    }
    // Large reads (and direct ones) go straight into the caller's buffer; small ones refill the block
    // from here on.
    if (!readBlock_ || count > readBlockSize_ / 2 || readAhead == kReadDirect) {
        const int64_t got = file_->ReadAt(from, out, count);
        if (got < 0) return StoreIoError();
        if (countRead) *countRead = static_cast<uint32_t>(got);
        return static_cast<uint64_t>(got) < count ? kEndOfFile : kOk;
    }
    // Reading on across the block's end or a little past it: the block's last bytes move to its front and
    // only what follows them is read. A reader that went on ahead (a record's field headers) and comes
    // back for the data behind them then finds it here instead of turning the whole block over twice.
    const uint64_t blockEnd = blockStart + readHave_;
    const uint64_t keepMost = std::min<uint64_t>(kKeepBehind, readBlockSize_ / 4);
    if (readAhead == 0 && readHave_ != 0 && from >= blockStart && from <= blockEnd + keepMost) {
        const uint64_t newStart =
            std::max(blockStart, std::min(from, blockEnd - std::min<uint64_t>(keepMost, readHave_)));
        const uint32_t kept = static_cast<uint32_t>(blockEnd - newStart);
        std::memmove(readBlock_.get(), readBlock_.get() + (newStart - blockStart), kept);
        const int64_t got = file_->ReadAt(blockEnd, readBlock_.get() + kept, readBlockSize_ - kept);
        if (got < 0) {
            readHave_ = 0;
            return StoreIoError();
        }
        readStart_ = static_cast<int64_t>(newStart);
        readHave_ = kept + static_cast<uint32_t>(got);
        const uint64_t at = from - newStart;
        const uint32_t n = at >= readHave_ ? 0 : std::min<uint32_t>(count, readHave_ - static_cast<uint32_t>(at));
        if (n) std::memcpy(out, readBlock_.get() + at, n);
        if (countRead) *countRead = n;
        return n < count ? kEndOfFile : kOk;
    }
    const uint32_t fill = readAhead == 0 ? readBlockSize_ : std::min(readBlockSize_, std::max(readAhead, count));
    const int64_t got = file_->ReadAt(from, readBlock_.get(), fill);
    if (got < 0) {
        readHave_ = 0;
        return StoreIoError();
    }
    readStart_ = offset;
    readHave_ = static_cast<uint32_t>(got);
    const uint32_t n = std::min(count, readHave_);
    if (n) std::memcpy(out, readBlock_.get(), n);
    if (countRead) *countRead = n;
    return n < count ? kEndOfFile : kOk;
}

int DiskFile::ReadMappedAt(int64_t offset, void* buffer, uint32_t count, uint32_t* countRead) {
    // Anything but a plain read of an open file (a code to answer, nothing to read, gathered bytes to
    // write out first) is ReadAt's.
    if (error_ != 0 || count == 0 || offset < 0 || !IsOpen() || pending_ != 0)
        return ReadAt(offset, buffer, count, countRead);
    if (countRead) *countRead = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    const uint64_t from = static_cast<uint64_t>(offset);
    uint32_t done = 0;
    uint64_t n = 0;
    while (done < count) {
        const uint8_t* p = file_->MapForReading(from + done, count - done, &n);
        if (!p) break;
        std::memcpy(out + done, p, n);
        done += static_cast<uint32_t>(n);
    }
    // Past the end, or where the file cannot be mapped: the system's read answers.
    if (done < count) {
        const int64_t got = file_->ReadAt(from + done, out + done, count - done);
        if (got < 0) return StoreIoError();
        done += static_cast<uint32_t>(got);
    }
    if (countRead) *countRead = done;
    return done < count ? kEndOfFile : kOk;
}

const uint8_t* DiskFile::MappedBytes(int64_t offset, uint32_t count) {
    if (error_ != 0 || count == 0 || offset < 0 || !IsOpen() || WritePending() != kOk) return nullptr;
    uint64_t n = 0;
    const uint8_t* p = file_->MapForReading(static_cast<uint64_t>(offset), count, &n);
    return p && n >= count ? p : nullptr;
}

int DiskFile::WriteAt(int64_t offset, const void* data, uint32_t count) {
    if (error_ != 0) return error_;
    if (count == 0 || offset < 0) return kFailed;
    if (!IsOpen()) return StoreIoError();
    readHave_ = 0;
    if (pending_ != 0) {
        const int64_t pendingEnd = pendingPos_ + pending_;
        if (offset >= pendingPos_ && offset + count <= pendingEnd) {
            std::memcpy(buffer_.get() + (offset - pendingPos_), data, count);
            return kOk;
        }
        // Overlapping the gathered bytes only in part: they go first.
        if (offset < pendingEnd && offset + count > pendingPos_) {
            if (int w = WritePending(); w != kOk) return w;
        }
    }
    const int64_t put = file_->WriteAt(static_cast<uint64_t>(offset), data, count);
    if (put < 0) return file_->LastError() == platform::FileError::DiskFull ? kDiskFull : StoreIoError();
    return static_cast<uint64_t>(put) < count ? kDiskFull : kOk;
}

int DiskFile::ReadU16(uint16_t* value) {
    uint8_t b[2];
    uint32_t got = 0;
    int r = Read(b, 2, &got);
    if (r != kOk) return r;
    if (got < 2) {
        // Half a value at the end of the file: nothing usable was read.
        error_ = kEndOfFile;
        return kEndOfFile;
    }
    *value = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return kOk;
}

int DiskFile::ReadU32(uint32_t* value) {
    uint8_t b[4];
    uint32_t got = 0;
    int r = Read(b, 4, &got);
    if (r != kOk) return r;
    if (got < 4) {
        error_ = kEndOfFile;
        return kEndOfFile;
    }
    *value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
             (static_cast<uint32_t>(b[3]) << 24);
    return kOk;
}

int DiskFile::WriteU16(uint16_t value) {
    uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return Write(b, 2);
}

int DiskFile::WriteU32(uint32_t value) {
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                    static_cast<uint8_t>(value >> 24)};
    return Write(b, 4);
}

// Reads one line of `unit`-byte characters. The file is read ahead in chunks and the position is
// then set just behind the line (and its line end), so files attached to this one see the same
// position as a byte-by-byte reader would leave. A character after a lone CR is given back.
int DiskFile::ReadLineBytes(int unit, bool byteSwap, bool limitPiece, std::u16string* wide, std::string* narrow,
                            bool keepLineEnd) {
    lastLineComplete_ = true;
    if (error_ != 0) return error_;
    if (!IsOpen()) return StoreIoError();
    if (int w = WritePending(); w != kOk) return w;
    const int64_t start = file_->Position();
    if (start < 0) return StoreIoError();

    std::vector<uint8_t> buf(limitPiece ? 512 : 4096);
    size_t have = 0, idx = 0;
    int64_t consumed = 0;  // bytes of the line and its line end, from start
    int stored = 0;        // characters of text taken (line ends not counted)
    bool pendingCR = false;

    auto put = [&](uint32_t ch) {
        if (wide)
            wide->push_back(static_cast<char16_t>(ch));
        else
            narrow->push_back(static_cast<char>(ch));
    };
    // Next character, or the Read result that stopped it (5 at the end, -1 on failure).
    auto next = [&](uint32_t& ch) -> int {
        while (have - idx < static_cast<size_t>(unit)) {
            size_t left = have - idx;
            std::memmove(buf.data(), buf.data() + idx, left);
            have = left;
            idx = 0;
            if (buf.size() < 65536 && consumed > static_cast<int64_t>(buf.size())) buf.resize(buf.size() * 4);
            uint32_t got = 0;
            int r = Read(buf.data() + have, static_cast<uint32_t>(buf.size() - have), &got);
            if (r != kOk) return r;  // a trailing half character is dropped
            have += got;
        }
        if (unit == 1) {
            ch = buf[idx];
        } else if (byteSwap) {
            ch = static_cast<uint32_t>(buf[idx] << 8 | buf[idx + 1]);
        } else {
            ch = static_cast<uint32_t>(buf[idx] | buf[idx + 1] << 8);
        }
        return kOk;
    };

    int result = kOk;
    for (;;) {
        uint32_t ch = 0;
        int r = next(ch);
        if (r != kOk) {
            result = r;
            break;
        }
        if (pendingCR) {
            if (ch == '\n') {
                if (keepLineEnd) put(ch);
                idx += unit;
                consumed += unit;
            }
            break;  // anything else is given back and belongs to the next line
        }
        if (ch == '\n') {
            if (keepLineEnd) put(ch);
            idx += unit;
            consumed += unit;
            break;
        }
        if (ch == '\r') {
            if (keepLineEnd) put(ch);
            idx += unit;
            consumed += unit;
            pendingCR = true;
            continue;
        }
        if (limitPiece && stored == kAnsiLinePiece) {
            // The piece is full and the line goes on: the rest comes with the next call.
            lastLineComplete_ = false;
            break;
        }
        if (unit == 1) {
            // Take the run of ordinary bytes up to the line end (or the piece's end) at once.
            size_t room = have - idx;
            if (limitPiece) room = std::min<size_t>(room, static_cast<size_t>(kAnsiLinePiece - stored));
            const uint8_t* from = buf.data() + idx;
            const void* cr = std::memchr(from, '\r', room);
            const void* lf = std::memchr(from, '\n', room);
            size_t run = room;
            if (cr) run = std::min<size_t>(run, static_cast<size_t>(static_cast<const uint8_t*>(cr) - from));
            if (lf) run = std::min<size_t>(run, static_cast<size_t>(static_cast<const uint8_t*>(lf) - from));
            narrow->append(reinterpret_cast<const char*>(from), run);
            stored += static_cast<int>(run);
            idx += run;
            consumed += static_cast<int64_t>(run);
            continue;
        }
        put(ch);
        ++stored;
        idx += unit;
        consumed += unit;
    }
    if (result == kOk) {
        // Give back what was read ahead.
        if (file_->Seek(start + consumed, platform::SeekOrigin::Begin) < 0) return StoreIoError();
    }
    return result;
}

int DiskFile::ReadAnsiLine(WString& out, bool keepLineEnd) {
    std::string bytes;
    const bool utf8 = codePage_ == platform::kUtf8CodePage;
    int r = ReadLineBytes(1, false, !utf8, nullptr, &bytes, keepLineEnd);
    if (!bytes.empty()) AppendWide(out, utf8 ? platform::Utf8ToUtf16(bytes) : platform::ToWide(bytes, codePage_));
    return r;
}

int DiskFile::ReadWideLine(WString& out, bool keepLineEnd) {
    std::u16string text;
    int r = ReadLineBytes(2, encoding_ == kEncodingUtf16BE, false, &text, nullptr, keepLineEnd);
    AppendWide(out, text);
    return r;
}

int DiskFile::ReadLine(WString& out, bool keepLineEnd) {
    out.Empty();
    switch (encoding_) {
        case kEncodingUtf16LE:
        case kEncodingUtf16BE: return ReadWideLine(out, keepLineEnd);
        case kEncodingUtf8: {
            // UTF-8 lines have no length limit: a multi-byte character is never cut in two.
            std::string bytes;
            int r = ReadLineBytes(1, false, false, nullptr, &bytes, keepLineEnd);
            if (!bytes.empty()) AppendWide(out, platform::Utf8ToUtf16(bytes));
            return r;
        }
        default: return ReadAnsiLine(out, keepLineEnd);
    }
}

int DiskFile::ReadAllText(WString& out) {
    WString line;
    for (;;) {
        int r = ReadLine(line, true);
        out.Append(line);
        if (r == kEndOfFile) return kOk;
        if (r != kOk) return r;
    }
}

int DiskFile::WriteLine(const WString& text) {
    std::u16string_view t = text.View();
    switch (encoding_) {
        case kEncodingUtf16LE:
        case kEncodingUtf16BE: {
            const bool be = encoding_ == kEncodingUtf16BE;
            std::vector<uint8_t> bytes;
            bytes.reserve((t.size() + 2) * 2);
            auto add = [&](char16_t c) {
                uint8_t lo = static_cast<uint8_t>(c), hi = static_cast<uint8_t>(c >> 8);
                bytes.push_back(be ? hi : lo);
                bytes.push_back(be ? lo : hi);
            };
            for (char16_t c : t) add(c);
            add(u'\r');
            add(u'\n');
            return Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
        case kEncodingUtf8: {
            std::string bytes = platform::Utf16ToUtf8(t);
            bytes += "\r\n";
            return Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
        default: {
            // The whole converted text is written, however long.
            std::string bytes = platform::FromWide(t, codePage_);
            bytes += "\r\n";
            return Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
    }
}

int DiskFile::Flush() {
    if (error_ != 0) return error_;
    if (IsOpen()) {
        if (int w = WritePending(); w != kOk) return w;
    }
    // A temporary file dies with this object: forcing it to the disk would only cost time.
    // A failed fsync means the data may never reach the disk: the save has failed.
    if (writable_ && sync_ && IsOpen() && !file_->Flush()) return StoreIoError();
    return kOk;
}

int64_t DiskFile::Seek(int64_t distance, SeekOrigin origin) {
    if (error_ != 0) return error_;
    if (!IsOpen()) return kFailed;
    if (int w = WritePending(); w != kOk) return w;
    platform::SeekOrigin o = origin == Begin     ? platform::SeekOrigin::Begin
                             : origin == Current ? platform::SeekOrigin::Current
                                                 : platform::SeekOrigin::End;
    int64_t pos = file_->Seek(distance, o);
    return pos < 0 ? kFailed : pos;
}

int64_t DiskFile::Position() const {
    if (!IsOpen()) return -1;
    return pending_ != 0 ? pendingPos_ + pending_ : file_->Position();
}

int DiskFile::Truncate(int64_t offset) {
    if (!IsOpen() || offset < 0) return kFailed;
    readHave_ = 0;
    if (WritePending() != kOk) return kFailed;
    if (file_->Seek(offset, platform::SeekOrigin::Begin) < 0) return kFailed;
    return file_->SetEnd() ? kOk : kFailed;
}

uint32_t DiskFile::GetSize() const {
    if (!IsOpen()) return 0;
    WritePending();
    int64_t s = file_->Size();
    return s < 0 ? 0 : static_cast<uint32_t>(s);
}

int DiskFile::BomSize() const {
    if (unmarked_) return 0;
    switch (encoding_) {
        case kEncodingUtf16LE:
        case kEncodingUtf16BE: return 2;
        case kEncodingUtf8: return 3;
        default: return 0;
    }
}

// Reads a mark at the current position. Without a mark the position stays where it was, also for
// files shorter than three bytes (their text is read, not lost).
void DiskFile::DetectEncoding() {
    unmarked_ = false;
    if (error_ != 0 || !IsOpen()) return;
    if (WritePending() != kOk) return;
    const int64_t start = file_->Position();
    uint8_t b[3] = {0, 0, 0};
    int64_t n = 0;
    while (n < 3) {
        int64_t got = file_->Read(b + n, static_cast<uint64_t>(3 - n));
        if (got < 0) {
            StoreIoError();
            return;
        }
        if (got == 0) break;
        n += got;
    }
    int markSize = 0;
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        encoding_ = kEncodingUtf16LE;
        markSize = 2;
    } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        encoding_ = kEncodingUtf16BE;
        markSize = 2;
    } else if (n == 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        encoding_ = kEncodingUtf8;
        markSize = 3;
    } else {
        encoding_ = kEncodingAnsi;
    }
    if (file_->Seek(start + markSize, platform::SeekOrigin::Begin) < 0) StoreIoError();
}

bool DiskFile::DetectUnmarkedText() {
    if (!IsOpen() || error_ != 0 || encoding_ != kEncodingAnsi || unmarked_) return error_ == 0 && IsOpen();
    constexpr uint32_t kChunk = 1u << 16;
    std::vector<uint8_t> chunk(kChunk);
    uint64_t zerosAtEven = 0, zerosAtOdd = 0;
    bool utf8 = true;
    int need = 0;  // UTF-8 continuation bytes still owed by the current character
    uint8_t lo = 0x80, hi = 0xBF;
    for (int64_t at = 0;; at += kChunk) {
        uint32_t got = 0;
        const int r = ReadAt(at, chunk.data(), kChunk, &got, kReadDirect);
        if (r != kOk && r != kEndOfFile) return false;
        for (uint32_t i = 0; i < got; ++i) {
            const uint8_t b = chunk[i];
            if (b == 0) ++((at + i) % 2 ? zerosAtOdd : zerosAtEven);
            if (!utf8) continue;
            if (need > 0) {
                utf8 = b >= lo && b <= hi;
                --need;
                lo = 0x80, hi = 0xBF;
                continue;
            }
            if (b < 0x80) continue;
            if (b >= 0xC2 && b <= 0xDF) {
                need = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                need = 2;
                if (b == 0xE0) lo = 0xA0;  // no overlong forms
                if (b == 0xED) hi = 0x9F;  // no surrogates
            } else if (b >= 0xF0 && b <= 0xF4) {
                need = 3;
                if (b == 0xF0) lo = 0x90;
                if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
            } else {
                utf8 = false;
            }
        }
        if (r == kEndOfFile || got < kChunk) break;
        // 8-bit text that is not UTF-8 has shown what it is once its first piece held no zero byte.
        if (!utf8 && zerosAtEven + zerosAtOdd == 0) break;
    }
    if (zerosAtEven + zerosAtOdd > 0) {
        encoding_ = zerosAtOdd >= zerosAtEven ? kEncodingUtf16LE : kEncodingUtf16BE;
        unmarked_ = true;
    } else if (utf8 && need == 0) {
        codePage_ = platform::kUtf8CodePage;
    }
    return Seek(0, Begin) == 0;
}

int DiskFile::WriteBom() {
    static const uint8_t le[] = {0xFF, 0xFE}, be[] = {0xFE, 0xFF}, u8[] = {0xEF, 0xBB, 0xBF};
    switch (encoding_) {
        case kEncodingUtf16LE: return Write(le, 2);
        case kEncodingUtf16BE: return Write(be, 2);
        case kEncodingUtf8: return Write(u8, 3);
        default: return kOk;
    }
}

int DiskFile::CopyTo(const WString& destination, Trust trust) {
    if (!IsOpen()) return kFailed;
    if (error_ == kFailed) return kFailed;
    if (int w = WritePending(); w != kOk) return w;
    const std::filesystem::path dest = HostPath(destination);
    saveFailure_ = kSaveOk;
    // What the save refuses is refused before anything is opened there.
    if (const platform::Result refused =
            trust == kOwnFile ? platform::RefuseUntrusted(dest) : platform::RefusePlantedLink(dest);
        !refused) {
        saveFailure_ = SaveFailureOf(refused, dest);
        return kFailed;
    }

    // The destination must not be held by another program, as an exclusive open would find.
    platform::FileError lockErr = platform::FileError::None;
    platform::File guard = platform::File::Open(dest, platform::FileAccess::ReadWrite,
                                                platform::FileDisposition::OpenExisting, platform::ShareNone, &lockErr);
    if (!guard.IsOpen() && lockErr != platform::FileError::NotFound) {
        saveFailure_ = SaveFailureOf(platform::Result(lockErr, dest.string()), dest);
        return kFailed;
    }

    // The copy is saved atomically: the destination changes only when the copy is complete. The
    // source's bytes, mark included, are copied as they are.
    DiskFile out;
    if (out.OpenForSave(destination, kEncodingAnsi, trust) != kOk) {
        saveFailure_ = out.LastSaveFailure();
        return kFailed;
    }

    // The source is read from its first byte through the handle itself: an end-of-file state left by
    // earlier reading must not turn the copy into an empty file.
    int result = kOk;
    if (file_->Seek(0, platform::SeekOrigin::Begin) < 0) result = StoreIoError();
    std::vector<uint8_t> chunk(16384);
    while (result == kOk) {
        int64_t got = file_->Read(chunk.data(), chunk.size());
        if (got < 0) {
            result = StoreIoError();
            break;
        }
        if (got == 0) break;
        int w = out.Write(chunk.data(), static_cast<uint32_t>(got));
        if (w != kOk) {
            result = w;
            break;
        }
    }
    if (result == kOk) result = out.Commit();
    if (result != kOk)
        saveFailure_ = out.LastSaveFailure() != kSaveOk ? out.LastSaveFailure()
                       : result == kDiskFull            ? kSaveDiskFull
                                                        : kSaveOther;
    guard.Close();
    if (error_ == 0) error_ = kEndOfFile;  // the source is left at its end
    return result;
}

bool IsFileLocked(const WString& path) { return platform::IsFileLocked(HostPath(path)); }
