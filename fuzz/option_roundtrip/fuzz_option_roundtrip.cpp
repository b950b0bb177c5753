// Reads an option file made of arbitrary bytes as "Master.opt" of a user folder, applies every record,
// and writes what was read back out as an option file (the reading alone is the option-file target's).
#include <cstddef>
#include <cstdint>

#include "../OptionFuzzWorld.h"
#include "base/WString.h"
#include "datamodel/files/OptionFile.h"
#include "platform/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OptionFuzzWorld& world = OptionFuzzWorld::Get("fuzz-optrt");
    world.Write(data, size);
    DataManagerOptions options(&world.host);
    options.LoadOptions();
    // What was read must write back out as a valid option file.
    const WString copy((world.folder / "copy.opt").u16string().c_str());
    options.SaveOptions(copy);
    return 0;
}

// Nothing the fuzzer writes has to survive a crash: saves skip fsync.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::SetDiskSync(false);
    return 0;
}
