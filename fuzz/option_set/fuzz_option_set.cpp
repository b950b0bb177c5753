// An option set made of arbitrary bytes, chosen as Options > Load Option Set chooses one: refused unless it
// reads as an option file, else copied over "Master.opt" of the user folder and applied (the reading of
// "Master.opt" alone is the option-file target's).
#include <cstddef>
#include <cstdint>

#include "../OptionFuzzWorld.h"
#include "base/WString.h"
#include "datamodel/files/OptionFile.h"
#include "platform/file.h"
#include "testsupport/TempFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OptionFuzzWorld& world = OptionFuzzWorld::Get("fuzz-optset");
    static const testsupport::FuzzInputFile chosen(world.folder / "Chosen.opt");
    chosen.Write(data, size);
    DataManagerOptions options(&world.host);
    options.ApplyPreferenceFile(WString(chosen.path().u16string().c_str()));
    return 0;
}

// Nothing the fuzzer writes has to survive a crash: saves skip fsync.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::SetDiskSync(false);
    return 0;
}
