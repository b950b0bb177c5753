// The firmware's tagged record file: one record (u32 total, u8 kind, then fields {u32 length, u16 type,
// i16 tag, data}) on a FileStream, written field by field and read by a sequential search that goes on
// from where the previous one stopped. No byte-order mark is written; records written by the desktop
// carry one and are read at offset 2, which their nested records inherit.
//
// While an experiment file is written, every record is created in place in the shared output file
// (behind room for its parent's marker and field header); otherwise each record lives in a temporary
// file on the RAM disk until its parent copies it in. RecordSink is what every saver writes through: it
// owns or borrows a record and adds the object header (tags -200..-205) and the marker (tag -100, the
// nested record's tag) that goes in front of every nested record.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "base/TaggedFile.h"
#include "fw/platform/file_stream.h"
#include "fw/string/wstring.h"

namespace fw {

inline constexpr uint16_t kTfValue20 = 20;
inline constexpr int16_t kMarkerTag = -100;

class FirmwareTaggedFile {
public:
    static constexpr int kOk = 0, kStreamError = 1, kNoMemory = 2, kTypeMismatch = 3;
    static constexpr int kNoTag = 101, kNoOccurrence = 102, kTooSmall = 104;
    static constexpr int kModeRead = 1, kModeWrite = 2;
    static constexpr uint32_t kStringReadBytes = 8192;
    static bool IsSticky(int code) { return code >= 1 && code <= 99; }

    FirmwareTaggedFile() = default;
    ~FirmwareTaggedFile();
    FirmwareTaggedFile(const FirmwareTaggedFile&) = delete;
    FirmwareTaggedFile& operator=(const FirmwareTaggedFile&) = delete;

    // Starts a new record: in place in the shared output file (reserve: room for the parent's field
    // header, and the marker while a sink creates it), else in a temporary file. The error code.
    int Create(uint8_t kind, bool reserve);
    // Binds to the stream at its position: mode 2 writes a header, mode 1 skips `offset` bytes and reads
    // one (a header whose length runs past the stream is refused). 0 or 1.
    int Attach(FileStream* stream, int mode, uint16_t offset);
    // Writes the total length into the header. 0 or 1.
    int FinishHeader();

    uint32_t GetBodyLength() const { return totalLength_ - 5; }
    uint32_t GetEndOffset() const { return dataStart_ + totalLength_ - 5; }
    uint32_t GetHeaderOffset() const { return dataStart_ - offset_ - 5; }
    uint32_t GetTotalLength() const { return totalLength_; }
    uint32_t GetDataStart() const { return dataStart_; }
    uint8_t GetKind() const { return kind_; }
    uint16_t GetOffset() const { return offset_; }
    FileStream* GetStream() const { return stream_; }

    int GetError() const { return error_; }
    void SetError(int code) { error_ = code; }
    // A missing tag or occurrence: an optional field left out, or the end of an occurrence walk.
    static bool IsNotFound(int code) { return code == kNoTag || code == kNoOccurrence; }
    // Clears the error when it only says a field was not found (no error for an optional field).
    void ClearNotFound() {
        if (IsNotFound(error_)) error_ = 0;
    }

    int WriteField(uint32_t length, uint16_t type, int16_t tag, const void* data);
    int WriteBool(int16_t tag, bool value);
    int WriteShort(int16_t tag, int16_t value);
    int WriteInt(int16_t tag, int32_t value);
    int WriteLong(int16_t tag, int32_t value);
    int WriteUShort(int16_t tag, uint16_t value);
    int WriteHandle(int16_t tag, uint32_t value);
    int WriteDouble(int16_t tag, double value);
    int WriteText(int16_t tag, const char16_t* text);
    int WriteString(int16_t tag, const WString& text);
    int WriteIntArray(int16_t tag, uint32_t count, const int32_t* values);
    // Nests a child written completely and not yet finished.
    int WriteRecord(int16_t tag, FirmwareTaggedFile& child);
    int WriteBlock(int16_t tag, uint32_t length, const void* data);
    int WriteValue20(int16_t tag, uint32_t value);
    int WriteArray21(int16_t tag, uint32_t count, const uint32_t* values);

