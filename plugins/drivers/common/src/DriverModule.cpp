/*
 * Serves the driver module as a whole: its language module, its firmware text and its
 * registration. Texts and bitmaps come from one shared LanguageResources object, which loads the
 * language module on first need and gives it up once the COM server reports that the module may
 * unload. Registering writes a key for the model under the current user first and the COM classes
 * second, and a failure in either step takes back what was written. Firmware text is taken from a
 * file in a folder, or from the module's own resource when no such file is there.
 */
#include "drivers/DriverModule.h"

#include <filesystem>

#include "base/LanguageResources.h"
#include "drivers/ChannelTable.h"
#include "platform/file.h"
#include "platform/module.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/resources.h"

namespace reg = platform::registry;
namespace mods = platform::modules;
using namespace platform::com;

namespace {

// Its address lies inside this module, which is how the code finds the module it was linked into.
void Anchor() {}

// The language module is named after the module that carries this library: <module>_<language>.so.
class ModuleSource final : public ResourceModuleSource {
public:
    ResourceModule* Load(const WString& path) override { return mods::LoadModule(platform::ToHostPath(path.View())); }
    void Free(ResourceModule* module) override { mods::FreeModule(module); }
    WString ModuleName(ResourceModule*) override {
        mods::Module* self = mods::ModuleFromAddress(reinterpret_cast<const void*>(&Anchor));
        std::filesystem::path path = mods::ModulePath(self);
        // Gives back the reference that ModuleFromAddress took; the path has been copied by then.
        mods::FreeModule(self);
        return WString(std::u16string_view(path.stem().u16string()));
    }
    int LoadString(ResourceModule* module, unsigned id, char16_t* buffer, int size) override {
        return mods::LoadString(module, id, buffer, size);
    }
    std::span<const uint8_t> LoadBitmap(ResourceModule* module, unsigned id) override {
        return mods::LoadBitmapBytes(module, id);
    }
};

LanguageResources& Language() {
    // The language module itself is freed whenever the module may unload (DriverCanUnloadNow); these
    // two objects go with the module's own statics when it is unloaded.
    static ModuleSource source;
    // Built after source, to which it holds a pointer, and so destroyed before it.
    static LanguageResources resources(&source);
    return resources;
}

driver_module::KeyStateQuery g_keyQuery = nullptr;

// Leaves the language module loaded while the server still has a reason to stay, since live
// objects may need its texts.
void FreeLanguageWhenIdle() {
    if (server::CanUnloadNow() == S_OK) driver_module::FreeLanguage();
}

std::u16string ModelKey(const char16_t* model) { return std::u16string(kInterfacePluginsKey) + u"\\" + model; }

// Removes the CLSID subkey before the model's key that contains it.
void RemoveModelKey(const char16_t* model) {
    reg::Key root;
    if (reg::Key::Open(reg::Root::CurrentUser, u"", &root) != reg::Status::Ok) return;
    // Keys already gone are what removing wants.
    (void)root.DeleteKey(ModelKey(model) + u"\\CLSID");
    (void)root.DeleteKey(ModelKey(model));
}

// The model's key stores the CLSID of the first class, hence the refusal of an empty list. A
// module whose language module cannot be loaded is not registered either.
HRESULT Register(std::span<const server::ClassRegistration> classes, const char16_t* model, const void* moduleAddress) {
    if (classes.empty() || !driver_module::EnsureLanguage()) return SELFREG_E_CLASS;
    reg::Key key, clsid;
    // The chain stops at the first step that fails, so the key may be half written; the branch
    // below removes it whole.
    bool written = reg::Key::Create(reg::Root::CurrentUser, ModelKey(model), &key) == reg::Status::Ok &&
                   key.SetString(u"", u"Version 1.0") == reg::Status::Ok &&
                   key.CreateSubKey(u"CLSID", &clsid) == reg::Status::Ok &&
                   clsid.SetString(u"", FormatGuid(classes[0].clsid)) == reg::Status::Ok;
    if (!written) {
        RemoveModelKey(model);
        return SELFREG_E_CLASS;
    }
    HRESULT hr = server::RegisterServer(classes, moduleAddress);
    // Registration may have failed partway through the classes, so both the model's key and the
    // classes are taken back.
    if (FAILED(hr)) {
        RemoveModelKey(model);
        server::UnregisterServer(classes);
    }
    return hr;
}

}  // namespace

