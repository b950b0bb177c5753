// The sensor workbook map: indexing workbook folders into "sensormap.smp" and reading them back.
#include "plindowatch/SensorWorkbookMap.h"

#include <algorithm>
#include <string>

#include <sys/stat.h>

#include "base/FilePath.h"
#include "base/TaggedFile.h"
#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/search.h"
#include "quickdeck/QuickdeckHandOff.h"

namespace {

constexpr uint8_t kInterfaceItem = 14;
constexpr uint16_t kSourceStateField = 28, kSensorRecordTag = 1, kTimerSetupTag = 3, kSensorIdField = 1000;
constexpr int kMaxItems = 100, kMaxSensorRecords = 9, kSlots = 10;
constexpr uint32_t kMaxItemLength = 10'000'000;
constexpr int32_t kDropTimer = 1128, kDigitalAdapter = 1129;
// The longest index file read back; a bigger one is taken as not an index.
constexpr uint64_t kMaxIndexBytes = uint64_t(16) << 20;

void AddOnce(std::vector<int32_t>& slots, int32_t id) {
    if (id == 0 || int(slots.size()) >= kSlots) return;
    if (std::find(slots.begin(), slots.end(), id) == slots.end()) slots.push_back(id);
}

// The ids one interface item's saved source state names (the item without its mark); false when the item
// or its field 28 cannot be read.
bool InterfaceItemIds(const uint8_t* item, uint32_t size, std::vector<int32_t>* slots) {
    TaggedFile record;
    if (record.OpenMemory(item, size) != 0) return false;
    TaggedFile* state = nullptr;
    if (record.ReadRecord(kSourceStateField, &state) != 0 || !state) return false;
    std::unique_ptr<TaggedFile> owned(state);
    for (int n = 1; n <= kMaxSensorRecords; ++n) {
        TaggedFile* sensor = nullptr;
        if (state->ReadRecord(kSensorRecordTag, &sensor, n) != 0 || !sensor) break;
        std::unique_ptr<TaggedFile> ownedSensor(sensor);
        int32_t id = 0;
        if (sensor->ReadLong(kSensorIdField, &id) == 0) AddOnce(*slots, id);
    }
    TaggedFile* timers = nullptr;
    if (state->ReadRecord(kTimerSetupTag, &timers) == 0 && timers) {
        delete timers;
        AddOnce(*slots, kDropTimer);
        AddOnce(*slots, kDigitalAdapter);
    }
    return true;
}

WString FolderKeyPath(int d) {
    WString path;
    path.Format(kWorkbookDirKeyFormat, d);
    return path;
}

// The folder configured as workbook folder d; empty when none.
WString WorkbookFolder(int d) {
    RegistryKey key;
    if (!key.Open(platform::registry::Root::LocalMachine, FolderKeyPath(d))) return WString();
    return key.QueryString(WString());
}

std::filesystem::path IndexFilePath(const WString& folder) {
    return platform::ToHostPath(folder.ToU16()) / platform::ToHostPath(kSensorMapFileName);
}

// A decimal number with its fraction dropped toward zero, as the index's readers take it.
int32_t TokenNumber(std::u16string_view token) {
    bool bad = false;
    const double v = WString(token).ToDouble(&bad);
    if (bad || !(v > -2147483649.0 && v < 2147483648.0)) return 0;
    return int32_t(v);
}

}  // namespace

std::vector<int32_t> WorkbookSensorIds(const uint8_t* bytes, size_t size) {
    std::vector<int32_t> slots;
    if (!bytes) return slots;
    // The magic: "QK30" in UTF-16LE after the mark, or in 8-bit text at the start.
    size_t mark = 0, at = 0;
    static constexpr uint8_t kWide[] = {0xFF, 0xFE, 'Q', 0, 'K', 0, '3', 0, '0', 0};
    if (size >= sizeof kWide && std::equal(kWide, kWide + sizeof kWide, bytes)) {
        mark = 2;
        at = sizeof kWide;
    } else if (size >= 4 && std::equal(bytes, bytes + 4, "QK30")) {
        at = 4;
    } else {
        return slots;
    }
    for (int items = 0; items < kMaxItems; ++items) {
        if (size - at < mark + 5) break;
        const uint32_t length = platform::LoadLe32(bytes + at + mark);
        const uint8_t type = bytes[at + mark + 4];
        if (length < 1 || length > kMaxItemLength) break;
        const size_t itemSize = mark + size_t(length);
        if (type == kInterfaceItem && itemSize <= size - at) {
            // The walk of a file ends at its interface item, whatever it names.
            if (InterfaceItemIds(bytes + at + mark, length, &slots)) break;
        }
        if (itemSize > size - at) break;
        at += itemSize;
    }
    return slots;
}

