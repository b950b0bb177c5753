/*
 * Gathers facts from a Machine and the settings registry and hands them to a FactSink, as rows of
 * a list or as lines of a report. Fill runs the one filler that the current category names;
 * WriteReport runs the machine's fillers in turn, then the folders and the plug-in kinds. Fillers
 * issue column and text calls side by side and ask IsReport where the two forms differ. The fields
 * category, detail and selectedText are the fillers' input, so they must be set before Fill;
 * SelectCategory derives the first two from a node of BuildCategoryTree's list.
 */
#include "probeview/Inspector.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/file.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace probeview {

namespace reg = platform::registry;

namespace {

constexpr size_t kNameLimit = 259;  // the lists' 260-byte buffers less their closing zero

// Output past 127 characters is cut by snprintf, so this suits numbers and short fixed texts;
// names of unknown length are joined on outside it.
std::u16string Format(const char* format, auto... args) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return platform::Utf8ToUtf16(buffer);
}

std::u16string Wide(const std::string& s) { return platform::Utf8ToUtf16(s); }

// A row of the list (item, value) or a report line (label + value).
void FactRow(FactSink& s, std::u16string_view item, std::u16string_view label, std::u16string_view value) {
    // The label carries its own tabs to line up the values in plain text, which is why it is
    // passed apart from the list's item.
    if (s.IsReport()) {
        s.Write(label);
        s.Write(value);
        s.Write(u"\r\n");
        return;
    }
    const int row = s.InsertRow(s.RowCount(), item);
    s.SetCell(row, 1, value);
}

// Keys are only read; a trailing separator (the kinds' keys carry one) names the same key.
bool OpenForReading(std::u16string key, reg::Key* out) {
    while (!key.empty() && key.back() == u'\\') key.pop_back();
    // A key that is absent or refused gives false, and the callers then skip that part without a
    // message.
    return reg::Key::Open(reg::Root::CurrentUser, key, out) == reg::Status::Ok;
}

// The minor number is padded to two digits: kernel "Linux" with 6, 1 and 0 gives "Linux Version =
// 6.01 Build # = 0 " and then the distribution. A failed query gives an empty text, so the row
// stays with no value.
std::u16string DescribeOperatingSystem(Machine& m) {
    platform::OsVersion v;
    if (!m.OsVersion(&v)) return {};
    return Wide(v.kernel) + u" " + Format("Version = %u.%02u Build # = %u ", v.major, v.minor, v.build) +
           Wide(v.distribution);
}

std::u16string DescribeProcessor(const platform::ProcessorInfo& p) {
    // The system's own name for its processor, with the architecture, says the most.
    if (!p.name.empty()) return Wide(p.name) + (p.machine.empty() ? u"" : u" (" + Wide(p.machine) + u")");
    // From here on the system gave no name, so the text is put together from the architecture and
    // level numbers.
    const unsigned level = p.level;
    switch (p.architecture) {
        case 0: {
            static const char16_t* const kIntel[] = {u"Intel 80386", u"Intel 80486", u"Intel Pentium",
                                                     u"Intel Pentium II", u"Intel Pentium III"};
            // Levels 3 to 7 map to indexes 0 to 4, so level 6 reads kIntel[3], "Intel Pentium II".
            // The range test keeps the index inside the table; other levels are shown as a number.
            if (level >= 3 && level <= 7) return kIntel[level - 3];
            return Format("Intel: Level %u", level);
        }
        case 1: return level == 4 ? std::u16string(u"MIPS R4000") : Format("MIPS: %u", level);
        case 2: return Format("Alpha: %u", level);
        case 3:
            switch (level) {
                case 1: return u"PPC 601";
                case 3: return u"PPC 603";
                case 4: return u"PPC 604";
                case 6: return u"PPC 603+";
                case 9: return u"PPC 604+";
                case 20: return u"PPC 620";
                default: return Format("PPC: %u", level);
            }
        // For other architectures the machine's own text is preferred, and the bare number is the
        // last resort.
        default:
            if (!p.machine.empty()) return Wide(p.machine);
            return Format("Unknown: %u", unsigned(p.architecture));
    }
}

