/*
 * Keeps a datalogger's file store in memory and serves it through 16-bit handles. Paths are folded
 * to one key form before a lookup, while the caller's spelling is kept beside the bytes for
 * listings. Opening takes two steps joined by a counter: Open parses the request record and parks
 * a handle, and OpenResult hands that handle out once. A folder handle is walked with NextEntry,
 * whose entry handles can go to Entry for a description or to Read for the bytes.
 */
#include "devicesim/datalogger_files.h"
#include "scenario_fields.h"

#include <algorithm>

#include "platform/bytes.h"
#include "platform/devices/usb_link.h"

namespace devicesim {

namespace dev = platform::devices;

namespace {

// A NUL-terminated UTF-16 text from bytes; empty when no NUL comes before the end.
bool Text16(const uint8_t* p, size_t size, std::u16string* out) {
    out->clear();
    for (size_t i = 0; i + 1 < size; i += 2) {
        // Low byte first, so 41 00 gives U+0041. Steps are whole pairs, so an odd last byte is
        // ignored.
        char16_t c = char16_t(p[i] | p[i + 1] << 8);
        if (!c) return true;
        out->push_back(c);
    }
    return false;
}

}  // namespace

DataloggerFiles::DataloggerFiles() {
    for (const char16_t* f :
         {u"\\\\__ram\\experiments", u"\\\\__flash\\experiments", u"\\\\__flash\\datasheets", u"\\settings"})
        folders_[Key(f)] = f;
}

// Folds only ASCII capitals, turns slashes into backslashes and drops trailing ones, so
// "/Settings/" and "\settings" meet at one key. A lone backslash stays.
std::u16string DataloggerFiles::Key(const std::u16string& path) {
    std::u16string k = path;
    for (char16_t& c : k) {
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        if (c == u'/') c = u'\\';
    }
    while (k.size() > 1 && k.back() == u'\\') k.pop_back();
    return k;
}

// "\settings\a.txt" gives "\settings". A path without a backslash gives an empty text.
std::u16string DataloggerFiles::FolderOf(const std::u16string& path) {
    size_t slash = path.find_last_of(u'\\');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

bool DataloggerFiles::HasFolder(const std::u16string& path) const { return folders_.count(Key(path)) != 0; }

bool DataloggerFiles::AddFile(const std::u16string& path, std::vector<uint8_t> bytes) {
    if (!HasFolder(FolderOf(path)) || HasFolder(path) || bytes.size() > maxFileSize_) return false;
    // Replaces bytes and spelling of a file with the same key. Open handles hold the key, not a
    // pointer, so they go on with the new content.
    files_[Key(path)] = {path, std::move(bytes)};
    return true;
}

const std::vector<uint8_t>* DataloggerFiles::File(const std::u16string& path) const {
    auto it = files_.find(Key(path));
    return it == files_.end() ? nullptr : &it->second.second;
}

// Returns 0 when no number is free. File and entry handles share one number space, because Read
// and Entry accept both kinds.
uint16_t DataloggerFiles::NewHandle() {
    // Handles run 1..65535 and skip those in use.
    for (int tries = 0; tries < 65535; ++tries) {
        uint16_t h = nextHandle_;
        nextHandle_ = uint16_t(nextHandle_ == 0xFFFF ? 1 : nextHandle_ + 1);
        if (!handles_.count(h) && !entries_.count(h)) return h;
    }
    return 0;
}

uint32_t DataloggerFiles::Open(uint16_t counter, const std::vector<uint8_t>& record) {
    // Set before the checks, so that a failed open leaves 0 for this counter and not an older
    // handle. Only a malformed record is an error here; a refused path returns 0 and shows up in
    // OpenResult.
    opens_[counter] = 0;
    std::u16string path;
    if (record.size() < 30 || record.size() > kRecordSize || !Text16(record.data() + 28, record.size() - 28, &path) ||
        path.empty())
        return dev::kUsbErrorGenFailure;
    bool write = platform::LoadLe32(record.data() + 16) != 0;
    Open_ o;
    o.path = Key(path);
    if (HasFolder(path)) {
        if (write) return 0;  // a folder cannot be written: the open fails (handle 0)
        o.folder = true;
    } else if (write) {
        // Adding an empty file also empties an existing one, so opening for writing starts from
        // nothing.
        if (!AddFile(path, {})) return 0;
    } else if (!File(path)) {
        return 0;
    }
    uint16_t h = NewHandle();
    if (h) handles_[h] = o;
    opens_[counter] = h;
    return 0;
}

uint32_t DataloggerFiles::OpenResult(uint16_t counter, std::vector<uint8_t>& data, uint32_t* moved) {
    auto it = opens_.find(counter);
    uint16_t h = it == opens_.end() ? 0 : it->second;
    // A result is handed out once; asking again for the same counter gives handle 0.
    if (it != opens_.end()) opens_.erase(it);
    return CopyAnswer({uint8_t(h), uint8_t(h >> 8)}, data, moved);
}

uint32_t DataloggerFiles::Close(uint16_t handle) {
    if (!handles_.erase(handle)) return dev::kUsbErrorGenFailure;
    return 0;
}

uint32_t DataloggerFiles::Read(uint16_t handle, std::vector<uint8_t>& data, uint32_t* moved) {
    // An entry handle reads its file from the start, as a file handle would.
    if (auto e = entries_.find(handle); e != entries_.end() && !handles_.count(handle))
        handles_[handle].path = e->second;
    auto it = handles_.find(handle);
    if (it == handles_.end() || it->second.folder) return dev::kUsbErrorGenFailure;
    auto f = files_.find(it->second.path);
    if (f == files_.end()) return dev::kUsbErrorGenFailure;  // deleted while open
    const std::vector<uint8_t>& bytes = f->second.second;
    // The file may have been emptied by another open since the last read. With position 100 and 40
    // bytes left, at becomes 40 and n 0, which reads as the end of the file.
    size_t at = std::min(it->second.position, bytes.size());
    size_t n = std::min(bytes.size() - at, data.size());
    std::copy_n(bytes.begin() + ptrdiff_t(at), n, data.begin());
    it->second.position = at + n;
    *moved = uint32_t(n);
    return 0;
}

uint32_t DataloggerFiles::Write(uint16_t handle, const std::vector<uint8_t>& data) {
    auto it = handles_.find(handle);
    if (it == handles_.end() || it->second.folder) return dev::kUsbErrorGenFailure;
    auto f = files_.find(it->second.path);
    if (f == files_.end()) return dev::kUsbErrorGenFailure;
    std::vector<uint8_t>& bytes = f->second.second;
    size_t at = it->second.position;
    // Checked before resizing, so a refused write leaves the file and the position as they were.
    if (at + data.size() > maxFileSize_) return dev::kUsbErrorGenFailure;  // the device is full
    if (bytes.size() < at + data.size()) bytes.resize(at + data.size());
    std::copy(data.begin(), data.end(), bytes.begin() + ptrdiff_t(at));
    it->second.position = at + data.size();
    return 0;
}

uint32_t DataloggerFiles::NextEntry(uint16_t folder, std::vector<uint8_t>& data, uint32_t* moved) {
    auto it = handles_.find(folder);
    if (it == handles_.end() || !it->second.folder) return dev::kUsbErrorGenFailure;
    // The files of the folder in name order; the cursor counts those already handed out.
    std::vector<std::u16string> names;
    // The list is built anew on each call, so the cursor is an index into the files as they are
    // now. Entry 0 tells the caller that the list has ended.
    for (auto& [key, file] : files_)
        if (FolderOf(key) == it->second.path) names.push_back(key);
    uint16_t entry = 0;
    if (it->second.nextEntry < names.size()) {
        entry = NewHandle();
        // The cursor moves only when a handle was free, so a file is not skipped for want of one.
        if (entry) entries_[entry] = names[it->second.nextEntry++];
    }
    return CopyAnswer({uint8_t(entry), uint8_t(entry >> 8)}, data, moved);
}

uint32_t DataloggerFiles::Entry(uint16_t entry, std::vector<uint8_t>& data, uint32_t* moved) {
    // A file handle describes its file as well.
    std::u16string key;
    if (auto e = entries_.find(entry); e != entries_.end())
        key = e->second;
    else if (auto h = handles_.find(entry); h != handles_.end() && !h->second.folder)
        key = h->second.path;
    else
        return dev::kUsbErrorGenFailure;
    auto f = files_.find(key);
    if (f == files_.end()) return dev::kUsbErrorGenFailure;
    std::vector<uint8_t> record(kRecordSize, 0);
    uint32_t size = uint32_t(f->second.second.size());
    // The size goes in low byte first: 0x1234 becomes 34 12 00 00.
    for (int i = 0; i < 4; ++i) record[12 + size_t(i)] = uint8_t(size >> (8 * i));
    const std::u16string& spelling = f->second.first;
    std::u16string name = spelling.substr(spelling.find_last_of(u'\\') + 1);
    for (size_t i = 0; i < name.size() && i < 255; ++i) {
        record[28 + 2 * i] = uint8_t(name[i]);
        record[29 + 2 * i] = uint8_t(name[i] >> 8);
    }
    return CopyAnswer(record, data, moved);
}

// Handles open on the file stay open; their reads and writes fail because the key is no longer
// found.
uint32_t DataloggerFiles::Delete(const std::vector<uint8_t>& data) {
    std::u16string path;
    if (!Text16(data.data(), data.size(), &path) || !files_.erase(Key(path))) return dev::kUsbErrorGenFailure;
    return 0;
}

}  // namespace devicesim
