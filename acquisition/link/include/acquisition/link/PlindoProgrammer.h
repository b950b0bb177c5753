// PlindoProgrammer: reads firmware images (Intel hex, Motorola S-records, raw bitstreams) into an
// address window and moves them into a device over the loader requests of the device protocol: the
// USB controller's RAM, the paged flash of the Cordvane and Portlet, the banked flash of the Wayvin,
// the upper flash of the Voltvane and the staged programming of the Ostro. Also the version rules of
// image files: "Version-MMmm" headers, "_vMMmm" names and the tag embedded at 0x4000.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/WString.h"

class PlindoDriver;

// One parsed line of an image file.
struct PlindoImageRecord {
    enum Kind : int { kSkip = 0, kData = 1, kUpperAddress = 2 };
    int kind = kSkip;
    uint32_t address = 0;  // data: the record's address (Intel: the low 16 bits); upper: the new bits 16-31
    uint8_t count = 0;
    uint8_t data[255] = {};
};

class PlindoProgrammer {
public:
    enum : int {
        kErrorOpen = 1,
        kErrorRecord = 2,
        kErrorNoDevice = 4,
        kErrorLength = 5,
        kErrorStart = 6,
        kErrorNotBlank = 7,
        kErrorCompare = 8,
        kErrorCommand = 9,
        kErrorTimeout = 10,
        kErrorClearTop = 11,
        kErrorReadBack = 12,
        kErrorWrite = 13,
        kErrorBanks = 14,
        kErrorStagedRead = 15,
        kErrorStagedWrite = 16,
        kErrorShortRead = 17,
        kErrorNoMemory = 18,
    };
    static constexpr uint32_t kDefaultCapacity = 0x30000;
    static constexpr int kHeaderLength = 14;
    static constexpr int kMaxLine = 127;
    static constexpr uint32_t kStagingArea = 0x20040000;
    static constexpr uint32_t kRamStart = 0x20000000;
    static constexpr uint32_t kBusy = 0x7FFFFFFF;

    PlindoProgrammer();
    virtual ~PlindoProgrammer();
    PlindoProgrammer(const PlindoProgrammer&) = delete;
    PlindoProgrammer& operator=(const PlindoProgrammer&) = delete;

    // The share of the run done, 0-100; nothing here.
    virtual void Progress(int percent);

    bool ReadImage(const WString& path, uint32_t base, uint32_t capacity);
    bool ReadRawImage(const WString& path);
    // The parse of one file into the window; false with error 1 (not opened) or 2 (bad line).
    bool ParseImageFile(const WString& path);
    // One line (at most 127 characters, its line feed included); false when it is no valid record.
    static bool ParseRecord(std::string_view line, PlindoImageRecord* record);

    bool LoadRam();
    bool ProgramPagedFlash();
    bool ProgramBankedFlash();
    bool ProgramUpperFlash();
    bool LoadAndRun();
    bool ProgramPowerManager();
    bool ProgramFpga();
    bool ProgramMainFirmware(bool verify);

    // The file to read for `path`: a "_vMMmm" sibling whose version beats the plain file's header.
    static WString SelectVersionedFile(const WString& path);
    // The "Version-MMmm" header's version; 0 without a header or file.
    static int HeaderVersion(const WString& path);
    // The "_vMMmm" version of a file name; 0 when it carries none.
    static int NameVersion(const WString& path);

    int error = 0;
    int version = 0;
    uint32_t length = 0;
    uint32_t base = 0;
    uint32_t capacity = kDefaultCapacity;
    uint8_t banks = 0;
    std::vector<uint8_t> image;
    PlindoDriver* device = nullptr;

    // Which 16 KB pieces of the window the last parse wrote (bit n: offsets n × 0x4000 on).
    uint32_t writtenBanks = 0;

    // Waits between status polls (the platform clock's sleep).
    virtual void Wait(uint32_t ms);
    // Shows a text on the Wayvin's display (loader sub-command 0x01); failures are ignored.
    void ShowText(uint16_t position, const char* text);

private:
    bool Fail(int code) {
        error = code;
        return false;
    }
    bool Ready(uint32_t minimum, uint32_t maximum);
    bool ReadBanked(const WString& path);
    bool ProgramStaged(uint8_t command, uint32_t destination, uint32_t limit, uint32_t busySeconds, int d, int q, int k,
                       bool mainFirmware, bool verifyFlash);
};
