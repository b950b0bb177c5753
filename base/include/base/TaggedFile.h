// TaggedFile: the tagged record file that every document and settings file of the system uses.
//
// On disk (all integers little-endian):
//   mark      FF FE (the UTF-16LE byte-order mark; a file without it is read from offset 0)
//   header    u32 total length (5 + sum of 8 + data length over the fields), u8 kind
//   fields    u32 data length n, u16 type (TaggedFieldType), u16 tag, n data bytes; in write order
// A field of type 18 holds a whole child record with its own mark, header and fields.
//
// Records are written field by field and read through an index built once per record, so fields are
// found by tag and occurrence (counting from 1) in any order. A large record read through a read-ahead
// block is indexed as its fields are asked for (a reader going through it reads it once). Errors 1..99 and negative
// errors are sticky: every later read or write answers them at once. 101 (no such tag), 102 (fewer occurrences) and 104
// (buffer too small; the needed size is reported) block nothing.
//
// A damaged record (a field or child record that runs past its parent or past the end of the file)
// does not index: the open answers 1 (a large record indexed as read: the read that reaches the damage,
// and every read after it). Nothing is ever read from outside the record.
//
// While a save runs, the data manager sets a shared output file: every record made by Create is then
// written in place into it, and only the active writer may write typed fields (others get error 4).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/DiskFile.h"
#include "base/WString.h"

enum TaggedFieldType : uint16_t {
    kTfBool = 0,          // u32 1 or 0
    kTfShort = 1,         // i16 sign-extended to 32 bits; read back as its low 16 bits
    kTfInt = 2,           // i32
    kTfLong = 3,          // i32
    kTfUShort = 4,        // u32, the value zero-extended
    kTfULong = 5,         // u32
    kTfHandle = 6,        // 32-bit handle value
    kTfDouble = 7,        // IEEE double
    kTfBytes = 9,         // raw bytes, readable as 8-bit text in the ANSI code page
    kTfText = 10,         // UTF-16LE text with its NUL
    kTfIntArray = 12,     // i32 array (read only)
    kTfArray32 = 13,      // 32-bit array
    kTfDoubleArray = 17,  // double array
    kTfRecord = 18,       // nested record with its own mark
    kTfBlock = 19,        // raw bytes, read back only as a block
    kTfArray21 = 21,      // 32-bit array (read only)
};

// The types that hold one 32-bit integer (readers that take whichever of them a writer chose).
inline constexpr bool IsTaggedInteger32(uint16_t type) {
    return type == kTfBool || type == kTfInt || type == kTfLong || type == kTfUShort || type == kTfULong ||
           type == kTfHandle;
}

// One index entry: a field, or a run of consecutive fields of equal length, type and tag.
struct TaggedFieldEntry {
    static constexpr uint32_t kInlineSize = 32;

    uint32_t length = 0;
    uint16_t type = 0;
    uint16_t tag = 0;
    uint8_t data[kInlineSize] = {};  // the data itself when IsInline()
    uint32_t position = 0;           // file position of the data (of the first field of a run)
    uint32_t repeats = 0;            // k - 1 for a run of k fields
    uint32_t before = 0;             // fields of the same tag in the record before this entry

    bool IsInline() const { return length <= kInlineSize && type != kTfRecord && repeats == 0; }
    // Same length, type and tag and not a record: the two may form a run. Runs of larger fields
    // (samples of many values) take one entry too, so a long series costs no memory per field.
    bool SameShape(const TaggedFieldEntry& other) const;
    void AddRepeat() { ++repeats; }
    // The place-th field (from 1) of the run, as a single entry read from the file.
    TaggedFieldEntry GetRepeat(uint32_t place) const;
};

// A device-independent bitmap as read from a bitmap field, checked and ready for the drawing layer.
struct DibImage {
    int32_t width = 0;
    int32_t height = 0;  // negative: rows stored top-down
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;   // 0 RGB, 1 RLE8, 2 RLE4, 3 bit fields
    uint32_t colorCount = 0;    // entries of the colour table (3 for the masks of bit fields)
    std::vector<uint8_t> info;  // the information header as stored, then the colour table (or masks)
    std::vector<uint8_t> bits;  // the pixel bits
};

