// Reads an option file made of arbitrary bytes: first record by record (marks, lengths, kinds), then
// as "Master.opt" of a user folder, so every record kind's fields are read and applied too. Writing it
// back out is the round-trip target's.
#include <cstddef>
#include <cstdint>

#include "../OptionFuzzWorld.h"
#include "base/TaggedFile.h"
#include "base/WString.h"
#include "datamodel/files/OptionFile.h"
#include "platform/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OptionFuzzWorld& world = OptionFuzzWorld::Get("fuzz-opt");
    world.Write(data, size);
    const WString path(world.master.u16string().c_str());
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

    DataManagerOptions options(&world.host);
    options.LoadOptions();
    return 0;
}

// Nothing the fuzzer writes has to survive a crash: saves skip fsync.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::SetDiskSync(false);
    return 0;
}
