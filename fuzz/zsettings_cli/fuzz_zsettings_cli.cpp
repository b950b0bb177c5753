// zsettings' command line and the text values it stores: the input is the argument vector, one
// argument per NUL-separated piece. Every run answers 0 or an error message; nothing crashes.
// Arguments that name a path outside the scratch folder are not run (export and import write and
// read the files they name).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "../support/scratch_folder.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::filesystem::path& folder = fuzzsupport::ScratchFolder("fuzz-zsettings");
    if (::chdir(folder.c_str()) != 0) std::abort();  // export and import name files relative to it
    platform::registry::SetStoreFolder(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            if (args.size() == 8) return 0;
            args.emplace_back();
        } else {
            args.back() += char(data[i]);
        }
    }
    for (const std::string& a : args)
        if (a.find('/') != std::string::npos || a.starts_with(".") || a.find("..") != std::string::npos) return 0;
    std::ostringstream out, err;
    int code = platform::registry::tool::Run(args, out, err);
    if (code != 0 && err.str().empty()) std::abort();  // a failure always says why
    return 0;
}
