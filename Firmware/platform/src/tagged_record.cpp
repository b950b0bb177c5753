// The firmware's tagged record file and the record sink.
#include "fw/platform/tagged_record.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "base/TaggedCodec.h"
#include "fw/platform/kernel.h"
#include "platform/context.h"

namespace fw {

using platform::LoadLe16;
using platform::LoadLe32;
using platform::LoadLe64;
using platform::StoreLe16;
using platform::StoreLe32;
using platform::StoreLe64;

namespace {

using tagged::kFieldHeaderSize;
using tagged::kHeaderSize;

// State that the record files of one context share: which record last positioned the shared
// stream, where new records go, and scratch space for reading text.
struct RecordLayer {
    // The record whose end the shared stream is taken to stand at. WriteField seeks when this is
    // another record, so it must be updated whenever a record takes over the stream.
    FirmwareTaggedFile* activeWriter = nullptr;
    // Borrowed, not owned: a record created on it leaves it open. While null, each Create opens a
    // temporary file of its own.
    FileStream* sharedOutput = nullptr;
    // Extra zero bytes Create leaves in front of a record's field header. It is nonzero only while
    // RecordSink::CreateStore runs.
    uint32_t inPlaceReserve = 0;
    // Keeps temporary names apart when several files are created in the same millisecond. It wraps
    // after 255, which still fits the two hex digits of the name.
    uint8_t tempCounter = 0;
    bool headersOnly = false;
    // Lets ReadString read ordinary texts without an allocation. The next ReadString overwrites
    // it, so its content must be copied out before returning.
    char16_t textBuffer[FirmwareTaggedFile::kStringReadBytes / 2] = {};
};

// One block of the process context, so every test (and every simulator session) starts without a shared
// output file or an active writer left behind.
const char kRecordLayerKey = 0;

RecordLayer& Layer() { return platform::ContextState<RecordLayer>(&kRecordLayerKey); }

constexpr uint32_t kCopyChunk = 1024;
// 32768 bytes, chosen to fit the 16-bit counts that the stream's Read and Write are given. A
// request of 70000 bytes goes out as 32768, 32768 and 4464.
constexpr uint32_t kIoChunk = 0x8000;

}  // namespace

void SetSharedOutputFile(FileStream* stream) { Layer().sharedOutput = stream; }
FileStream* GetSharedOutputFile() { return Layer().sharedOutput; }
void SetHeadersOnlySave(bool on) { Layer().headersOnly = on; }
bool HeadersOnlySave() { return Layer().headersOnly; }

FirmwareTaggedFile::~FirmwareTaggedFile() {
    // The layer outlives this object, so a pointer left here could later match a new record at the
    // same address and make WriteField skip its seek.
    if (Layer().activeWriter == this) Layer().activeWriter = nullptr;
    if (ownsStream_ && stream_) {
        stream_->Close(true);
        delete stream_;
    }
}

bool FirmwareTaggedFile::SeekTo(uint32_t position) {
    // Short-circuits when the stream already stands there, so sequential access costs no seek.
    return stream_->GetPosition() == position || stream_->Seek(position, false);
}

bool FirmwareTaggedFile::WriteBytes(const void* data, uint32_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const uint16_t piece = static_cast<uint16_t>(std::min(n, kIoChunk));
        if (!stream_->Write(p, piece)) return false;
        p += piece;
        n -= piece;
    }
    return true;
}

bool FirmwareTaggedFile::ReadBytes(void* destination, uint32_t n) {
    auto* p = static_cast<uint8_t*>(destination);
    while (n > 0) {
        const uint16_t piece = static_cast<uint16_t>(std::min(n, kIoChunk));
        uint16_t got = 0;
        // A short read counts as failure: callers get all n bytes or false, and on false the
        // destination may be partly filled.
        if (!stream_->Read(p, piece, &got) || got != piece) return false;
        p += piece;
        n -= piece;
    }
    return true;
}

