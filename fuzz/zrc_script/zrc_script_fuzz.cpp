// The resource compiler's script parser on arbitrary scripts. Scripts resolve files against data/ (a
// picture, an icon, a cursor and a fragment to INCLUDE). A script is refused with a message naming a file,
// or its block holds every named and ranged text, non-empty, and its header can be written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "compiler.h"
#include "platform/resources.h"

using namespace platform::modules;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path script = std::filesystem::path(ZRC_FUZZ_DATA) / "fuzz.zrc";
    zrc::Result r;
    std::string err;
    if (!zrc::Compile(std::string_view(reinterpret_cast<const char*>(data), size), script, &r, &err)) {
        // Every refusal names the script or the fragment it includes (all under data/).
        if (err.rfind(ZRC_FUZZ_DATA "/", 0) != 0) std::abort();
        return 0;
    }
    ResourceBlock block;
    if (!ResourceBlock::Parse(r.block, "fuzz", &block, &err)) std::abort();
    auto hasText = [&](uint32_t id) { return block.Find(ResourceType::String, id).size() >= 2; };
    for (auto& t : r.texts)
        if (!hasText(t.id)) std::abort();
    for (auto& range : r.ranges)
        for (uint64_t id = range.first; id <= range.last; ++id)
            if (!hasText(uint32_t(id))) std::abort();
    if (zrc::GenerateTextsHeader(r, "fuzz_texts", "fuzz.zrc").empty()) std::abort();
    return 0;
}
