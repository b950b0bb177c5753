// The firmware's file object: one open entry of one volume, a byte position and a status. Paths are
// resolved over the volume list; values are little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fw/platform/volume.h"
#include "fw/string/wstring.h"

namespace fw {

inline constexpr int16_t kStreamOk = 0, kStreamNotFound = 3, kStreamMisaligned = 4;
// A write that did not reach the volume: the stream keeps saying so, so that a whole-file save that
// ignored one failed write still fails.
inline constexpr int16_t kStreamWriteFailed = 5;

class FileStream {
public:
    FileStream() = default;
    ~FileStream() { Close(false); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    bool Open(const char16_t* path);
    bool Create(const char16_t* path, uint32_t type, uint32_t attributes, bool deleteExisting);
    bool OpenUsbDrive(int n);
    bool Close(bool deleteFirst = false);
    bool Delete(bool recursive);

    bool FindNext(VolumeFindState* state);
    uint32_t GetSize();
    uint32_t GetType();
    uint32_t GetAttributes();
    uint32_t GetTime();
    bool SetTime(uint32_t time);
    bool IsEof();
    WString GetName(bool full, bool withVolume);
    WString GetPathPart(bool filePart);
    bool Rename(const char16_t* name);
    uint32_t GetPosition() const { return position_; }
    bool Seek(int64_t offset, bool relative);

    bool Write(const void* data, uint16_t length);
    bool WriteU8(uint8_t value);
    bool WriteU16(uint16_t value);
    bool WriteU32(uint32_t value);
    bool WriteU32At(uint32_t value, uint32_t offset);
    bool WriteText(const char16_t* text);
    bool WriteChars(const char16_t* text);
    bool SetSize(uint32_t size);
    bool CopyFrom(FileStream& source);

    bool Read(void* destination, uint16_t length, uint16_t* count = nullptr);
    bool ReadAt(void* destination, uint16_t length, uint32_t* position, uint16_t* count = nullptr);
    bool ReadU8(uint8_t* value);
    bool ReadU8(int8_t* value) { return ReadU8(reinterpret_cast<uint8_t*>(value)); }
    bool ReadU16(uint16_t* value);
    bool ReadU16(int16_t* value) { return ReadU16(reinterpret_cast<uint16_t*>(value)); }
    bool ReadU32(uint32_t* value);
    bool ReadU32(int32_t* value) { return ReadU32(reinterpret_cast<uint32_t*>(value)); }
    bool ReadText(char16_t* buffer, int maximum);
    bool MapRead(void** data, uint16_t maximum, uint16_t* count);
    bool MapReadAt(void** data, uint16_t maximum, uint16_t* count, uint32_t* position);

    int16_t GetStatus() const { return status_; }
    Volume* GetVolume() const { return volume_; }
    EntryHandle GetHandle() const { return handle_; }

private:
    // UTF-16LE characters in pieces of a few hundred: one volume write each, not one a character.
    bool WriteUnits(const char16_t* text, size_t chars);

    int16_t status_ = kStreamOk;
    uint32_t position_ = 0;
    Volume* volume_ = nullptr;
    EntryHandle handle_ = 0;
};

}  // namespace fw
