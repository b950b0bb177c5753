// DiskFile: the base library's file. Owns one open file with a sticky error state, makes temporary
// files that delete themselves, detects and writes byte-order marks, reads and writes text lines in
// 8-bit (ANSI code page), UTF-16LE, UTF-16BE or UTF-8 text, and reads and writes little-endian integers.
//
// Result codes: 0 success; -1 open/read/write failed (sticky); 5 end of file, a read returned no byte
// (sticky); 7 disk full or short write (not sticky, the caller may free space and write again).
// Once a code is sticky, Read, Write, Seek and Flush do nothing and answer it.
//
// An open for writing is exclusive: other programs of the family (and other DiskFiles) see the file as
// locked. An open for reading shares the file with other readers only (the sensor database, datasheets and
// language files are read by every program of the family at once) and keeps writers out while it lasts.
// The 8-bit line reader works through a small shared buffer: text lines are read on the UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "base/WString.h"

#include <filesystem>

namespace platform {
class File;
class AtomicFile;
class Result;
}  // namespace platform

// TextEncoding: how a file's text is stored.
enum TextEncoding : int {
    kEncodingAnsi = 0,     // 8-bit text in the ANSI code page, no mark
    kEncodingUtf16LE = 1,  // FF FE
    kEncodingUtf16BE = 2,  // FE FF
    kEncodingUtf8 = 3,     // EF BB BF
};

class DiskFile {
public:
    enum SeekOrigin { Begin = 0, Current = 1, End = 2 };
    // Why an Open of an existing file for reading failed, for a message that says what is wrong.
    enum OpenFailure : int {
        kOpenOk = 0,
        kOpenMissing,      // no such file (or folder of its path)
        kOpenDenied,       // this user may not read it
        kOpenPlantedLink,  // a link another user made in a folder others can write: not followed
        kOpenFolder,       // a folder, not a file
        kOpenNotAFile,     // a pipe, device or socket
        kOpenInUse,        // another program holds it unshared
        kOpenOther,
        kOpenAnotherUsers,  // another user's file (or folder on its way) in a folder others can write: not trusted
    };
    // Which files an open takes: any the person chose, or only one no other user could have put there (a
    // file the program reads or keeps on its own: its option file, the sensor database).
    enum Trust : int { kAnyFile = 0, kOwnFile = 1 };

    // Why a save (OpenForSave, then Commit) failed, for a message that says what is wrong.
    enum SaveFailure : int {
        kSaveOk = 0,
        kSaveNoFolder,      // the folder to save in does not exist
        kSaveDenied,        // this user may not write there (the folder, or a read-only file)
        kSavePlantedLink,   // a link another user made in a folder others can write: not followed
        kSaveAnotherUsers,  // another user's file (or folder on its way) in a folder others can write: not replaced
        kSaveNotAFile,      // a pipe, device or socket
        kSaveInUse,         // another program holds it unshared
        kSaveFolder,        // the name is a folder's
        kSaveDiskFull,      // the disk (or the user's share of it) is full
        kSaveOther,
    };

    static constexpr int kOk = 0;
    static constexpr int kFailed = -1;
    static constexpr int kEndOfFile = 5;
    static constexpr int kDiskFull = 7;

    // Longest piece of an 8-bit line delivered by one ReadAnsiLine call.
    static constexpr int kAnsiLinePiece = 255;

