/*
 * Reads, writes and deletes registry values through platform keys, and looks up the program's
 * folders in them. Each call opens its own key under the given root and keeps no state between
 * calls. Writers and the value deletion turn the platform status into a registry error code, while
 * the readers and the tree deletion give just 0 or -1. The folder getters at the end read fixed
 * keys under HKEY_LOCAL_MACHINE and drop that result, so their callers see only the text.
 */
#include "base/Registry.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/WString.h"
#include "platform/text.h"

using platform::registry::Key;
using platform::registry::Status;
using platform::registry::ValueType;

namespace {

// A null key becomes the empty path, which stands for the root itself.
std::u16string_view Path(const char16_t* key) { return key ? std::u16string_view(key) : std::u16string_view(); }
std::u16string_view Name(const char16_t* valueName) {
    return valueName ? std::u16string_view(valueName) : std::u16string_view();
}

const char16_t* kOptionsKey = u"Software\\Zarvo Scientific\\Veltrix\\Options";
const char16_t* kPluginsKey = u"Software\\Zarvo Scientific\\Veltrix\\Plugins";
const char16_t* kHelpKey = u"Software\\Zarvo Scientific\\Veltrix\\Help";

}  // namespace

int32_t RegistryErrorCode(Status status) {
    switch (status) {
        case Status::Ok: return 0;
        case Status::NotFound: return kRegistryErrorNotFound;
        case Status::MoreData: return kRegistryErrorMoreData;
        case Status::WrongType: return kRegistryErrorInvalidData;
        case Status::InvalidParameter: return kRegistryErrorInvalidParameter;
        case Status::HasSubkeys: return kRegistryErrorAccessDenied;
        case Status::StoreError: return kRegistryErrorBadStore;
    }
    // Reached only by a status value outside the cases above.
    return kRegistryErrorBadStore;
}

int32_t RegistryWriteString(const char16_t* key, const char16_t* text, const char16_t* valueName, HKEY root) {
    Key k;
    Status s = Key::Create(root, Path(key), &k);
    if (s != Status::Ok) return RegistryErrorCode(s);
    // A null text is stored as an empty string.
    return RegistryErrorCode(k.SetString(Name(valueName), text ? std::u16string_view(text) : std::u16string_view()));
}

int32_t RegistryWriteDword(const char16_t* key, uint32_t value, const char16_t* valueName, HKEY root) {
    Key k;
    Status s = Key::Create(root, Path(key), &k);
    if (s != Status::Ok) return RegistryErrorCode(s);
    return RegistryErrorCode(k.SetDWord(Name(valueName), value));
}

int32_t RegistryDeleteValue(const char16_t* key, const char16_t* valueName, HKEY root) {
    Key k;
    Status s = Key::Open(root, Path(key), &k);
    if (s != Status::Ok) return RegistryErrorCode(s);
    return RegistryErrorCode(k.DeleteValue(Name(valueName)));
}

// Returns one line per root whose store reports an error, or an empty string. Other failures, such
// as NotFound, are skipped.
WString SettingsStoreProblems() {
    WString lines;
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        Key k;
        if (Key::Open(root, u"", &k) != Status::StoreError) continue;
        if (!lines.IsEmpty()) lines += u"\n";
        lines += WString(std::u16string_view(platform::Utf8ToUtf16(platform::registry::LastStoreError())));
    }
    return lines;
}

// On failure out keeps its old content. The room counts characters without a terminator: 5
// characters fit a room of 5.
int32_t RegistryReadString(const char16_t* key, WString& out, int room, const char16_t* valueName, HKEY root) {
    Key k;
    if (Key::Open(root, Path(key), &k) != Status::Ok) return -1;
    std::u16string text;
    if (k.GetString(Name(valueName), &text) != Status::Ok) return -1;
    // The caller's room is the limit: a longer value does not fit and is not cut.
    if (room < 0 || text.size() > static_cast<size_t>(room)) return -1;
    out = std::u16string_view(text);
    return 0;
}

int32_t RegistryReadDword(const char16_t* key, uint32_t& out, const char16_t* valueName, HKEY root) {
    Key k;
    if (Key::Open(root, Path(key), &k) != Status::Ok) return -1;
    ValueType type = ValueType::None;
    std::vector<uint8_t> data;
    if (k.QueryValue(Name(valueName), &type, &data) != Status::Ok) return -1;
    // A number, not the first bytes of a text that happens to be 4 bytes long.
    if ((type != ValueType::DWord && type != ValueType::Binary) || data.size() != 4) return -1;
    // Lowest byte first: 01 02 00 00 gives 513. The casts come before the shifts, as a byte
    // promoted to int could overflow at 24.
    out = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
          (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
    return 0;
}

// Trailing backslashes are dropped first, so "A\B\" deletes "A\B", and a null key or one of
// backslashes alone is refused. A key that cannot be opened gives -1 before anything is deleted.
int32_t RegistryDeleteKeyTree(const char16_t* key, HKEY root) {
    std::u16string_view path = Path(key);
    while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
    if (path.empty()) return -1;  // never the root itself
    Key k;
    if (Key::Open(root, path, &k) != Status::Ok) return -1;
    // The probe handle is released before the tree it points into is deleted from the root.
    k.Close();
    Key top;
    if (Key::Open(root, u"", &top) != Status::Ok) return -1;
    return top.DeleteTree(path) == Status::Ok ? 0 : -1;
}

// When the read fails, out keeps what the caller had in it.
void GetHelpFolder(WString& out) { RegistryReadString(kHelpKey, out, kWholePathRoom, u"Path", HKEY_LOCAL_MACHINE); }

void GetDatasheetsFolder(WString& out) {
    RegistryReadString(kPluginsKey, out, kWholePathRoom, u"DatasheetsPath", HKEY_LOCAL_MACHINE);
}

void GetPluginsFolder(WString& out, const char16_t* subfolder) {
    out.Empty();
    RegistryReadString(kPluginsKey, out, kWholePathRoom, u"Path", HKEY_LOCAL_MACHINE);
    // Joined without a separator; after a failed read the result is the subfolder alone.
    if (subfolder) out += subfolder;
}

void GetDefaultPath(WString& out) {
    out.Empty();
    RegistryReadString(kOptionsKey, out, kWholePathRoom, u"DefaultPath", HKEY_LOCAL_MACHINE);
}
