// zplugins: has the modules of Veltrix's plug-ins folder register themselves as every start of Veltrix
// does (the plug-in keys deleted, each module's registration called, the display plug-ins' `ID` and
// `SHOW_DISPLAY` written), so that the keys exist before Veltrix first runs. The setup step calls it.
//   zplugins [<plug-ins folder>]
// Without a folder: the installation's (the settings' Plugins `Path`). The settings are those of
// ZARVO_SETTINGS_DIR. Exit status: 0 done, 1 usage, 2 no such folder, 3 not registered: a settings store
// that cannot be used, a plug-ins folder or module refused (code another user could have put there), a
// module's registration that failed, or no module registered at all; each is named on stderr with why.
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/WString.h"
#include "datamodel/manager/PluginRegistry.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace reg = platform::registry;

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: zplugins [<plug-ins folder>]\n");
        return 1;
    }
    // The stores the registration writes: the user's (the plug-in keys) and the machine's (the classes).
    for (const auto& [root, key] :
         {std::pair{reg::Root::CurrentUser, kPluginsKey}, {reg::Root::ClassesRoot, u"CLSID"}}) {
        reg::Key opened;
        if (reg::Key::Create(root, key, &opened) == reg::Status::StoreError) {
            std::fprintf(stderr, "zplugins: nothing registered: %s\n", reg::LastStoreError().c_str());
            return 3;
        }
    }
    PluginRegistry registry;
    if (argc == 2) registry.SetPluginsFolder(WString(std::u16string_view(platform::Utf8ToUtf16(argv[1]))));
    const WString folder = registry.GetPluginsFolder();
    const std::string path = platform::Utf16ToUtf8(folder.View());
    std::error_code ec;
    if (folder.IsEmpty() || !std::filesystem::is_directory(path, ec)) {
        std::fprintf(stderr, "zplugins: no plug-ins folder \"%s\"\n", path.c_str());
        return 2;
    }
    registry.RebuildPluginKeys();
    for (const std::vector<WString>* list : {&registry.Refused(), &registry.Failed()})
        for (const WString& line : *list)
            std::fprintf(stderr, "zplugins: not registered: %s\n", platform::Utf16ToUtf8(line.View()).c_str());
    if (registry.Registered() == 0) {
        std::fprintf(stderr, "zplugins: no plug-in of %s was registered\n", path.c_str());
        return 3;
    }
    if (!registry.Refused().empty() || !registry.Failed().empty()) return 3;
    std::printf("zplugins: registered %d plug-ins of %s\n", registry.Registered(), path.c_str());
    return 0;
}
