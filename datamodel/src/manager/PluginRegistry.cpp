/*
 * Registers the modules of the plug-ins folder and gives display plug-ins and sensors their image
 * indexes. LoadDisplayPlugins lets the modules register themselves, creates the display lists,
 * stores each registered display's index as ID in the current user's registry and ends with the
 * sensor icons. FindDisplayPlugin reads that ID back by class id, so it finds a display only after
 * such a load. Pictures go to the caller's lists or, without any, to counting_, which only hands
 * out indexes. RegisterModules leaves its messages in refused_ and failed_, which hold those of
 * the latest run.
 */
#include "datamodel/manager/PluginRegistry.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/UiServices.h"
#include "platform/file.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/search.h"
#include "platform/text.h"
#include "VeltrixTexts.h"

namespace fs = std::filesystem;
namespace reg = platform::registry;
namespace mods = platform::modules;
using platform::com::HRESULT;

namespace {

void Tip(unsigned id) {
    if (UiServices* ui = GetUiServices()) ui->ShowMessageById(id, kMessageTip, nullptr, nullptr);
}

void SetChangeFlag2() {
    if (DataManager* dm = DataManager::Get()) dm->SetChangeFlags(2);
}

fs::path ToPath(const WString& text) { return fs::path(text.ToU16()); }
WString FromPath(const fs::path& p) { return WString(std::u16string_view(p.u16string())); }

WString Joined(const WString& folder, const WString& name) {
    WString out(folder);
    // Either kind of separator at the end is kept as it is: "plugins" and "plugins/" both give
    // "plugins/a.so". An empty folder gives the bare name.
    if (!out.IsEmpty() && out[out.GetLength() - 1] != u'/' && out[out.GetLength() - 1] != u'\\') out += u'/';
    out += name;
    return out;
}

WString DisplayKeyOf(const WString& name) {
    WString key(kDisplayPluginsKey);
    key += u'\\';
    key += name;
    return key;
}

// A file name that stays inside its folder: no separators, not "." or "..".
bool IsPlainFileName(const WString& name) {
    if (name.IsEmpty() || name == u"." || name == u"..") return false;
    return name.FindChar(u'/') < 0 && name.FindChar(u'\\') < 0;
}

// A decimal text of a small non-negative number; -1 for anything else.
int ParseIndex(const std::u16string& text) {
    // Nine digits are the limit because 999999999 still fits a 32-bit int, while ten digits could
    // overflow. "42" runs through 4 to 42; "-1", "+5" and "4 " fail at their first character that
    // is no digit.
    if (text.empty() || text.size() > 9) return -1;
    int v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

bool IsGuidText(std::u16string_view text) {
    platform::com::GUID g;
    return platform::com::ParseGuid(text, &g);
}

}  // namespace

// ---- Counting image lists ----

bool CountingImageLists::CreateDisplayLists() {
    // Setting the count to 0 opens the list, as the Add calls refuse while it is negative.
    // Creating it again starts the numbering afresh.
    displayCount = 0;
    return true;
}
bool CountingImageLists::CreateSensorLists(int) {
    sensorCount = 0;
    return true;
}
// The count before the addition is the new picture's index, so the two pictures that
// LoadDisplayPlugins adds first get 0 and 1, and the next one gets 2.
int CountingImageLists::AddLanguageIcon(unsigned) { return displayCount < 0 ? -1 : displayCount++; }
int CountingImageLists::AddSensorBitmaps(unsigned, unsigned) { return sensorCount < 0 ? -1 : sensorCount++; }
int CountingImageLists::AddModuleIcon(bool sensorLists, mods::Module* module, unsigned iconId) {
    int& count = sensorLists ? sensorCount : displayCount;
    if (count < 0 || !module || !mods::HasResource(module, mods::ResourceType::Icon, iconId)) return -1;
    return count++;
}

// ---- Free helpers ----

int DeleteKeyTree(const WString& keyPath) {
    reg::Key key;
    if (keyPath.IsEmpty() || reg::Key::Open(reg::Root::CurrentUser, keyPath.View(), &key) != reg::Status::Ok) return -1;
    // Subkey 0 again and again: each deletion moves the next one to the front.
    std::u16string name;
    while (key.EnumKey(0, &name) == reg::Status::Ok) {
        // A subkey that cannot be deleted stays at position 0, so going on would try it for ever.
        if (key.DeleteTree(name) != reg::Status::Ok) break;
    }
    key.Close();
    reg::Key root;
    if (reg::Key::Open(reg::Root::CurrentUser, u"", &root) != reg::Status::Ok) return -1;
    return root.DeleteKey(keyPath.View()) == reg::Status::Ok ? 0 : -1;
}

HRESULT ResolveShortcut(const WString& shortcut, WString& target) {
    // Emptied first, so that a failure leaves no old target for the caller to use.
    target.Empty();
    std::error_code ec;
    const fs::path link = ToPath(shortcut);
    // symlink_status looks at the link itself and not at what it points to; an ordinary file is
    // therefore refused here, even one with a shortcut's name.
    if (!fs::is_symlink(fs::symlink_status(link, ec)) || ec) return platform::com::E_FAIL;
    // canonical follows every link of the chain and refuses loops (ELOOP) and dangling links.
    const fs::path resolved = fs::canonical(link, ec);
    if (ec || resolved.empty() || !resolved.is_absolute()) return platform::com::E_FAIL;
    // A chain of links may also end in a folder or a device, which canonical resolves without
    // complaint; only a regular file can be a module.
    if (!fs::is_regular_file(fs::status(resolved, ec)) || ec) return platform::com::E_FAIL;
    target = FromPath(resolved);
    return platform::com::S_OK;
}

bool ReadDisplayPluginClsid(const WString& name, WString& classId) {
    reg::Key key;
    // A backslash would make the name a path to a deeper key. The name has to be that of one entry
    // directly below kDisplayPluginsKey.
    if (name.IsEmpty() || name.FindChar(u'\\') >= 0) return false;
    if (reg::Key::Open(reg::Root::CurrentUser, (DisplayKeyOf(name) + u"\\CLSID").View(), &key) != reg::Status::Ok)
        return false;
    std::u16string text;
    if (key.GetString(u"", &text) != reg::Status::Ok || !IsGuidText(text)) return false;
    classId = WString(std::u16string_view(text));
    return true;
}

bool FindDisplayPluginName(const WString& classId, WString& name) {
    if (!IsGuidText(classId.View())) return false;
    reg::Key key;
    if (reg::Key::Open(reg::Root::CurrentUser, kDisplayPluginsKey, &key) != reg::Status::Ok) return false;
    std::u16string sub;
    // The first entry whose CLSID has the same text wins. An entry without a readable CLSID is
    // passed over, and name is written only on a match.
    for (uint32_t i = 0; key.EnumKey(i, &sub) == reg::Status::Ok; ++i) {
        WString candidate{std::u16string_view(sub)}, id;
        if (ReadDisplayPluginClsid(candidate, id) && id.View() == classId.View()) {
            name = candidate;
            return true;
        }
    }
    return false;
}

// ---- PluginRegistry ----

PluginRegistry::PluginRegistry(PluginImageLists* lists, SensorIconIndex* sensors)
    : lists_(lists ? lists : &counting_), sensors_(sensors) {}

PluginRegistry::~PluginRegistry() = default;

WString PluginRegistry::GetPluginsFolder() const {
    if (!folder_.IsEmpty()) return folder_;
    WString folder;
    ::GetPluginsFolder(folder, nullptr);
    return folder;
}

void PluginRegistry::ClearPluginKeys() {
    // Only these four branches are cleared; other keys below kPluginsKey stay. The result is not
    // looked at, because a branch that does not exist yet also answers -1.
    for (const char16_t* sub : {u"DataSources", u"Interface", u"Display", u"Sensors"}) {
        WString key(kPluginsKey);
        key += u'\\';
        key += sub;
        DeleteKeyTree(key);
    }
}

void PluginRegistry::RebuildPluginKeys() {
    // The old keys go first, because loading adds and overwrites but removes nothing: the entry of
    // a plug-in that has left the folder would otherwise stay.
    ClearPluginKeys();
    LoadDisplayPlugins();
}

// True means that the module has a registration function, not that the call succeeded. A failing
// registration is noted in failed_ and still counts, so registered_ tells how many modules were
// called.
bool PluginRegistry::RegisterOne(const WString& path, const WString& shownName) {
    std::string error;
    mods::Module* module = mods::LoadModule(ToPath(path), &error);
    if (!module) {
        // Not loadable (damaged, built for another machine, a library it needs missing): named with why.
        failed_.push_back(WString(std::u16string_view(platform::Utf8ToUtf16(error))));
        return false;
    }
    // A library without this entry point is no plug-in: it is unloaded again, not counted and not
    // reported as failed.
    const bool exports = mods::FindSymbol(module, "DllRegisterServer") != nullptr;
    if (exports) {
        if (UiServices* ui = GetUiServices()) {
            WString text;
            text.Format(u"%s: %s", LoadResString(veltrix_texts::kTextRegistering).c_str(), shownName.c_str());
            ui->ShowMessage(text, kMessageTip, nullptr, nullptr);
        }
        // The module is held above, so this call finds it loaded and does not load it a second time.
        if (platform::com::FAILED(platform::com::CallModuleRegistration(ToPath(path), false, &error)))
            failed_.push_back(WString(std::u16string_view(platform::Utf8ToUtf16(error))));
    }
    mods::FreeModule(module);
    return exports;
}

namespace {

WString RefusalText(const platform::Result& refused) {
    return WString(std::u16string_view(platform::Utf8ToUtf16(refused.message())));
}

}  // namespace

int PluginRegistry::RegisterModules(const WString& folder) {
    refused_.clear();
    failed_.clear();
    registered_ = 0;
    if (folder.IsEmpty()) return 0;
    const fs::path dir = ToPath(folder);
    if (!platform::DirectoryExists(dir)) return 0;  // no modules to register, as an empty folder
    // The modules run with the user's rights: a folder another user could put modules into is not looked in.
    if (const platform::Result unsafe = platform::RefuseUnsafeModuleFolder(dir); !unsafe) {
        refused_.push_back(RefusalText(unsafe));
        return 0;
    }
    auto refused = [&](const fs::path& module) {
        // The result converts to true when there is no objection, so despite the variable's name
        // !unsafe is the refusal. The lambda answers true for a refused module and has noted the
        // reason by then.
        const platform::Result unsafe = platform::RefuseUnsafeModule(module);
        if (!unsafe) refused_.push_back(RefusalText(unsafe));
        return !unsafe;
    };
    // Both lists are complete before the first module runs, so files that a registration puts into
    // the folder are not picked up in the same pass.
    std::vector<platform::FoundFile> modules = platform::FindFiles(dir, u"*.so", platform::SearchFiles);
    std::vector<platform::FoundFile> links = platform::FindFiles(dir, u"*.lnk", platform::SearchFiles);
    int called = 0;
    std::vector<platform::FoundFile> shortcuts;
    // 1. The modules themselves; links among them are shortcuts, taken in step 2.
    for (const platform::FoundFile& f : modules) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(f.path, ec);
        if (ec) continue;
        if (fs::is_symlink(st)) {
            shortcuts.push_back(f);
            continue;
        }
        if (!fs::is_regular_file(st) || refused(f.path)) continue;
        if (RegisterOne(FromPath(f.path), WString(std::u16string_view(f.name)))) ++called;
    }
    // 2. Shortcuts: their targets register, the message names the shortcut.
    shortcuts.insert(shortcuts.end(), links.begin(), links.end());
    for (const platform::FoundFile& f : shortcuts) {
        WString target;
        // ResolveShortcut accepts symbolic links only, so a .lnk file that is an ordinary file is
        // passed over without a message.
        if (platform::com::FAILED(ResolveShortcut(FromPath(f.path), target)) || refused(f.path)) continue;
        if (RegisterOne(target, WString(std::u16string_view(f.name)))) ++called;
    }
    registered_ = called;
    return called;
}

