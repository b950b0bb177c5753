// Look-ups over a module's checked resource block.
#include <algorithm>

#include "platform/resources.h"

namespace platform::modules {
namespace {

// Answers resource requests by type and number from the block attached to a module. Requests pass
// through two small helpers that turn a module without a block into an empty span or null, so
// callers need no check of their own. Strings are copied out of the stored UTF-16LE bytes, and
// structured resources are decoded afresh on each call. Raw look-ups return views into the block's
// memory, which must not be used once the module is unloaded.
std::span<const uint8_t> Find(const Module* module, ResourceType type, uint32_t id) {
    const ResourceBlock* block = ModuleResources(module);
    return block ? block->Find(type, id) : std::span<const uint8_t>();
}

const ResourceBlock::Entry* FindEntry(const Module* module, ResourceType type, uint32_t id) {
    const ResourceBlock* block = ModuleResources(module);
    return block ? block->FindEntry(type, id) : nullptr;
}

}  // namespace

// The size is in UTF-16 units and includes the closing zero. Text that does not fit is cut:
// "hello" with size 4 stores "hel" plus the zero and returns 3. A result of 0 can mean missing
// text, empty text or a size of 1.
int LoadString(const Module* module, uint32_t id, char16_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const ResourceBlock::Entry* e = FindEntry(module, ResourceType::String, id);
    if (!e) {
        buffer[0] = 0;
        return 0;
    }
    // Stored text has no closing zero, so one unit is held back for it. The check at the top keeps
    // size - 1 from going negative before the cast.
    size_t n = std::min(e->data.size() / 2, size_t(size - 1));
    for (size_t i = 0; i < n; ++i) buffer[i] = char16_t(e->data[2 * i] | (e->data[2 * i + 1] << 8));
    buffer[n] = 0;
    return int(n);
}

// Tells a missing string (false, out unchanged) from an empty one (true, out emptied), which
// LoadString and StringLength cannot.
bool GetString(const Module* module, uint32_t id, std::u16string* out) {
    const ResourceBlock::Entry* e = FindEntry(module, ResourceType::String, id);
    if (!e) return false;
    out->resize(e->data.size() / 2);
    for (size_t i = 0; i < out->size(); ++i) (*out)[i] = char16_t(e->data[2 * i] | (e->data[2 * i + 1] << 8));
    return true;
}

size_t StringLength(const Module* module, uint32_t id) {
    const ResourceBlock::Entry* e = FindEntry(module, ResourceType::String, id);
    return e ? e->data.size() / 2 : 0;
}

std::span<const uint8_t> FindResourceData(const Module* module, ResourceType type, uint32_t id) {
    return Find(module, type, id);
}

bool HasResource(const Module* module, ResourceType type, uint32_t id) {
    // Tests the entry and not its data, so a resource of size 0 still counts as present.
    return FindEntry(module, type, id) != nullptr;
}

bool LoadDialog(const Module* module, uint32_t id, DialogTemplate* out) {
    const ResourceBlock::Entry* e = FindEntry(module, ResourceType::Dialog, id);
    // No error string is passed on, so false covers both a missing dialog and a failed decode; out
    // keeps its old value either way.
    return e && DecodeDialog(e->data, out);
}

bool LoadMenu(const Module* module, uint32_t id, MenuTemplate* out) {
    const ResourceBlock::Entry* e = FindEntry(module, ResourceType::Menu, id);
    return e && DecodeMenu(e->data, out);
}

bool LoadAccelerators(const Module* module, uint32_t id, std::vector<Accelerator>* out) {
    const ResourceBlock::Entry* e = FindEntry(module, ResourceType::Accelerator, id);
    return e && DecodeAccelerators(e->data, out);
}

std::span<const uint8_t> LoadBitmapBytes(const Module* module, uint32_t id) {
    return Find(module, ResourceType::Bitmap, id);
}
std::span<const uint8_t> LoadIconBytes(const Module* module, uint32_t id) {
    return Find(module, ResourceType::Icon, id);
}
std::span<const uint8_t> LoadCursorBytes(const Module* module, uint32_t id) {
    return Find(module, ResourceType::Cursor, id);
}

bool LoadVersionInfo(const Module* module, VersionInfo* out, uint32_t id) {
    const ResourceBlock::Entry* e = FindEntry(module, ResourceType::Version, id);
    return e && DecodeVersion(e->data, out);
}

bool LoadVersionString(const Module* module, std::u16string_view name, std::u16string* out) {
    VersionInfo v;
    if (!LoadVersionInfo(module, &v, 1)) return false;
    // The sizes are compared first because std::equal reads as many units from name as k has. The
    // first match in stored order wins, and out is left alone when there is none.
    for (auto& [k, val] : v.strings) {
        // Names compare without regard to ASCII case, as version queries do.
        bool same = k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char16_t a, char16_t b) {
                        auto low = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
                        return low(a) == low(b);
                    });
        if (same) {
            *out = val;
            return true;
        }
    }
    return false;
}

}  // namespace platform::modules