class TaggedFile {
public:
    // Error codes.
    static constexpr int kOk = 0;
    static constexpr int kIoError = 1;
    static constexpr int kNoMemory = 2;
    static constexpr int kTypeMismatch = 3;
    static constexpr int kWriteBlocked = 4;
    static constexpr int kBadBitmap = -1;
    static constexpr int kNoTag = 101;
    static constexpr int kNoOccurrence = 102;
    static constexpr int kBufferTooSmall = 104;

    static bool IsSticky(int code) { return code < 0 || (code >= 1 && code <= 99); }

    TaggedFile();
    ~TaggedFile();
    TaggedFile(const TaggedFile&) = delete;
    TaggedFile& operator=(const TaggedFile&) = delete;

    // write: creates the file (FF FE, length 5, kind 0); the destructor writes the final length.
    // The file is saved atomically: it replaces the target only when closed.
    // read: opens the file and indexes its record. 0 or 1. trust: which files are taken (DiskFile::Open); the
    // last open's failure is GetFile()->LastOpenFailure().
    int Open(const WString& path, bool write, DiskFile::Trust trust = DiskFile::kAnyFile);
    // Ends a file opened for writing: writes its length and puts it in place of the target. 0, or
    // -1 when anything failed (the target is then as it was). The destructor does the same.
    int Close();
    // Drops a file opened for writing without saving it: the target stays as it was.
    void Discard();
    // Why the save of a file opened for writing failed (its Open, or its Close); kSaveOk when it did not.
    DiskFile::SaveFailure LastSaveFailure() const { return saveFailure_; }
    // Starts a record for writing: in place in the shared output file when one is set (placeholder:
    // 8 bytes first, room for the field header the parent writes), else in a temporary file. 0 or 1.
    int Create(uint8_t kind, bool placeholder);
    // Opens the record at the file's position through a second handle on that file. 0 or 1.
    int OpenNested(const DiskFile& file);
    // Copies a record held in memory (header and fields, no mark) and indexes it. 0 or 1.
    int OpenMemory(const void* bytes, uint32_t size);
    // Copies another record (header and fields) into a temporary file and indexes it. 0 or 1.
    int CopyFrom(TaggedFile& other);
    // The whole record without its mark, its first u32 set to the block's size; null when out of
    // memory or unreadable.
    std::unique_ptr<uint8_t[]> ReadAll(uint32_t* size);
    // Empties a record that starts its own file; -1 for any other record.
    int Clear();
    // Completes a record made by Create: writes its length and appends it to target (unless it was
    // written in place in target). 0 or -1.
    int FinishRecord(DiskFile& target);

    // Writing. Every typed writer first checks IsWriteBlocked.
    int WriteField(uint32_t size, uint16_t type, uint16_t tag, const void* data);
    bool IsWriteBlocked();
    int WriteBool(uint16_t tag, bool value);
    int WriteShort(uint16_t tag, int16_t value);
    int WriteInt(uint16_t tag, int32_t value);
    int WriteLong(uint16_t tag, int32_t value);
    int WriteUShort(uint16_t tag, uint16_t value);
    int WriteULong(uint16_t tag, uint32_t value);
    int WriteHandle(uint16_t tag, uint32_t value);
    int WriteDouble(uint16_t tag, double value);
    int WriteBytes(uint16_t tag, uint32_t size, const void* data);
    int WriteText(uint16_t tag, const char16_t* text);
    int WriteString(uint16_t tag, const WString& text);
    int WriteArray32(uint16_t tag, uint32_t count, const void* values);
    int WriteDoubleArray(uint16_t tag, uint32_t count, const double* values);
    int WriteBlock(uint16_t tag, uint32_t size, const void* data);
    int WriteRecord(uint16_t tag, TaggedFile& child);
    // count consecutive fields of one shape, the same bytes as count WriteField calls, written in
    // large pieces; data holds count x size bytes. 0 or the error.
    int WriteFieldRun(uint32_t size, uint16_t type, uint16_t tag, uint32_t count, const void* data);
    // count fields of `values` doubles each (type 17), from data packed field after field.
    int WriteDoubleArrays(uint16_t tag, uint32_t values, uint32_t count, const double* data);

