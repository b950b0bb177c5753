// Firmware images and the routines that program them. Image files come from the datasheet folder, so
// every byte is checked before it is used: lines are bounded, hex digits strict, record checksums
// verified (a corrupt file never reaches a device), and addresses kept inside the window.
#include "acquisition/link/PlindoProgrammer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "acquisition/link/PlindoDriver.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/search.h"

namespace {

namespace fs = std::filesystem;

// Bounds both a text image read whole into memory and the payload of a raw image. In ReadRawImage
// it also guarantees that narrowing the 64-bit size to the 32-bit capacity loses nothing.
constexpr uint64_t kMaxImageFile = 64ull << 20;
// A 16 KB bank is exactly four of these pieces, so the bank loop in ProgramBankedFlash never
// crosses into the next bank.
constexpr uint32_t kPiece = 0x1000;
constexpr uint32_t kRamPiece = 1008;
// Besides being the transfer unit of ProgramPagedFlash, this is the zeroed slack that ReadImage
// and ReadRawImage allocate behind the window. A last page that starts inside the data may run up
// to 255 bytes past it and still read inside the buffer.
constexpr uint32_t kPage = 256;
constexpr char kVersionTag[] = "Version-";

// Accepts Windows separators on any platform by turning each backslash into a slash before the
// path is built.
fs::path ProgrammerNative(const std::u16string& path) {
    std::u16string s = path;
    std::replace(s.begin(), s.end(), u'\\', u'/');
    return fs::path(s);
}

// The file as named, else the entry of its folder that matches without regard to case.
bool ProgrammerResolve(const WString& path, fs::path* out) {
    if (path.IsEmpty()) return false;
    fs::path native = ProgrammerNative(path.ToU16());
    // The error_code overloads report a failed lookup as "not a regular file" instead of throwing.
    std::error_code ec;
    if (fs::is_regular_file(native, ec)) {
        *out = native;
        return true;
    }
    fs::path folder = native.parent_path();
    // A bare file name has an empty parent path, so the search then runs in the current directory.
    auto found = platform::ResolveNoCase(folder.empty() ? fs::path(".") : folder, native.filename().u16string());
    if (!found || !fs::is_regular_file(*found, ec)) return false;
    *out = *found;
    return true;
}

// Returns 0 to 15, or -1 for any other character, which lets ProgrammerHex reject it with one sign
// test.
int ProgrammerHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// n hex digits at pos; false when any is missing or not hex.
bool ProgrammerHex(std::string_view line, size_t pos, int digits, uint32_t* value) {
    // Checking the bounds here lets ParseRecord ask for fields of a truncated line without testing
    // the length first. On failure *value stays untouched.
    if (pos + size_t(digits) > line.size()) return false;
    // Eight digits fill the 32 bits. That is the longest field ParseRecord asks for, the address
    // of an S3 record.
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        int d = ProgrammerHexDigit(line[pos + size_t(i)]);
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
    }
    *value = v;
    return true;
}

// Does no bounds check of its own: the caller must guarantee n readable characters at p. *value is
// written only when all n are decimal digits.
bool ProgrammerDigits(const char16_t* p, int n, int* value) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < u'0' || p[i] > u'9') return false;
        v = v * 10 + (p[i] - u'0');
    }
    *value = v;
    return true;
}

// A parse of one file into a window of `buffer` (which holds capacity bytes at least).
struct ProgrammerWindow {
    uint32_t base = 0;
    uint32_t capacity = 0;
    uint8_t* buffer = nullptr;
    // End of the highest accepted record relative to base, so gaps below it are included. It is an
    // extent, not a count of bytes received.
    uint32_t length = 0;
    uint32_t written = 0;  // bit n: the 16 KB piece at n × 0x4000 got data
};