// Starts an empty record, either at the current position of the shared output or in a new
// temporary file. The header written here is provisional, since the length is not known until
// FinishHeader patches it.
int FirmwareTaggedFile::Create(uint8_t kind, bool reserve) {
    RecordLayer& layer = Layer();
    mode_ = kModeWrite;
    // A record's length counts its own header, so an empty record has length kHeaderSize and not
    // zero.
    totalLength_ = kHeaderSize;
    kind_ = kind;
    if (layer.sharedOutput) {
        stream_ = layer.sharedOutput;
        ownsStream_ = false;
        // Leaves a gap that the parent fills in later. WriteRecord puts its field header into the
        // last kFieldHeaderSize bytes of the gap, directly before this record's header, so the
        // child's data never has to be moved.
        if (reserve) {
            static const uint8_t zeros[kFieldHeaderSize + 12] = {};
            const uint32_t n = layer.inPlaceReserve + kFieldHeaderSize;
            // The size test keeps WriteBytes from reading past the zeros array should a larger
            // reserve ever be set.
            if (n > sizeof zeros || !WriteBytes(zeros, n)) return Fail(kStreamError);
        }
    } else {
        WString name;
        name.Format(u"\\temp\\TempFile%08x%02x", Kernel().millisecondCounter.load(), layer.tempCounter++);
        auto* stream = new (std::nothrow) FileStream;
        if (!stream) return Fail(kNoMemory);
        if (!stream->Create(name.c_str(), 2, 0, false)) {
            stream->Close(true);
            delete stream;
            return Fail(kStreamError);
        }
        stream_ = stream;
        ownsStream_ = true;
    }
    uint8_t h[kHeaderSize];
    tagged::EncodeHeader(h, {kHeaderSize, kind_});
    if (!WriteBytes(h, kHeaderSize)) return Fail(kStreamError);
    dataStart_ = cursor_ = stream_->GetPosition();
    layer.activeWriter = this;
    return kOk;
}

// Opens a record on a stream that someone else owns and must keep open. Failures are returned
// without being put in error_, so a caller such as ReadRecord has to test the result.
int FirmwareTaggedFile::Attach(FileStream* stream, int mode, uint16_t offset) {
    if (!stream) return kStreamError;
    stream_ = stream;
    ownsStream_ = false;
    mode_ = mode;
    offset_ = offset;
    uint8_t h[kHeaderSize];
    if (mode == kModeWrite) {
        totalLength_ = kHeaderSize;
        tagged::EncodeHeader(h, {kHeaderSize, kind_});
        if (!WriteBytes(h, kHeaderSize)) return kStreamError;
    } else {
        // The offset is relative to the current position and skips bytes in front of the record
        // header. ReadRecord hands the same offset on to nested records.
        if (offset != 0 && !stream->Seek(offset, true)) return kStreamError;
        const uint32_t at = stream->GetPosition();
        if (!ReadBytes(h, kHeaderSize)) return kStreamError;
        const tagged::RecordHeader header = tagged::DecodeHeader(h);
        // A record that claims more than the stream holds is refused before anything is read from it.
        if (header.total < kHeaderSize || header.total > stream->GetSize() - at) return kStreamError;
        totalLength_ = header.total;
        kind_ = header.kind;
    }
    dataStart_ = cursor_ = stream->GetPosition();
    Layer().activeWriter = this;
    return kOk;
}

// Patches the final length over the first four bytes of the header and leaves the kind behind it
// alone. The stream is left just after the length, so whoever continues writing must seek first.
// For a record opened for reading this does nothing and succeeds.
int FirmwareTaggedFile::FinishHeader() {
    if (mode_ != kModeWrite || !stream_) return kOk;
    uint8_t b[4];
    StoreLe32(b, totalLength_);
    if (!SeekTo(GetHeaderOffset()) || !WriteBytes(b, 4)) return kStreamError;
    return kOk;
}