namespace driver_module {

// Loads only when no language module is held, so it can be called before each use. The answer is
// taken from the module itself after the attempt.
bool EnsureLanguage() {
    if (!Language().GetLanguageModule()) Language().Load(nullptr, nullptr);
    return Language().GetLanguageModule() != nullptr;
}

void FreeLanguage() { Language().FreeLibraries(); }

// An id without text, or a missing language module, gives an empty string as long as the length
// comes back below 1.
WString Text(unsigned id) {
    WString text;
    EnsureLanguage();
    LanguageResources& res = Language();
    int length = res.StringLength(id);
    if (length < 1) return text;
    // One character more than the text, for the terminating NUL.
    std::u16string buffer(size_t(length) + 1, u'\0');
    int n = res.LoadStringTo(id, buffer.data(), length + 1);
    // A negative count must not reach size_t, where it would become a huge length.
    text = std::u16string_view(buffer.data(), size_t(n > 0 ? n : 0));
    return text;
}

void CopyText(char16_t* out, int size, unsigned id) { CopyDriverText(out, size, Text(id).c_str()); }

std::span<const uint8_t> Bitmap(unsigned id) {
    EnsureLanguage();
    return Language().LoadBitmap(id);
}

// The static is initialised on the first call, so further calls take no further reference.
void KeepModuleMapped() {
    // One reference of our own, never given back.
    static mods::Module* self = mods::ModuleFromAddress(reinterpret_cast<const void*>(&Anchor));
    (void)self;
}

// Created on first use with the value 0; all callers get the same flag, and being atomic it can be
// set on one thread and read on another.
std::atomic<int>& StopFlag() {
    static std::atomic<int> flag{0};
    return flag;
}

void SetKeyStateQuery(KeyStateQuery query) { g_keyQuery = query; }
// Without a query set, every key counts as up.
bool IsKeyDown(int virtualKey) { return g_keyQuery && g_keyQuery(virtualKey); }

std::u16string ModuleFolder(const void* moduleAddress) {
    return server::ModulePathOf(moduleAddress).parent_path().u16string();
}

// Empty when no language module can be loaded.
std::u16string LanguageFolder() {
    if (!EnsureLanguage()) return {};
    return mods::ModulePath(Language().GetLanguageModule()).parent_path().u16string();
}

// A file in the folder goes before the built-in resource. Once a regular file is found there,
// failing to open or read it fails the call; the resource is used only when the folder is empty or
// holds no such file. maxBytes limits the file alone, and a longer file is cut there.
bool LoadFirmwareText(const std::u16string& folder, const std::u16string& fileName, unsigned resourceId,
                      size_t maxBytes, const void* moduleAddress, std::string* out) {
    out->clear();
    if (!folder.empty()) {
        std::filesystem::path path = std::filesystem::path(folder) / std::filesystem::path(fileName);
        // With an error code passed, a failed query does not throw and counts as no file.
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) {
            // Through the file layer: a pipe or device in the file's place reads nothing and blocks nothing,
            // and a link or a file another user put there is not read (it goes into the box's firmware).
            platform::Result opened;
            platform::File f = platform::OpenRefusingPlantedLink(
                path, platform::ShareRead | platform::ShareWrite, &opened, platform::FileAccess::Read,
                platform::FileDisposition::OpenExisting, platform::Trust::Own);
            std::string bytes(maxBytes, '\0');
            const int64_t got = f.IsOpen() ? f.Read(bytes.data(), maxBytes) : -1;
            if (got <= 0) return false;  // an empty file is an error, not a reason to fall back
            bytes.resize(size_t(got));
            // Text ends at its first NUL, as the built-in one does.
            out->assign(bytes.c_str());
            return !out->empty();
        }
    }
    mods::Module* self = mods::ModuleFromAddress(moduleAddress);
    if (!self) return false;
    std::span<const uint8_t> data = mods::FindResourceData(self, mods::ResourceType::RCData, resourceId);
    // Copied before the module is freed, because the span points into the module's resource data.
    std::string text(data.begin(), data.end());
    mods::FreeModule(self);
    out->assign(text.c_str());
    return !out->empty();
}

}  // namespace driver_module

// Registering loads the language module, so it is let go again afterwards, whether or not
// registration succeeded.
HRESULT DriverRegisterServer(std::span<const server::ClassRegistration> classes, const char16_t* model,
                             const void* moduleAddress) {
    HRESULT hr = Register(classes, model, moduleAddress);
    FreeLanguageWhenIdle();
    return hr;
}

// Answers S_OK even when there was nothing to remove, so it can be repeated.
HRESULT DriverUnregisterServer(std::span<const server::ClassRegistration> classes, const char16_t* model) {
    RemoveModelKey(model);
    server::UnregisterServer(classes);
    return S_OK;
}

// The host asks this before unloading, which makes it the moment to drop the language module; any
// answer other than S_OK leaves it loaded.
HRESULT DriverCanUnloadNow() {
    HRESULT hr = server::CanUnloadNow();
    if (hr == S_OK) driver_module::FreeLanguage();
    return hr;
}
