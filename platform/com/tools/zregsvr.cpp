// zregsvr: registers or unregisters in-process server modules, as the installer's setup step does.
//   zregsvr [-u] [--settings <folder>] <module.so>...
// -u calls DllUnregisterServer instead of DllRegisterServer. --settings points the settings store (and
// the modules' own copies of it) at another folder. Exit status: 0 all done, 1 usage, 3 a module did
// not load, 4 a module lacks the export, 5 a call failed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/registry.h"

int main(int argc, char** argv) {
    bool unregister = false;
    std::vector<std::string> modules;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-u" || a == "/u") {
            unregister = true;
        } else if (a == "--settings" && i + 1 < argc) {
            // Modules carry their own copy of the store code, which reads the folder from the environment.
            setenv("ZARVO_SETTINGS_DIR", argv[++i], 1);
            platform::registry::SetStoreFolder(argv[i]);
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "usage: zregsvr [-u] [--settings <folder>] <module.so>...\n");
            return 1;
        } else {
            modules.push_back(a);
        }
    }
    if (modules.empty()) {
        std::fprintf(stderr, "usage: zregsvr [-u] [--settings <folder>] <module.so>...\n");
        return 1;
    }
    const char* call = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    int status = 0;
    for (const auto& m : modules) {
        std::string error;
        platform::com::HRESULT hr = platform::com::CallModuleRegistration(m, unregister, &error);
        if (platform::com::SUCCEEDED(hr)) {
            std::printf("%s in %s succeeded.\n", call, m.c_str());
            continue;
        }
        std::fprintf(stderr, "zregsvr: %s\n", error.c_str());
        int code = hr == platform::com::CO_E_DLLNOTFOUND ? 3 : hr == platform::com::E_NOTIMPL ? 4 : 5;
        if (status == 0) status = code;
    }
    return status;
}