// Appends one field, header first and data after it. A sticky error makes every later call return
// at once, so callers may write a whole series of fields and check the error once at the end.
int FirmwareTaggedFile::WriteField(uint32_t length, uint16_t type, int16_t tag, const void* data) {
    if (IsSticky(error_)) return error_;
    if (!stream_) return Fail(kStreamError);
    RecordLayer& layer = Layer();
    // On the shared output another record may have moved the stream since this one last wrote.
    // Without the seek to its own end, this field would land inside or behind the other record.
    if (layer.sharedOutput && layer.activeWriter != this) {
        layer.activeWriter = this;
        if (!SeekTo(GetEndOffset())) return Fail(kStreamError);
    }
    uint8_t h[kFieldHeaderSize];
    tagged::EncodeField(h, {length, type, static_cast<uint16_t>(tag)});
    if (!WriteBytes(h, kFieldHeaderSize) || (length > 0 && !WriteBytes(data, length))) return Fail(kStreamError);
    // Grows only after header and data are both written, so a failed field is not counted in the
    // record's length.
    totalLength_ += length + kFieldHeaderSize;
    return kOk;
}

// All small scalars take four little-endian bytes, even a bool or a short. They differ in the type
// code, which FindField compares, so a value must be read back with the type it was written with.
int FirmwareTaggedFile::WriteValue32(int16_t tag, uint16_t type, uint32_t value) {
    uint8_t b[4];
    StoreLe32(b, value);
    return WriteField(4, type, tag, b);
}

int FirmwareTaggedFile::WriteBool(int16_t tag, bool value) {
    return WriteValue32(tag, kTfBool, tagged::EncodeBool(value));
}
int FirmwareTaggedFile::WriteShort(int16_t tag, int16_t value) {
    return WriteValue32(tag, kTfShort, tagged::EncodeShort(value));
}
int FirmwareTaggedFile::WriteInt(int16_t tag, int32_t value) {
    return WriteValue32(tag, kTfInt, static_cast<uint32_t>(value));
}
int FirmwareTaggedFile::WriteLong(int16_t tag, int32_t value) {
    return WriteValue32(tag, kTfLong, static_cast<uint32_t>(value));
}
int FirmwareTaggedFile::WriteUShort(int16_t tag, uint16_t value) {
    return WriteValue32(tag, kTfUShort, tagged::EncodeUShort(value));
}
int FirmwareTaggedFile::WriteHandle(int16_t tag, uint32_t value) { return WriteValue32(tag, kTfHandle, value); }
int FirmwareTaggedFile::WriteValue20(int16_t tag, uint32_t value) { return WriteValue32(tag, kTfValue20, value); }

int FirmwareTaggedFile::WriteDouble(int16_t tag, double value) {
    uint8_t b[8];
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    StoreLe64(b, bits);
    return WriteField(8, kTfDouble, tag, b);
}

int FirmwareTaggedFile::WriteText(int16_t tag, const char16_t* text) {
    static const char16_t empty[1] = {0};
    if (!text) text = empty;
    // The terminating zero is stored too: "AB" has 2 characters and takes 2 * 3 = 6 bytes, and a
    // null or empty text takes 2.
    const uint32_t chars = static_cast<uint32_t>(std::char_traits<char16_t>::length(text));
    return WriteField(2 * (chars + 1), kTfText, tag, text);
}

int FirmwareTaggedFile::WriteString(int16_t tag, const WString& text) { return WriteText(tag, text.c_str()); }

int FirmwareTaggedFile::WriteIntArray(int16_t tag, uint32_t count, const int32_t* values) {
    if (IsSticky(error_)) return error_;
    // The values are converted to little-endian in a byte buffer first. The spare byte keeps the
    // request above zero when count is 0.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(count) * 4 + 1]);
    if (!buffer) return kNoMemory;
    for (uint32_t i = 0; i < count; ++i) StoreLe32(buffer.get() + 4 * i, static_cast<uint32_t>(values[i]));
    return WriteField(count * 4, kTfIntArray, tag, buffer.get());
}

int FirmwareTaggedFile::WriteBlock(int16_t tag, uint32_t length, const void* data) {
    return WriteField(length, kTfBlock, tag, data);
}

int FirmwareTaggedFile::WriteArray21(int16_t tag, uint32_t count, const uint32_t* values) {
    return WriteField(count * 4, kTfArray21, tag, values);
}

