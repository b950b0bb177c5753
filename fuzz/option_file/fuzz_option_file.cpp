// Reads an option file made of arbitrary bytes: first record by record (marks, lengths, kinds), then
// as "Master.opt" of a user folder, so every record kind's fields are read and applied too. Writing it
// back out is the round-trip target's.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/Registry.h"
#include "base/TaggedFile.h"
#include "base/WString.h"
#include "datamodel/files/OptionFile.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// A classic sensor index of a few entries, so kind-4 records have tags to look up.
class SensorHost : public OptionHost {
public:
    bool flags[4] = {};
    bool HasExperimentWindow() override { return true; }
    int SensorCount() override { return 4; }
    uint16_t SensorType(int entry) override { return static_cast<uint16_t>(entry * 7 + 1); }
    bool SensorListFlag(int entry) override { return flags[entry]; }
    void SetSensorListFlag(int entry, bool on) override { flags[entry] = on; }
};

struct World {
    fs::path folder = testsupport::FuzzScratchFolder("fuzz-opt");
    fs::path master = folder / "Master.opt";
    SensorHost host;
    World() {
        fs::create_directories(folder);
        // The settings store lives in the scratch folder: the fuzzer never touches the user's.
        platform::registry::SetStoreFolder(folder / "store");
        const std::u16string user = (folder.u16string() + u"/");
        RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Options", user.c_str(), u"UserPath",
                            HKEY_LOCAL_MACHINE);
        // One registered display plug-in, so kind-2 records of its class are applied.
        RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\Graph\\CLSID",
                            u"{31B7B559-FD30-11D0-835B-006097DF6F3A}", nullptr, HKEY_CURRENT_USER);
    }
    void Remove() { platform::registry::SetStoreFolder({}); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = [] {
        auto* w = new World();
        std::atexit([] { world->Remove(); });
        return w;
    }();
    {
        std::ofstream out(world->master, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const WString path(world->master.u16string().c_str());
    WString error;
    ReadOptionRecords(
        path,
        [](TaggedFile& record) {
            int32_t v = 0;
            record.ReadInt(1, &v);
            WString text;
            record.ReadString(2000, text);
        },
        &error);

    DataManagerOptions options(&world->host);
    options.LoadOptions();
    return 0;
}

// Nothing the fuzzer writes has to survive a crash: saves skip fsync.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::SetDiskSync(false);
    return 0;
}