// Returns 0 or an error code. Records go into the buffer as they are read, so after kErrorRecord
// the window still holds everything that came before the bad line; callers must go by the code,
// not by the contents.
int ProgrammerParse(const WString& path, ProgrammerWindow& w) {
    fs::path file;
    if (!ProgrammerResolve(path, &file)) return PlindoProgrammer::kErrorOpen;
    std::string bytes;
    if (!platform::ReadWholeFile(file, kMaxImageFile, &bytes)) return PlindoProgrammer::kErrorOpen;
    // A file that starts with the version tag carries a fixed-length header in front of its first
    // record, and the header is not record text.
    size_t pos = bytes.compare(0, 8, kVersionTag) == 0 ? size_t(PlindoProgrammer::kHeaderLength) : 0;
    // Stays in force for all following ':' data records until another upper-address record
    // replaces it.
    uint32_t upper = 0;
    std::string line;
    PlindoImageRecord record;
    while (pos < bytes.size()) {
        // Lines as a text-mode read of at most 127 characters gives them: CR LF reads as LF.
        line.clear();
        while (pos < bytes.size() && line.size() < size_t(PlindoProgrammer::kMaxLine)) {
            char c = bytes[pos++];
            // Dropping the CR only in front of an LF means every pass appends at least one
            // character, so line[0] below is always valid.
            if (c == '\r' && pos < bytes.size() && bytes[pos] == '\n') continue;
            line.push_back(c);
            if (c == '\n') break;
        }
        if (!PlindoProgrammer::ParseRecord(line, &record)) {
            // A line that is blank or starts with a space ends the image successfully, and
            // whatever follows it is not read. Any other unparsable line fails the whole file.
            if (line[0] == '\n' || line[0] == '\r' || line[0] == ' ') return 0;
            return PlindoProgrammer::kErrorRecord;
        }
        if (record.kind == PlindoImageRecord::kUpperAddress) {
            // An address field of 0x1000 gives an upper part of 0x10000000, to which later records
            // add their 16-bit address.
            upper = record.address << 16;
            continue;
        }
        if (record.kind != PlindoImageRecord::kData) continue;
        // S records carry their full address, so the upper part applies to ':' records only. The
        // 64-bit sum keeps a record near the top of the address space from wrapping around to a
        // low address.
        uint64_t a = line[0] == ':' ? uint64_t(upper) + record.address : record.address;
        uint64_t end = a + record.count;
        // A record must lie wholly inside the window or it is skipped without an error. With base
        // 0x8000, a 16-byte record at 0x7FF8 is dropped entirely although its last 8 bytes would
        // fit.
        if (a < w.base || end > uint64_t(w.base) + w.capacity) continue;
        uint32_t offset = uint32_t(a - w.base);
        std::memcpy(w.buffer + offset, record.data, record.count);
        // Taking the maximum makes the result independent of the order of the records in the file.
        w.length = std::max(w.length, uint32_t(end - w.base));
        // Steps from the record's start to each following 16 KB boundary. A 16-byte record at
        // offset 0x3FF8 marks piece 0, moves on to 0x4000, marks piece 1 and stops at 0x8000.
        // Pieces from 32 on have no bit in the mask.
        for (uint32_t o = offset; o < offset + record.count; o = (o / 0x4000 + 1) * 0x4000)
            if (o / 0x4000 < 32) w.written |= 1u << (o / 0x4000);
    }
    return 0;
}

}  // namespace

PlindoProgrammer::PlindoProgrammer() = default;
PlindoProgrammer::~PlindoProgrammer() = default;

// The programming routines report their percentage through this call; this body discards it.
void PlindoProgrammer::Progress(int) {}

// Blocks the calling thread, so the polling loops below hold their caller for as long as they run.
void PlindoProgrammer::Wait(uint32_t ms) { platform::Sleep(ms); }

// ---- Versions ------------------------------------------------------------------------------------

int PlindoProgrammer::NameVersion(const WString& path) {
    // Looks for _vNNNN at the last underscore of the file name and packs it as major * 65536 +
    // minor: main_v0312.hex gives 3 * 65536 + 12 = 196620. Returns 0 when there is no such tag, so
    // 0 serves as "no version" throughout.
    std::u16string s = path.ToU16();
    size_t slash = s.find_last_of(u"/\\");
    size_t start = slash == std::u16string::npos ? 0 : slash + 1;
    size_t underscore = s.rfind(u'_');
    // An underscore before start belongs to a folder name. The tag needs the underscore, the
    // letter and four digits, six characters in all, which also makes the digit reads below valid.
    if (underscore == std::u16string::npos || underscore < start || underscore + 6 > s.size()) return 0;
    if (s[underscore + 1] != u'v' && s[underscore + 1] != u'V') return 0;
    int major = 0, minor = 0;
    if (!ProgrammerDigits(&s[underscore + 2], 2, &major) || !ProgrammerDigits(&s[underscore + 4], 2, &minor)) return 0;
    return major * 65536 + minor;
}