std::u16string DescribeDriveType(platform::DriveType t) {
    switch (t) {
        case platform::DriveType::NoRootDir: return u"The root directory does not exist.";
        case platform::DriveType::Removable: return u"The disk can be removed from the drive.";
        case platform::DriveType::Fixed: return u"The disk cannot be removed from the drive.";
        case platform::DriveType::Remote: return u"The drive is a remote (network) drive.";
        case platform::DriveType::CdRom: return u"The drive is a CD-ROM drive.";
        case platform::DriveType::RamDisk: return u"The drive is a RAM disk.";
        default: return u"The drive type cannot be determined.";
    }
}

void CapsRows(FactSink& s, const Machine::DeviceCaps& c, bool printer) {
    // Four hexadecimal digits and a closing H: a driver version of 1024 shows as "0400H".
    FactRow(s, u"Driver Version:", u"Driver Version:\t\t", Format("%04XH", unsigned(c.driverVersion)));
    FactRow(s, u"Width in pixels:", u"Width in pixels:\t", Format("%d", c.width));
    FactRow(s, u"Height in pixels:", u"Height in pixels:\t", Format("%d", c.height));
    if (!printer) return;
    // Each answer tests one bit of rasterCaps. With 0x801, for example, BitBlt (1) and StretchBlt
    // (0x800) say "Yes" and the other three "No".
    auto yes = [&](int bit) { return std::u16string((c.rasterCaps & bit) ? u"Yes" : u"No"); };
    FactRow(s, u"Requires banding support:", u"Requires banding:\t", yes(2));
    FactRow(s, u"BitBlt:", u"BitBlt:\t\t\t", yes(1));
    FactRow(s, u"Bitmaps >64K:", u"Bitmaps >64K:\t\t", yes(8));
    FactRow(s, u"StretchBlt:", u"StretchBlt:\t\t", yes(0x800));
    FactRow(s, u"StretchDIBits:", u"StretchDIBits:\t\t", yes(0x2000));
}

}  // namespace

// ---------------------------------------------------------------- the machine

bool Machine::OsVersion(platform::OsVersion* out) { return platform::GetOsVersion(out); }
platform::ProcessorInfo Machine::Processor() { return platform::GetProcessorInfo(); }
bool Machine::Memory(platform::MemoryStatus* out) { return platform::GetMemoryStatus(out); }
// The text is written even when the answer is false; it is then empty, so callers must go by the
// result to tell an error.
bool Machine::SystemDirectory(std::u16string* out) {
    const std::string folder = platform::SystemLibraryFolder();
    *out = Wide(folder);
    return !folder.empty();
}
bool Machine::TempPath(std::u16string* out) {
    *out = platform::TempFolder().u16string();
    return !out->empty();
}
LibraryVersion Machine::PlatformLibrary(std::u16string* name) {
    LibraryVersion v;
    std::string file, version;
    // On failure the name is left as the caller set it, so a caller can put in a default
    // beforehand and still have a name to show.
    if (!platform::GetCLibrary(&file, &version)) return v;
    *name = Wide(file);
    // "2.36" or "2.36.1": a missing build number is 0.
    if (std::count(version.begin(), version.end(), '.') == 1) version += ".0";
    // The parser needs three parts to call a version valid, so "2.36" arrives here as "2.36.0". A
    // text without any dot gets nothing added and stays invalid.
    ParseFileVersion(Wide(version), &v);
    return v;
}
// These three defaults ask nothing: a Machine that does not override them shows a screen of
// version "0000H" and size 0 by 0, and a tree without printers.
Machine::DeviceCaps Machine::Screen() { return {}; }
std::vector<std::u16string> Machine::Printers() { return {}; }
Machine::DeviceCaps Machine::Printer(std::u16string_view) { return {}; }
std::vector<platform::MountedVolume> Machine::Volumes() { return platform::ListMountedVolumes(); }
bool Machine::VolumeSpace(const std::string& root, uint64_t* freeToCaller, uint64_t* total) {
    return platform::GetVolumeSpace(root, freeToCaller, total);
}
std::u16string Machine::CommPortStatus(std::u16string_view port) { return ProbeCommPort(port); }
bool Machine::Scsi(std::vector<ScsiAdapterFacts>* adapters) { return ProbeScsi(adapters); }
std::filesystem::path Machine::OwnProgram() {
    return platform::modules::ModulePath(platform::modules::ProgramModule());
}
std::u16string Machine::OwnVersionText(std::u16string_view entry) {
    std::u16string text;
    // Clearing on failure makes sure that the answer is either the whole entry or empty.
    if (!platform::modules::LoadVersionString(platform::modules::ProgramModule(), entry, &text)) text.clear();
    return text;
}

