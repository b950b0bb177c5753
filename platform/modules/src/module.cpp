// Module table over dlopen. One Module per loaded object, counted like the handles it gives out;
// dlopen keeps its own count in step (one dlclose per FreeModule).
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>

#include "block_format.h"
#include "platform/file.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "utf.h"

namespace platform::modules {

struct Module {
    void* handle = nullptr;
    link_map* map = nullptr;
    std::filesystem::path path;
    int count = 0;
    bool program = false;
    bool hasBlock = false;
    ResourceBlock block;
};

namespace {

// A plain buffer: a thread_local with a destructor would keep a plug-in that carries this code from
// ever being unloaded (glibc pins objects that registered thread-exit destructors).
thread_local char tLastError[1024];

void KeepError(const std::string& msg) {
    size_t n = std::min(msg.size(), sizeof tLastError - 1);
    msg.copy(tLastError, n);
    tLastError[n] = 0;
}

std::mutex& TableMutex() {
    static std::mutex m;
    return m;
}
std::map<void*, Module*>& Table() {
    static std::map<void*, Module*> t;
    return t;
}

bool SetError(std::string msg, std::string* error) {
    KeepError(msg);
    if (error) *error = std::move(msg);
    return false;
}

std::string DlError() {
    const char* e = dlerror();
    return e ? e : "unknown error";
}

link_map* MapOf(void* handle) {
    link_map* lm = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &lm) != 0) return nullptr;
    return lm;
}

// The object that holds `address`, or null.
link_map* MapOfAddress(const void* address, Dl_info* info) {
    link_map* lm = nullptr;
    if (dladdr1(address, info, reinterpret_cast<void**>(&lm), RTLD_DL_LINKMAP) == 0) return nullptr;
    return lm;
}

// A symbol counts only when the module itself defines it, not one of the libraries it pulls in.
void* OwnSymbol(const Module* m, const char* name) {
    dlerror();
    void* sym = dlsym(m->handle, name);
    if (!sym) return nullptr;
    Dl_info info;
    link_map* lm = MapOfAddress(sym, &info);
    return lm == m->map ? sym : nullptr;
}

// Reads and checks the resource block the module exports, if any.
bool AttachBlock(Module* m, std::string* error) {
    using Accessor = const unsigned char* (*)(size_t*);
    auto accessor = reinterpret_cast<Accessor>(OwnSymbol(m, format::kAccessorSymbol));
    if (!accessor) return true;  // a module without resources
    size_t size = 0;
    const unsigned char* data = accessor(&size);
    if (!data) return SetError(m->path.string() + ": resource block: accessor returned none", error);
    std::string err;
    if (!ResourceBlock::Parse({data, size}, m->path.string(), &m->block, &err)) return SetError(err, error);
    m->hasBlock = true;
    return true;
}

std::filesystem::path SelfExecutable() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

// Takes over one dlopen reference to `handle`.
Module* Adopt(void* handle, const std::filesystem::path& path, std::string* error) {
    std::lock_guard lock(TableMutex());
    auto& table = Table();
    auto it = table.find(handle);
    if (it != table.end()) {
        ++it->second->count;
        return it->second;
    }
    auto* m = new Module;
    m->handle = handle;
    m->map = MapOf(handle);
    m->path = path;
    m->count = 1;
    if (!AttachBlock(m, error)) {
        dlclose(handle);
        delete m;
        return nullptr;
    }
    table[handle] = m;
    return m;
}

}  // namespace

Module* LoadModule(const std::filesystem::path& path, std::string* error) {
    if (path.empty()) {
        SetError("cannot load a module: empty path", error);
        return nullptr;
    }
    // Always an absolute path, so dlopen never searches the library path for a bare name.
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec) full = path;
    if (!std::filesystem::is_regular_file(full, ec)) {
        SetError(full.string() + ": cannot load: no such file", error);
        return nullptr;
    }
    // Code runs with all of the user's rights: none that another user could have put in place is loaded.
    if (const Result unsafe = RefuseUnsafeModule(full); !unsafe) {
        SetError(full.string() + ": cannot load: " + unsafe.message(), error);
        return nullptr;
    }
    dlerror();
    void* h = dlopen(full.c_str(), RTLD_LOCAL | RTLD_NOW);
    if (!h) {
        SetError(full.string() + ": cannot load: " + DlError(), error);
        return nullptr;
    }
    return Adopt(h, full, error);
}

bool FreeModule(Module* module) {
    if (!module || module->program) return true;
    std::lock_guard lock(TableMutex());
    auto& table = Table();
    auto it = table.find(module->handle);
    if (it == table.end() || it->second != module) return false;
    void* h = module->handle;
    if (--module->count == 0) {
        table.erase(it);
        delete module;
    }
    dlclose(h);
    return true;
}

std::filesystem::path ModulePath(const Module* module) { return module ? module->path : std::filesystem::path(); }

void* FindSymbol(const Module* module, const char* name) {
    if (!module || !name) {
        SetError("symbol look-up without a module or name", nullptr);
        return nullptr;
    }
    void* sym = module->program ? (dlerror(), dlsym(module->handle, name)) : OwnSymbol(module, name);
    if (!sym) SetError(module->path.string() + ": does not export " + name, nullptr);
    return sym;
}

Module* ProgramModule() {
    // A static object, not a heap one: a plug-in carries its own copy of this code and must leave
    // nothing behind when it is unloaded.
    static Module program = [] {
        Module m;
        m.handle = dlopen(nullptr, RTLD_NOW);
        m.map = MapOf(m.handle);
        m.path = SelfExecutable();
        m.program = true;
        m.count = 1;
        std::string err;
        if (!AttachBlock(&m, &err)) m.hasBlock = false;  // LastModuleError() keeps the reason
        return m;
    }();
    return &program;
}

namespace {
bool SameNameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}
bool NamesModule(const Module& m, const std::string& name) {
    return SameNameNoCase(m.path.filename().string(), name) || SameNameNoCase(m.path.string(), name);
}
}  // namespace

Module* FindLoadedModule(std::u16string_view name) {
    if (name.empty()) return ProgramModule();
    const std::string wanted = utf::ToUtf8(std::u16string(name));
    if (NamesModule(*ProgramModule(), wanted)) return ProgramModule();
    std::lock_guard lock(TableMutex());
    for (const auto& [handle, m] : Table())
        if (NamesModule(*m, wanted)) return m;
    return nullptr;
}

std::u16string ProgramName() { return utf::ToUtf16(SelfExecutable().filename().string()); }

Module* ModuleFromAddress(const void* address, std::string* error) {
    Dl_info info{};
    link_map* lm = address ? MapOfAddress(address, &info) : nullptr;
    if (!lm) {
        SetError("no module holds the given address", error);
        return nullptr;
    }
    void* self = dlopen(nullptr, RTLD_NOW);
    link_map* programMap = self ? MapOf(self) : nullptr;
    if (lm == programMap) return ProgramModule();
    dlerror();
    void* h = dlopen(info.dli_fname, RTLD_LOCAL | RTLD_NOW | RTLD_NOLOAD);
    if (!h) {
        SetError(std::string(info.dli_fname ? info.dli_fname : "?") + ": not loaded: " + DlError(), error);
        return nullptr;
    }
    return Adopt(h, info.dli_fname, error);
}

std::string LastModuleError() { return tLastError; }

const ResourceBlock* ModuleResources(const Module* module) {
    return module && module->hasBlock ? &module->block : nullptr;
}

}  // namespace platform::modules