// Adds a finished child record as a field. If the child was written into the same shared stream,
// its bytes are already in place and just the field header in front is filled in; otherwise its
// file is copied to the end of this record.
int FirmwareTaggedFile::WriteRecord(int16_t tag, FirmwareTaggedFile& child) {
    if (IsSticky(error_)) return error_;
    if (!stream_ || !child.stream_) return Fail(kStreamError);
    RecordLayer& layer = Layer();
    const bool inPlace = layer.sharedOutput != nullptr && child.stream_ == stream_;
    // In place, the stream may hold other data behind the child, so the child's own count is used.
    // A child with its own file reaches from its header to the end of that file.
    const uint32_t length = inPlace ? child.totalLength_ : child.stream_->GetSize() - child.GetHeaderOffset();
    const uint32_t headerAt = inPlace ? child.GetHeaderOffset() - kFieldHeaderSize : GetEndOffset();
    // The field header goes directly before the child. With less room than that, the subtraction
    // above has wrapped around, and headerAt must not be used.
    if (inPlace && child.GetHeaderOffset() < kFieldHeaderSize) return Fail(kStreamError);
    uint8_t h[kFieldHeaderSize];
    tagged::EncodeField(h, {length, kTfRecord, static_cast<uint16_t>(tag)});
    if (!SeekTo(headerAt) || !WriteBytes(h, kFieldHeaderSize)) return Fail(kStreamError);
    // Must come before the copy, so that the copied header carries the final length. It moves the
    // child's stream back to its header, which is why the in-place branch seeks behind the child
    // again.
    if (child.FinishHeader() != kOk) return Fail(kStreamError);
    if (inPlace) {
        if (!SeekTo(child.GetHeaderOffset() + child.totalLength_)) return Fail(kStreamError);
    } else {
        // The child's own file is copied in behind the field header.
        uint8_t chunk[kCopyChunk];
        uint32_t from = child.GetHeaderOffset();
        uint32_t to = headerAt + kFieldHeaderSize;
        // A child of 2500 bytes is copied as 1024, 1024 and 452. ReadAt gets the address of from
        // and advances it; to is advanced by hand below.
        for (uint32_t done = 0; done < length;) {
            const uint16_t piece = static_cast<uint16_t>(std::min(kCopyChunk, length - done));
            uint16_t got = 0;
            if (!child.stream_->ReadAt(chunk, piece, &from, &got) || got != piece || !SeekTo(to) ||
                !stream_->Write(chunk, piece))
                return Fail(kStreamError);
            to += piece;
            done += piece;
        }
    }
    totalLength_ += length + kFieldHeaderSize;
    // The stream now stands behind the child, where this record's next field goes.
    layer.activeWriter = this;
    return kOk;
}