// ---------------------------------------------------------------- tree and selection

const std::u16string& PluginKindKey(int category) {
    // The order must follow the categories kDataSources to kSensors, as the index is computed from
    // them. Being static, the strings outlive the call and can be answered by reference. Their
    // closing separator lets ShowPlugin append a plug-in's name directly.
    static const std::u16string kKeys[4] = {
        u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\DataSources\\",
        u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\",
        u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Interface\\",
        u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Sensors\\",
    };
    // A category outside 8 to 11 is pulled to the nearer end instead of reading past the table: 3
    // gives the data sources' key, 12 the sensors'. Within the range, 10 gives index 2.
    return kKeys[std::clamp(category, int(kDataSources), int(kSensors)) - kDataSources];
}

std::vector<TreeNode> BuildCategoryTree(const std::vector<std::u16string>& printers) {
    std::vector<TreeNode> t;
    // Answers the new node's index for use as a parent. Indexes stay right when the vector grows,
    // where pointers to nodes would not, and a parent always stands before its children.
    auto add = [&](std::u16string text, int32_t data, int parent) {
        t.push_back({std::move(text), data, parent});
        return int(t.size()) - 1;
    };
    const int root = add(u"System Information", kSystemInformation, -1);
    add(u"Screen", kScreen, root);
    const int printer = add(u"Printer", kPrinter, root);
    // A printer's item data is its position in the list. ShowPrinters compares that position with
    // detail, so the names passed in here must have the same order as those from
    // Machine::Printers.
    for (size_t i = 0; i < printers.size(); ++i) add(printers[i], int32_t(i), printer);
    const int registry = add(u"Registry", kKey, root);
    // The text of this node, like that of the other nodes directly below "Registry", doubles as a
    // subkey name: ShowKey appends the selected text to kMainKey. Renaming the node would make it
    // read another key.
    add(u"Ask", 0, registry);
    const int plugins = add(u"Plugins", kPluginKind, registry);
    const char16_t* const kinds[4] = {u"Data Sources", u"Display", u"Interface", u"Sensors"};
    for (int k = 0; k < 4; ++k) {
        const int kind = add(kinds[k], kDataSources + k, plugins);
        reg::Key key;
        // A kind without a key keeps its node in the tree, just without children.
        if (!OpenForReading(PluginKindKey(kDataSources + k), &key)) continue;
        std::u16string name;
        // Subkeys are asked for by rising index until the registry answers anything but Ok, so an
        // error ends the list in the same way as its true end.
        for (uint32_t i = 0; key.EnumKey(i, &name) == reg::Status::Ok; ++i)
            add(name.substr(0, kNameLimit + 1), int32_t(i), kind);
    }
    add(u"Recent File List", kKey, registry);
    add(u"Disk", kDisk, root);
    add(u"SCSI", kScsi, root);
    add(u"Comm Port", kCommPort, root);
    const int files = add(u"File List", kFolder, root);
    add(u"Help", kHelpFolder, files);
    add(u"Option", kOptionFolder, files);
    add(u"Plugins", kPluginFolder, files);
    add(u"Library", kLibraryFolder, files);
    return t;
}

