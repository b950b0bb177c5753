// The world the option-file fuzz targets share, made once per process: a scratch folder that is the user
// folder (its "Master.opt" is the input), the settings store in that folder (the fuzzer never touches the
// user's) naming one registered display plug-in so kind-2 records of its class are applied, and a host
// with a classic sensor index of a few entries so kind-4 records have tags to look up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/Registry.h"
#include "base/WString.h"
#include "datamodel/files/OptionFile.h"
#include "platform/registry.h"
#include "testsupport/TempFolder.h"

class OptionFuzzHost : public OptionHost {
public:
    bool flags[4] = {};
    bool HasExperimentWindow() override { return true; }
    int SensorCount() override { return 4; }
    uint16_t SensorType(int entry) override { return static_cast<uint16_t>(entry * 7 + 1); }
    bool SensorListFlag(int entry) override { return flags[entry]; }
    void SetSensorListFlag(int entry, bool on) override { flags[entry] = on; }
};

struct OptionFuzzWorld {
    std::filesystem::path folder;
    std::filesystem::path master = folder / "Master.opt";
    OptionFuzzHost host;
    testsupport::FuzzInputFile masterFile{master};

    explicit OptionFuzzWorld(const char* scratchName) : folder(testsupport::FuzzScratchFolder(scratchName)) {
        platform::registry::SetStoreFolder(folder / "store");
        const std::u16string user = (folder.u16string() + u"/");
        RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Options", user.c_str(), u"UserPath",
                            HKEY_LOCAL_MACHINE);
        RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\Graph\\CLSID",
                            u"{31B7B559-FD30-11D0-835B-006097DF6F3A}", nullptr, HKEY_CURRENT_USER);
    }

    // Made at the first input; the settings store is let go when the fuzzer ends.
    static OptionFuzzWorld& Get(const char* scratchName) {
        static OptionFuzzWorld* world = [scratchName] {
            auto* w = new OptionFuzzWorld(scratchName);
            std::atexit([] { platform::registry::SetStoreFolder({}); });
            return w;
        }();
        return *world;
    }

    // The input, written whole as the user folder's option file.
    void Write(const uint8_t* data, size_t size) const { masterFile.Write(data, size); }
};
