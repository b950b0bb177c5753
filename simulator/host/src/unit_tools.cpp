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

// The names in the unit's folder (files only need deleting; a missing folder lists nothing).
std::vector<std::u16string> ListUnitFolder(PlindoDriver& link) {
    std::vector<std::u16string> names;
    const uint16_t dir = link.FileOpen(kUnitDatasheetFolder, 0, 0, false);
    if (dir == 0) return names;
    for (int n = 0; n < kMaxListedEntries; ++n) {
        const uint16_t entry = link.NextDirectoryEntry(dir);
        if (entry == 0) break;
        uint8_t bytes[kPlindoFileRecordSize] = {};
        if (!link.FindFile(entry, bytes)) break;
        const PlindoFileRecord record = PlindoFileRecord::Decode(bytes, sizeof bytes);
        names.emplace_back(record.name, size_t(record.NameLength()));
    }
    link.FileClose(dir);
    return names;
}

bool SendFile(PlindoDriver& link, const std::filesystem::path& file, const std::u16string& name) {
    std::string bytes;
    if (!platform::ReadWholeFile(file, kMaxFileBytes, &bytes)) return false;
    const std::u16string target = std::u16string(kUnitDatasheetFolder) + u"\\" + name;
    const uint16_t handle = link.FileOpen(target.c_str(), kWriteParameter, kWriteParameter, true);
    if (handle == 0) return false;
    bool ok = true;
    for (size_t at = 0; ok && at < bytes.size(); at += kPieceBytes) {
        const size_t n = std::min<size_t>(kPieceBytes, bytes.size() - at);
        ok = link.FileWrite(handle, bytes.data() + at, uint32_t(n));
    }
    return link.FileClose(handle) && ok;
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
    const std::vector<std::u16string> present = ListUnitFolder(link);
    if (!force && std::any_of(present.begin(), present.end(),
                              [](const std::u16string& n) { return Lower(n) == u"datasheet.lang"; }))
        return result;
    const std::vector<std::filesystem::path> files = CollectDatasheetFiles(installation);
    if (files.empty()) return result;
    result.ran = true;

    std::vector<std::u16string> names;
    for (const auto& f : files) names.push_back(platform::Utf8ToUtf16(f.filename().string()));
    // The unit's files that this upload replaces go first; what its sensors wrote back stays.
    for (const std::u16string& old : present) {
        const bool replaced = std::any_of(names.begin(), names.end(), [&](const std::u16string& n) {
            return !IsSensorWrittenName(n) && Lower(n) == Lower(old);
        });
        if (replaced) link.FileDelete((std::u16string(kUnitDatasheetFolder) + u"\\" + old).c_str());
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (IsSensorWrittenName(names[i])) continue;
        if (status) status(u"Uploading datasheet: " + names[i], int(100 * i / files.size()));
        if (SendFile(link, files[i], names[i])) {
            ++result.sent;
        } else {
            ++result.errors;
            if (status) status(u"Error writing datasheet file to FLASH", int(100 * i / files.size()));
        }
    }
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