Selection SelectCategory(const std::vector<TreeNode>& tree, int node) {
    Selection s;
    // An index outside the tree, such as -1 for no selection, gives the default: system
    // information without a detail.
    if (node < 0 || size_t(node) >= tree.size()) return s;
    const TreeNode& n = tree[size_t(node)];
    // The root's data is 0, so its children count as categories themselves: "Disk" gives category
    // 5, detail -1. Deeper nodes take the parent's: the second printer, data 1 under "Printer",
    // gives category 2, detail 1. The test looks at the parent's data, not the node's, so the
    // first printer, with data 0, works too.
    if (n.parent >= 0 && tree[size_t(n.parent)].data != 0) {
        s.category = tree[size_t(n.parent)].data;
        s.detail = n.data;
    } else {
        s.category = n.data;
        s.detail = -1;
    }
    return s;
}

// ---------------------------------------------------------------- fillers

void Inspector::Fill(FactSink& s) {
    switch (category) {
        case kSystemInformation: ShowSystemInformation(s); break;
        case kScreen: ShowScreen(s); break;
        case kPrinter: ShowPrinters(s); break;
        case kKey: ShowKey(s); break;
        case kPluginKind: ShowPluginKind(s); break;
        case kDisk: ShowDisks(s); break;
        case kScsi: ShowScsi(s); break;
        case kCommPort: ShowCommPorts(s); break;
        // The four kinds differ just in their registry key, so they share one filler.
        case kDataSources:
        case kDisplays:
        case kInterfaces:
        case kSensors: ShowPlugin(s, PluginKindKey(category)); break;
        case kFolder: ShowFolder(s); break;
        // The folder kinds 13 to 16 need no case: their nodes hang below "File List", so they
        // arrive as category 12 with the kind in detail.
        default: break;
    }
}

void Inspector::ShowSystemInformation(FactSink& s) {
    s.AddColumn(u"Item", 150);
    s.AddColumn(u"Value", 600);
    s.Write(u"\t\tSystem Information\r\n\r\n");
    FactRow(s, u"Operating System:", u"Operating System:\t", DescribeOperatingSystem(machine_));
    FactRow(s, u"Processor:", u"Processor:\t\t", DescribeProcessor(machine_.Processor()));
    platform::MemoryStatus m;
    // When the query fails, whatever it may have filled in is dropped and the memory rows show
    // zeros, so the list keeps its shape.
    if (!machine_.Memory(&m)) m = {};
    // The cast makes the argument match %llu on platforms where uint64_t is unsigned long.
    auto bytes = [](uint64_t v) { return Format("%llu", static_cast<unsigned long long>(v)); };
    FactRow(s, u"Memory Load:", u"Memory Load:\t\t", Format("%u%%", m.load));  // a percentage
    FactRow(s, u"Total Physical:", u"Total Physical:\t\t", bytes(m.totalPhys));
    FactRow(s, u"Available Physical:", u"Available Physical:\t", bytes(m.availPhys));
    FactRow(s, u"Total Page File:", u"Total Page File:\t", bytes(m.totalPageFile));
    FactRow(s, u"Available Page File:", u"Available Page File:\t", bytes(m.availPageFile));
    FactRow(s, u"Total Virtual:", u"Total Virtual:\t\t", bytes(m.totalVirtual));
    FactRow(s, u"Available Virtual:", u"Available Virtual:\t", bytes(m.availVirtual));
    std::u16string folder;
    FactRow(s, u"System Directory:", u"System Directory:\t",
            machine_.SystemDirectory(&folder) ? folder : u"Error in getting System Directory");
    FactRow(s, u"Temp Path:", u"Temp Path:\t\t", machine_.TempPath(&folder) ? folder : u"Error in getting Temp Path");
    // The platform's shared library in the place of the automation library: the one every program needs.
    std::u16string library = u"libc.so.6";
    // The name preset above stays in place if the default lookup fails, so the row still says
    // which library was meant.
    const LibraryVersion platformLibrary = machine_.PlatformLibrary(&library);
    std::u16string text =
        platformLibrary.valid ? FormatVersion(platformLibrary, false) : u"Error getting version information";
    // An old version is marked in the text of a report, while a list is told through SetAlarm and
    // leaves the text unmarked. An invalid version counts as unknown, not old.
    if (platformLibrary.valid && !IsPlatformLibraryCurrent(platformLibrary)) {
        if (s.IsReport())
            text += u" !!! Old Version !!!";
        else
            s.SetAlarm();
    }
    // The colon goes on before the tabs are chosen, because it counts towards the width. With tab
    // stops of 8 the value starts at column 24: "libc.so.6:" has 10 characters and so takes two
    // tabs.
    library += u":";
    FactRow(s, library, library + (library.size() < 8 ? u"\t\t\t" : library.size() < 16 ? u"\t\t" : u"\t"), text);
    s.Write(u"\r\n\r\n");
}