    DiskFile();
    ~DiskFile();
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    // Opens or creates the file. Empty path: a new temporary file "TF..." in the temporary folder,
    // deleted when this object goes. With create the file is made anew; with writable (and no create)
    // it is opened or created. Either way the encoding is stored and its mark written at the start.
    // Without both an existing file is opened for reading and its mark decides the encoding; as every
    // file the programs read, never through a link another user could have planted in a shared folder; with
    // kOwnFile neither is a file another user could have put there read.
    int Open(const WString& path, bool create, bool writable, TextEncoding encoding, Trust trust = kAnyFile);
    // Why the last Open for reading failed (kOpenOk when it did not).
    OpenFailure LastOpenFailure() const { return openFailure_; }
    // The same for an open of `path` by the platform's opener that answered `opened`.
    static OpenFailure FailureOf(const platform::Result& opened, const std::filesystem::path& path);
    // Starts a new file that replaces target only when Commit succeeds (the platform's atomic save):
    // until then the target is untouched, and a file never committed leaves nothing behind. The mark
    // of the encoding is written first.
    int OpenForSave(const WString& target, TextEncoding encoding, Trust trust = kAnyFile);
    // Puts a file started by OpenForSave in place of its target: 0, 7 disk full, -1 any other
    // failure (the target then is as it was). The file is closed either way.
    int Commit();
    // Why the last OpenForSave, Commit or CopyTo failed (kSaveOk when none did).
    SaveFailure LastSaveFailure() const { return saveFailure_; }
    // The same for a save of `path` that the platform's atomic save answered with `saved`.
    static SaveFailure SaveFailureOf(const platform::Result& saved, const std::filesystem::path& path);
    // Shares another open file: duplicates its handle (both share one position) and detects a mark
    // at that position.
    int Attach(const DiskFile& other);

    int Read(void* buffer, uint32_t count, uint32_t* countRead = nullptr);
    int Write(const void* data, uint32_t count, uint32_t* countWritten = nullptr);
    int ReadU16(uint16_t* value);
    int ReadU32(uint32_t* value);
    int WriteU16(uint16_t value);
    int WriteU32(uint32_t value);

    // One text line by the file's encoding; out is emptied first. 0 when a line end (or, for 8-bit
    // text, the 255-byte piece limit) was reached, 5 when the file ended (the bytes before the end are
    // still delivered), -1 when a read failed. With keepLineEnd the line end is part of the text.
    int ReadLine(WString& out, bool keepLineEnd);
    // The line readers themselves; both append to out.
    int ReadAnsiLine(WString& out, bool keepLineEnd);
    int ReadWideLine(WString& out, bool keepLineEnd);
    // False after an 8-bit line read that stopped at the 255-byte limit: the next call continues
    // the same line. Callers that need whole lines join the pieces while this is false.
    bool LastLineComplete() const { return lastLineComplete_; }
    // Appends every remaining line with its line end; 0 at the end of the file, else the failing code.
    int ReadAllText(WString& out);
    // The text and "\r\n" in the file's encoding.
    int WriteLine(const WString& text);

    int Flush();
    // The new position, or the sticky error (without moving); -1 when the system refuses the move.
    int64_t Seek(int64_t distance, SeekOrigin origin);
    int64_t Position() const;
    // Makes offset the end of the file (and the position); 0 or -1.
    int Truncate(int64_t offset);
    int64_t SeekToStart() { return Seek(BomSize(), Begin); }
    uint32_t GetSize() const;
    // The bytes of the mark at the file's start: 2 for UTF-16, 3 for UTF-8, 0 for 8-bit text and for text
    // whose encoding DetectUnmarkedText found.
    int BomSize() const;
    void DetectEncoding();
    // A file opened for reading without a mark: how its text is stored, found from its bytes. 8-bit text
    // holds no zero bytes, so a file that has them is UTF-16 (little-endian when they lie mostly at odd
    // offsets, behind the low byte of each Latin character, else big-endian); a file without them is UTF-8
    // when every byte is well-formed UTF-8, else text in the ANSI code page. Its lines are then read so,
    // from the start. False when the file cannot be read (the error stays).
    bool DetectUnmarkedText();
    int WriteBom();
    // Copies the whole file over the destination. The copy goes to a temporary file beside the
    // destination, which replaces it only when complete, so a failed copy leaves the old file intact.
    int CopyTo(const WString& destination, Trust trust = kAnyFile);

    // Gathers writes of up to `bytes` in memory and hands them to the system in one piece (0: every
    // write goes straight through). Every other operation first writes what is gathered; a failure
    // then is answered by the call that hit it (7 keeps the bytes for a later try, -1 is sticky).
    void SetWriteBuffer(uint32_t bytes);

