// Any bytes as an experiment file read into the application object (its columns, run list and formulas),
// then dropped again as a new experiment does.
#include <cstdint>

#include "../FwRecordFuzz.h"
#include "fw/platform/flash_driver.h"
#include "fw/ui/app.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool flash = [] {
        fw::InitFlashDriver();
        return true;
    }();
    (void)flash;
    fuzzsupport::RecordInput in(data, size);
    if (in.ok) fw::App().ReadExperiment(in.sink);
    fw::App().NewExperiment(false);
    return 0;
}