void Inspector::ShowScreen(FactSink& s) {
    s.AddColumn(u"Item", 150);
    s.AddColumn(u"Value", 300);
    s.Write(u"\t\tScreen Information\r\n\r\n");
    CapsRows(s, machine_.Screen(), false);
    s.Write(u"\r\n\r\n");
}

void Inspector::ShowPrinters(FactSink& s) {
    s.AddColumn(u"Item", 150);
    s.AddColumn(u"Value", 300);
    s.Write(u"\t\tPrinter Information\r\n\r\n");
    const std::vector<std::u16string> printers = machine_.Printers();
    for (size_t i = 0; i < printers.size(); ++i) {
        // A report covers all printers, a list just the selected one. On the "Printer" node itself
        // detail is -1, which matches no index, so the list has columns but no rows.
        if (!s.IsReport() && int32_t(i) != detail) continue;
        s.Write(printers[i] + u"\r\n");
        CapsRows(s, machine_.Printer(printers[i]), true);
        s.Write(u"\r\n");
    }
    s.Write(u"\r\n");
}

void Inspector::ShowDisks(FactSink& s) {
    s.AddColumn(u"Drive", 50);
    s.AddColumn(u"Free", 100);
    s.AddColumn(u"Total", 100);
    s.AddColumn(u"Type", 300);
    s.Write(u"\t\tDisk Information\r\n\r\n");
    s.Write(u"Drive\tFree\t\tTotal\t\tType\r\n");
    for (const platform::MountedVolume& v : machine_.Volumes()) {
        const std::u16string root = Wide(v.root);
        uint64_t freeBytes = 0, total = 0;
        // A volume whose space can't be asked is still listed, with "N/A" for both sizes, so that
        // its type remains visible.
        const bool known = machine_.VolumeSpace(v.root, &freeBytes, &total);
        const std::u16string freeText = known ? Format("%lld", static_cast<long long>(freeBytes)) : u"N/A";
        const std::u16string totalText = known ? Format("%lld", static_cast<long long>(total)) : u"N/A";
        const std::u16string type = DescribeDriveType(v.type);
        if (s.IsReport()) {
            s.Write(root + u"\t");
            // A number is expected to fill most of its column and gets one tab, while the short
            // "N/A" needs two to stay under the headings.
            s.Write(known ? freeText + u"\t" + totalText + u"\t" : u"N/A\t\tN/A\t\t");
            s.Write(type + u"\r\n");
            continue;
        }
        const int row = s.InsertRow(s.RowCount(), root);
        s.SetCell(row, 1, freeText);
        s.SetCell(row, 2, totalText);
        s.SetCell(row, 3, type);
    }
    s.Write(u"\r\n\r\n");
}