    // The search behind every reader: leaves the stream at the data of the field found. The result
    // code; *length gets the field's length.
    int FindField(uint32_t max, uint16_t type, int16_t tag, uint32_t occurrence, uint32_t* length = nullptr);
    // Reads the field (or as much of it as max allows; 104 reads nothing); *needed gets its length.
    int ReadField(uint32_t max, uint16_t type, int16_t tag, void* destination, uint32_t occurrence,
                  uint32_t* needed = nullptr);
    int ReadBool(int16_t tag, bool* value, uint32_t occurrence = 1);
    int ReadShort(int16_t tag, int16_t* value, uint32_t occurrence = 1);
    int ReadInt(int16_t tag, int32_t* value, uint32_t occurrence = 1);
    int ReadLong(int16_t tag, int32_t* value, uint32_t occurrence = 1);
    int ReadUShort(int16_t tag, uint16_t* value, uint32_t occurrence = 1);
    int ReadHandle(int16_t tag, uint32_t* value, uint32_t occurrence = 1);
    int ReadDouble(int16_t tag, double* value, uint32_t occurrence = 1);
    int ReadValue20(int16_t tag, uint32_t* value, uint32_t occurrence = 1);
    int ReadString(int16_t tag, WString* target, uint32_t occurrence = 1);
    // A field shorter than count values leaves the rest zero.
    int ReadIntArray(int16_t tag, uint32_t count, int32_t* values, uint32_t occurrence = 1);
    int ReadDoubleArray(int16_t tag, uint32_t count, double* values, uint32_t occurrence = 1);
    // Opens a nested record on the same stream; the caller deletes it (it never owns the stream).
    int ReadRecord(int16_t tag, FirmwareTaggedFile** child, uint32_t occurrence = 1);
    int ReadRecord(int16_t tag, std::unique_ptr<FirmwareTaggedFile>* child, uint32_t occurrence = 1);
    int ReadBlock(int16_t tag, uint32_t max, void* destination, uint32_t occurrence = 1);
    int ReadArray21(int16_t tag, uint32_t count, uint32_t* values, uint32_t occurrence = 1);

private:
    int Fail(int code) {
        error_ = code;
        return code;
    }
    int WriteValue32(int16_t tag, uint16_t type, uint32_t value);
    int ReadValue32(int16_t tag, uint16_t type, uint32_t* value, uint32_t occurrence);
    bool ReadBytes(void* destination, uint32_t n);
    bool WriteBytes(const void* data, uint32_t n);
    bool SeekTo(uint32_t position);

    FileStream* stream_ = nullptr;
    bool ownsStream_ = false;
    uint32_t totalLength_ = 5;
    uint8_t kind_ = 0;
    uint32_t dataStart_ = 0;
    int error_ = 0;
    int mode_ = 0;
    int16_t lastTag_ = -1;
    uint32_t lastOccurrence_ = 0xFFFFFFFF;
    uint16_t offset_ = 0;
    // Where this record's own last read stopped: a search goes on from here even after a nested
    // record read on the same stream moved it.
    uint32_t cursor_ = 0;
    // Every tag searched in this record so far, a bit a tag (made on the first search).
    std::vector<uint64_t> tagsSearched_;
};

// The record layer's shared state: the stream of the experiment file being written (null otherwise),
// and whether savers write only their object headers and nested records.
void SetSharedOutputFile(FileStream* stream);
FileStream* GetSharedOutputFile();
void SetHeadersOnlySave(bool on);
bool HeadersOnlySave();

struct ObjectHeader {
    uint32_t version = 0;
    WString name;
    WString label;
    uint32_t classId = 0;
    bool hasExtra = false;
    uint8_t extra[32] = {};
};

// The record every firmware object's save and load goes through.
class RecordSink {
public:
    // Owns and creates its store.
    explicit RecordSink(bool noReserve = false);
    // Wraps (and owns) the given store.
    RecordSink(FirmwareTaggedFile* store, bool noReserve = false);
    virtual ~RecordSink();
    RecordSink(const RecordSink&) = delete;
    RecordSink& operator=(const RecordSink&) = delete;

    void CreateStore();
    void Attach(FirmwareTaggedFile* store);
    FirmwareTaggedFile* GetStore() const { return store_; }
    // The store's error, -1 without a store.
    int GetError() const { return store_ ? store_->GetError() : -1; }
    void ClearError() {
        if (store_) store_->SetError(0);
    }
    void SetOwner(bool owns) { ownsStore_ = owns; }

    int WriteObjectHeader(const ObjectHeader& header);
    // Writes the marker and then nests the child's store (the child sink keeps and deletes it).
    int WriteNested(int16_t tag, RecordSink& child);
    static int ReadObjectHeader(FirmwareTaggedFile* store, ObjectHeader* header, uint32_t occurrence = 1);
    // Every object header of the saved tree, depth first through the markers.
    void CollectObjectHeaders(std::vector<ObjectHeader>& list);

private:
    FirmwareTaggedFile* store_ = nullptr;
    bool ownsStore_ = true;
    bool noReserve_ = false;
};

}  // namespace fw
