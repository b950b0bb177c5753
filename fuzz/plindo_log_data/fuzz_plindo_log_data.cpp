// A logged data file is outside input: an in-process Voltvane serves arbitrary bytes as its one data
// file beside a temperature datasheet file, and the interface's retrieval parses them block by block
// into the data model without reading past the file or looping. Byte 0 chooses the options and the
// answer to error messages; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "devicesim/plindo_device.h"
#include "platform/devices/usb_link.h"
#include "platform/registry.h"
#include "plindo_test_host.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/ScriptedUi.h"
#include "testsupport/TempFolder.h"

namespace {

namespace dev = platform::devices;

struct World {
    World() {
        // Settings of its own and no datasheet folder: nothing outside the scratch folder is touched.
        platform::registry::SetStoreFolder(testsupport::FuzzScratchFolder("fuzz-log") / "store");
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
        SetUiServices(&ui);
        dm.SetHost(&shell);
        std::ifstream f(std::string(VX_DATASHEET_DIR) + "/Temperature.sds", std::ios::binary);
        sheet.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        if (sheet.empty()) std::abort();
        dev::SetUsbLinkBackend(&backend);
    }
    testsupport::TextTable texts;
    testsupport::ScriptedUi ui;
    testsupport::RecordingHost shell;
    DataManager dm;
    dev::UsbLinkModelBackend backend;
    std::vector<uint8_t> sheet;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 1) return 0;
    // A fresh host per input, so runs and sensors do not pile up.
    auto* host = new plindotest::TestHost();
    world.dm.SetDataSources(nullptr, host, nullptr);
    world.dm.SetSourceConnected(host, true);
    auto model = std::make_shared<devicesim::PlindoDevice>(devicesim::DeviceConfig::ForProduct(5));
    model->AddLogFile(true, world.sheet);
    model->AddLogFile(false, std::vector<uint8_t>(data + 1, data + size));
    world.backend.Plug(0, model);
    {
        auto device = std::make_unique<PlindoInterface>(host, host);
        if (!device->Initialize(0, kInvalidLinkHandle, 5)) std::abort();
        PlindoInterface* d = device.get();
        host->AddInterface(std::move(device));
        const uint8_t options[3] = {1, uint8_t(data[0] & 1), uint8_t(data[0] & 2)};
        const int result = d->RetrieveLogData(options);
        if (result != 0 && result != -1) std::abort();
    }
    world.dm.SetDataSources(nullptr, nullptr, nullptr);
    delete host;
    world.backend.Unplug(0);
    return 0;
}
