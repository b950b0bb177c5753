// What the shell does with a real unit on the computer's link besides passing requests through: the
// versions line when a running unit arrives, and loading the installation's datasheets and language
// files into the unit's "\\__flash\datasheets" folder through the remote file requests.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class PlindoDriver;

namespace ostro {

inline constexpr char16_t kUnitDatasheetFolder[] = u"\\\\__flash\\datasheets";

// "Ostro Versions:  Firmware %d.%02d, Core %d.%02d, Pwr Mgr %d.%02d" from the version words (high byte
// major, low byte minor).
std::u16string UnitVersionsText(uint16_t firmware, uint16_t core, uint16_t powerManager);

// The unit's state when it arrives: running its firmware (mode 'G' in the version block) with the versions
// line, or in a boot loader. False when the version block could not be read.
struct UnitArrival {
    bool running = false;
    char mode = 0;
    std::u16string status;
};
bool ReadUnitArrival(PlindoDriver& link, UnitArrival* out);

// A name the unit's sensors write back themselves: "sensor" (any case) and a digit, then anything.
bool IsSensorWrittenName(std::u16string_view name);

// The files to load, in order: the datasheets (*.sds) of the installation's datasheet folder, the
// English "datasheet.lang", and the *.qkr files of the language folder and all its subfolders.
std::vector<std::filesystem::path> CollectDatasheetFiles(const std::filesystem::path& installation);

struct DatasheetUploadResult {
    bool ran = false;  // false: the unit already had its datasheets (without force) or nothing to send
    int sent = 0;
    int errors = 0;
    // The text the shell shows at the end; a clean upload is followed by a normal restart of the unit.
    std::u16string Summary() const;
};

// Loads the files into the unit. Without `force` nothing happens while the unit's folder holds
// "datasheet.lang". The unit's own sensor files stay; a file of the same name is replaced. `status` gets
// each file's line and the progress (0..100).
DatasheetUploadResult UploadDatasheets(PlindoDriver& link, const std::filesystem::path& installation, bool force,
                                       const std::function<void(const std::u16string&, int)>& status = {});

// The unit's file tree. An entry of a folder listing (at most `limit` of them).
struct UnitEntry {
    std::u16string name;
    bool folder = false;
};
std::vector<UnitEntry> ListUnitEntries(PlindoDriver& link, const std::u16string& path, int limit = 100);

// The unit path of a tree item: "\" for the root (the unit's volumes), else its ancestors' texts below
// the root and its own, each after a backslash, the volume's after two ("\\__ram\experiments").
std::u16string UnitItemPath(const std::vector<std::u16string>& textsBelowRoot);

// The name a computer file gets on the unit: the part behind the last backslash or slash, without an
// ending ".ostro" (compared case-sensitively); empty when the path has no name.
std::u16string UnitUploadName(std::u16string_view computerPath);

// Moves a file between the unit and the computer in pieces of 1024 bytes; false with the message the
// shell shows. A download is saved atomically: a failed one leaves no half file and keeps an old one.
// `overwrite` is asked when the computer file exists (no answer: it is replaced); `progress` gets 0..100.
bool DownloadUnitFile(PlindoDriver& link, const std::u16string& unitPath, const std::filesystem::path& file,
                      std::u16string* message, const std::function<bool()>& overwrite = {},
                      const std::function<void(int)>& progress = {});
bool UploadUnitFile(PlindoDriver& link, const std::u16string& unitFolder, const std::filesystem::path& file,
                    std::u16string* message, const std::function<void(int)>& progress = {});

}  // namespace ostro
