// zplugins: has the modules of Veltrix's plug-ins folder register themselves as every start of Veltrix
// does (the plug-in keys deleted, each module's registration called, the display plug-ins' `ID` and
// `SHOW_DISPLAY` written), so that the keys exist before Veltrix first runs. The setup step calls it.
//   zplugins [<plug-ins folder>]
// Without a folder: the installation's (the settings' Plugins `Path`). The settings are those of
// ZARVO_SETTINGS_DIR. Exit status: 0 done, 1 usage, 2 no such folder.
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/WString.h"
#include "datamodel/manager/PluginRegistry.h"
#include "platform/text.h"

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: zplugins [<plug-ins folder>]\n");
        return 1;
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
    std::printf("zplugins: registered the plug-ins of %s\n", path.c_str());
    return 0;
}