int PlindoProgrammer::HeaderVersion(const WString& path) {
    // Reads the version from the first 12 bytes: the tag and four decimal digits. The packing is
    // the same as in NameVersion, so SelectVersionedFile can compare the two directly. Any failure
    // gives 0.
    fs::path file;
    if (!ProgrammerResolve(path, &file)) return 0;
    platform::File f = platform::File::Open(file, platform::FileAccess::Read, platform::FileDisposition::OpenExisting,
                                            platform::ShareRead);
    if (!f.IsOpen()) return 0;
    char head[12] = {};
    if (f.Read(head, sizeof head) != int64_t(sizeof head) || std::memcmp(head, kVersionTag, 8) != 0) return 0;
    // Widened to char16_t so that the digit parser written for file names serves here as well.
    char16_t digits[4];
    for (int i = 0; i < 4; ++i) digits[i] = char16_t(uint8_t(head[8 + i]));
    int major = 0, minor = 0;
    if (!ProgrammerDigits(digits, 2, &major) || !ProgrammerDigits(digits + 2, 2, &minor)) return 0;
    return major * 65536 + minor;
}

// Prefers the highest-numbered sibling name_vNNNN.ext over the plain file, but only when it is
// newer than the version in the plain file's own header. A name that already has a version is
// taken as an explicit choice and returned unchanged.
WString PlindoProgrammer::SelectVersionedFile(const WString& path) {
    if (NameVersion(path) != 0) return path;
    std::u16string s = path.ToU16();
    size_t slash = s.find_last_of(u"/\\");
    std::u16string folder = slash == std::u16string::npos ? u"" : s.substr(0, slash + 1);
    std::u16string name = s.substr(folder.size());
    size_t dot = name.rfind(u'.');
    std::u16string stem = dot == std::u16string::npos ? name : name.substr(0, dot);
    std::u16string extension = dot == std::u16string::npos ? u"" : name.substr(dot);
    if (stem.empty()) return path;
    fs::path native = folder.empty() ? fs::path(".") : ProgrammerNative(folder);
    int best = 0;
    // The pattern lets any four characters through; names whose characters are not digits get
    // version 0 from NameVersion and so never win the maximum.
    for (const platform::FoundFile& f :
         platform::FindFiles(native, stem + u"_v????" + extension, platform::SearchFiles))
        best = std::max(best, NameVersion(WString(f.name.c_str())));
    if (best == 0 || best <= HeaderVersion(path)) return path;
    WString tail;
    // Undoes the packing: 196620 becomes _v0312. The minor part is at most 99, so the 8-bit mask
    // keeps all of it. The rebuilt name may differ in case from the one on disk, which
    // ProgrammerResolve tolerates.
    tail.Format(u"_v%02d%02d", best >> 16, best & 0xFF);
    std::u16string chosen = folder + stem + tail.ToU16() + extension;
    return WString(chosen.c_str());
}

// ---- Reading -------------------------------------------------------------------------------------