    // Positioned reading and writing: one system call at most, the file position stays where it was.
    // ReadAt: 0; 5 when the file ends first (*countRead says how much came; not sticky); -1 when the
    // read fails (sticky). WriteAt changes bytes still gathered for that place in memory.
    // readAhead: bytes to fetch into the read-ahead block on a miss (0: the whole block; kReadDirect:
    // none, the read goes straight into the buffer, for pieces of a large field read once that would
    // only turn the block over).
    static constexpr uint32_t kReadDirect = UINT32_MAX;
    int ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* countRead = nullptr, uint32_t readAhead = 0);
    int WriteAt(int64_t offset, const void* data, uint32_t count);
    // ReadAt for large pieces that are read again and again (a data store's pages): copied without a
    // system call from the file's first part mapped into memory (platform::File::MapForReading); past
    // that part or the end, or where the file cannot be mapped, as ReadAt (the read-ahead block is not
    // used).
    int ReadMappedAt(int64_t offset, void* buffer, uint32_t count, uint32_t* countRead = nullptr);
    // The count bytes at offset where they lie in the file's mapped part, without a copy; null where
    // ReadMappedAt would copy nothing from the mapping (an error, gathered bytes that cannot be written
    // first, past the mapped part or the end, no mapping). The pointer holds until the file is cut
    // (SetEnd) or closed: a caller lets no other code run while it reads through it.
    const uint8_t* MappedBytes(int64_t offset, uint32_t count);
    // Serves small ReadAt calls from one read-ahead block of `bytes` (0: every read goes to the
    // system). Any write through this object drops the block.
    void SetReadBuffer(uint32_t bytes);
    bool HasReadBuffer() const { return readBlock_ != nullptr; }

    int GetError() const { return error_; }
    // The tagged record file's index builder takes back an end-of-file state that its own reading
    // caused; nothing else clears a sticky error.
    void ClearEndOfFile() {
        if (error_ == kEndOfFile) error_ = 0;
    }
    TextEncoding GetEncoding() const { return encoding_; }
    // The code page of 8-bit text (0: the ANSI code page). With UTF-8 (65001) a file without a mark reads
    // and writes its lines as UTF-8, each line whole (no 255-byte pieces that could cut a character).
    void SetTextCodePage(unsigned codePage) { codePage_ = codePage; }
    unsigned GetTextCodePage() const { return codePage_; }
    void SetEncoding(TextEncoding e) { encoding_ = e; }
    bool IsOpen() const;
    bool IsTemporary() const { return temporary_; }
    bool IsWritable() const { return writable_; }
    const WString& GetPath() const { return path_; }

private:
    int ReadLineBytes(int unit, bool byteSwap, bool limitPiece, std::u16string* wide, std::string* narrow,
                      bool keepLineEnd);
    int StoreIoError() const;
    int WritePending() const;
    int WriteDirect(const void* data, uint32_t count, uint32_t* countWritten);

    bool temporary_ = false;
    bool writable_ = false;
    OpenFailure openFailure_ = kOpenOk;
    SaveFailure saveFailure_ = kSaveOk;
    WString path_;
    std::unique_ptr<platform::File> file_;
    std::unique_ptr<platform::AtomicFile> save_;  // the file being saved (OpenForSave)
    mutable int error_ = 0;
    // Gathered writes: pending_ bytes for the file position pendingPos_.
    mutable std::unique_ptr<uint8_t[]> buffer_;
    uint32_t bufferSize_ = 0;
    mutable uint32_t pending_ = 0;
    mutable int64_t pendingPos_ = 0;
    // Read-ahead block of ReadAt: readHave_ bytes of the file from readStart_.
    std::unique_ptr<uint8_t[]> readBlock_;
    uint32_t readBlockSize_ = 0;
    mutable uint32_t readHave_ = 0;
    int64_t readStart_ = 0;
    TextEncoding encoding_ = kEncodingAnsi;
    bool unmarked_ = false;  // the encoding was found from the text, which has no mark
    unsigned codePage_ = 0;
    bool lastLineComplete_ = true;
    bool sync_ = true;  // Flush forces the data to the disk (not for temporary files)
};

// True when the file cannot be opened for exclusive reading and writing. A missing file is created,
// empty, by the check.
bool IsFileLocked(const WString& path);