int PluginRegistry::AddDisplayImage(const WString& location) {
    // Only an absolute path to a regular file is loaded; anything else shows the unknown-display icon.
    std::error_code ec;
    const fs::path p = ToPath(location);
    if (!location.IsEmpty() && p.is_absolute() && fs::is_regular_file(p, ec) && !ec) {
        if (mods::Module* module = mods::LoadModule(p)) {
            const int index = lists_->AddModuleIcon(false, module, kPluginIconId);
            mods::FreeModule(module);
            if (index >= 0) return index;
        }
    }
    // Reached also when the module does not load or has no such icon. The picture is added anew
    // for each such plug-in, so each still gets an index of its own.
    return lists_->AddLanguageIcon(kIconUnknownDisplay);
}

int PluginRegistry::LoadDisplayPlugins() {
    // 1 and 2: every module (and shortcut target) of the plug-ins folder registers itself.
    RegisterModules(GetPluginsFolder());

    // 3. The display image lists with the two pictures of their own.
    if (lists_->CreateDisplayLists()) {
        lists_->AddLanguageIcon(kIconUnknownDisplay);
        lists_->AddLanguageIcon(kIconEmptyPage);
        SetChangeFlag2();
    }

    // 4. One image per registered display plug-in, its index kept as `ID`.
    reg::Key display;
    if (reg::Key::Open(reg::Root::CurrentUser, kDisplayPluginsKey, &display) == reg::Status::Ok) {
        Tip(veltrix_texts::kTextDisplays);
        std::u16string name;
        // The loop writes values into the entries but adds no entry beside them, so position i
        // keeps its meaning while the keys are enumerated.
        for (uint32_t i = 0; display.EnumKey(i, &name) == reg::Status::Ok; ++i) {
            reg::Key sub;
            if (display.OpenSubKey(name, &sub) != reg::Status::Ok) continue;
            std::u16string location;
            WString path;
            if (sub.GetString(u"Location", &location) == reg::Status::Ok) path = std::u16string_view(location);
            const int index = AddDisplayImage(path);
            WString id;
            // The index is stored as decimal text that ParseIndex can read back, such as "2". If
            // no picture could be added, "-1" is stored, which ParseIndex turns down, and
            // FindDisplayPlugin then passes the entry over.
            id.Format(u"%d", index);
            const WString key = DisplayKeyOf(WString(std::u16string_view(name)));
            RegistryWriteString(key.c_str(), id.c_str(), u"ID", HKEY_CURRENT_USER);
            RegistryWriteString(key.c_str(), u"1", u"SHOW_DISPLAY", HKEY_CURRENT_USER);
        }
    }

    // 5.
    LoadSensorIcons();
    // A missing or unreadable sensor database does not fail the load of the displays: the result
    // of LoadSensorIcons is dropped.
    return 0;
}