bool PlindoProgrammer::ParseRecord(std::string_view line, PlindoImageRecord* record) {
    *record = PlindoImageRecord{};
    const int length = int(line.size());
    if (length >= 1 && line[0] == ':') {
        uint32_t count = 0, address = 0, type = 0;
        if (!ProgrammerHex(line, 1, 2, &count) || !ProgrammerHex(line, 3, 4, &address) ||
            !ProgrammerHex(line, 7, 2, &type))
            return false;
        // The 11 characters are the colon, count, address, type and checksum. With a count of 16
        // the line needs 43; a trailing LF makes it 44, and the integer division drops the odd
        // one.
        if ((length - 11) / 2 < int(count)) return false;
        // Intel HEX checksums make all bytes of the record add up to 0 modulo 256. For :00000001FF
        // that is 1 + 0xFF = 0x100, whose low byte is 0.
        uint32_t sum = count + (address >> 8) + (address & 0xFF) + type;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t b = 0;
            if (!ProgrammerHex(line, 9 + 2 * i, 2, &b)) return false;
            record->data[i] = uint8_t(b);
            sum += b;
        }
        uint32_t checksum = 0;
        if (!ProgrammerHex(line, 9 + 2 * count, 2, &checksum) || ((sum + checksum) & 0xFF) != 0) return false;
        record->count = uint8_t(count);
        record->address = address;
        if (type == 0) {
            record->kind = PlindoImageRecord::kData;
        } else if (type == 4) {
            // The new upper half is exactly two bytes, high byte first. It is handed over in
            // address with a count of 0, and ProgrammerParse does the shift.
            if (count != 2) return false;
            record->kind = PlindoImageRecord::kUpperAddress;
            record->address = uint32_t(record->data[0]) << 8 | record->data[1];
            record->count = 0;
        }
        return true;
    }
    if (length >= 2 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9') {
        const int type = line[1] - '0';
        if (type < 1 || type > 3) return true;  // headers, counts and start addresses carry no data
        uint32_t count = 0, address = 0;
        if (!ProgrammerHex(line, 2, 2, &count) || !ProgrammerHex(line, 4, 2 * (type + 1), &address)) return false;
        // The count field covers address, data and checksum. An S1 record with count 0x13 has 19 -
        // 1 - 2 = 16 data bytes; a count too small for its own address comes out negative and is
        // refused.
        const int dataCount = int(count) - type - 2;
        if (dataCount < 0 || (length - 2 * type - 8) / 2 < dataCount) return false;
        uint32_t sum = count;
        // The address has type + 1 bytes: two for S1, three for S2, four for S3.
        for (int i = 0; i <= type; ++i) sum += (address >> (8 * i)) & 0xFF;
        const size_t start = size_t(2 * type + 6);
        for (int i = 0; i < dataCount; ++i) {
            uint32_t b = 0;
            if (!ProgrammerHex(line, start + 2 * size_t(i), 2, &b)) return false;
            record->data[i] = uint8_t(b);
            sum += b;
        }
        uint32_t checksum = 0;
        // S records use the ones' complement, so the total must end in 0xFF rather than 0:
        // S1030000FC adds up to 3 + 0xFC = 0xFF.
        if (!ProgrammerHex(line, start + 2 * size_t(dataCount), 2, &checksum) || ((sum + checksum) & 0xFF) != 0xFF)
            return false;
        record->kind = PlindoImageRecord::kData;
        record->address = address;
        record->count = uint8_t(dataCount);
        return true;
    }
    return false;
}

bool PlindoProgrammer::ParseImageFile(const WString& path) {
    // Needs image already sized for the window, as ReadImage does. The current length is passed
    // in, so a parse can only extend it.
    ProgrammerWindow w{base, capacity, image.data(), length, 0};
    int code = ProgrammerParse(path, w);
    length = w.length;
    writtenBanks |= w.written;
    if (code) return Fail(code);
    return true;
}

bool PlindoProgrammer::ReadImage(const WString& path, uint32_t windowBase, uint32_t windowCapacity) {
    // The newest versioned file is tried first. ReadBanked gets the original path instead, because
    // it derives the bank names from it and picks versions for each of them.
    const WString file = SelectVersionedFile(path);
    error = 0;
    length = 0;
    banks = 0;
    writtenBanks = 0;
    base = windowBase;
    capacity = windowCapacity;
    version = NameVersion(file);
    if (version == 0) version = HeaderVersion(file);
    try {
        // Fills with zeros, so addresses that no record covers are programmed as 0, not as 0xFF.
        // The extra page is the slack for whole-page writes.
        image.assign(size_t(capacity) + kPage, 0);
    } catch (const std::bad_alloc&) {
        image.clear();
        return Fail(kErrorNoMemory);
    }
    // Only a file that cannot be opened leads to the banked form. A corrupt file ends the read, so
    // its error is not hidden by bank files that happen to lie beside it.
    if (ParseImageFile(file)) {
        // Every 16 KB bank that got data, and always the first four.
        banks = uint8_t(0x0F | (writtenBanks & 0x70));
    } else if (error == kErrorOpen) {
        if (!ReadBanked(path)) return false;
    } else {
        return false;
    }
    // The limit is 0x4000 + 16, so tag and version bytes lie inside the window. A version embedded
    // here overrides the one from name or header, and its two parts are plain byte values, not
    // decimal digits.
    if (capacity > 16400 && std::memcmp(image.data() + 0x4000, kVersionTag, 8) == 0)
        version = image[0x4008] * 65536 + image[0x4009];
    return error == 0;
}

