// The datalogger's own file system as a device answers request 144: folders of files under the
// datalogger's volume paths, opens kept under the host's open counter, file, directory and entry
// handles, and the 540-byte directory-entry records.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace devicesim {

class DataloggerFiles {
public:
    // The folders every datalogger has.
    DataloggerFiles();

    // Places a file (its folder must exist); false otherwise.
    bool AddFile(const std::u16string& path, std::vector<uint8_t> bytes);
    const std::vector<uint8_t>* File(const std::u16string& path) const;
    bool HasFolder(const std::u16string& path) const;

    // The sub-codes: 0 or a Windows error, `data` the transfer's buffer both ways.
    uint32_t Open(uint16_t counter, const std::vector<uint8_t>& record);                 // 1
    uint32_t OpenResult(uint16_t counter, std::vector<uint8_t>& data, uint32_t* moved);  // 14
    uint32_t Close(uint16_t handle);                                                     // 2
    uint32_t Read(uint16_t handle, std::vector<uint8_t>& data, uint32_t* moved);         // 4
    uint32_t Write(uint16_t handle, const std::vector<uint8_t>& data);                   // 5
    uint32_t Entry(uint16_t entry, std::vector<uint8_t>& data, uint32_t* moved);         // 9
    uint32_t NextEntry(uint16_t folder, std::vector<uint8_t>& data, uint32_t* moved);    // 10
    uint32_t Delete(const std::vector<uint8_t>& data);                                   // 15

    static constexpr size_t kRecordSize = 540;
    static constexpr size_t kMaxFileSize = 1 << 24;
    // The largest file the device holds (kMaxFileSize unless a test needs larger ones in-process).
    void SetMaxFileSize(size_t bytes) { maxFileSize_ = bytes; }

private:
    struct Open_ {
        std::u16string path;
        bool folder = false;
        size_t position = 0;
        size_t nextEntry = 0;  // folders: the listing's cursor
    };
    static std::u16string Key(const std::u16string& path);  // compared without case
    static std::u16string FolderOf(const std::u16string& path);
    uint16_t NewHandle();

    std::map<std::u16string, std::u16string> folders_;                                 // key -> spelling
    std::map<std::u16string, std::pair<std::u16string, std::vector<uint8_t>>> files_;  // key -> (spelling, bytes)
    std::map<uint16_t, uint16_t> opens_;  // open counter -> handle (0 failed)
    std::map<uint16_t, Open_> handles_;
    std::map<uint16_t, std::u16string> entries_;  // entry handle -> file key
    uint16_t nextHandle_ = 1;
    size_t maxFileSize_ = kMaxFileSize;
};

}  // namespace devicesim
