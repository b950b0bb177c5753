// The versions line and the datasheet upload through the computer's link.
#include "ostro/unit_tools.h"

#include <algorithm>
#include <cstdio>

#include "acquisition/link/PlindoDriver.h"
#include "platform/file.h"
#include "platform/search.h"
#include "platform/text.h"

namespace ostro {

namespace {
constexpr int kMaxListedEntries = 200;
constexpr uint32_t kPieceBytes = 1024;
constexpr uint64_t kMaxFileBytes = 16u << 20;
constexpr uint32_t kWriteParameter = 100;
// The remote file request and its find-next operation; a record's fixed head before the name.
constexpr uint8_t kFileRequest = 144;
constexpr uint16_t kFindNext = 10;
constexpr uint32_t kRecordHead = 29;

std::u16string Lower(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return out;
}

std::u16string Ascii(const char* s) {
    std::u16string out;
    for (; *s; ++s) out += char16_t(uint8_t(*s));
    return out;
}

// A file of the unit's datasheet folder as its listing gives it.
struct UnitFile {
    std::u16string name;
};

std::u16string InUnitFolder(const std::u16string& name) { return std::u16string(kUnitDatasheetFolder) + u"\\" + name; }

// The files in the unit's folder (a missing folder lists nothing).
std::vector<UnitFile> ListUnitFolder(PlindoDriver& link) {
    std::vector<UnitFile> files;
    const uint16_t dir = link.FileOpen(kUnitDatasheetFolder, 0, 0, false);
    if (dir == 0) return files;
    for (int n = 0; n < kMaxListedEntries; ++n) {
        const uint16_t entry = link.NextDirectoryEntry(dir);
        if (entry == 0) break;
        uint8_t bytes[kPlindoFileRecordSize] = {};
        if (!link.FindFile(entry, bytes)) break;
        const PlindoFileRecord record = PlindoFileRecord::Decode(bytes, sizeof bytes);
        files.push_back({std::u16string(record.name, size_t(record.NameLength()))});
    }
    link.FileClose(dir);
    return files;
}

// A whole file of the unit, read in pieces until a short one; false when it cannot be opened, a piece
// does not come or it holds more than `limit` bytes.
bool ReadUnitFile(PlindoDriver& link, const std::u16string& path, size_t limit, std::string* out) {
    out->clear();
    const uint16_t handle = link.FileOpen(path.c_str(), 0, 0, false);
    if (handle == 0) return false;
    char piece[kPieceBytes];
    bool ok = true;
    for (uint32_t got = kPieceBytes; ok && got == kPieceBytes && out->size() <= limit;) {
        got = 0;
        ok = link.FileRead(handle, piece, kPieceBytes, &got);
        out->append(piece, got);
    }
    link.FileClose(handle);
    return ok && out->size() <= limit;
}

bool SendFile(PlindoDriver& link, const std::string& bytes, const std::u16string& name) {
    const std::u16string target = InUnitFolder(name);
    const uint16_t handle = link.FileOpen(target.c_str(), kWriteParameter, kWriteParameter, true);
    if (handle == 0) return false;
    bool ok = true;
    for (size_t at = 0; ok && at < bytes.size(); at += kPieceBytes) {
        const size_t n = std::min<size_t>(kPieceBytes, bytes.size() - at);
        ok = link.FileWrite(handle, bytes.data() + at, uint32_t(n));
    }
    return link.FileClose(handle) && ok;
}

const UnitFile* FindUnitFile(const std::vector<UnitFile>& files, const std::u16string& name) {
    for (const UnitFile& f : files)
        if (Lower(f.name) == Lower(name)) return &f;
    return nullptr;
}

// The unit's flash never reuses a folder's entry once deleted: a folder whose entries were all used
// once takes no new file. Remaking the folder gives it fresh ones: the unit's own sensor files are read
// first and written back into the new folder, everything else goes.
bool RemakeUnitFolder(PlindoDriver& link, const std::vector<UnitFile>& present) {
    std::vector<std::pair<std::u16string, std::string>> kept;
    for (const UnitFile& f : present) {
        if (!IsSensorWrittenName(f.name)) continue;
        std::string bytes;
        if (!ReadUnitFile(link, InUnitFolder(f.name), kMaxFileBytes, &bytes)) return false;
        kept.emplace_back(f.name, std::move(bytes));
    }
    for (const UnitFile& f : present) link.FileDelete(InUnitFolder(f.name).c_str());
    if (!link.FileDelete(kUnitDatasheetFolder)) return false;
    bool ok = true;
    for (const auto& [name, bytes] : kept) ok = SendFile(link, bytes, name) && ok;
    return ok;
}
}  // namespace

std::u16string UnitVersionsText(uint16_t firmware, uint16_t core, uint16_t powerManager) {
    char text[96];
    std::snprintf(text, sizeof text, "Ostro Versions:  Firmware %d.%02d, Core %d.%02d, Pwr Mgr %d.%02d", firmware >> 8,
                  firmware & 0xFF, core >> 8, core & 0xFF, powerManager >> 8, powerManager & 0xFF);
    return Ascii(text);
}

bool ReadUnitArrival(PlindoDriver& link, UnitArrival* out) {
    *out = {};
    uint8_t raw[64] = {};
    uint32_t got = 0;
    // The mode is the version block's byte 2.
    if (!link.VendorRequestIn(242, 0, 0, raw, sizeof raw, &got) || got < 3) return false;
    out->mode = char(raw[2]);
    if (out->mode != 'G') {
        out->status = u"Ostro Hardware Detected (Boot Mode)";
        return true;
    }
    out->running = true;
    uint8_t words[6] = {};
    uint32_t received = 0;
    if (!link.VendorRequestIn(251, 0, 0x1E00, words, sizeof words, &received)) return false;
    const auto word = [&](int i) { return uint16_t(words[2 * i] | words[2 * i + 1] << 8); };
    out->status = UnitVersionsText(word(0), word(1), word(2));
    return true;
}

bool IsSensorWrittenName(std::u16string_view name) {
    return name.size() > 6 && Lower(name.substr(0, 6)) == u"sensor" && name[6] >= u'0' && name[6] <= u'9';
}

std::vector<std::filesystem::path> CollectDatasheetFiles(const std::filesystem::path& installation) {
    std::vector<std::filesystem::path> files;
    if (const auto sheets = platform::ResolveNoCase(installation, u"datasheets"))
        for (const platform::FoundFile& f : platform::FindFiles(*sheets, u"*.sds", platform::SearchFiles))
            files.push_back(f.path);
    if (const auto lang = platform::ResolveNoCase(installation, u"lang")) {
        if (const auto enu = platform::ResolveNoCase(*lang, u"enu"))
            if (const auto file = platform::ResolveNoCase(*enu, u"datasheet.lang");
                file && std::filesystem::is_regular_file(*file))
                files.push_back(*file);
        for (const platform::FoundFile& f :
             platform::FindFiles(*lang, u"*.qkr", platform::SearchFiles | platform::SearchRecursive))
            files.push_back(f.path);
    }
    return files;
}

std::u16string DatasheetUploadResult::Summary() const {
    if (errors == 0) return u"Datasheet upload complete. Restarting Ostro...";
    char text[64];
    std::snprintf(text, sizeof text, "Uploaded %d datasheets with %d errors.", sent, errors);
    return Ascii(text);
}

DatasheetUploadResult UploadDatasheets(PlindoDriver& link, const std::filesystem::path& installation, bool force,
                                       const std::function<void(const std::u16string&, int)>& status) {
    DatasheetUploadResult result;
    const std::vector<UnitFile> present = ListUnitFolder(link);
    if (!force && FindUnitFile(present, u"datasheet.lang")) return result;
    const std::vector<std::filesystem::path> files = CollectDatasheetFiles(installation);

    // Everything to send is read before the unit is touched; a file the computer cannot read counts an error.
    struct Sheet {
        std::u16string name;
        std::string bytes;
        bool read = false;
    };
    std::vector<Sheet> sheets;
    for (const auto& f : files) {
        Sheet sheet{platform::Utf8ToUtf16(f.filename().string()), {}, false};
        if (IsSensorWrittenName(sheet.name)) continue;
        sheet.read = platform::ReadWholeFile(f, kMaxFileBytes, &sheet.bytes).ok();
        sheets.push_back(std::move(sheet));
    }
    if (sheets.empty()) return result;
    // An installation without a language file: a unit that already holds every file as it is gets
    // nothing, so a unit plugged in again (or back after the restart that follows a load) is left alone.
    if (!force && std::all_of(sheets.begin(), sheets.end(), [&](const Sheet& s) {
            const UnitFile* there = FindUnitFile(present, s.name);
            std::string bytes;
            // A file written over the link reports its flash pages' whole size: the rest reads erased.
            return s.read && there &&
                   ReadUnitFile(link, InUnitFolder(there->name), s.bytes.size() + kPieceBytes, &bytes) &&
                   bytes.compare(0, s.bytes.size(), s.bytes) == 0 && bytes.size() >= s.bytes.size() &&
                   bytes.find_first_not_of('\xFF', s.bytes.size()) == std::string::npos;
        }))
        return result;
    result.ran = true;

    // Each file is written over its old copy: a unit's sheet goes only when its new one has been written.
    bool remade = false;
    for (size_t i = 0; i < sheets.size(); ++i) {
        const Sheet& sheet = sheets[i];
        const int percent = int(100 * i / sheets.size());
        if (status) status(u"Uploading datasheet: " + sheet.name, percent);
        bool sent = sheet.read && SendFile(link, sheet.bytes, sheet.name);
        if (!sent && sheet.read && !remade) {
            // A folder out of entries: remade once, and what was sent so far is sent again into it.
            remade = true;
            if (RemakeUnitFolder(link, ListUnitFolder(link))) {
                bool again = true;
                for (size_t j = 0; again && j <= i; ++j)
                    again = !sheets[j].read || SendFile(link, sheets[j].bytes, sheets[j].name);
                sent = again;
            }
        }
        if (sent) {
            ++result.sent;
        } else {
            ++result.errors;
            if (status) status(u"Error writing datasheet file to FLASH", percent);
        }
    }
    // Sheets the installation no longer has go once the new set is on the unit; the sensors' own files stay.
    if (result.errors == 0)
        for (const UnitFile& old : ListUnitFolder(link))
            if (!IsSensorWrittenName(old.name) && std::none_of(sheets.begin(), sheets.end(), [&](const Sheet& s) {
                    return Lower(s.name) == Lower(old.name);
                }))
                link.FileDelete(InUnitFolder(old.name).c_str());
    return result;
}

std::vector<UnitEntry> ListUnitEntries(PlindoDriver& link, const std::u16string& path, int limit) {
    std::vector<UnitEntry> entries;
    const uint16_t dir = link.FileOpen(path.c_str(), 0, 0, false);
    if (dir == 0) return entries;
    for (int n = 0; n < limit; ++n) {
        // Find-next answers the entry's record itself (more than its 28-byte head when one came): no
        // entry is opened, so the volumes that "\\" lists come as well as a folder's files.
        uint8_t bytes[kPlindoFileRecordSize] = {};
        uint32_t got = 0;
        if (!link.VendorRequestIn(kFileRequest, kFindNext, dir, bytes, sizeof bytes, &got) || got <= kRecordHead) break;
        const PlindoFileRecord record = PlindoFileRecord::Decode(bytes, got);
        // The record's first word is the entry's type: 1 a folder.
        entries.push_back({std::u16string(record.name, size_t(record.NameLength())), record.parameter1 == 1});
    }
    link.FileClose(dir);
    return entries;
}

std::u16string UnitItemPath(const std::vector<std::u16string>& textsBelowRoot) {
    // The root lists the unit's volumes; a path names its volume after two backslashes.
    if (textsBelowRoot.empty()) return u"\\";
    std::u16string path = u"\\";
    for (const std::u16string& t : textsBelowRoot) path += u"\\" + t;
    return path;
}

std::u16string UnitUploadName(std::u16string_view computerPath) {
    const size_t slash = computerPath.find_last_of(u"\\/");
    std::u16string name(slash == std::u16string_view::npos ? computerPath : computerPath.substr(slash + 1));
    constexpr std::u16string_view kExperiment = u".ostro";
    if (name.size() >= kExperiment.size() &&
        name.compare(name.size() - kExperiment.size(), kExperiment.size(), kExperiment.data(), kExperiment.size()) == 0)
        name.erase(name.find_last_of(u'.'));
    return name;
}

bool DownloadUnitFile(PlindoDriver& link, const std::u16string& unitPath, const std::filesystem::path& file,
                      std::u16string* message, const std::function<bool()>& overwrite,
                      const std::function<void(int)>& progress) {
    const auto fail = [&](const char16_t* text) {
        *message = text;
        return false;
    };
    const uint16_t handle = link.FileOpen(unitPath.c_str(), 0, 0, false);
    if (handle == 0) return fail(u"Could not open Ostro src file");
    struct Closer {
        PlindoDriver& link;
        uint16_t handle;
        ~Closer() { link.FileClose(handle); }
    } closer{link, handle};
    std::error_code ec;
    if (std::filesystem::exists(file, ec) && overwrite && !overwrite()) return fail(u"");
    uint8_t bytes[kPlindoFileRecordSize] = {};
    if (!link.FindFile(handle, bytes)) return fail(u"Could not get file info");
    const uint32_t size = PlindoFileRecord::Decode(bytes, sizeof bytes).size;
    if (size > 0xFFFFFF) return fail(u"bad file size");
    std::string content;
    content.reserve(size);
    char piece[kPieceBytes];
    while (content.size() < size) {
        const uint32_t want = uint32_t(std::min<size_t>(kPieceBytes, size - content.size()));
        uint32_t got = 0;
        if (!link.FileRead(handle, piece, want, &got) || got != want)
            return fail(u"There was an error getting file data from the Ostro");
        content.append(piece, got);
        if (progress) progress(int(100 * uint64_t(content.size()) / size));
    }
    // Written whole or not at all: a read that failed above left the computer's file as it was.
    if (!platform::SaveFileAtomically(file, content)) return fail(u"Could not open Windows dest file");
    *message = u"Download complete";
    return true;
}

bool UploadUnitFile(PlindoDriver& link, const std::u16string& unitFolder, const std::filesystem::path& file,
                    std::u16string* message, const std::function<void(int)>& progress) {
    const auto fail = [&](const char16_t* text) {
        *message = text;
        return false;
    };
    const uint16_t dir = link.FileOpen(unitFolder.c_str(), 0, 0, false);
    if (dir == 0) return fail(u"Could not open Ostro dir file");
    uint8_t bytes[kPlindoFileRecordSize] = {};
    const bool info = link.FindFile(dir, bytes);
    link.FileClose(dir);
    if (!info) return fail(u"Could not get dir file info");
    if (PlindoFileRecord::Decode(bytes, sizeof bytes).parameter1 != 1)
        return fail(u"Can only save to a Ostro directory");
    const std::u16string name = UnitUploadName(platform::Utf8ToUtf16(file.string()));
    if (name.empty()) return fail(u"Could not extract filename from path");
    std::string content;
    if (!platform::ReadWholeFile(file, kMaxFileBytes, &content)) return fail(u"Could not open Windows src file");
    const std::u16string target = unitFolder + u"\\" + name;
    const uint16_t handle = link.FileOpen(target.c_str(), kWriteParameter, kWriteParameter, true);
    if (handle == 0) return fail(u"Could not open Ostro dest file");
    bool ok = true;
    for (size_t at = 0; ok && at < content.size(); at += kPieceBytes) {
        ok = link.FileWrite(handle, content.data() + at, uint32_t(std::min<size_t>(kPieceBytes, content.size() - at)));
        if (ok && progress) progress(int(100 * uint64_t(std::min(at + kPieceBytes, content.size())) / content.size()));
    }
    link.FileClose(handle);
    if (!ok) return fail(u"There was an error writing file data to the Ostro");
    *message = u"Upload complete";
    return true;
}

}  // namespace ostro