// The Wayvin's one-file-per-bank form: name.h03 to name.h06, each a 64 KB image of which the first
// 0xC000 bytes are common to all and the last 16 KB are the bank.
bool PlindoProgrammer::ReadBanked(const WString& path) {
    std::u16string s = path.ToU16();
    if (s.size() < 4) return Fail(kErrorOpen);
    // Cuts the last four characters, a dot and a three-letter extension, so that the bank
    // extensions can be appended.
    s.resize(s.size() - 4);
    std::vector<uint8_t> scratch(0x10000 + kPage);
    bool first = true;
    for (int n = 3; n <= 6; ++n) {
        const uint32_t offset = uint32_t(n) * 0x4000;
        WString name;
        name.Format(u"%s.h%02d", s.c_str(), n);
        // Refilled for each file, otherwise data of the previous bank would show through wherever
        // this file has no record.
        std::fill(scratch.begin(), scratch.end(), 0xFF);
        ProgrammerWindow w{0, 0x10000, scratch.data(), 0, 0};
        int code = ProgrammerParse(SelectVersionedFile(name), w);
        // A missing bank is not an error at this point; after the loop only bank 3 is required.
        if (code == kErrorOpen) continue;
        if (code) return Fail(code);
        if (first) {
            std::memcpy(image.data(), scratch.data(), 0xC000);
            first = false;
        } else if (std::memcmp(image.data(), scratch.data(), 0xC000) != 0) {
            // Different common parts mean the files do not belong to the same firmware, and mixing
            // their banks would build an image that never existed.
            return Fail(kErrorBanks);
        }
        // A bank beyond the window is left out, though its common part has been compared. With
        // capacity 0x10000, bank 3 ends exactly at the limit and bank 4 is skipped.
        if (offset + 0x4000 > capacity) continue;
        std::memcpy(image.data() + offset, scratch.data() + 0xC000, 0x4000);
        banks = uint8_t(banks | (1u << n));
        length = offset + 0x4000;
    }
    if (!(banks & 0x08)) return Fail(kErrorOpen);
    // Clears the open error left by the failed single-file attempt; ReadImage returns error == 0
    // and would otherwise report failure.
    error = 0;
    // Banks 0 to 2 are the common 0xC000 bytes, which are present once any bank file was read.
    banks |= 0x07;
    return true;
}

