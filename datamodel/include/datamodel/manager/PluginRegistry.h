// The plug-in lists that the data manager rebuilds at every start: the registry keys of display,
// interface, sensor and data-source plug-ins are deleted, every module of the plug-ins folder registers
// itself again (its DllRegisterServer), each registered display plug-in gets an image index and an offer
// flag, and the classic sensors get their icons. The image lists themselves belong to the window side
// (PluginImageLists); without one the indexes are counted all the same.
//
// Modules are shared objects ("*.so"); shortcuts are symbolic links ("*.so" or "*.lnk") in the plug-ins
// folder, resolved and checked before their target is loaded.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/WString.h"
#include "platform/com.h"

namespace platform::modules {
struct Module;
}

// Key paths below HKEY_CURRENT_USER.
inline constexpr const char16_t* kVeltrixKey = u"Software\\Zarvo Scientific\\Veltrix";
inline constexpr const char16_t* kPluginsKey = u"Software\\Zarvo Scientific\\Veltrix\\Plugins";
inline constexpr const char16_t* kDisplayPluginsKey = u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display";

// Resource numbers of the pictures used here.
inline constexpr unsigned kIconUnknownDisplay = 195;
inline constexpr unsigned kIconEmptyPage = 204;
inline constexpr unsigned kPluginIconId = 1000;
inline constexpr unsigned kSensorBitmapPairs[3][2] = {{300, 301}, {302, 303}, {304, 305}};

// The four image lists of display plug-ins and classic sensors (32 × 32 and 16 × 16 each).
class PluginImageLists {
public:
    virtual ~PluginImageLists() = default;
    // Both display lists, 10 initial and 10 growth entries, white background. True when both exist.
    virtual bool CreateDisplayLists() = 0;
    // Both sensor lists, `count` initial and growth entries, white background. True when both exist.
    virtual bool CreateSensorLists(int count) = 0;
    // An icon of the language module into both display lists; the large list's index or -1.
    virtual int AddLanguageIcon(unsigned iconId) = 0;
    // The bitmaps of the language module: smallId into the small sensor list, largeId into the large
    // one; the large list's index or -1.
    virtual int AddSensorBitmaps(unsigned smallId, unsigned largeId) = 0;
    // A module's icon into both display lists (sensorLists false) or both sensor lists, laid out for a
    // right-to-left user interface when it reads so; the large list's index, or -1 when the module has
    // no such icon.
    virtual int AddModuleIcon(bool sensorLists, platform::modules::Module* module, unsigned iconId) = 0;
};

// Image lists that only count: the indexes come out as the real lists would give them.
class CountingImageLists : public PluginImageLists {
public:
    bool CreateDisplayLists() override;
    bool CreateSensorLists(int count) override;
    int AddLanguageIcon(unsigned iconId) override;
    int AddSensorBitmaps(unsigned smallId, unsigned largeId) override;
    int AddModuleIcon(bool sensorLists, platform::modules::Module* module, unsigned iconId) override;
    int displayCount = -1;  // -1 before the lists exist
    int sensorCount = -1;
};

// What the plug-in loader uses of the classic sensor index (the acquisition layer supplies it).
class SensorIconIndex {
public:
    virtual ~SensorIconIndex() = default;
    // Builds the index from the classic sensor database file; false when it cannot be built (*why, when
    // given, then says why in the user's words).
    virtual bool Build(const WString& databasePath, WString* why = nullptr) = 0;
    virtual int GetCount() = 0;
    // The module file name that holds the sensor's icon (empty: none) and the icon number (0: none).
    virtual WString GetModuleName(int entry) = 0;
    virtual uint16_t GetIconId(int entry) = 0;
    virtual void SetImageIndex(int entry, int index) = 0;
    // The entry's sensor type (0: unknown).
    virtual int GetSensorType(int /*entry*/) { return 0; }
};

// HKEY_CURRENT_USER key helpers. 0, or -1 when the key cannot be opened or deleted.
int DeleteKeyTree(const WString& keyPath);

// The target of a shortcut (a symbolic link): the final regular file it names, as an absolute path.
// S_OK, or E_FAIL (out emptied) when the link dangles, loops, leaves no path or names no regular file.
platform::com::HRESULT ResolveShortcut(const WString& shortcut, WString& target);

// The registry name of the display plug-in whose `CLSID` is that class identifier text; false when the
// text is not a class identifier or no plug-in has it.
bool FindDisplayPluginName(const WString& classId, WString& name);
// The class identifier text of a display plug-in (default value of `<name>\CLSID`); false when it is
// missing or is not a class identifier.
bool ReadDisplayPluginClsid(const WString& name, WString& classId);

class PluginRegistry {
public:
    // Neither is owned; null lists count only, a null index means no classic sensors.
    explicit PluginRegistry(PluginImageLists* lists = nullptr, SensorIconIndex* sensors = nullptr);
    virtual ~PluginRegistry();
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    // Deletes Plugins\DataSources, Plugins\Interface, Plugins\Display and Plugins\Sensors.
    void ClearPluginKeys();
    // The plug-in lists as every start of Veltrix rebuilds them: ClearPluginKeys, then LoadDisplayPlugins.
    void RebuildPluginKeys();
    // Registers the modules of the plug-ins folder, fills the display lists and the display keys'
    // `ID` and `SHOW_DISPLAY`, then LoadSensorIcons. 0.
    int LoadDisplayPlugins();
    // 0; 7 when no classic sensor database exists for the language; 200 when its index cannot be built
    // (SensorDatabaseProblem() then names the file and says why).
    int LoadSensorIcons();
    // "<database>: <why>" after a LoadSensorIcons that could not build the index; empty otherwise.
    const WString& SensorDatabaseProblem() const { return sensorDatabaseProblem_; }
    // The plug-in with that class identifier: its image index and registry name. 0, or -1.
    int FindDisplayPlugin(const WString& classId, WString* foundClassId, int* index, WString* name);

    // Step 1 and 2 of LoadDisplayPlugins on their own: every module of the folder registers itself.
    // Answers the number of modules whose registration was called. A folder or module another user could
    // have put code into (platform::RefuseUnsafeModule) is not loaded: it is named in Refused().
    int RegisterModules(const WString& folder);
    // What the last registration left out, one "<file>: <why>" each: the plug-ins folder or modules that were
    // refused as code another user could have put there (Refused), and modules that could not be loaded or
    // whose own registration failed (Failed).
    const std::vector<WString>& Refused() const { return refused_; }
    const std::vector<WString>& Failed() const { return failed_; }
    // The number the last RegisterModules answered.
    int Registered() const { return registered_; }

    // The plug-ins folder (default: the installation's, HKEY_LOCAL_MACHINE ...\Plugins `Path`).
    void SetPluginsFolder(const WString& folder) { folder_ = folder; }
    WString GetPluginsFolder() const;
    PluginImageLists* GetImageLists() { return lists_; }

private:
    bool RegisterOne(const WString& path, const WString& shownName);
    int AddDisplayImage(const WString& location);

    CountingImageLists counting_;
    PluginImageLists* lists_;
    SensorIconIndex* sensors_;
    WString folder_;
    std::vector<WString> refused_;
    std::vector<WString> failed_;
    int registered_ = 0;
    WString sensorDatabaseProblem_;
};
