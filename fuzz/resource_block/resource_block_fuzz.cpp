// The resource block reader on arbitrary bytes: a block is either refused or every entry decodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/resources.h"

using namespace platform::modules;

// Parses the input as one block, runs entries of four types through their decoders, and looks
// every entry up again by type and id.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResourceBlock block;
    std::string err;
    // A refusal is an ordinary outcome, so the text in err goes unchecked.
    if (!ResourceBlock::Parse({data, size}, "fuzz", &block, &err)) return 0;
    for (const auto& e : block.Entries()) {
        bool ok = true;
        switch (e.type) {
            case ResourceType::Dialog: {
                DialogTemplate d;
                ok = DecodeDialog(e.data, &d);
                break;
            }
            case ResourceType::Menu: {
                MenuTemplate m;
                ok = DecodeMenu(e.data, &m);
                break;
            }
            case ResourceType::Accelerator: {
                std::vector<Accelerator> a;
                ok = DecodeAccelerators(e.data, &a);
                break;
            }
            case ResourceType::Version: {
                VersionInfo v;
                ok = DecodeVersion(e.data, &v);
                break;
            }
            // Other types leave ok true and face only the lookup below.
            default: break;
        }
        if (!ok) std::abort();  // Parse accepted what a decoder refuses
        // Compares addresses, not contents: two entries with the same type and id but data at
        // different places would abort here.
        if (block.Find(e.type, e.id).data() != e.data.data()) std::abort();
    }
    return 0;
}