namespace {

// The workbooks below `folder` (its own first, in name order, then each subfolder's, depth first). Links
// are neither entered nor read, so the walk stays inside the folder; it goes at most kMaxWalkDepth deep
// and looks at most at kMaxWalkEntries entries, and ends early when `cancel` is set.
void CollectWorkbooks(const WString& folder, int depth, size_t& budget, const std::atomic<bool>* cancel,
                      std::vector<WString>& out, std::vector<std::string>* refused) {
    const std::filesystem::path host = platform::ToHostPath(folder.View());
    std::vector<platform::FoundFile> entries = platform::FindFiles(host, u"*");
    std::vector<WString> subfolders;
    for (const platform::FoundFile& e : entries) {
        if (budget == 0 || (cancel && cancel->load(std::memory_order_relaxed))) return;
        --budget;
        struct stat st {};
        if (::lstat(e.path.c_str(), &st) != 0) continue;
        WString path(folder);
        path += WString(std::u16string_view(e.name));
        if (S_ISLNK(st.st_mode)) {
            // Not followed; one that would bring in another user's workbook is named with why, as such a
            // workbook is.
            if (refused && platform::WildcardMatch(u"*.vx", e.name)) {
                platform::Result opened;
                platform::File linked =
                    platform::OpenRefusingPlantedLink(e.path, platform::ShareRead, &opened, platform::FileAccess::Read,
                                                      platform::FileDisposition::OpenExisting, platform::Trust::Own);
                if (opened.code() == platform::FileError::AccessDenied) refused->push_back(opened.message());
            }
            continue;
        }
        if (S_ISDIR(st.st_mode))
            subfolders.push_back(path + u'/');
        else if (S_ISREG(st.st_mode) && platform::WildcardMatch(u"*.vx", e.name))
            out.push_back(path);
    }
    if (depth >= kMaxWalkDepth) return;
    for (const WString& sub : subfolders) CollectWorkbooks(sub, depth + 1, budget, cancel, out, refused);
}

}  // namespace

bool FitsSensorMapLine(std::u16string_view path) {
    return std::none_of(path.begin(), path.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; });
}