void Inspector::ShowScsi(FactSink& s) {
    s.AddColumn(u"SCSI ID", 100);
    s.AddColumn(u"Status", 400);
    s.Write(u"\t\tSCSI Information\r\n\r\n");
    std::vector<ScsiAdapterFacts> adapters;
    // Without the SCSI layer the section ends after its title, and a list keeps its columns
    // without rows.
    if (!machine_.Scsi(&adapters)) return;
    for (size_t a = 0; a < adapters.size(); ++a) {
        const ScsiAdapterFacts& f = adapters[a];
        s.Write(u"\r\n");
        s.Write(Format("Adapter Number: %d  Name: ", int(a)) + f.name + u"  Manager: " + f.manager);
        s.Write(u"\r\n");
        // InsertRow's answer is the row that SetCell then fills, so the adapter's name and manager
        // land side by side. Its targets follow as rows of their own, numbered from 0.
        if (!s.IsReport()) s.SetCell(s.InsertRow(s.RowCount(), f.name), 1, f.manager);
        for (size_t t = 0; t < f.targets.size(); ++t) {
            const std::u16string number = Format("%d", int(t));
            if (s.IsReport())
                s.Write(number + u"\t" + f.targets[t] + u"\r\n");
            else
                s.SetCell(s.InsertRow(s.RowCount(), number), 1, f.targets[t]);
        }
        // A blank row sets one adapter's targets apart from the next adapter; the report has its
        // line breaks for that.
        if (!s.IsReport()) s.InsertRow(s.RowCount(), u"");
    }
    s.Write(u"\r\n\r\n");
}

void Inspector::ShowCommPorts(FactSink& s) {
    s.AddColumn(u"Comm Port", 100);
    s.AddColumn(u"Status", 400);
    s.Write(u"\t\tComm Port Information\r\n\r\n");
    s.Write(u"Comm Port\tStatus\r\n");
    for (const char16_t* port : {u"COM1", u"COM2", u"COM3", u"COM4"}) {
        // With the default Machine this opens and probes the port during the call, so a port whose
        // device stays silent holds up the list or report for the reply timeouts.
        const std::u16string status = machine_.CommPortStatus(port);
        if (s.IsReport())
            s.Write(std::u16string(port) + u"\t\t" + status + u"\r\n");
        else
            s.SetCell(s.InsertRow(s.RowCount(), port), 1, status);
    }
    s.Write(u"\r\n\r\n");
}

void Inspector::ShowKey(FactSink& s) {
    s.AddColumn(u"Item", 150);
    s.AddColumn(u"Value", 300);
    // The selected text is the subkey's name: "Ask" reads the key kMainKey, a separator, "Ask".
    // The true flag adds the values of a CLSID subkey.
    ListKeyValues(s, std::u16string(kMainKey) + u"\\" + selectedText, true);
}

void Inspector::ShowPluginKind(FactSink& s) {
    s.AddColumn(u"Plugin", 300);
    // A kind's own node shows this single line and reads no registry; the values appear when one
    // of its plug-ins is selected.
    s.InsertRow(s.RowCount(), u"Plugin list of " + selectedText);
}

void Inspector::ShowPlugin(FactSink& s, const std::u16string& kindKey) {
    s.AddColumn(u"Key", 150);
    s.AddColumn(u"Value", 300);
    ListKeyValues(s, kindKey + selectedText, true);
}

std::u16string ValueText(uint32_t type, const std::vector<uint8_t>& data) {
    std::u16string text;
    switch (reg::ValueType(type)) {
        case reg::ValueType::String:
        case reg::ValueType::ExpandString:
        case reg::ValueType::MultiString:
            // Text is stored as 16-bit units, low byte first: 41 00 gives "A". An odd last byte is
            // ignored, and the first zero ends the text, so of a multi-string value just the first
            // string is shown.
            for (size_t i = 0; i + 1 < data.size() && text.size() < kNameLimit; i += 2) {
                const char16_t c = char16_t(data[i] | data[i + 1] << 8);
                if (c == 0) break;
                text.push_back(c);
            }
            return text;
        case reg::ValueType::DWord: {
            uint32_t v = 0;
            // The low byte comes first, and missing bytes count as 0: the two bytes 01 02 give
            // 0x0201, shown as 513. Bytes after the fourth are ignored.
            for (size_t i = 0; i < 4 && i < data.size(); ++i) v |= uint32_t(data[i]) << (8 * i);
            return Format("%u", v);
        }
        default:
            for (uint8_t b : data) {
                // Three characters are set aside for a blank and two digits, so a byte is shown
                // whole or not at all. The text ends after 86 bytes at the latest, at 257
                // characters.
                if (text.size() + 3 > kNameLimit) break;
                if (!text.empty()) text.push_back(u' ');
                text += Format("%02X", unsigned(b));
            }
            return text;
    }
}