// Finds the given occurrence of a tag, counted from 1, and leaves the stream at its data. Searches
// resume at the cursor, so fields read in the order they were written take one pass. The length
// found is returned for kTooSmall as well, and is 0 when nothing matched.
int FirmwareTaggedFile::FindField(uint32_t max, uint16_t type, int16_t tag, uint32_t occurrence, uint32_t* length) {
    if (!stream_) return kStreamError;
    const uint32_t end = GetEndOffset();
    // Nested readers share this stream and move it, so each search first goes back to its own
    // record's cursor.
    if (stream_->GetPosition() != cursor_ && !SeekTo(cursor_)) return kStreamError;
    const uint32_t start = cursor_;
    // A search that starts in the middle may go round once to the first field. One that starts
    // there has nothing left to revisit.
    bool wrapAllowed = start != dataStart_;
    uint32_t i = 1;
    const auto restart = [&] {
        wrapAllowed = false;
        return SeekTo(dataStart_);
    };
    bool ok = true;
    // One bit for each 16-bit tag, allocated at the first search. Tag -200 becomes 65336 unsigned,
    // which is bit 56 of word 1020.
    if (tagsSearched_.empty()) tagsSearched_.assign(65536 / 64, 0);
    const auto bit = static_cast<uint16_t>(tag);
    const bool searchedBefore = (tagsSearched_[bit / 64] >> (bit % 64)) & 1;
    if (tag != lastTag_ && (stream_->IsEof() || stream_->GetPosition() >= end)) ok = restart();
    if (tag == lastTag_) {
        // Asking for the next occurrence of the same tag goes on from the cursor with the count
        // already reached. After occurrence 2, occurrence 3 does not walk past the first two
        // again.
        if (occurrence == lastOccurrence_ + 1 && stream_->GetPosition() < end) {
            i = occurrence;
            wrapAllowed = false;
        } else {
            // The same or an earlier occurrence, or a jump ahead, is counted afresh from the first
            // field. ReadString depends on this to read one field a second time.
            ok = ok && restart();
        }
    } else if (searchedBefore) {
        ok = ok && restart();
    }

    bool streamFailed = !ok, tagFound = false, typeMatched = false, occurrenceFound = false, lengthEqual = false;
    uint32_t found = 0;
    bool wrapped = false;
    uint32_t resume = 0;  // behind the field found
    while (!streamFailed && stream_->GetPosition() < end && !stream_->IsEof()) {
        const uint32_t pos = stream_->GetPosition();
        uint8_t h[kFieldHeaderSize];
        // A field whose header or data would run past the record's end is damage, not a field.
        if (end - pos < kFieldHeaderSize || !ReadBytes(h, kFieldHeaderSize)) {
            streamFailed = true;
            break;
        }
        const tagged::FieldHeader f = tagged::DecodeField(h);
        // Compared by subtraction, because pos plus a huge damaged length could overflow 32 bits
        // and pass. The test above makes sure the subtraction does not go below zero.
        if (f.length > end - pos - kFieldHeaderSize) {
            streamFailed = true;
            break;
        }
        const uint32_t next = pos + kFieldHeaderSize + f.length;
        if (static_cast<int16_t>(f.tag) == tag) {
            tagFound = true;
            // A field with the right tag but another type ends the search, and the stream steps
            // over it. The result is kTypeMismatch, or kNoOccurrence if an earlier field had
            // matched the type.
            if (f.type != type) {
                streamFailed = !SeekTo(next);
                break;
            }
            typeMatched = true;
            if (i == occurrence) {
                occurrenceFound = true;
                lengthEqual = f.length == max;
                found = f.length;
                resume = next;
                break;
            }
            ++i;
        }
        if (!SeekTo(next)) {
            streamFailed = true;
            break;
        }
        // At the record's end the search goes on from the first field; clearing wrapAllowed limits
        // this to one round.
        if (wrapAllowed && next >= end) {
            wrapAllowed = false;
            wrapped = true;
            if (!SeekTo(dataStart_)) {
                streamFailed = true;
                break;
            }
        }
        // Back where the search began, every field has been looked at.
        if (wrapped && stream_->GetPosition() >= start) break;
    }
    // The stream stays at the data found; the next search goes on behind the field.
    cursor_ = occurrenceFound ? resume : stream_->GetPosition();
    lastTag_ = tag;
    lastOccurrence_ = occurrence;
    tagsSearched_[bit / 64] |= uint64_t{1} << (bit % 64);
    if (length) *length = found;
    if (streamFailed) return kStreamError;
    if (!tagFound) return kNoTag;
    if (typeMatched && occurrenceFound && lengthEqual) return kOk;
    // With max 4, a field of 6 bytes gives kTooSmall. A field of 2 bytes passes all the tests and
    // ends as kOk, so callers that need an exact size must check the length themselves.
    if (typeMatched && occurrenceFound && found > max) return kTooSmall;
    if (!typeMatched) return kTypeMismatch;
    if (!occurrenceFound) return kNoOccurrence;
    return kOk;
}

// Replaces error_ with the result of this search, so an earlier error that is not sticky does not
// block it. On kOk needed receives the bytes read, on kTooSmall the size the field requires; after
// other errors it is left unset.
int FirmwareTaggedFile::ReadField(uint32_t max, uint16_t type, int16_t tag, void* destination, uint32_t occurrence,
                                  uint32_t* needed) {
    if (IsSticky(error_)) return error_;
    uint32_t length = 0;
    error_ = FindField(max, type, tag, occurrence, &length);
    if (error_ == kOk) {
        const uint32_t n = std::min(length, max);
        if (n > 0 && !ReadBytes(destination, n)) return Fail(kStreamError);
        if (needed) *needed = n;
    } else if (error_ == kTooSmall) {
        // Nothing is read; the stream goes on behind the field so the next search starts on a field.
        if (!SeekTo(stream_->GetPosition() + length)) return Fail(kStreamError);
        if (needed) *needed = length;
    }
    return error_;
}

