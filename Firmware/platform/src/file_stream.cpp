// FileStream: path resolution over the volume list and the typed reads and writes on one open entry.
#include "fw/platform/file_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "platform/file.h"

namespace fw {

namespace {
// Gives callers one open entry at a time on a volume, with a position that typed reads and writes
// move along. A path goes through ResolvePath to a volume and the rest of the path, and Open or
// Create turns that rest into a handle. The integer and text calls build on Write and Read, which
// pass the handle and position to the volume. Closing drops the handle but keeps the volume, so a
// later path without a volume name resolves there. Multi-byte values are stored low byte first.
uint32_t NowSeconds() { return Kernel().systemSeconds.load(std::memory_order_relaxed); }
constexpr uint16_t kCopyPiece = 128;
constexpr size_t kCharsPerWrite = 256;  // characters a text write hands the volume at once
}  // namespace

// Returns false just for a lone backslash, which stands for the list of volumes. After two
// backslashes the text is matched against the volume names: with a volume named V, the text V\a
// gives that volume and the rest "a". An unmatched name falls to the RAM disk with the name still
// in the rest. Other paths use the current volume, or the RAM disk without one, less one leading
// backslash. The path must not be null.
bool ResolvePath(const char16_t* path, Volume* current, Volume** volume, const char16_t** rest) {
    if (path[0] == u'\\' && path[1] == 0) return false;
    if (path[0] == u'\\' && path[1] == u'\\') {
        const char16_t* text = path + 2;
        for (Volume* v : Volumes()) {
            const WString name = v->GetName();
            if (!StartsWithName(text, name.c_str())) continue;
            const int n = name.GetLength();
            *volume = v;
            *rest = text + n + (text[n] == u'\\' ? 1 : 0);
            return true;
        }
        *volume = RamDisk();
        *rest = text;
        return true;
    }
    *volume = current ? current : RamDisk();
    *rest = path + (path[0] == u'\\' ? 1 : 0);
    return true;
}

// A null volume means the RAM disk. The handle is closed again at once, since the caller gets just
// the answer.
bool VolumeHasPath(Volume* volume, const char16_t* path) {
    Volume* v = volume ? volume : RamDisk();
    if (!v || !path) return false;
    const EntryHandle h = v->Open(0, path + (path[0] == u'\\' ? 1 : 0));
    if (!h) return false;
    v->Close(h);
    return true;
}

// For the volume list Open succeeds without a handle, so Delete then returns false and nothing is
// removed.
bool DeletePath(const char16_t* path) {
    FileStream s;
    return s.Open(path) && s.Delete(false);
}

// Also true for the lone backslash, because Open accepts the volume list.
bool PathExists(const char16_t* path) {
    FileStream s;
    return s.Open(path);
}

// Resolves against the volume left by an earlier Open, Create or OpenUsbDrive. Success does not
// imply a handle: for the volume list both volume and handle are empty, and FindNext then walks
// the volumes.
bool FileStream::Open(const char16_t* path) {
    Close(false);
    if (!path) return false;
    Volume* v = nullptr;
    const char16_t* rest = nullptr;
    if (!ResolvePath(path, volume_, &v, &rest)) {
        volume_ = nullptr;  // the volume list
        status_ = kStreamOk;
        return true;
    }
    volume_ = v;
    handle_ = v ? v->Open(0, rest) : 0;
    status_ = handle_ ? kStreamOk : kStreamNotFound;
    return handle_ != 0;
}

// With deleteExisting the old entry is removed before the new one is made, so a failed creation
// does not bring it back.
bool FileStream::Create(const char16_t* path, uint32_t type, uint32_t attributes, bool deleteExisting) {
    Close(false);
    if (!path || !path[0]) return false;
    Volume* v = nullptr;
    const char16_t* rest = nullptr;
    if (!ResolvePath(path, volume_, &v, &rest) || !v) {
        status_ = kStreamNotFound;
        return false;
    }
    volume_ = v;
    if (deleteExisting) {
        if (const EntryHandle old = v->Open(0, rest)) {
            v->Delete(old, false);
            v->Close(old);
        }
    }
    handle_ = v->Create(0, type, attributes, rest);
    status_ = handle_ ? kStreamOk : kStreamNotFound;
    return handle_ != 0;
}

// Selects the drive without opening an entry. A following Open with a path that names no volume
// then resolves on this drive.
bool FileStream::OpenUsbDrive(int n) {
    Close(false);
    volume_ = GetUsbDriveVolume(n);
    return volume_ != nullptr;
}

// Deletion has to come before closing because it needs the live handle. Status returns to OK here,
// so a caller that wants to know about a failed write must ask before closing.
bool FileStream::Close(bool deleteFirst) {
    if (!volume_ || !handle_) return false;
    if (deleteFirst) volume_->Delete(handle_, false);
    const bool closed = volume_->Close(handle_);
    status_ = kStreamOk;
    position_ = 0;
    handle_ = 0;
    return closed;
}

// The stream ends up closed whether or not the volume could delete the entry.
bool FileStream::Delete(bool recursive) {
    if (!volume_ || !handle_) return false;
    const bool deleted = volume_->Delete(handle_, recursive);
    Close(false);
    return deleted;
}

// On a volume the handle is the folder being listed. Without a volume, cursorA is an index into
// the volume list, so the state must start at zero.
bool FileStream::FindNext(VolumeFindState* state) {
    if (!state) return false;
    if (volume_) return volume_->FindNext(handle_, state);
    const auto& list = Volumes();
    if (state->cursorA < 0 || size_t(state->cursorA) >= list.size()) return false;
    state->name = list[size_t(state->cursorA)]->GetName();
    state->type = kEntryTypeFolder;
    state->time = 0;
    state->size = 0;
    ++state->cursorA;
    return true;
}

uint32_t FileStream::GetSize() { return handle_ ? volume_->GetSize(handle_) : 0; }
uint32_t FileStream::GetType() { return handle_ ? volume_->GetType(handle_) : 0; }
uint32_t FileStream::GetAttributes() { return handle_ ? volume_->GetAttributes(handle_) : 0; }
uint32_t FileStream::GetTime() { return handle_ ? volume_->GetTime(handle_) : 0; }
bool FileStream::SetTime(uint32_t time) { return handle_ && volume_->SetTime(handle_, time); }
// False when nothing is open, so a loop that waits for the end must also look at failed reads.
bool FileStream::IsEof() { return handle_ && position_ >= GetSize(); }
bool FileStream::Rename(const char16_t* name) {
    return handle_ && name && !platform::TakeFaultPoint() && volume_->Rename(handle_, name);
}

WString FileStream::GetName(bool full, bool withVolume) {
    if (!handle_) return WString();
    WString name = volume_->GetEntryName(handle_, full);
    if (!withVolume) return name;
    return u"\\\\" + volume_->GetName() + name;
}

// Splits at the last backslash: \a\b gives "b" as the file part and \a as the folder part. A name
// without a backslash is returned whole for either part.
WString FileStream::GetPathPart(bool filePart) {
    const WString full = GetName(true, false);
    const int cut = full.ReverseFindChar(u'\\');
    if (cut < 0) return full;
    return filePart ? full.MidToEnd(cut + 1) : full.Left(cut);
}

// Computes in 64 bits so that a negative result is seen before narrowing. The end itself is
// allowed: at position 90 of 100 bytes, a relative 10 succeeds, while 11 fails and leaves the
// position alone.
bool FileStream::Seek(int64_t offset, bool relative) {
    if (!handle_) return false;
    const int64_t to = offset + (relative ? int64_t(position_) : 0);
    if (to < 0 || to > int64_t(GetSize())) return false;
    position_ = static_cast<uint32_t>(to);
    return true;
}

bool FileStream::Write(const void* data, uint16_t length) {
    if (!handle_) return false;
    if (platform::TakeFaultPoint() || !volume_->Write(handle_, &position_, data, length)) {
        // The failure stays in the status through later successful writes until Close resets it,
        // so a check after a series of writes, as in SaveWholeFile, still sees it.
        status_ = kStreamWriteFailed;
        return false;
    }
    // The result is ignored because a volume may refuse: the flash volume takes a time once, so
    // there the first write's time remains.
    volume_->SetTime(handle_, NowSeconds());
    return true;
}

bool FileStream::WriteU8(uint8_t value) { return Write(&value, 1); }

bool FileStream::WriteU16(uint16_t value) {
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    return Write(bytes, 2);
}

bool FileStream::WriteU32(uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return Write(bytes, 4);
}

// Patches a value at an earlier offset and then returns to the old position, also when the write
// fails. The offset may not lie beyond the current size.
bool FileStream::WriteU32At(uint32_t value, uint32_t offset) {
    const uint32_t old = position_;
    if (!Seek(offset, false)) return false;
    const bool written = WriteU32(value);
    position_ = old;
    return written;
}

// Works in pieces so the byte count fits the 16-bit length of Write: 600 characters go out as 512,
// 512 and 176 bytes. Pieces already written stay when a later one fails.
bool FileStream::WriteUnits(const char16_t* text, size_t chars) {
    for (size_t done = 0; done < chars;) {
        const size_t n = std::min<size_t>(chars - done, kCharsPerWrite);
        uint8_t bytes[kCharsPerWrite * 2];
        for (size_t i = 0; i < n; ++i) {
            bytes[2 * i] = uint8_t(text[done + i]);
            bytes[2 * i + 1] = uint8_t(text[done + i] >> 8);
        }
        if (!Write(bytes, uint16_t(n * 2))) return false;
        done += n;
    }
    return true;
}

// The added one writes the terminating zero, which ReadText needs to find the end.
bool FileStream::WriteText(const char16_t* text) {
    if (!handle_ || !text) return false;
    return WriteUnits(text, std::char_traits<char16_t>::length(text) + 1);
}

// Writes no terminator, and treats null or empty text as a failure.
bool FileStream::WriteChars(const char16_t* text) {
    const size_t chars = text ? std::char_traits<char16_t>::length(text) : 0;
    return handle_ && chars != 0 && WriteUnits(text, chars);
}

bool FileStream::SetSize(uint32_t size) {
    if (!handle_) return false;
    position_ = size;
    return volume_->SetSize(handle_, size);
}

// Copies the source from its start to this stream's current position, then restores the source's
// position. For 300 bytes the pieces are 128, 128 and 44. A short read or failed write leaves
// remaining above zero and so returns false, while an empty source succeeds.
bool FileStream::CopyFrom(FileStream& source) {
    const uint32_t sourcePosition = source.position_;
    source.position_ = 0;
    uint32_t remaining = source.GetSize();
    uint8_t piece[kCopyPiece];
    while (remaining) {
        const auto want = static_cast<uint16_t>(std::min<uint32_t>(remaining, kCopyPiece));
        uint16_t got = 0;
        if (!source.Read(piece, want, &got)) break;
        if (got && !Write(piece, got)) break;
        remaining -= got;
        if (got < want) break;
    }
    source.position_ = sourcePosition;
    // Comes after the writes, which have set the present time themselves.
    if (handle_) SetTime(source.GetTime());
    return remaining == 0;
}

bool FileStream::Read(void* destination, uint16_t length, uint16_t* count) {
    return ReadAt(destination, length, &position_, count);
}

// Works at the caller's position and leaves the stream's own alone. The count is cleared first, so
// it reads zero when no entry is open.
bool FileStream::ReadAt(void* destination, uint16_t length, uint32_t* position, uint16_t* count) {
    if (count) *count = 0;
    if (!handle_) {
        status_ = kStreamNotFound;
        return false;
    }
    return volume_->Read(handle_, position, destination, length, count);
}

bool FileStream::ReadU8(uint8_t* value) {
    uint16_t got = 0;
    return Read(value, 1, &got) && got == 1;
}

bool FileStream::ReadU16(uint16_t* value) {
    // An odd destination is noted in the status but the read goes on, since memcpy needs no
    // alignment. ReadU32 instead refuses before consuming anything.
    if (reinterpret_cast<uintptr_t>(value) & 1) status_ = kStreamMisaligned;
    uint8_t bytes[2];
    uint16_t got = 0;
    if (!Read(bytes, 2, &got) || got != 2) return false;
    const uint16_t v = uint16_t(bytes[0] | bytes[1] << 8);
    std::memcpy(value, &v, 2);
    return true;
}

bool FileStream::ReadU32(uint32_t* value) {
    if (reinterpret_cast<uintptr_t>(value) & 1) {
        status_ = kStreamMisaligned;
        return false;
    }
    uint8_t bytes[4];
    uint16_t got = 0;
    if (!Read(bytes, 4, &got) || got != 4) return false;
    *value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

// Returns true just when the terminating zero was found within maximum characters. A failed read
// ends the text at the characters gathered so far.
bool FileStream::ReadText(char16_t* buffer, int maximum) {
    if (maximum <= 0 || !buffer) return false;
    for (int i = 0; i < maximum; ++i) {
        uint16_t c = 0;
        if (!ReadU16(&c)) {
            buffer[i] = 0;
            return false;
        }
        buffer[i] = char16_t(c);
        if (!c) return true;
    }
    // The last character read gives way to the terminator: with a maximum of 4, "abcd" comes back
    // as "abc" and false, and the position is past all four.
    buffer[maximum - 1] = 0;
    return false;
}

bool FileStream::MapRead(void** data, uint16_t maximum, uint16_t* count) {
    return MapReadAt(data, maximum, count, &position_);
}

// Unlike ReadAt, leaves the count untouched when no entry is open, so the return value must be
// checked first.
bool FileStream::MapReadAt(void** data, uint16_t maximum, uint16_t* count, uint32_t* position) {
    if (!handle_) {
        status_ = kStreamNotFound;
        return false;
    }
    return volume_->MapRead(handle_, position, data, maximum, count);
}

}  // namespace fw
