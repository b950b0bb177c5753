// The flash driver: erasing sets a 64 KiB block to 0xFF, programming can only clear bits and is read
// back; both reach the memory behind the flash disk through the firmware's address space. And the
// firmware image files an upgrade reads from a USB drive.
#pragma once
#include <cstdint>

#include "fw/platform/file_stream.h"
#include "fw/string/wstring.h"

namespace fw {

inline constexpr uint32_t kFlashBlockBytes = 0x10000;

// The routine table the flash disk and the upgrade code call through.
struct FlashRoutines {
    bool (*erase)(uint32_t address) = nullptr;
    // Programs count bytes from source at destination, or at the program cursor (advancing it) when
    // destination is null.
    bool (*program)(const uint32_t* destination, const void* source, uint32_t count) = nullptr;
    void (*prepare)() = nullptr;
};

// Installs the erase and program routines (and runs the empty third one once).
void InitFlashDriver();
FlashRoutines& FlashDriver();
uint32_t& FlashProgramCursor();

// Through the table: erase the block that holds the address; program bytes at an address.
bool FlashErase(uint32_t address);
bool FlashProgram(uint32_t destination, const void* source, uint32_t count);
bool FlashProgram8(uint32_t destination, uint8_t value);
bool FlashProgram16(uint32_t destination, uint16_t value);
bool FlashProgram32(uint32_t destination, uint32_t value);

// One row of the image table.
struct FirmwareImageKind {
    const char16_t* file;
    uint32_t stagingAddress;
    uint32_t largestImage;
    uint32_t imageBase;
};
inline constexpr int kFirmwareImageKinds = 4;
const FirmwareImageKind& FirmwareImageRow(int index);

// Reads 0-9, A-F, a-f of up to `digits` characters; 0 at the first other character.
uint32_t ParseHex(const char* text, int digits);

class FirmwareImageFile {
public:
    static constexpr int kBufferBytes = 1024;
    static constexpr int kLineChars = 100;

    FirmwareImageFile();
    ~FirmwareImageFile();
    FirmwareImageFile(const FirmwareImageFile&) = delete;
    FirmwareImageFile& operator=(const FirmwareImageFile&) = delete;

    bool Reset();
    // Opens the index's file in "\OstroFirmware" of the first USB drive and reads its version tag.
    bool Open(int index);
    // Checks the whole file (binary: counts its bytes; S-records: validates every line until the end
    // record), with a progress popup.
    bool Check();
    // The next text line (CR and LF end it, empty lines are skipped, cut at size - 1); false at the end.
    bool ReadLine(char* buffer, int size);
    void SimulateBootLoaderJump();

    int VersionMajor() const { return major_; }
    int VersionMinor() const { return minor_; }
    uint32_t ImageLength() const { return length_; }
    uint32_t StartAddress() const { return start_; }
    uint32_t StagingAddress() const { return staging_; }
    int CheckState() const { return state_; }

private:
    bool ReadVersionTag();
    // 0 a bad line, 1 a good one, 2 the end record.
    int CheckRecord(const char* line);
    int NextByte();

    FileStream file_;
    WString name_;
    uint32_t staging_ = 0;
    uint32_t base_ = 0;
    uint32_t largest_ = 0;
    uint32_t length_ = 0;
    uint32_t start_ = 0;
    int major_ = 0;
    int minor_ = 0;
    int index_ = -1;
    int state_ = 0;
    uint8_t* buffer_;
    int fill_ = 0;
    int read_ = 0;
    uint8_t scratch_[32] = {};
};

}  // namespace fw
