// String entries of a language module and the format strings among them: the input is a resource
// block; every text in it is loaded the way the programs load texts and used as a format.
//
// A translated format may hold any conversions. The arguments given here fit every conversion the
// text can hold: on x86-64 the eight doubles travel in vector registers and the pointers (also read
// as integers, characters and widths) in the general ones and on the stack, so each kind is read from
// its own supply. Texts with more conversions than that supply are only loaded.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "base/LanguageResources.h"
#include "base/WString.h"
#include "platform/resources.h"

namespace {

using platform::modules::ResourceBlock;
using platform::modules::ResourceType;

const ResourceBlock* g_block = nullptr;

class BlockSource : public ResourceModuleSource {
public:
    ResourceModule* Load(const WString&) override { return reinterpret_cast<ResourceModule*>(this); }
    void Free(ResourceModule*) override {}
    WString ModuleName(ResourceModule*) override { return WString(u"Veltrix"); }
    int LoadString(ResourceModule*, unsigned id, char16_t* buffer, int size) override {
        if (!buffer || size <= 0) return 0;
        std::span<const uint8_t> d = g_block ? g_block->Find(ResourceType::String, id) : std::span<const uint8_t>();
        size_t n = std::min(d.size() / 2, size_t(size - 1));
        for (size_t i = 0; i < n; ++i) buffer[i] = char16_t(d[2 * i] | d[2 * i + 1] << 8);
        buffer[n] = 0;
        return int(n);
    }
    std::span<const uint8_t> LoadBitmap(ResourceModule*, unsigned) override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static BlockSource source;
    LanguageResources& res = LanguageResources::Instance();
    res.SetSource(&source);
    res.SetResourceFolder(WString(u"/nonexistent-fuzz-resources/"));
    res.SetLanguages(WString(u"enu"), WString(u"enu"));
    res.LoadLanguageDll(nullptr);
    // A module from outside may hold empty texts: that is input here, not a missing text in the program.
    SetMissingTextHandler([](unsigned) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResourceBlock block;
    std::string error;
    if (!ResourceBlock::Parse({data, size}, "fuzz", &block, &error)) return 0;
    g_block = &block;
    const void* p = u"text";
    for (const ResourceBlock::Entry& e : block.Entries()) {
        if (e.type != ResourceType::String) continue;
        WString text;
        bool loaded = text.LoadString(e.id);
        if (loaded != (LanguageResources::Instance().StringLength(e.id) > 0)) std::abort();
        if (text.GetLength() > 4095 + 127) std::abort();
        std::u16string_view v = text.View();
        if (std::count(v.begin(), v.end(), u'%') > 8 || std::count(v.begin(), v.end(), u'*') > 4) continue;
        WString out;
        int n = out.FormatId(e.id, 1.5, -2.0, 3e300, 0.0, 1e-300, 7.25, -0.5, 42.0, p, p, p, p, p, p, p, p, p, p, p, p);
        if (n >= 0 && n != out.GetLength()) std::abort();
    }
    g_block = nullptr;
    return 0;
}
