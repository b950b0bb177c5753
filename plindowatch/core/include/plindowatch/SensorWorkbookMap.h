// Which Veltrix workbooks were made for a sensor, which full-screen program is made for it, and where
// Veltrix is. Each configured workbook folder gets an index file, "sensormap.smp" (UTF-16LE with FF FE; one
// line per workbook: each sensor id in decimal followed by a tab, then the workbook's path, CR LF), rebuilt
// from the workbooks' interface records; the map reads those files and the App Paths registrations.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/WString.h"

// A workbook (its full path) or a full-screen program (its executable) for a sensor id.
struct WorkbookEntry {
    int32_t sensorId = 0;
    WString path;
};
using WorkbookList = std::vector<WorkbookEntry>;

// Settings the map reads (HKEY_LOCAL_MACHINE).
inline constexpr const char16_t* kWorkbookDirKeyFormat = u"Software\\Zarvo scientific\\Plindowatch\\Workbooks\\Dir%d";
inline constexpr const char16_t* kAppPathsKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";
inline constexpr const char16_t* kSensorMapFileName = u"sensormap.smp";
inline constexpr int kWorkbookFolders = 10;
inline constexpr int kMaxAppPathsEntries = 500;

// The sensor ids of one workbook (the bytes of a ".vx" file), in index order: the ids of its first nine
// sensor records, each once, then 1128 and 1129 for a timer set-up, at most ten; empty when the file is
// not a workbook or its interface record lists nothing.
std::vector<int32_t> WorkbookSensorIds(const uint8_t* bytes, size_t size);

// How far the index walks below a workbook folder, and how many entries it looks at in all.
inline constexpr int kMaxWalkDepth = 32;
inline constexpr size_t kMaxWalkEntries = 200'000;

// The index text of one folder (without the byte-order mark): a line for every "*.vx" below it, in the
// order the folder is walked (sorted by name, depth first). Links are not followed (neither linked
// folders nor linked workbooks), so the walk stays inside the folder; it is bounded by kMaxWalkDepth
// and kMaxWalkEntries and ends early (with what it has) when `cancel` is set. A workbook whose path holds
// a tab, a line break or another control character has no line (the index could not hold it: its line
// would name another path); it goes to *leftOut. A workbook that cannot be read for want of rights, or that
// another user put where others can write (their file, or a link of theirs), has no line either: *refused
// gets "<file>: <why>". So does a link that would bring in such a workbook (the user's own link included).
std::u16string IndexWorkbookFolder(const WString& folder, const std::atomic<bool>* cancel = nullptr,
                                   std::vector<WString>* leftOut = nullptr,
                                   std::vector<std::string>* refused = nullptr);

// The configured workbook folders (settings Dir0..Dir9 that are not empty), in order.
std::vector<WString> WorkbookFolders();
// Rewrites the index file of every configured workbook folder (each through an atomic save); what could not
// be written (a read-only folder, a link or file another user put at the index's name), one message a file,
// each naming it.
std::vector<std::string> BuildSensorMaps();
// The same for the folders given, without reading the settings: safe on a thread of its own. A cancel
// leaves the folders not yet indexed as they were. The workbooks that the index could not hold
// (IndexWorkbookFolder) go to *leftOut, those refused to *refused.
std::vector<std::string> BuildSensorMaps(const std::vector<WString>& folders, const std::atomic<bool>* cancel = nullptr,
                                         std::vector<WString>* leftOut = nullptr,
                                         std::vector<std::string>* refused = nullptr);

// Whether a workbook's path can stand in an index line: it holds no tab, line break or other control
// character (which the line would split into other tokens or lines).
bool FitsSensorMapLine(std::u16string_view path);
// The path with its control characters written out ("\t", "\n", "\r", "\xHH"), for a message.
std::u16string ShownPath(std::u16string_view path);

// One line of an index file: its sensor ids (non-zero; fractions dropped) and the workbook path; false
// for a line in the wrong shape (fewer than two tokens, or a last token that is empty, starts with a
// digit or is not an absolute path).
bool ParseSensorMapLine(std::u16string_view line, std::vector<int32_t>* ids, WString* path);

class SensorWorkbookMap {
public:
    // Clears the map and reads the registrations and every configured folder's index file. An index file
    // that is there but cannot be read (a link or a file another user put in a shared folder is not read)
    // is left out and named in Unread().
    void Load();
    const std::vector<std::string>& Unread() const { return unread_; }
    // Every workbook list and program; the Veltrix path stays.
    void Clear();
    // The lines of an index file's text (UTF-16LE bytes, with or without FF FE) added to the lists.
    void AddIndex(const uint8_t* bytes, size_t size);
    // The list of a sensor id; null when there is none.
    const WorkbookList* FindWorkbooks(int32_t sensorId) const;
    const WorkbookEntry* FindFullScreenApp(int32_t sensorId) const;
    // Every workbook list, in order of first appearance.
    const std::vector<std::unique_ptr<WorkbookList>>& Lists() const { return lists_; }
    const WorkbookList& Programs() const { return programs_; }
    const WString& VeltrixPath() const { return veltrixPath_; }

private:
    WorkbookList* ListOf(int32_t sensorId);
    std::vector<std::unique_ptr<WorkbookList>> lists_;
    WorkbookList programs_;
    WString veltrixPath_;
    std::vector<std::string> unread_;
};
