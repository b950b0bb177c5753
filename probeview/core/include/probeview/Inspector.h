// The inspection tool's categories and their fillers, apart from any window: the list view asks them
// for its rows, the document for the report. Every fact is gathered anew on each call.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/sysinfo.h"
#include "probeview/Facts.h"
#include "probeview/Probes.h"
#include "probeview/Versions.h"

namespace probeview {

// Where the facts come from. The defaults ask this machine; the program adds the screen and printers
// from the window layer; tests put in their own.
class Machine {
public:
    struct DeviceCaps {
        int driverVersion = 0, width = 0, height = 0, rasterCaps = 0;
    };
    virtual ~Machine() = default;
    virtual bool OsVersion(platform::OsVersion* out);
    virtual platform::ProcessorInfo Processor();
    virtual bool Memory(platform::MemoryStatus* out);
    virtual bool SystemDirectory(std::u16string* out);
    virtual bool TempPath(std::u16string* out);
    // The platform's shared library the programs run on (the C library): its file name and version.
    virtual LibraryVersion PlatformLibrary(std::u16string* name);
    virtual DeviceCaps Screen();
    virtual std::vector<std::u16string> Printers();
    virtual DeviceCaps Printer(std::u16string_view name);
    virtual std::vector<platform::MountedVolume> Volumes();
    virtual bool VolumeSpace(const std::string& root, uint64_t* freeToCaller, uint64_t* total);
    virtual std::u16string CommPortStatus(std::u16string_view port);
    virtual bool Scsi(std::vector<ScsiAdapterFacts>* adapters);
    // The tool's own program file ("" when unknown) and a text of its version block.
    virtual std::filesystem::path OwnProgram();
    virtual std::u16string OwnVersionText(std::u16string_view entry);
};

// Categories (the tree nodes' item data).
enum Category : int32_t {
    kSystemInformation = 0,
    kScreen = 1,
    kPrinter = 2,
    kKey = 3,
    kPluginKind = 4,
    kDisk = 5,
    kScsi = 6,
    kCommPort = 7,
    kDataSources = 8,
    kDisplays = 9,
    kInterfaces = 10,
    kSensors = 11,
    kFolder = 12,
    kHelpFolder = 13,
    kOptionFolder = 14,
    kPluginFolder = 15,
    kLibraryFolder = 16,
};

inline constexpr char16_t kMainKey[] = u"Software\\Zarvo Scientific\\Veltrix";
// The plug-in kinds' keys, by category 8 to 11.
const std::u16string& PluginKindKey(int category);

// One node of the category tree: text, item data, parent (index into the list; -1 for the root).
struct TreeNode {
    std::u16string text;
    int32_t data = 0;
    int parent = -1;
};
// The tree in the order its nodes are appended: printers by name, plug-ins by their subkeys.
std::vector<TreeNode> BuildCategoryTree(const std::vector<std::u16string>& printers);

// What a selected node shows: the parent's item data with the node's as detail, when the parent's is
// not 0; else the node's own with detail -1.
struct Selection {
    int32_t category = 0;
    int32_t detail = -1;
};
Selection SelectCategory(const std::vector<TreeNode>& tree, int node);

class Inspector {
public:
    explicit Inspector(Machine& machine) : machine_(machine) {}

    int32_t category = kSystemInformation;
    int32_t detail = -1;
    std::u16string selectedText;  // the tree's selected node

    // The list of the current category (categories outside 0 to 12 leave it empty).
    void Fill(FactSink& sink);
    // The whole report; the detail index is restored afterwards.
    void WriteReport(FactSink& report, bool saveSensor);

    void ShowSystemInformation(FactSink& s);
    void ShowScreen(FactSink& s);
    void ShowPrinters(FactSink& s);
    void ShowDisks(FactSink& s);
    void ShowScsi(FactSink& s);
    void ShowCommPorts(FactSink& s);
    void ShowKey(FactSink& s);
    void ShowPluginKind(FactSink& s);
    void ShowPlugin(FactSink& s, const std::u16string& kindKey);
    void ShowFolder(FactSink& s);
    void ListKeyValues(FactSink& s, const std::u16string& key, bool withClsid);
    // Lists a folder's entries with the versions of modules and programs; answers the next free row.
    int ListFolder(FactSink& s, const std::filesystem::path& folder, const std::u16string& prefix);
    void WritePluginKind(FactSink& s, const std::u16string& key, bool withClsid);

private:
    Machine& machine_;
};

// The values of a settings value as the lists show it: text as it is, numbers in decimal, binary as
// hex; cut to 259 characters (no value ends the list).
std::u16string ValueText(uint32_t type, const std::vector<uint8_t>& data);

// Writes the whole report to the file through the platform's atomic save: a failure leaves the old
// report as it was and names the file.
platform::Result SaveReport(Inspector& inspector, bool saveSensor, const std::filesystem::path& target);

}  // namespace probeview