int PluginRegistry::LoadSensorIcons() {
    Tip(veltrix_texts::kTextSensorIcons);
    // Emptied at the start, so a text found here belongs to this run. It is filled only when the
    // database was found but could not be built into the index; a missing database answers 7 and a
    // missing index 200, both without a text.
    sensorDatabaseProblem_.Empty();
    WString database;
    if (!LanguageResources::Instance().FindLanguageFile(database, u"QXSensors", u"qkr", true) || database.IsEmpty())
        return 7;
    if (!sensors_) return 200;
    if (WString why; !sensors_->Build(database, &why)) {
        sensorDatabaseProblem_.Format(u"%s: %s", database.c_str(), why.c_str());
        return 200;
    }

    const int count = sensors_->GetCount();
    // The index must be built by now, as its count is handed to the new lists. The fixed bitmap
    // pairs go in before any module's icon, so their indexes do not depend on which modules load.
    lists_->CreateSensorLists(count);
    for (const auto& pair : kSensorBitmapPairs) lists_->AddSensorBitmaps(pair[0], pair[1]);

    const WString folder = GetPluginsFolder();
    WString loadedName;
    mods::Module* module = nullptr;
    for (int i = 0; i < count; ++i) {
        const WString name = sensors_->GetModuleName(i);
        const uint16_t icon = sensors_->GetIconId(i);
        if (name.IsEmpty() || icon == 0) continue;
        // The module stays loaded while neighbouring sensors name the same one: for the names A,
        // A, B the first is loaded once and serves two icons. In the order A, B, A it would be
        // loaded twice. After a failed load module is null, so the next sensor tries again even
        // with the same name.
        if (!module || name.View() != loadedName.View()) {
            mods::FreeModule(module);
            module = nullptr;
            loadedName.Empty();
            // The name comes from the sensor database: it must name a file of the plug-ins folder.
            if (!IsPlainFileName(name) || folder.IsEmpty()) continue;
            module = mods::LoadModule(ToPath(Joined(folder, name)));
            if (!module) continue;
            loadedName = name;
        }
        // Without such an icon in the module the sensor keeps the image index it had.
        const int index = lists_->AddModuleIcon(true, module, icon);
        if (index >= 0) sensors_->SetImageIndex(i, index);
    }
    mods::FreeModule(module);
    return 0;
}

