// Loaded modules: shared objects (plug-ins, resource-only language modules) and the running program
// itself. A module that cannot be loaded, or whose resource block is damaged, gives an error result
// with a message naming the file; nothing here aborts on bad input.
//
// Loading the same file twice gives the same handle and counts; FreeModule undoes one load.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::modules {

// Opaque; owned by this layer. Valid from LoadModule until the matching FreeModule.
struct Module;

// Loads a shared object (dlopen, RTLD_LOCAL|RTLD_NOW) and checks its resource block, when it has one.
// Returns null on failure; *error (and LastModuleError()) then says why, naming the file.
Module* LoadModule(const std::filesystem::path& path, std::string* error = nullptr);
// Undoes one LoadModule; the file is unloaded when its count reaches 0. Null and the program's own
// module are accepted and ignored. Returns false for a handle that is not loaded.
bool FreeModule(Module* module);

// Full path of the module's file (the program's executable for ProgramModule()).
std::filesystem::path ModulePath(const Module* module);
// The exported symbol, or null when the module does not export it (LastModuleError() says so).
void* FindSymbol(const Module* module, const char* name);
template <class F>
F FindFunction(const Module* module, const char* name) {
    return reinterpret_cast<F>(FindSymbol(module, name));
}

// The running program's own module: resources linked into the executable, its path and name.
Module* ProgramModule();
// The program's file name without folder ("Veltrix" for /opt/zarvo/bin/Veltrix).
std::u16string ProgramName();
// The module that holds the given code or data address (a plug-in passes the address of one of its
// own functions to find itself). Counts as a load: pair it with FreeModule. Null when not found.
Module* ModuleFromAddress(const void* address, std::string* error = nullptr);

// A module that is loaded now (GetModuleHandle-style, no load counted): an empty name is the program
// itself; otherwise the loaded module (or the program) whose file name, or full path, equals `name`
// without regard to ASCII case. Null when none is loaded under that name.
Module* FindLoadedModule(std::u16string_view name);

// The last failure of LoadModule, FindSymbol or ModuleFromAddress on this thread.
std::string LastModuleError();

}  // namespace platform::modules