// Leaves value untouched on any failure, so a caller's preset default survives. A field shorter
// than four bytes is reported as kTypeMismatch.
int FirmwareTaggedFile::ReadValue32(int16_t tag, uint16_t type, uint32_t* value, uint32_t occurrence) {
    uint8_t b[4] = {};
    uint32_t got = 0;
    const int r = ReadField(4, type, tag, b, occurrence, &got);
    if (r == kOk && got == 4)
        *value = LoadLe32(b);
    else if (r == kOk)
        return Fail(kTypeMismatch);
    return r;
}

int FirmwareTaggedFile::ReadBool(int16_t tag, bool* value, uint32_t occurrence) {
    uint32_t raw = 0;
    const int r = ReadValue32(tag, kTfBool, &raw, occurrence);
    if (r == kOk) *value = tagged::DecodeBool(raw);
    return r;
}

int FirmwareTaggedFile::ReadShort(int16_t tag, int16_t* value, uint32_t occurrence) {
    uint32_t raw = 0;
    const int r = ReadValue32(tag, kTfShort, &raw, occurrence);
    if (r == kOk) *value = tagged::DecodeShort(raw);
    return r;
}

int FirmwareTaggedFile::ReadUShort(int16_t tag, uint16_t* value, uint32_t occurrence) {
    uint32_t raw = 0;
    const int r = ReadValue32(tag, kTfUShort, &raw, occurrence);
    if (r == kOk) *value = tagged::DecodeUShort(raw);
    return r;
}

int FirmwareTaggedFile::ReadInt(int16_t tag, int32_t* value, uint32_t occurrence) {
    return ReadValue32(tag, kTfInt, reinterpret_cast<uint32_t*>(value), occurrence);
}
int FirmwareTaggedFile::ReadLong(int16_t tag, int32_t* value, uint32_t occurrence) {
    return ReadValue32(tag, kTfLong, reinterpret_cast<uint32_t*>(value), occurrence);
}
int FirmwareTaggedFile::ReadHandle(int16_t tag, uint32_t* value, uint32_t occurrence) {
    return ReadValue32(tag, kTfHandle, value, occurrence);
}
int FirmwareTaggedFile::ReadValue20(int16_t tag, uint32_t* value, uint32_t occurrence) {
    return ReadValue32(tag, kTfValue20, value, occurrence);
}

int FirmwareTaggedFile::ReadDouble(int16_t tag, double* value, uint32_t occurrence) {
    uint8_t b[8] = {};
    uint32_t got = 0;
    const int r = ReadField(8, kTfDouble, tag, b, occurrence, &got);
    if (r == kOk && got != 8) return Fail(kTypeMismatch);
    if (r == kOk) {
        const uint64_t bits = LoadLe64(b);
        std::memcpy(value, &bits, 8);
    }
    return r;
}

// Tries the shared buffer first, and falls back to an allocation of the exact size when the field
// is longer.
int FirmwareTaggedFile::ReadString(int16_t tag, WString* target, uint32_t occurrence) {
    char16_t* buffer = Layer().textBuffer;
    uint32_t needed = 0;
    const int r = ReadField(kStringReadBytes, kTfText, tag, buffer, occurrence, &needed);
    if (r == kOk) {
        if (target) *target = WString(buffer, static_cast<int>(needed / 2));
        return kOk;
    }
    if (r != kTooSmall) return r;
    // The field's length was checked against the record, so it never asks for more than the file holds.
    std::unique_ptr<char16_t[]> big(new (std::nothrow) char16_t[needed / 2 + 1]);
    if (!big) return Fail(kNoMemory);
    uint32_t got = 0;
    // Asking for the same occurrence again makes FindField restart from the first field. This
    // works as long as kTooSmall is not sticky; otherwise ReadField would return before searching.
    if (ReadField(needed, kTfText, tag, big.get(), occurrence, &got) != kOk) return error_;
    big[got / 2] = 0;
    if (target) *target = big.get();
    error_ = kOk;
    return kOk;
}

