// Loading the Dorvix box: program images (S3 records), FPGA images (bit text) and waveform tables, and
// the recovery through the box's boot loader. Every image is read and checked whole before the first
// byte of it goes to the box.
#include <cstring>
#include <vector>

#include "datamodel/publishers/ZarvoDataServices.h"
#include "dorvix/DorvixInterface.h"
#include "DorvixTexts.h"
#include "drivers/DriverModule.h"
#include "platform/clock.h"

namespace dev = platform::devices;
namespace dt = dorvix_texts;

namespace {

// The id is both the key for Image and the resource number handed to LoadFirmwareText. Its range
// also tells the kind of image: DownloadFirmware takes 206 and up, LoadFpgaImage up to 205, so a
// new row must get an id on the proper side.
struct ImageInfo {
    unsigned id;
    const char16_t* file;
    uint8_t mode;      // program images: the write mode
    uint32_t address;  // FPGA images: the slot
};
constexpr ImageInfo kImages[] = {
    {202, u"auxclks.txt", dorvix::kModeFpga, 0x6000},   {203, u"clkgen.txt", dorvix::kModeFpga, 0x4000},
    {204, u"diocntrl.txt", dorvix::kModeFpga, 0x2000},  {205, u"NCO.txt", dorvix::kModeFpga, 0x0000},
    {206, u"dorvixram.s28", dorvix::kModeFirmware, 0},  {207, u"dorvixrom.s28", dorvix::kModeLoader, 0},
    {208, u"dorvixuram.s28", dorvix::kModeFirmware, 0}, {209, u"dorvixurom.s28", dorvix::kModeLoader, 0},
};

// Null means an unknown id; callers test for it before they use the row.
const ImageInfo* Image(unsigned id) {
    for (const ImageInfo& i : kImages)
        if (i.id == id) return &i;
    return nullptr;
}

int Anchor;  // an address inside this module

// Each char is widened on its own with no code page, so this suits plain ASCII such as numbers and
// the fixed reasons.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

void DorvixInterface::ReportImageError(unsigned resourceId, const dorvix::ImageError& error) {
    const ImageInfo* image = Image(resourceId);
    std::u16string text = driver_module::Text(dt::kTextBadImage).c_str();
    const std::u16string parts[3] = {image ? image->file : u"?", Ascii(std::to_string(error.line)),
                                     Ascii(error.reason)};
    size_t from = 0;
    for (const std::u16string& part : parts) {
        size_t at = text.find(u'%', from);
        if (at == std::u16string::npos || at + 1 >= text.size()) break;
        text.replace(at, 2, part);
        // The search goes on behind the inserted value, so a '%' inside a value is not taken for
        // the next field.
        from = at + part.size();
    }
    Message(text.c_str());
}

// An image folder set in imageFolder_ takes precedence over the module's own folder. False covers
// an unknown id, a failed load and an overlong file; in the last case the text is also cleared.
bool DorvixInterface::OpenImage(unsigned resourceId, std::string* text) {
    const ImageInfo* image = Image(resourceId);
    if (!image) return false;
    const std::u16string folder = imageFolder_.empty() ? driver_module::ModuleFolder(&Anchor) : imageFolder_;
    // One byte more than a usable file may hold: a longer file is refused, never cut.
    if (!driver_module::LoadFirmwareText(folder, image->file, resourceId, dorvix::kMaxImageText + 1, &Anchor, text))
        return false;
    if (text->size() > dorvix::kMaxImageText) {
        ReportImageError(resourceId, {0, "longer than 64000 bytes"});
        text->clear();
        return false;
    }
    return true;
}

// Sends each parsed record as one write command in the image's own mode, then starts the program.
// A parse error returns before the first command, but a transfer error leaves the records already
// sent in the box.
int DorvixInterface::DownloadFirmware(unsigned resourceId) {
    const ImageInfo* image = Image(resourceId);
    std::string text;
    if (!image || image->id < 206 || !OpenImage(resourceId, &text)) return -1;
    std::vector<dorvix::SRecord> records;
    dorvix::ImageError error;
    if (!dorvix::ParseProgramImage(text, 5, 255, &records, &error)) {
        ReportImageError(resourceId, error);
        return -1;
    }
    for (dorvix::SRecord& r : records) {
        const dorvix::Block b = dorvix::MakeBlock(dorvix::kOpWrite, image->mode, 0, 0, r.count, 0);
        if (ExecuteCommand(b.bytes, dorvix::kDataOut, r.bytes.data(), r.count) != 0) return -1;
    }
    // A write command without data ends the transfer. Over USB the reconnect that follows shows
    // whether the program came up; other links only get a fixed wait.
    SendCommand(dorvix::kOpWrite, image->mode);  // the program starts
    if (usb_) return ConnectUsb(30, 'U');
    platform::Sleep(3000);
    return 0;
}

// The packed bits go to the start of the image's slot and their byte count to the slot's last two
// bytes, so the count is written only after all the data got through.
int DorvixInterface::LoadFpgaImage(unsigned resourceId) {
    const ImageInfo* image = Image(resourceId);
    std::string text;
    if (!image || image->id > 205 || !OpenImage(resourceId, &text)) return -1;
    std::vector<uint8_t> bytes;
    dorvix::ImageError error;
    if (!dorvix::PackFpgaBits(text, &bytes, &error)) {
        ReportImageError(resourceId, error);
        return -1;
    }
    if (int r = WriteMemoryBlock(bytes.data(), uint32_t(bytes.size()), image->address, dorvix::kModeFpga)) return r;
    // High byte first: 7000 bytes is 0x1B58 and is stored as 0x1B, 0x58.
    const uint8_t length[2] = {uint8_t(bytes.size() >> 8), uint8_t(bytes.size())};
    return WriteMemoryBlock(length, 2, image->address + dorvix::kFpgaSlotSize - 2, dorvix::kModeFpga);
}

// Cuts the data into records that each carry their own address. A length of zero sends nothing and
// returns 0; on a failure the records before it stay written.
int DorvixInterface::WriteMemoryBlock(const uint8_t* data, uint32_t length, uint32_t address, uint8_t mode) {
    while (length > 0) {
        const int n = dorvix::RecordDataCount(length);
        std::vector<uint8_t> record = dorvix::MemoryRecord(address, data, n);
        // The announced count is five more than the data, 105 for 100 data bytes. It has to fit
        // one byte, so n may not exceed 250.
        const dorvix::Block b = dorvix::MakeBlock(dorvix::kOpWrite, mode, 0, 0, uint8_t(n + 5), 0);
        if (ExecuteCommand(b.bytes, dorvix::kDataOut, record.data(), unsigned(record.size())) != 0) return -1;
        data += n;
        address += uint32_t(n);
        length -= uint32_t(n);
    }
    return 0;
}

// All tables pass through the same memory at address 0, so each must be stored before the next
// overwrites it. The waits alone take 8 x 1 s + 2 x 3 s = 14 s.
int DorvixInterface::ProgramWaveformTables() {
    static const unsigned kTexts[8] = {dt::kTextTableSine,        dt::kTextTableSquare,    dt::kTextTableTriangle,
                                       dt::kTextTableFalling,     dt::kTextTableRising,    dt::kTextTablePulse,
                                       dt::kTextTableHalfFalling, dt::kTextTableHalfRising};
    std::vector<uint8_t> table(dorvix::kTableBytes);
    for (int t = 1; t <= 8; ++t) {
        MessageId(kTexts[t - 1]);
        dorvix::FillWaveformTable(t, table.data());
        if (WriteMemoryBlock(table.data(), dorvix::kTableBytes, 0, dorvix::kModeWaveform) != 0) return -1;
        uint8_t b1 = 0, b2 = 0;
        dorvix::TableStoreBytes(t, &b1, &b2);
        if (SendCommand(dorvix::kOpStoreTable, b1, b2) != 0) return -1;
        platform::Sleep(1000);
        // An extra store command with 1 follows the fourth table; its counterpart with 2 follows
        // the eighth, after the loop.
        if (t == 4) {
            if (SendCommand(dorvix::kOpStoreTable, 1) != 0) return -1;
            platform::Sleep(3000);
        }
    }
    if (SendCommand(dorvix::kOpStoreTable, 2) != 0) return -1;
    platform::Sleep(3000);
    return 0;
}

// Tries USB first, then COM2. Over serial the boot loader is known by its eight-byte answer; over
// USB a failed Inquire is taken as the sign of it. A box that identifies itself normally skips the
// boot loader download.
int DorvixInterface::RecoverFirmware(int force) {
    if (ConnectUsb(0, 0) != 0) {
        ClosePort();
        dev::CommPort& port = line_.Serial();
        if (port.Open(u"COM2") != dev::CommError::None) return dorvix::kNoBox;
        if (int r = SetUpComPort(u"COM2", true)) {
            ClosePort();
            return r;
        }
        WriteByte(dorvix::kSerialIdentify);
        platform::Sleep(500);
        // The port has explicit timeouts here, so this read waits up to a second for more bytes.
        int count = kIoSize - 1;
        if (ReadAvailable(io_, &count) != 0) return dorvix::kNoAnswer;
        if (count >= 8 && std::memcmp(io_, dorvix::kLoaderAnswer, 8) == 0) {
            MessageId(dt::kTextBootLoader);
            if (BootLoaderDownload(206) != 0) return -1;
        }
    } else {
        dorvix::Identification id;
        if (Inquire(&id) != 0) {
            MessageId(dt::kTextBootLoader);
            if (BootLoaderDownload(208) != 0) return -1;
        }
    }
    platform::Sleep(2000);
    // IdentifyAndLoad returns nonzero for success, the reverse of the calls around it.
    if (!IdentifyAndLoad(force)) return -1;
    ClosePort();
    if (ConnectDevice() != 0) return -1;
    // The new search may end on a COM port. The waveform tables are then not written, and the
    // result is -1 with the port closed.
    if (line_.Serial().IsOpen()) {
        MessageId(dt::kTextRecoveredOnCom);
        ClosePort();
        return -1;
    }
    if (force == 0) return 0;
    MessageId(dt::kTextUpdateTables);
    return ProgramWaveformTables() == 0 ? 0 : -1;
}

// USB uses ordinary write commands; serial uses the loader's own form: a record mark, the count,
// then the bytes.
int DorvixInterface::BootLoaderDownload(unsigned resourceId) {
    std::string text;
    if ((resourceId != 206 && resourceId != 208) || !OpenImage(resourceId, &text)) return -1;
    std::vector<dorvix::SRecord> records;
    dorvix::ImageError error;
    if (!dorvix::ParseProgramImage(text, 5, 26, &records, &error)) {
        ReportImageError(resourceId, error);
        return -1;
    }
    for (dorvix::SRecord& r : records) {
        // Records this short are passed over on both links without ending the download.
        if (r.count <= 5) continue;
        if (usb_) {
            const dorvix::Block b = dorvix::MakeBlock(dorvix::kOpWrite, dorvix::kModeFirmware, 0, 0, r.count, 0);
            if (ExecuteCommand(b.bytes, dorvix::kDataOut, r.bytes.data(), r.count) != 0) return -1;
            continue;
        }
        if (WriteByte(dorvix::kLoaderRecord) != 0 || WriteByte(r.count) != 0) return -1;
        for (uint8_t byte : r.bytes)
            if (WriteByte(byte) != 0) return -1;
        uint8_t echo = 0;
        // The loader echoes the last byte of a record. Waiting for it up to a second keeps the
        // next record back until this one has been taken.
        if (ReadByteTimed(1000, &echo) != 0 || echo != r.bytes.back()) return -1;
    }
    if (usb_) {
        SendCommand(dorvix::kOpWrite, dorvix::kModeFirmware);
        return ConnectUsb(30, 'U');
    }
    WriteByte(dorvix::kLoaderRun);
    platform::Sleep(5000);
    return 0;
}