std::u16string ShownPath(std::u16string_view path) {
    std::u16string shown;
    for (char16_t c : path) {
        if (c == u'\t')
            shown += u"\\t";
        else if (c == u'\n')
            shown += u"\\n";
        else if (c == u'\r')
            shown += u"\\r";
        else if (c < 0x20 || c == 0x7F) {
            static const char16_t kHex[] = u"0123456789ABCDEF";
            shown += u"\\x";
            shown += kHex[c >> 4];
            shown += kHex[c & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

std::u16string IndexWorkbookFolder(const WString& folder, const std::atomic<bool>* cancel,
                                   std::vector<WString>* leftOut, std::vector<std::string>* refused) {
    std::vector<WString> paths;
    size_t budget = kMaxWalkEntries;
    CollectWorkbooks(WithSeparator(folder), 0, budget, cancel, paths, refused);
    std::u16string text;
    for (const WString& path : paths) {
        if (cancel && cancel->load(std::memory_order_relaxed)) break;
        // A tab or line break in the path would split its line into other ids, paths or lines.
        if (!FitsSensorMapLine(path.View())) {
            if (leftOut) leftOut->push_back(path);
            continue;
        }
        // The walk skipped links; one put there since is not read through when another user planted it. A
        // workbook another user put where others can write is not offered either: it is named with why.
        platform::Result opened;
        platform::File file = platform::OpenRefusingPlantedLink(
            platform::ToHostPath(path.ToU16()), platform::ShareRead, &opened, platform::FileAccess::Read,
            platform::FileDisposition::OpenExisting, platform::Trust::Own);
        if (!file.IsOpen()) {
            if (refused && opened.code() == platform::FileError::AccessDenied) refused->push_back(opened.message());
            continue;
        }
        // Only the front of a workbook is read: its items up to the interface item, each at most 10 MB.
        uint64_t available = 0;
        const int64_t fileSize = file.Size();
        if (fileSize <= 0) continue;
        const uint8_t* mapped = file.MapForReading(0, uint64_t(fileSize), &available);
        std::vector<uint8_t> copy;
        if (!mapped) {
            copy.resize(size_t(std::min<uint64_t>(uint64_t(fileSize), platform::File::kMappedBytes)));
            const int64_t got = file.ReadAt(0, copy.data(), copy.size());
            if (got <= 0) continue;
            copy.resize(size_t(got));
            mapped = copy.data();
            available = copy.size();
        }
        const std::vector<int32_t> ids = WorkbookSensorIds(mapped, size_t(available));
        if (ids.empty()) continue;
        for (int32_t id : ids) {
            WString number;
            number.Format(u"%d\t", id);
            text += number.ToU16();
        }
        text += path.ToU16();
        text += u"\r\n";
    }
    return text;
}

std::vector<WString> WorkbookFolders() {
    std::vector<WString> folders;
    for (int d = 0; d < kWorkbookFolders; ++d)
        if (WString folder = WorkbookFolder(d); !folder.IsEmpty()) folders.push_back(folder);
    return folders;
}

std::vector<std::string> BuildSensorMaps() { return BuildSensorMaps(WorkbookFolders()); }

std::vector<std::string> BuildSensorMaps(const std::vector<WString>& folders, const std::atomic<bool>* cancel,
                                         std::vector<WString>* leftOut, std::vector<std::string>* refused) {
    std::vector<std::string> unsaved;
    for (const WString& folder : folders) {
        const std::u16string text = IndexWorkbookFolder(folder, cancel, leftOut, refused);
        // A walk cut short leaves the old index in place.
        if (cancel && cancel->load()) break;
        std::string bytes = "\xFF\xFE";
        for (char16_t c : text) {
            bytes.push_back(char(c & 0xFF));
            bytes.push_back(char(c >> 8));
        }
        // A folder that cannot take the file is named and the others go on. The save replaces the index
        // file, never what a link another user planted at its name points to, nor a file another user put
        // there (the folder may be shared).
        if (const platform::Result saved =
                platform::SaveFileAtomically(IndexFilePath(folder), bytes, 0666, platform::Trust::Own);
            !saved)
            unsaved.push_back(saved.message());
    }
    return unsaved;
}

bool ParseSensorMapLine(std::u16string_view line, std::vector<int32_t>* ids, WString* path) {
    // The line is text: a NUL ends it.
    line = line.substr(0, line.find(u'\0'));
    std::vector<std::u16string_view> tokens;
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] != u'\r' && line[i] != u'\n' && line[i] != u'\t') continue;
        if (i > start) tokens.push_back(line.substr(start, i - start));
        start = i + 1;
    }
    if (tokens.size() < 2) return false;
    const std::u16string_view last = tokens.back();
    if (last.empty() || (last[0] >= u'0' && last[0] <= u'9')) return false;
    // Every path the index is written with is whole; a relative one (a name cut at a tab or line break of
    // an older index) would be found from the working folder.
    if (!platform::ToHostPath(last).is_absolute()) return false;
    ids->clear();
    for (size_t i = 0; i + 1 < tokens.size(); ++i)
        if (int32_t id = TokenNumber(tokens[i])) ids->push_back(id);
    *path = WString(last);
    return true;
}

void SensorWorkbookMap::Clear() {
    lists_.clear();
    programs_.clear();
    unread_.clear();
}

WorkbookList* SensorWorkbookMap::ListOf(int32_t sensorId) {
    for (auto& list : lists_)
        if (!list->empty() && list->front().sensorId == sensorId) return list.get();
    lists_.push_back(std::make_unique<WorkbookList>());
    return lists_.back().get();
}

const WorkbookList* SensorWorkbookMap::FindWorkbooks(int32_t sensorId) const {
    for (const auto& list : lists_)
        if (!list->empty() && list->front().sensorId == sensorId) return list.get();
    return nullptr;
}

const WorkbookEntry* SensorWorkbookMap::FindFullScreenApp(int32_t sensorId) const {
    for (const WorkbookEntry& e : programs_)
        if (e.sensorId == sensorId) return &e;
    return nullptr;
}

void SensorWorkbookMap::AddIndex(const uint8_t* bytes, size_t size) {
    size_t at = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE ? 2 : 0;
    std::u16string text;
    text.reserve((size - at) / 2);
    for (; at + 1 < size; at += 2) text.push_back(char16_t(bytes[at] | bytes[at + 1] << 8));
    // Lines end at LF; a line's CR is a separator like the tab.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        std::vector<int32_t> ids;
        WString path;
        if (ParseSensorMapLine(std::u16string_view(text).substr(start, end - start), &ids, &path))
            for (int32_t id : ids) ListOf(id)->push_back({id, path});
        start = end + 1;
    }
}

void SensorWorkbookMap::Load() {
    Clear();
    RegistryKey key;
    if (key.Open(platform::registry::Root::LocalMachine, WString(kAppPathsKey) + u"\\Veltrix.exe"))
        veltrixPath_ = key.QueryString(WString());
    RegistryKey paths;
    if (paths.Open(platform::registry::Root::LocalMachine, WString(kAppPathsKey))) {
        for (uint32_t i = 0; i < uint32_t(kMaxAppPathsEntries); ++i) {
            RegistryKey sub;
            if (paths.EnumSubkey(i, &sub).IsEmpty() || !sub.IsOpen()) break;
            const WString program = sub.QueryString(WString());
            const int32_t id = int32_t(sub.QueryDword(WString(u"SensorID")));
            if (!program.IsEmpty() && id != 0) programs_.push_back({id, program});
        }
    }
    for (int d = 0; d < kWorkbookFolders; ++d) {
        RegistryKey dir;
        if (!dir.Open(platform::registry::Root::LocalMachine, FolderKeyPath(d))) continue;
        // An empty setting names no folder (not the working folder, which others may write).
        const WString folder = dir.QueryString(WString());
        if (folder.IsEmpty()) continue;
        std::string bytes;
        const platform::Result read =
            platform::ReadWholeFile(IndexFilePath(folder), kMaxIndexBytes, &bytes, platform::Trust::Own);
        if (!read) {
            // A folder without an index yet (or no folder) is no failure of the read.
            if (read.code() != platform::FileError::NotFound && read.code() != platform::FileError::PathNotFound)
                unread_.push_back(read.message());
            continue;
        }
        AddIndex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
}