int FirmwareTaggedFile::ReadIntArray(int16_t tag, uint32_t count, int32_t* values, uint32_t occurrence) {
    if (IsSticky(error_)) return error_;
    // Zero-filled, because a shorter field also succeeds: with count 4 and a field of 8 bytes, the
    // last two values come out as 0.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(count) * 4 + 1]());
    if (!buffer) return Fail(kNoMemory);
    uint32_t got = 0;
    const int r = ReadField(count * 4, kTfIntArray, tag, buffer.get(), occurrence, &got);
    if (r == kOk)
        for (uint32_t i = 0; i < count; ++i) values[i] = static_cast<int32_t>(LoadLe32(buffer.get() + 4 * i));
    return r;
}

int FirmwareTaggedFile::ReadDoubleArray(int16_t tag, uint32_t count, double* values, uint32_t occurrence) {
    return ReadField(count * 8, kTfDoubleArray, tag, values, occurrence);
}

int FirmwareTaggedFile::ReadBlock(int16_t tag, uint32_t max, void* destination, uint32_t occurrence) {
    // A block shorter than max also returns kOk, with the rest of the destination unchanged and
    // the actual size not reported.
    return ReadField(max, kTfBlock, tag, destination, occurrence);
}

int FirmwareTaggedFile::ReadArray21(int16_t tag, uint32_t count, uint32_t* values, uint32_t occurrence) {
    return ReadField(count * 4, kTfArray21, tag, values, occurrence);
}

// Opens a nested record as a reader on this same stream. The caller owns the returned object,
// which borrows the stream and so must not be used after the stream is gone.
int FirmwareTaggedFile::ReadRecord(int16_t tag, FirmwareTaggedFile** child, uint32_t occurrence) {
    if (IsSticky(error_)) return error_;
    *child = nullptr;
    uint32_t length = 0;
    // The largest possible max rules out kTooSmall: the data is not copied, so a nested record of
    // any length is acceptable.
    error_ = FindField(0xFFFFFFFF, kTfRecord, tag, occurrence, &length);
    if (error_ != kOk) return error_;
    const uint32_t at = stream_->GetPosition();
    auto* record = new (std::nothrow) FirmwareTaggedFile;
    if (!record) return Fail(kNoMemory);
    if (record->Attach(stream_, kModeRead, offset_) != kOk) {
        delete record;
        cursor_ = at + length;
        return Fail(kStreamError);
    }
    // The nested record must lie inside its field.
    if (record->GetEndOffset() > at + length) {
        delete record;
        cursor_ = at + length;
        return Fail(kStreamError);
    }
    cursor_ = at + length;
    *child = record;
    return kOk;
}

int FirmwareTaggedFile::ReadRecord(int16_t tag, std::unique_ptr<FirmwareTaggedFile>* child, uint32_t occurrence) {
    // Starts as null because the other overload returns on a sticky error before it touches its
    // output pointer.
    FirmwareTaggedFile* raw = nullptr;
    const int r = ReadRecord(tag, &raw, occurrence);
    child->reset(raw);
    return r;
}

RecordSink::RecordSink(bool noReserve) : noReserve_(noReserve) { CreateStore(); }

RecordSink::RecordSink(FirmwareTaggedFile* store, bool noReserve) : store_(store), noReserve_(noReserve) {}

RecordSink::~RecordSink() {
    if (ownsStore_) delete store_;
}

// Leaves store_ null if the store cannot be made; the write methods then return -1.
void RecordSink::CreateStore() {
    if (store_ || !ownsStore_) return;
    RecordLayer& layer = Layer();
    auto* store = new (std::nothrow) FirmwareTaggedFile;
    if (!store) return;
    // Makes room in front of the child for the marker field that WriteNested puts before the
    // record's field. It is reset below, so other records do not inherit the extra space.
    if (layer.sharedOutput) layer.inPlaceReserve = 12;
    if (store->Create(0, !noReserve_) != FirmwareTaggedFile::kOk)
        delete store;
    else
        store_ = store;
    layer.inPlaceReserve = 0;
}