bool PlindoProgrammer::ReadRawImage(const WString& path) {
    const WString file = SelectVersionedFile(path);
    error = 0;
    length = 0;
    version = NameVersion(file);
    // Read even when the name gives the version, because it also decides whether a header must be
    // skipped.
    const int header = HeaderVersion(file);
    if (version == 0) version = header;
    fs::path native;
    if (!ProgrammerResolve(file, &native)) return Fail(kErrorOpen);
    platform::File f = platform::File::Open(native, platform::FileAccess::Read, platform::FileDisposition::OpenExisting,
                                            platform::ShareRead);
    if (!f.IsOpen()) return Fail(kErrorOpen);
    const int64_t size = f.Size();
    const int64_t skip = header ? kHeaderLength : 0;
    if (size < skip) return Fail(kErrorShortRead);
    if (uint64_t(size - skip) > kMaxImageFile) return Fail(kErrorNoMemory);
    base = 0;
    capacity = uint32_t(size - skip);
    try {
        image.assign(size_t(capacity) + kPage, 0);
    } catch (const std::bad_alloc&) {
        image.clear();
        return Fail(kErrorNoMemory);
    }
    if (skip && f.Read(image.data(), uint64_t(skip)) != skip) return Fail(kErrorShortRead);
    size_t got = 0;
    // The header was read through this buffer only to move the file position past it. Zeroing
    // again keeps its bytes out of the slack when the payload is short.
    std::fill(image.begin(), image.end(), 0);
    // A read may return fewer bytes than asked, so the loop collects until the image is full; an
    // early end of file is caught by the comparison after it.
    while (got < capacity) {
        int64_t n = f.Read(image.data() + got, capacity - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    if (got != capacity) return Fail(kErrorShortRead);
    length = capacity;
    return true;
}

// ---- Programming ---------------------------------------------------------------------------------

bool PlindoProgrammer::Ready(uint32_t minimum, uint32_t maximum) {
    // Every programming routine passes through here before its first device request. The
    // comparison with capacity keeps reads of the image inside its buffer, and clearing error lets
    // a retry start fresh after a failure.
    if (!device) return Fail(kErrorNoDevice);
    if (image.empty() || length < minimum || length > maximum || length > capacity) return Fail(kErrorLength);
    error = 0;
    return true;
}

// Results are ignored on purpose of progress: a text that cannot be shown does not stop the
// programming. The terminating zero is not sent.
void PlindoProgrammer::ShowText(uint16_t position, const char* text) {
    if (device) device->LoaderRequestOut(0x01, position, text, uint32_t(std::strlen(text)));
}

// The controller is held while its memory is replaced and released only after the last piece. A
// full 8192 bytes go out as eight pieces of 1008 and one of 128.
bool PlindoProgrammer::LoadRam() {
    if (!Ready(1, 8192)) return false;
    if (!device->HoldController(true)) return Fail(kErrorStart);
    for (uint32_t off = 0; off < length; off += kRamPiece) {
        const uint32_t n = std::min(kRamPiece, length - off);
        if (!device->WriteMemory(n, off, image.data() + off)) return Fail(kErrorStart);
    }
    if (!device->HoldController(false)) return Fail(kErrorStart);
    return true;
}

bool PlindoProgrammer::ProgramPagedFlash() {
    if (!Ready(1, 0x40000)) return false;
    uint8_t* p = image.data();
    // The checksum field must be zero and the length in place before the sum is taken, since both
    // lie within the summed range. Setting both anew each time gives the same result when the same
    // image is programmed again.
    platform::StoreLe32(p + 0x40, 0);
    platform::StoreLe32(p + 0x44, length);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum += p[i];
    // Stores the complement of the byte sum: a sum of 0x1234 is written as 0xFFFFEDCB.
    platform::StoreLe32(p + 0x40, ~sum);
    Progress(0);
    for (uint32_t sector = 0; sector < 5; ++sector) {
        if (!device->LoaderRequestIn(0x06, 0x3000 + sector * 0x1000, nullptr, 0)) return Fail(kErrorCommand);
        Progress(int(5 * (sector + 1)));
    }
    uint8_t back[kPage];
    for (uint32_t off = 0; off < length; off += kPage) {
        // Always a full page; behind the end of the data the slack supplies the rest.
        if (!device->LoaderRequestOut(0x05, base + off, p + off, kPage)) return Fail(kErrorWrite);
        // Keeps a read that delivers nothing from being compared against the bytes of the previous
        // page.
        std::memset(back, 0xFF, sizeof back);
        if (!device->LoaderRequestIn(0x04, base + off, back, kPage)) return Fail(kErrorReadBack);
        if (std::memcmp(back, p + off, kPage) != 0) return Fail(kErrorCompare);
        Progress(int(25 + uint64_t(75) * off / length));
    }
    uint8_t start[4] = {};
    device->LoaderRequestOut(0x18, 0, start, 4);  // the loader restarts before it answers
    Progress(100);
    return true;
}

bool PlindoProgrammer::ProgramBankedFlash() {
    if (!Ready(1, 0x1FFFF)) return false;
    Progress(5);
    ShowText(0, "Erasing");
    if (!device->LoaderRequestIn(0x0B, 0, nullptr, 0)) return Fail(kErrorCommand);
    char text[16];
    bool erased = false;
    for (int step = 0; step < 40 && !erased; ++step) {
        std::snprintf(text, sizeof text, "%d%%  ", step * 100 / 14);
        ShowText(16, text);
        uint8_t a = 0, b = 0;
        // Two reads in a row must both succeed and both give 0xFF before the erase counts as
        // finished. Otherwise the loop waits half a second, for 40 rounds or about 20 seconds in
        // all.
        const bool ok = device->LoaderRequestIn(0x04, 0, &a, 1) && device->LoaderRequestIn(0x04, 0, &b, 1);
        if (ok && a == 0xFF && b == 0xFF) {
            erased = true;
        } else {
            Wait(500);
            Progress(5 + step);
        }
    }
    if (!erased) return Fail(kErrorTimeout);
    // Whole banks go out: a smaller window reads as zeros beyond its end.
    if (image.size() < 0x1C000) image.resize(0x1C000, 0);
    std::vector<uint8_t> piece(kPiece, 0);
    // Clears the 16 KB above the seven banks, which the bank loop below does not reach.
    for (uint32_t a = 0x1C000; a < 0x20000; a += kPiece)
        if (!device->LoaderRequestOut(0x03, a, piece.data(), kPiece)) return Fail(kErrorClearTop);
    Progress(25);
    ShowText(0, "Program");
    for (int bank = 0; bank < 7; ++bank) {
        // With banks 0x2F, banks 0 to 3 and 5 are programmed and banks 4 and 6 are left as the
        // erase left them.
        if (!(banks & (1u << bank))) continue;
        for (uint32_t off = uint32_t(bank) * 0x4000; off < uint32_t(bank + 1) * 0x4000; off += kPiece) {
            // Clamped because whole banks are sent even for a short image: with length 0x1000,
            // offset 0x8000 would show 800%.
            std::snprintf(text, sizeof text, "%d%%  ", int(std::min<uint64_t>(uint64_t(off) * 100 / length, 100)));
            ShowText(16, text);
            // Each piece is checked for blankness just before it is written, then read back and
            // compared, so a failure stops at the first bad piece.
            if (!device->LoaderRequestIn(0x04, base + off, piece.data(), kPiece)) return Fail(kErrorReadBack);
            if (std::any_of(piece.begin(), piece.end(), [](uint8_t v) { return v != 0xFF; }))
                return Fail(kErrorNotBlank);
            if (!device->LoaderRequestOut(0x05, base + off, image.data() + off, kPiece)) return Fail(kErrorWrite);
            if (!device->LoaderRequestIn(0x04, base + off, piece.data(), kPiece)) return Fail(kErrorReadBack);
            if (std::memcmp(piece.data(), image.data() + off, kPiece) != 0) return Fail(kErrorCompare);
            Progress(int(std::min<uint64_t>(uint64_t(off) * 75 / length + 25, 100)));
        }
    }
    Progress(100);
    ShowText(0, "Success!");
    ShowText(16, "     ");
    return true;
}

bool PlindoProgrammer::ProgramUpperFlash() {
    // Only the bytes from 0x18000 on are written, so an image that ends below has nothing to program.
    if (!Ready(0x18001, 0x2FFFF)) return false;
    Progress(0);
    std::vector<uint8_t> back(kPiece);
    if (image.size() < size_t(length) + kPiece) image.resize(size_t(length) + kPiece, 0);  // whole pieces go out
    for (uint32_t off = 0x18000; off < length; off += kPiece) {
        if (!device->LoaderRequestOut(0x03, base + off, image.data() + off, kPiece)) return Fail(kErrorWrite);
        if (!device->LoaderRequestIn(0x03, base + off, back.data(), kPiece)) return Fail(kErrorReadBack);
        if (std::memcmp(back.data(), image.data() + off, kPiece) != 0) return Fail(kErrorCompare);
        // Scaled over the part from 0x18000 on. The minimum length of 0x18001 keeps the divisor
        // above zero.
        Progress(int(uint64_t(95) * (off - 0x18000) / (length - 0x18000)));
    }
    uint8_t record[12];
    platform::StoreLe32(record, 0x100000);
    platform::StoreLe32(record + 4, 0x18000);
    platform::StoreLe32(record + 8, 0x18000);
    device->LoaderRequestOut(0x11, 0, record, 12);  // the Voltvane restarts before it answers
    Progress(100);
    return true;
}

// Copies the image to kRamStart and then passes that address to the start request, which must come
// last so that the code is complete when it runs.
bool PlindoProgrammer::LoadAndRun() {
    if (!Ready(1, 0x1000000)) return false;
    for (uint32_t off = 0; off < length; off += kPiece) {
        const uint32_t n = std::min(kPiece, length - off);
        if (!device->WriteMemory(n, kRamStart + off, image.data() + off)) return Fail(kErrorWrite);
    }
    uint8_t start[4];
    platform::StoreLe32(start, kRamStart);
    if (!device->LoaderRequestOut(0x18, 0, start, 4)) return Fail(kErrorStart);
    return true;
}

bool PlindoProgrammer::ProgramPowerManager() {
    const int L = int(length);
    return ProgramStaged(0x1B, 0x8000, 0x8000, 15, L / 50000 + 3 * (L / 64000) + 2, 50000, 200, false, false);
}

bool PlindoProgrammer::ProgramFpga() {
    // An image of 524287 bytes, the largest allowed, gives d = 10 + 3 * 8 + 5 = 39. In
    // ProgramStaged that makes w 20, p 25 and s 12, so the two staging passes end near 40% and the
    // countdown near 77%.
    const int L = int(length);
    return ProgramStaged(0x17, 0, 0x80000, 15, L / 50000 + 3 * (L / 64000) + 5, 50000, 500, false, false);
}

bool PlindoProgrammer::ProgramMainFirmware(bool verify) {
    const int L = int(length);
    return ProgramStaged(0x11, 0x10000000, 0x800000, 180, L / 100000 + L / 64000 + 120, 100000, 12000, true, verify);
}

// Stages the image at 0x20040000, reads the staged copy back, and has the device program it while
// its status goes from busy through the count of bytes still to program down to 0.
bool PlindoProgrammer::ProgramStaged(uint8_t command, uint32_t destination, uint32_t limit, uint32_t busySeconds, int d,
                                     int q, int k, bool mainFirmware, bool verifyFlash) {
    if (!Ready(1, limit - 1)) return false;
    const int64_t L = length;
    // Shares of the progress bar in percent: w for one pass over the staging area, p for the
    // countdown, s for the busy phase. The constant term in each caller's d keeps the divisor
    // above zero.
    const int64_t w = (L / 64000) * 100 / d;
    const int64_t p = (L / q) * 100 / d;
    const int64_t s = k / d;
    std::vector<uint8_t> back(kPiece);
    for (uint32_t off = 0; off < length; off += kPiece) {
        Progress(int(off * w / L));
        const uint32_t n = std::min(kPiece, length - off);
        if (!device->WriteMemory(n, kStagingArea + off, image.data() + off)) return Fail(kErrorStagedWrite);
    }
    for (uint32_t off = 0; off < length; off += kPiece) {
        Progress(int(w + off * w / L));
        const uint32_t n = std::min(kPiece, length - off);
        if (!device->ReadMemory(n, kStagingArea + off, back.data())) return Fail(kErrorStagedRead);
        // The comparison comes before the command, so an image damaged in transfer is never
        // programmed.
        if (std::memcmp(back.data(), image.data() + off, n) != 0) return Fail(kErrorCompare);
    }
    uint8_t record[12];
    platform::StoreLe32(record, destination);
    platform::StoreLe32(record + 4, kStagingArea);
    platform::StoreLe32(record + 8, length + 4);
    if (!device->LoaderRequestOut(command, 0, record, 12)) return Fail(kErrorCommand);
    auto status = [&](int32_t* value) {
        uint8_t reply[4] = {};
        uint32_t got = 0;
        // A reply shorter than four bytes counts as a failure; its missing bytes would otherwise
        // read as zeros and could pass for "finished".
        if (!device->LoaderRequestIn(0x19, 0, reply, 4, &got) || got != 4) return false;
        *value = int32_t(platform::LoadLe32(reply));
        return true;
    };
    int64_t sum = 0;
    int32_t remaining = 0;
    // Polls once a second, waiting before each query; a busySeconds of 15 allows 15 queries before
    // the timeout.
    for (uint32_t second = 0;; ++second) {
        if (second == busySeconds) return Fail(kErrorTimeout);
        Wait(1000);
        if (!status(&remaining) || remaining < 0) return Fail(kErrorCommand);
        if (uint32_t(remaining) != kBusy) break;
        sum += s;
        Progress(int(mainFirmware ? w + sum / 120 : sum / 5 + 2 * w));
    }
    for (int tries = 0; remaining != 0; ++tries) {
        // A countdown that never ends is a failed programming, not a finished one.
        if (tries == 40) return Fail(kErrorTimeout);
        // The device may report more bytes remaining than the image has, since the record asks for
        // length + 4. Clamping keeps the bar from moving backwards.
        const int64_t done = std::max<int64_t>(0, L - remaining);
        Progress(int(done * p / L + s + (mainFirmware ? w : 2 * w)));
        Wait(1000);
        if (!status(&remaining)) return Fail(kErrorReadBack);
        if (remaining < 0) return Fail(kErrorCommand);
    }
    // Reads the programmed copy at its destination, which makes sense only after the countdown has
    // reached 0.
    if (verifyFlash) {
        for (uint32_t off = 0; off < length; off += kPiece) {
            const uint32_t n = std::min(kPiece, length - off);
            if (!device->ReadMemory(n, destination + off, back.data())) return Fail(kErrorReadBack);
            if (std::memcmp(back.data(), image.data() + off, n) != 0) return Fail(kErrorCompare);
        }
    }
    Progress(100);
    return true;
}