namespace {

void ListValuesFrom(FactSink& s, const std::u16string& key, bool withClsid) {
    reg::Key k;
    // If the key itself can't be opened, its CLSID subkey isn't tried either.
    if (!OpenForReading(key, &k)) return;
    std::u16string name;
    reg::ValueType type = reg::ValueType::None;
    int row = 0;  // the CLSID's values go in from row 0 again, so they show first
    for (uint32_t i = 0; k.EnumValue(i, &name, &type) == reg::Status::Ok; ++i) {
        std::vector<uint8_t> data;
        // A value that can't be read is still listed by name; with its data cleared, a text shows
        // as empty and a number as 0.
        if (k.QueryValue(name, &type, &data) != reg::Status::Ok) data.clear();
        // The cut must come after QueryValue, which needs the full name to find the value.
        name = name.substr(0, kNameLimit);
        const std::u16string text = ValueText(uint32_t(type), data);
        if (s.IsReport()) {
            s.Write(u"\t" + name + (name.size() <= 6 ? u"\t" : u"") + u"\t" + text + u"\r\n");
        } else {
            s.SetCell(s.InsertRow(row++, name), 1, text);
        }
    }
    k.Close();
    // Passing false stops the recursion after one level. In a list the rows come out in another
    // order than in a report: values A, B and CLSID values X, Y are listed as X, Y, A, B but
    // reported as A, B, X, Y.
    if (withClsid) ListValuesFrom(s, key + u"\\CLSID", false);
}

}  // namespace

void Inspector::ListKeyValues(FactSink& s, const std::u16string& key, bool withClsid) {
    // Trailing separators must go before the CLSID part is appended, or the joined path would hold
    // a doubled separator in its middle, where OpenForReading doesn't trim.
    std::u16string trimmed = key;
    while (!trimmed.empty() && trimmed.back() == u'\\') trimmed.pop_back();
    ListValuesFrom(s, trimmed, withClsid);
}

void Inspector::ShowFolder(FactSink& s) {
    const std::filesystem::path program = machine_.OwnProgram();
    // The folders are found relative to the program file, so without its path nothing is written,
    // not even a heading.
    if (program.empty()) return;
    const std::filesystem::path home = program.parent_path();
    const char16_t* heading = u"Home Directory:\r\n";
    const char16_t* sub = u"";
    // Selecting "File List" itself leaves detail at -1 and the report passes kFolder; both fall to
    // the default, the home folder.
    switch (detail) {
        case kHelpFolder: heading = u"Help File Directory:\r\n", sub = u"Help"; break;
        case kOptionFolder: heading = u"Option File Directory:\r\n", sub = u"Options"; break;
        case kPluginFolder: heading = u"Plugins Directory:\r\n", sub = u"Plugins"; break;
        case kLibraryFolder: heading = u"Library Directory:\r\n", sub = u"Library"; break;
        default: break;
    }
    s.Write(heading);
    const std::filesystem::path folder = *sub ? home / sub : home;
    // The prefix is the text shown as heading and column title, while folder is the path that is
    // really read; both must name the same place.
    std::u16string prefix = home.u16string() + u"/";
    if (*sub) prefix += std::u16string(sub) + u"/";
    ListFolder(s, folder, prefix);
}

