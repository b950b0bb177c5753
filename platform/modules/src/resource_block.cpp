// Checked reading of resource blocks. Every read is bounds-checked; a damaged block is refused as a
// whole with an error naming the file and the field, so look-ups never meet bad bytes.
#include <algorithm>
#include <cstring>

#include "block_format.h"
#include "platform/resources.h"

namespace platform::modules {
namespace {

// Checks a resource block and decodes its dialogs, menus, accelerator tables and version data.
// Parse validates the header, then walks the directory, running the matching decoder once on each
// structured payload and discarding the result, so a block it accepts has already been decoded
// successfully. The decoders pull fields in layout order through a Reader, whose cursor moves
// forward only and which keeps the first error. Decoders and Parse build a local object and move
// it to the caller's only on success. Entries are views into the caller's bytes, which must
// outlive the block.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> d) : d_(d) {}
    bool U16(uint16_t* v, const char* field) {
        if (!Need(2, field)) return false;
        *v = uint16_t(d_[pos_] | (d_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool U32(uint32_t* v, const char* field) {
        uint16_t lo = 0, hi = 0;
        // All four bytes are checked before either half is read, so a short field consumes nothing
        // and the error gives the offset where the field starts. The two U16 calls below therefore
        // cannot fail.
        if (!Need(4, field)) return false;
        U16(&lo, field);
        U16(&hi, field);
        *v = uint32_t(lo) | (uint32_t(hi) << 16);
        return true;
    }
    bool I16(int16_t* v, const char* field) {
        uint16_t u;
        if (!U16(&u, field)) return false;
        *v = int16_t(u);
        return true;
    }
    bool Str(std::u16string* s, const char* field) {
        uint16_t n;
        if (!U16(&n, field)) return false;
        // The length counts UTF-16 units, so a length of 3 needs 6 more bytes. Checking this
        // before the resize means the string never grows for text that is not there.
        if (!Need(size_t(n) * 2, field)) return false;
        s->resize(n);
        for (size_t i = 0; i < n; ++i) (*s)[i] = char16_t(d_[pos_ + 2 * i] | (d_[pos_ + 2 * i + 1] << 8));
        pos_ += size_t(n) * 2;
        return true;
    }
    // A payload must be used up exactly. An accelerator table with count 1 takes 2 + 8 bytes, so
    // an 11-byte one fails with 1 byte left over.
    bool End(const char* what) {
        if (pos_ == d_.size()) return true;
        Fail(std::string(what) + ": " + std::to_string(d_.size() - pos_) + " bytes left over");
        return false;
    }
    void Fail(std::string msg) {
        // The first message wins, since it names the field where reading really stopped.
        if (error_.empty()) error_ = std::move(msg);
    }
    const std::string& Error() const { return error_; }
    size_t Pos() const { return pos_; }

private:
    bool Need(size_t n, const char* field) {
        // The subtraction cannot wrap because pos_ moves only past bytes checked here, so it stays
        // at or below the size. Comparing pos_ + n instead could overflow.
        if (d_.size() - pos_ >= n) return true;
        Fail(std::string(field) + " at offset " + std::to_string(pos_) + " runs past the end");
        return false;
    }
    std::span<const uint8_t> d_;
    size_t pos_ = 0;
    std::string error_;
};

// Returns false whatever the reader holds, so a decoder can hand over the message and leave in one
// statement. A null error drops the message.
bool Report(const Reader& r, std::string* error) {
    if (error) *error = r.Error();
    return false;
}

// Reads one menu level; the top one has depth 0. A popup is followed directly by the count and
// items of its own level, hence the recursion before the next sibling. On failure the list may be
// partly filled, which is harmless because DecodeMenu then drops its local template.
bool ReadMenuItems(Reader& r, std::vector<MenuItem>* items, int depth) {
    uint16_t count;
    if (!r.U16(&count, "menu item count")) return false;
    for (uint16_t i = 0; i < count; ++i) {
        MenuItem item;
        if (!r.U16(&item.flags, "menu item flags") || !r.U32(&item.id, "menu item id") ||
            !r.Str(&item.text, "menu item text"))
            return false;
        if (item.flags & kMenuPopup) {
            // Bounds the recursion, whose depth is set by the data. With a limit of 8, lists exist
            // at depths 0 to 7, and a popup found at depth 7 is refused even if it would have no
            // children.
            if (depth + 1 >= format::kMaxMenuDepth) {
                r.Fail("menu nested deeper than " + std::to_string(format::kMaxMenuDepth) + " levels");
                return false;
            }
            if (!ReadMenuItems(r, &item.children, depth + 1)) return false;
        }
        items->push_back(std::move(item));
    }
    return true;
}

}  // namespace

bool DecodeDialog(std::span<const uint8_t> data, DialogTemplate* out, std::string* error) {
    Reader r(data);
    DialogTemplate d;
    uint16_t count;
    // The order of this chain is the byte layout: 18 bytes of fixed fields, then the two strings
    // and the control count. Reordering it would misread existing blocks.
    if (!r.U32(&d.style, "dialog style") || !r.U32(&d.exStyle, "dialog extended style") || !r.I16(&d.x, "dialog x") ||
        !r.I16(&d.y, "dialog y") || !r.I16(&d.cx, "dialog width") || !r.I16(&d.cy, "dialog height") ||
        !r.U16(&d.fontSize, "dialog font size") || !r.Str(&d.caption, "dialog caption") ||
        !r.Str(&d.fontName, "dialog font name") || !r.U16(&count, "dialog control count"))
        return Report(r, error);
    // Nothing is reserved from count. If it claims more controls than the data holds, the first
    // read past the end stops the loop.
    for (uint16_t i = 0; i < count; ++i) {
        DialogControl c;
        if (!r.Str(&c.className, "control class") || !r.U32(&c.id, "control id") || !r.Str(&c.text, "control text") ||
            !r.U32(&c.imageId, "control image id") || !r.I16(&c.x, "control x") || !r.I16(&c.y, "control y") ||
            !r.I16(&c.cx, "control width") || !r.I16(&c.cy, "control height") || !r.U32(&c.style, "control style") ||
            !r.U32(&c.exStyle, "control extended style"))
            return Report(r, error);
        d.controls.push_back(std::move(c));
    }
    if (!r.End("dialog")) return Report(r, error);
    *out = std::move(d);
    return true;
}

bool DecodeMenu(std::span<const uint8_t> data, MenuTemplate* out, std::string* error) {
    Reader r(data);
    MenuTemplate m;
    if (!ReadMenuItems(r, &m.items, 0) || !r.End("menu")) return Report(r, error);
    *out = std::move(m);
    return true;
}

bool DecodeAccelerators(std::span<const uint8_t> data, std::vector<Accelerator>* out, std::string* error) {
    Reader r(data);
    uint16_t count;
    std::vector<Accelerator> v;
    if (!r.U16(&count, "accelerator count")) return Report(r, error);
    for (uint16_t i = 0; i < count; ++i) {
        Accelerator a;
        if (!r.U16(&a.flags, "accelerator flags") || !r.U16(&a.key, "accelerator key") ||
            !r.U32(&a.command, "accelerator command"))
            return Report(r, error);
        v.push_back(a);
    }
    if (!r.End("accelerator table")) return Report(r, error);
    *out = std::move(v);
    return true;
}

bool DecodeVersion(std::span<const uint8_t> data, VersionInfo* out, std::string* error) {
    Reader r(data);
    VersionInfo v;
    for (auto& n : v.fileVersion)
        if (!r.U16(&n, "file version")) return Report(r, error);
    for (auto& n : v.productVersion)
        if (!r.U16(&n, "product version")) return Report(r, error);
    uint16_t count;
    if (!r.U16(&v.language, "version language") || !r.U16(&v.codePage, "version code page") ||
        !r.U16(&count, "version string count"))
        return Report(r, error);
    for (uint16_t i = 0; i < count; ++i) {
        std::u16string k, val;
        if (!r.Str(&k, "version string name") || !r.Str(&val, "version string value")) return Report(r, error);
        // Repeated names are kept in stored order, so a search from the front meets the earliest
        // one.
        v.strings.emplace_back(std::move(k), std::move(val));
    }
    if (!r.End("version block")) return Report(r, error);
    *out = std::move(v);
    return true;
}

bool ResourceBlock::Parse(std::span<const uint8_t> bytes, std::string_view origin, ResourceBlock* out,
                          std::string* error) {
    std::string prefix = std::string(origin) + ": resource block: ";
    auto fail = [&](const std::string& msg) {
        if (error) *error = prefix + msg;
        return false;
    };
    // These two do no bounds checks. The header size check must come before their first use, and
    // the entry count check before they touch the directory.
    auto u16 = [&](size_t at) { return uint16_t(bytes[at] | (bytes[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16); };

    if (bytes.size() < format::kHeaderSize)
        return fail("shorter than its header (" + std::to_string(bytes.size()) + " bytes)");
    if (std::memcmp(bytes.data(), format::kMagic, sizeof format::kMagic) != 0) return fail("bad magic");
    if (u16(8) != format::kVersion) return fail("unsupported version " + std::to_string(u16(8)));
    if (u16(10) != format::kHeaderSize) return fail("bad header size " + std::to_string(u16(10)));
    uint32_t total = u32(12), count = u32(16);
    if (total != bytes.size())
        return fail("total size " + std::to_string(total) + " differs from the " + std::to_string(bytes.size()) +
                    " bytes present");
    if (u32(20) != 0) return fail("reserved header field is not 0");
    // Dividing the space left avoids multiplying an unchecked count: 0x10000000 entries of 16
    // bytes would wrap to 0 in 32 bits.
    if (count > (bytes.size() - format::kHeaderSize) / format::kEntrySize)
        return fail("entry count " + std::to_string(count) + " does not fit");
    // Resource bytes may start here at the earliest; with two entries that is 24 + 2 * 16 = 56.
    const size_t dataStart = format::kHeaderSize + size_t(count) * format::kEntrySize;

    ResourceBlock block;
    block.entries_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = format::kHeaderSize + size_t(i) * format::kEntrySize;
        std::string where = "entry " + std::to_string(i);
        uint16_t type = u16(at);
        uint32_t id = u32(at + 4), off = u32(at + 8), size = u32(at + 12);
        if (u16(at + 2) != 0) return fail(where + ": reserved field is not 0");
        // The offset is compared with the block size first, so the subtraction in the last test
        // cannot wrap. An empty resource may sit exactly at the end of the block.
        if (off < dataStart || off > bytes.size() || size > bytes.size() - off)
            return fail(where + " (type " + std::to_string(type) + ", number " + std::to_string(id) +
                        "): data offset " + std::to_string(off) + " size " + std::to_string(size) +
                        " lies outside the block");
        if (!block.entries_.empty()) {
            const Entry& prev = block.entries_.back();
            // Each (type, id) pair must be strictly greater than the one before, which rules out
            // duplicates as well. FindEntry's binary search depends on this order.
            if (std::pair(uint16_t(prev.type), prev.id) >= std::pair(type, id))
                return fail(where + ": directory out of order or duplicate (type " + std::to_string(type) +
                            ", number " + std::to_string(id) + ")");
        }
        Entry e{ResourceType(type), id, bytes.subspan(off, size)};
        std::string err;
        bool ok = true;
        switch (e.type) {
            case ResourceType::String:
                // The size is in bytes and the limit in UTF-16 units. An even size lets the string
                // look-ups read two bytes per unit without a check of their own.
                if (size % 2 != 0) {
                    ok = false;
                    err = "odd text size";
                } else if (size / 2 > kMaxStringLength) {
                    ok = false;
                    err = "text longer than 4095 characters";
                }
                break;
            case ResourceType::Dialog: {
                DialogTemplate d;
                ok = DecodeDialog(e.data, &d, &err);
                break;
            }
            case ResourceType::Menu: {
                MenuTemplate m;
                ok = DecodeMenu(e.data, &m, &err);
                break;
            }
            case ResourceType::Accelerator: {
                std::vector<Accelerator> a;
                ok = DecodeAccelerators(e.data, &a, &err);
                break;
            }
            case ResourceType::Version: {
                VersionInfo v;
                ok = DecodeVersion(e.data, &v, &err);
                break;
            }
            // Other types, bitmaps and icons among them, stay raw bytes: their place in the block
            // has been checked, their content has not.
            default: break;
        }
        if (!ok) return fail(where + " (type " + std::to_string(type) + ", number " + std::to_string(id) + "): " + err);
        block.entries_.push_back(e);
    }
    *out = std::move(block);
    return true;
}

// Searches by the same (type, id) key that Parse enforces. The pointer refers into entries_, so it
// lasts only as long as this block keeps its entries.
const ResourceBlock::Entry* ResourceBlock::FindEntry(ResourceType type, uint32_t id) const {
    auto key = std::pair(uint16_t(type), id);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, const auto& k) { return std::pair(uint16_t(e.type), e.id) < k; });
    // lower_bound gives the first entry not below the key, which may be a different one: with (6,
    // 7) and (10, 2) stored, asking for (6, 8) lands on (10, 2) and must yield null.
    if (it == entries_.end() || it->type != type || it->id != id) return nullptr;
    return &*it;
}

// An empty span can mean a missing entry or one of size 0; FindEntry tells them apart.
std::span<const uint8_t> ResourceBlock::Find(ResourceType type, uint32_t id) const {
    const Entry* e = FindEntry(type, id);
    return e ? e->data : std::span<const uint8_t>();
}

}  // namespace platform::modules
