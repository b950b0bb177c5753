// zsettings' command line and the text values it stores: the input is the argument vector, one
// argument per NUL-separated piece. Every run answers 0 or an error message; nothing crashes.
// File names given to export and import are taken inside the scratch folder; arguments that hold a
// path are not run. Every input starts from empty stores: a store that grew over a whole run made
// exports of its deep trees slow enough to pass the time-out, which no single input could do.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "platform/registry.h"
#include "testsupport/TempFolder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::registry::SetStoreFolder(testsupport::FuzzScratchFolder("fuzz-zsettings"));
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
    // The files that export writes and import reads live in the scratch folder.
    const std::string folder = testsupport::FuzzScratchFolder("fuzz-zsettings").string() + "/";
    if (args[0] == "import" && args.size() > 1) args[1] = folder + args[1];
    if (args[0] == "export" && args.size() > 2) args[2] = folder + args[2];
    for (const auto root : {platform::registry::Root::CurrentUser, platform::registry::Root::LocalMachine,
                            platform::registry::Root::ClassesRoot}) {
        platform::registry::Key key;
        // Each input starts from empty roots; one that cannot be emptied only leaves the earlier input's keys.
        if (platform::registry::Key::Open(root, u"", &key) == platform::registry::Status::Ok) (void)key.DeleteTree(u"");
    }
    std::ostringstream out, err;
    int code = platform::registry::tool::Run(args, out, err);
    if (code != 0 && err.str().empty()) std::abort();  // a failure always says why
    return 0;
}