void RecordSink::Attach(FirmwareTaggedFile* store) {
    // Attaching the store already held must not delete it.
    if (ownsStore_ && store_ != store) delete store_;
    store_ = store;
}

// Single results are ignored because a sticky error stops the later writes and shows in the final
// GetError. The hasExtra flag goes before the block so that the reader knows whether to look for
// one.
int RecordSink::WriteObjectHeader(const ObjectHeader& header) {
    if (!store_) return -1;
    store_->WriteLong(-200, static_cast<int32_t>(header.version));
    store_->WriteString(-201, header.name);
    store_->WriteString(-202, header.label);
    store_->WriteLong(-203, static_cast<int32_t>(header.classId));
    store_->WriteBool(-204, header.hasExtra);
    if (header.hasExtra) store_->WriteBlock(-205, sizeof header.extra, header.extra);
    return store_->GetError();
}

int RecordSink::WriteNested(int16_t tag, RecordSink& child) {
    if (!store_) return -1;
    if (!child.store_) {
        store_->SetError(FirmwareTaggedFile::kStreamError);
        return FirmwareTaggedFile::kStreamError;
    }
    // The marker stores the child's tag as a value. CollectObjectHeaders walks these markers to
    // find nested records whose tags it does not know beforehand, so the marker has to go before
    // the record.
    store_->WriteShort(kMarkerTag, tag);
    return store_->WriteRecord(tag, *child.store_);
}

int RecordSink::ReadObjectHeader(FirmwareTaggedFile* store, ObjectHeader* header, uint32_t occurrence) {
    if (!store) return -1;
    int32_t value = 0;
    store->ReadLong(-200, &value, occurrence);
    // The version field decides whether this occurrence exists. Without it the header is left as
    // it was and the other fields are not searched.
    if (store->GetError() == 0) {
        header->version = static_cast<uint32_t>(value);
        store->ReadString(-201, &header->name, occurrence);
        store->ReadString(-202, &header->label, occurrence);
        if (store->ReadLong(-203, &value, occurrence) == 0) header->classId = static_cast<uint32_t>(value);
        store->ReadBool(-204, &header->hasExtra, occurrence);
        if (header->hasExtra) store->ReadBlock(-205, sizeof header->extra, header->extra, occurrence);
    }
    const int error = store->GetError();
    // Running out of headers is the normal end of a listing, so the error is handed to the caller
    // and cleared from the store, which stays usable for the next search.
    if (error != 0) store->SetError(0);
    return error;
}

// Lists this record's own headers first, then descends into each nested record in marker order, so
// a parent comes before its children.
void RecordSink::CollectObjectHeaders(std::vector<ObjectHeader>& list) {
    if (!store_) return;
    for (uint32_t n = 1;; ++n) {
        ObjectHeader header;
        if (ReadObjectHeader(store_, &header, n) != 0) break;
        list.push_back(std::move(header));
    }
    std::vector<int16_t> seen;
    int16_t tag = 0;
    for (uint32_t n = 1; store_->ReadShort(kMarkerTag, &tag, n) == 0; ++n) {
        seen.push_back(tag);
        // Turns the marker's position into an occurrence of its tag. With markers 5, 7, 5 the
        // third gives k = 2, the second record with tag 5.
        const auto k = static_cast<uint32_t>(std::count(seen.begin(), seen.end(), tag));
        FirmwareTaggedFile* nested = nullptr;
        if (store_->ReadRecord(tag, &nested, k) == 0 && nested) {
            RecordSink sink(nested);
            sink.CollectObjectHeaders(list);
        }
        // A nested record that cannot be opened is skipped; its error would otherwise end the walk
        // at the next marker.
        store_->SetError(0);
    }
    // The loop ends on a failed marker search, and that error must not be left for the store's
    // next user.
    store_->SetError(0);
}

}  // namespace fw