    // Reading. Scalar readers change the destination only on success.
    int ReadField(uint32_t size, uint16_t type, uint16_t tag, void* destination, int occurrence = 1,
                  uint32_t* needed = nullptr);
    int ReadBool(uint16_t tag, bool* value, int occurrence = 1);
    int ReadShort(uint16_t tag, int16_t* value, int occurrence = 1);
    int ReadInt(uint16_t tag, int32_t* value, int occurrence = 1);
    int ReadLong(uint16_t tag, int32_t* value, int occurrence = 1);
    int ReadUShort(uint16_t tag, uint16_t* value, int occurrence = 1);
    int ReadULong(uint16_t tag, uint32_t* value, int occurrence = 1);
    int ReadHandle(uint16_t tag, uint32_t* value, int occurrence = 1);
    // How ReadInteger turns a stored integer into a value.
    enum class IntegerRead {
        kTyped,     // as the stored type defines it: Int and Long signed, ULong and Handle unsigned,
                    // the 16 bits of a UShort, 0 or 1 of a Bool; a length other than 4 is a sticky
                    // type mismatch (as the typed reads)
        kRaw,       // the stored 32 bits as they are (sign-extended); a length other than 4 as kTyped
        kRawFirst,  // the first 32 bits of a field held in the index of at least 4 bytes; any other
                    // field reads as missing, never as an error
    };
    // One integer field of whichever integer type (IsTaggedInteger32) its writer chose. 0 with
    // *value set; kNoTag (or kNoOccurrence) when the field is missing or of another type.
    int ReadInteger(uint16_t tag, int64_t* value, int occurrence = 1, IntegerRead how = IntegerRead::kTyped);
    int ReadDouble(uint16_t tag, double* value, int occurrence = 1);
    // Up to size bytes; count (when given) gets the number of bytes stored in the field.
    int ReadBytes(uint16_t tag, void* buffer, uint32_t size, int occurrence = 1, uint32_t* count = nullptr);
    // A text into a buffer of chars characters; an 8-bit field is converted. Always NUL-terminated
    // on success.
    int ReadText(uint16_t tag, char16_t* buffer, uint32_t chars, int occurrence = 1);
    int ReadBlock(uint16_t tag, void* buffer, uint32_t size, int occurrence = 1);
    int ReadIntArray(uint16_t tag, int32_t* values, uint32_t count, int occurrence = 1);
    int ReadArray32(uint16_t tag, void* values, uint32_t count, int occurrence = 1);
    int ReadArray21(uint16_t tag, void* values, uint32_t count, int occurrence = 1);
    int ReadDoubleArray(uint16_t tag, double* values, uint32_t count, int occurrence = 1);
    // Doubles first .. first + count - 1 of a double-array field, for reading a long array a piece at a
    // time into one buffer. 0; kTypeMismatch when the field is no array of whole doubles or holds fewer.
    int ReadDoubleArrayPart(uint16_t tag, uint32_t first, uint32_t count, double* values, int occurrence = 1);
    // Occurrences first, first + 1, ... of a tag, each of exactly this type and size, packed into
    // destination (room for count fields), read in large pieces. Stops without an error at the first
    // occurrence that is missing or of another shape (a single read of it tells why); *countRead
    // says how many were read. 0, or the sticky error (nothing read).
    int ReadFieldRun(uint32_t size, uint16_t type, uint16_t tag, int first, uint32_t count, void* destination,
                     uint32_t* countRead);
    int ReadDoubleArrays(uint16_t tag, uint32_t values, int first, uint32_t count, double* destination,
                         uint32_t* countRead);
    // A text of any length. After success the error field is 0.
    int ReadString(uint16_t tag, WString& text, int occurrence = 1);
    int ReadStringOpt(uint16_t tag, WString* text, int occurrence = 1);
    // Opens a nested record as a new TaggedFile; the caller owns and deletes *child.
    int ReadRecord(uint16_t tag, TaggedFile** child, int occurrence = 1);
    // A bitmap file stored as the body of a nested record, checked and read into image.
    int ReadBitmap(uint16_t tag, DibImage* image, int occurrence = 1);