int Inspector::ListFolder(FactSink& s, const std::filesystem::path& folder, const std::u16string& prefix) {
    s.Write(prefix + u"\r\n");
    s.AddColumn(prefix, 300);
    s.AddColumn(u"Version", 150);
    // Sorted by name, so that two reports of one installation read the same.
    std::vector<std::filesystem::path> names;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing. The listing is then
    // empty, or holds the names read up to the error.
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        names.push_back(it->path().filename());
    std::sort(names.begin(), names.end());
    const std::filesystem::path own = machine_.OwnProgram();
    for (const std::filesystem::path& n : names) {
        const std::u16string name = n.u16string();
        const std::filesystem::path path = folder / n;
        int row = -1;
        if (s.IsReport())
            s.Write(name + u"\t");
        else
            row = s.InsertRow(s.RowCount(), name);
        std::u16string version;
        bool versioned = false;
        struct stat st {};
        // The test accepts ".so" anywhere in the name, so "libx.so.1" counts as a module as well.
        // Its version is read from the file's bytes; the path already has its folder, which is why
        // no system folder is passed.
        if (name.find(u".so") != std::u16string::npos) {
            LibraryVersion v;
            GetLibraryVersion(path, {}, &v);
            version = FormatVersion(v, true);
            versioned = true;
        } else if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111)) {
            std::error_code same;
            // equivalent compares the files, not their names, so the tool is recognised through a
            // link too; an error counts as no match. Other programs get an empty version.
            if (!own.empty() && std::filesystem::equivalent(path, own, same))
                version = machine_.OwnVersionText(u"FileVersion");
            versioned = true;
        }
        if (versioned) {
            if (s.IsReport())
                s.Write(version);
            else
                s.SetCell(row, 1, version);
        }
        s.Write(u"\r\n");
    }
    s.Write(u"\r\n\r\n");
    return s.RowCount();
}

void Inspector::WritePluginKind(FactSink& s, const std::u16string& key, bool withClsid) {
    reg::Key k;
    if (!OpenForReading(key, &k)) return;
    std::vector<std::u16string> names;
    std::u16string name;
    // The names are collected and the key closed before any plug-in is listed, so the enumeration
    // isn't held open while ListKeyValues opens the subkeys.
    for (uint32_t i = 0; k.EnumKey(i, &name) == reg::Status::Ok; ++i) names.push_back(name.substr(0, kNameLimit + 1));
    k.Close();
    std::u16string base = key;
    // Keys with and without a closing separator are both accepted; an empty key gets one as well.
    if (base.empty() || base.back() != u'\\') base += u'\\';
    for (const std::u16string& n : names) {
        s.Write(n + u"\r\n");
        ListKeyValues(s, base + n, withClsid);
        s.Write(u"\r\n");
    }
}

void Inspector::WriteReport(FactSink& report, bool saveSensor) {
    ShowSystemInformation(report);
    ShowScreen(report);
    ShowPrinters(report);
    ShowDisks(report);
    ShowScsi(report);
    ShowCommPorts(report);
    report.Write(u"\t\tFile List\r\n\r\n");
    // ShowFolder takes its folder from detail, so the loop below borrows the field and the user's
    // selection has to be put back afterwards.
    const int32_t kept = detail;
    // This relies on the folder categories being consecutive, 12 to 16: the home folder first,
    // then Help, Options, Plugins and Library. A new folder kind must be added inside that run.
    for (int32_t d = kFolder; d <= kLibraryFolder; ++d) {
        detail = d;
        ShowFolder(report);
    }
    detail = kept;
    report.Write(u"\r\n");
    report.Write(u"Data Source:\r\n\r\n");
    // The last argument decides whether CLSID values are included: they are for displays and
    // interfaces, not for data sources and sensors.
    WritePluginKind(report, PluginKindKey(kDataSources), false);
    report.Write(u"Display Location:\r\n\r\n");
    WritePluginKind(report, PluginKindKey(kDisplays), true);
    report.Write(u"Signal Interface:\r\n\r\n");
    WritePluginKind(report, PluginKindKey(kInterfaces), true);
    if (saveSensor) {
        report.Write(u"Sensors:\r\n\r\n");
        WritePluginKind(report, PluginKindKey(kSensors), false);
    }
}

platform::Result SaveReport(Inspector& inspector, bool saveSensor, const std::filesystem::path& target) {
    ReportFacts report;
    // The whole report is gathered in memory, probes included, before the target file is touched.
    inspector.WriteReport(report, saveSensor);
    return platform::SaveFileAtomically(target, report.Encode());
}

}  // namespace probeview