int PluginRegistry::FindDisplayPlugin(const WString& classId, WString* foundClassId, int* index, WString* name) {
    // Set before the first test, so each failure leaves -1 here; foundClassId and name are written
    // only together with a match.
    if (index) *index = -1;
    if (!IsGuidText(classId.View())) return -1;
    reg::Key display;
    if (reg::Key::Create(reg::Root::CurrentUser, kDisplayPluginsKey, &display) != reg::Status::Ok) return -1;
    std::u16string sub;
    for (uint32_t i = 0; display.EnumKey(i, &sub) == reg::Status::Ok; ++i) {
        reg::Key key;
        std::u16string idText;
        // A key without a readable `ID` or `CLSID` is passed over: one damaged plug-in entry must not
        // hide the others (an experiment's displays of those types would be dropped on opening).
        if (display.OpenSubKey(sub, &key) != reg::Status::Ok || key.GetString(u"ID", &idText) != reg::Status::Ok)
            continue;
        WString candidate{std::u16string_view(sub)}, clsid;
        if (!ReadDisplayPluginClsid(candidate, clsid)) continue;
        // The texts must be equal to the letter, as in FindDisplayPluginName, so a class id
        // written in the other case is not found.
        if (clsid.View() != classId.View()) continue;
        const int id = ParseIndex(idText);
        if (id < 0) continue;  // a damaged `ID` is no image index
        if (foundClassId) *foundClassId = clsid;
        if (index) *index = id;
        if (name) *name = candidate;
        return 0;
    }
    return -1;
}