    int BuildIndex();
    int FindField(uint16_t tag, int occurrence, TaggedFieldEntry* entry);
    // How many fields of a tag the record holds (0 when none or when the record does not index).
    uint64_t CountFields(uint16_t tag);

    int GetError() const { return error_; }
    // What a record's load or save reports: a positive sticky error (1..99), else 0 (missing fields
    // and negative errors are not the caller's failure to report).
    int GetFileError() const { return error_ >= 1 && error_ <= 99 ? error_ : 0; }
    void SetError(int code) { error_ = code; }
    uint8_t GetKind() const { return kind_; }
    void SetKind(uint8_t kind) { kind_ = kind; }
    uint32_t GetTotalLength() const { return totalLength_; }
    uint32_t GetDataStart() const { return dataStart_; }
    DiskFile* GetFile() const { return file_; }
    size_t IndexSize() { return CompleteIndex() == kOk ? index_.size() : 0; }
    // The index, sorted by tag (file order among equal tags); empty until built.
    const std::vector<TaggedFieldEntry>& Index() {
        CompleteIndex();
        return index_;
    }

    // The shared output file of a save, and the writer that may write into it.
    static void SetSharedOutputFile(DiskFile* file);
    static DiskFile* GetSharedOutputFile();
    static TaggedFile* GetActiveWriter();
    // Makes this record, written in place in the shared output file, its writer again (after a record was
    // written aside with the shared output file unset).
    void ResumeSharedWriting();

private:
    int Fail(int code) {
        error_ = code;
        return code;
    }
    void Reset();
    bool OwnsFile() const { return ownedFile_ != nullptr; }
    int OpenShared(const TaggedFile& parent, uint64_t position, uint64_t limit);
    bool SeekTo(uint64_t position);
    bool ReadAt(uint64_t position, void* buffer, uint32_t size, uint32_t readAhead = 0);
    bool ReadEntryData(const TaggedFieldEntry& entry, void* buffer, uint32_t size);
    int ReadHeaderAt(uint64_t pos, uint32_t mark, uint64_t limit);
    int OpenTemporary();
    int IndexFields(uint64_t begin, uint64_t end);
    int StartIndex();
    int IndexNextField();
    int CompleteIndex();
    int IndexAndSort(uint64_t begin, uint64_t end);
    void SortIndex();
    bool FindIndexed(uint16_t tag, uint64_t k, TaggedFieldEntry* entry, int* result);
    int ReadFieldImpl(uint32_t size, uint16_t type, uint16_t tag, void* destination, int occurrence, uint32_t* needed,
                      uint32_t* copied);
    int ReadStringImpl(uint16_t tag, WString* text, int occurrence, bool clearAfterSecondRead);
    int OpenNestedLimited(const DiskFile& file, uint64_t limit);
    bool AppendFileRange(DiskFile& from, uint64_t start, uint64_t count, DiskFile& to);

    DiskFile* file_ = nullptr;
    // Owned file; records opened from it by ReadRecord share it (and its read-ahead block).
    std::shared_ptr<DiskFile> ownedFile_;
    bool writeMode_ = false;
    uint32_t totalLength_ = 5;
    uint8_t kind_ = 0;
    uint32_t dataStart_ = 0;
    int error_ = 0;
    bool moved_ = false;        // the file position may no longer be at the record's end
    bool placeholder_ = false;  // made in place in the shared output file behind 8 placeholder bytes
    DiskFile::SaveFailure saveFailure_ = DiskFile::kSaveOk;
    std::vector<TaggedFieldEntry> index_;
    // A large record is indexed as its fields are asked for: index_ then holds the fields before `next`
    // in file order (not yet sorted), and byTag the entries of each tag.
    struct PartialIndex {
        uint64_t next = 0;
        uint64_t end = 0;
        std::unordered_map<uint16_t, std::vector<uint32_t>> byTag;
    };
    std::unique_ptr<PartialIndex> partial_;
};
