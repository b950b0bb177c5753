// Key handles and their operations.
#include "internal.h"

#include <cstring>

namespace fs = std::filesystem;

namespace platform::registry {

using namespace detail;

namespace detail {
// A handle keeps no transaction open, just the store file, the row id and the stored path.
// Operations that touch the store go through OnKey, which finds the row again by id, so the path
// serves for reporting and for building the paths of subkeys, not for lookups.
struct KeyRef {
    Root root;
    fs::path file;
    int64_t id;           // the key's row; rows are never reused, so a deleted key stays gone
    std::u16string path;  // from the root, as stored
};
}  // namespace detail

// Key::Impl is a private nested type that the file-local helpers cannot name. Deriving from KeyRef
// lets impl_.get() convert to the pointer that OnKey and ReadValue take.
struct Key::Impl : KeyRef {};

namespace {

// Runs body on the handle's key inside a transaction; NotFound when the key was deleted meanwhile.
template <class F>
Status OnKey(const KeyRef* k, bool write, F&& body) {
    // A closed handle gives a null pointer and stops here, which is why the bodies passed to OnKey
    // can use impl_ without a test of their own.
    if (!k) return Status::InvalidParameter;
    // create is false even for writes: when the store file has gone, a handle answers NotFound
    // instead of starting a new store.
    return RunTxn(k->file, write, false, [&](Conn& c) {
        // Checked in the same transaction as the body, so no other writer can delete the key
        // between this test and the work that relies on it.
        if (!KeyExists(c, k->id)) return Status::NotFound;
        return body(c);
    });
}

// Fills its outputs as soon as a row is found and leaves judging the type to the caller. Callers
// therefore pass locals and copy them out after their own checks, which keeps the user's outputs
// untouched on failure.
Status ReadValue(const KeyRef* k, std::u16string_view name, uint32_t* type, std::vector<uint8_t>* data) {
    if (!ValidValueName(name)) return Status::InvalidParameter;
    return OnKey(k, false, [&](Conn& c) {
        // Matching on the folded name makes "Count" and "COUNT" the same value; the stored
        // spelling plays no part in the lookup.
        Query q(c, "SELECT type, data FROM vals WHERE key=?1 AND fold=?2");
        q.Bind(1, k->id).Bind(2, FoldName(name));
        if (!q.Step()) return Status::NotFound;
        *type = uint32_t(q.Int(0));
        *data = q.Blob(1);
        return Status::Ok;
    });
}

bool IsText(uint32_t type) { return type == uint32_t(ValueType::String) || type == uint32_t(ValueType::ExpandString); }

// Text of a REG_SZ-style value: UTF-16LE up to the first zero (an odd last byte is ignored).
std::u16string DecodeText(const std::vector<uint8_t>& data) {
    std::u16string s;
    // The test on i + 1 keeps the pair read inside the data: 41 00 42 gives "A" and drops the lone
    // 42, and empty data gives empty text.
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t c = char16_t(data[i] | data[i + 1] << 8);
        if (c == 0) break;
        s += c;
    }
    return s;
}

// Collects the ids into a list first, so that rows are deleted after the recursive query has
// finished and not while it is still following parent links.
void SubtreeIds(Conn& c, int64_t id, bool includeSelf, std::vector<int64_t>* ids) {
    Query q(c,
            "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent=t.id)"
            " SELECT id FROM t");
    q.Bind(1, id);
    while (q.Step()) {
        int64_t x = q.Int(0);
        // Without includeSelf the starting key is left out, which is how DeleteTree empties a key
        // and keeps its row.
        if (includeSelf || x != id) ids->push_back(x);
    }
}

// Does not look for children. The caller must pass a key without subkeys or the ids of the whole
// subtree, or rows would be left whose parent is gone.
void DeleteKeyRows(Conn& c, const std::vector<int64_t>& ids) {
    for (int64_t id : ids) {
        {
            // Each Query must end before the next pass of the loop, because Prepare returns the
            // same cached statement for the same literal and it has to be reset before new values
            // are bound.
            Query q(c, "DELETE FROM vals WHERE key=?1");
            q.Bind(1, id).Step();
        }
        Query q(c, "DELETE FROM keys WHERE id=?1");
        q.Bind(1, id).Step();
    }
}

}  // namespace

const char* StatusText(Status s) {
    switch (s) {
        case Status::Ok: return "ok";
        case Status::NotFound: return "not found";
        case Status::MoreData: return "buffer too small";
        case Status::WrongType: return "value has another type";
        case Status::InvalidParameter: return "invalid name or closed key";
        case Status::HasSubkeys: return "key has subkeys";
        case Status::StoreError: return "settings store error";
    }
    // The switch covers each enumerator and has no default, so a compiler can warn when a new one
    // is added; this line is for numbers cast from elsewhere.
    return "unknown status";
}

// Defaulted here and not in the header because destroying the unique_ptr needs the complete Impl.
// A moved-from handle is closed.
Key::Key() = default;
Key::~Key() = default;
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;

// Tries a read transaction, then a write transaction that walks the whole path again. The second
// walk cannot reuse the first one's result, since another program may have created some of the
// keys in between.
Status Key::Create(Root root, std::u16string_view path, Key* out, bool* created) {
    std::vector<std::u16string_view> parts;
    if (!out || !SplitPath(path, &parts)) return Status::InvalidParameter;
    // The id 0 is a placeholder until Walk fills it in; the inner braces initialise the KeyRef
    // base.
    auto impl = std::make_unique<Impl>(Impl{{root, StoreFile(root), 0, {}}});
    bool made = false;
    // Most keys exist already: look without the write lock first (this also lets a read-only store
    // answer Create for existing keys).
    Status s = RunTxn(impl->file, false, false, [&](Conn& c) {
        // Walk appends to the path and RunTxn may run this body again on a retry, so each attempt
        // has to start from an empty path.
        impl->path.clear();
        return Walk(c, root, RootId(c, root), parts, false, &impl->id, &impl->path, nullptr);
    });
    // NotFound covers both a missing store file and a missing name. Other failures, such as a
    // damaged store, skip the write attempt and are returned as they are.
    if (s == Status::NotFound) {
        s = RunTxn(impl->file, true, true, [&](Conn& c) {
            impl->path.clear();
            return Walk(c, root, RootId(c, root), parts, true, &impl->id, &impl->path, &made);
        });
    }
    if (s != Status::Ok) return s;
    // Assigned after success only, so a failed call leaves the handle that *out already held open
    // and unchanged.
    out->impl_ = std::move(impl);
    if (created) *created = made;
    return Status::Ok;
}

Status Key::Open(Root root, std::u16string_view path, Key* out) {
    std::vector<std::u16string_view> parts;
    if (!out || !SplitPath(path, &parts)) return Status::InvalidParameter;
    auto impl = std::make_unique<Impl>(Impl{{root, StoreFile(root), 0, {}}});
    Status s = RunTxn(impl->file, false, false, [&](Conn& c) {
        impl->path.clear();
        return Walk(c, root, RootId(c, root), parts, false, &impl->id, &impl->path, nullptr);
    });
    if (s != Status::Ok) return s;
    out->impl_ = std::move(impl);
    return Status::Ok;
}

Status Key::CreateSubKey(std::u16string_view path, Key* out, bool* created) const {
    std::vector<std::u16string_view> parts;
    if (!out || !SplitPath(path, &parts)) return Status::InvalidParameter;
    if (!impl_) return Status::InvalidParameter;
    // Copying the parent's KeyRef carries over the root and store file; Walk then replaces the id
    // and extends the path.
    auto impl = std::make_unique<Impl>(*impl_);
    bool made = false;
    Status s = OnKey(impl_.get(), false, [&](Conn& c) {
        // Reset to the parent's path on each attempt, as Walk appends: below "Software", the name
        // "X" gives "Software\X" even after a retry.
        impl->path = impl_->path;
        return Walk(c, impl_->root, impl_->id, parts, false, &impl->id, &impl->path, nullptr);
    });
    // NotFound may also mean that the parent itself was deleted. OnKey then answers NotFound a
    // second time, so a deleted parent is not brought back.
    if (s == Status::NotFound) {
        s = OnKey(impl_.get(), true, [&](Conn& c) {
            impl->path = impl_->path;
            return Walk(c, impl_->root, impl_->id, parts, true, &impl->id, &impl->path, &made);
        });
    }
    if (s != Status::Ok) return s;
    out->impl_ = std::move(impl);
    if (created) *created = made;
    return Status::Ok;
}

Status Key::OpenSubKey(std::u16string_view path, Key* out) const {
    std::vector<std::u16string_view> parts;
    if (!out || !SplitPath(path, &parts)) return Status::InvalidParameter;
    if (!impl_) return Status::InvalidParameter;
    auto impl = std::make_unique<Impl>(*impl_);
    Status s = OnKey(impl_.get(), false, [&](Conn& c) {
        impl->path = impl_->path;
        return Walk(c, impl_->root, impl_->id, parts, false, &impl->id, &impl->path, nullptr);
    });
    if (s != Status::Ok) return s;
    // The last use of impl_ is behind us here, so out may point to this same handle, and a caller
    // can step down a tree with one Key.
    out->impl_ = std::move(impl);
    return Status::Ok;
}

bool Key::IsOpen() const { return impl_ != nullptr; }
void Key::Close() { impl_.reset(); }
// A closed handle answers CurrentUser, which looks like a real answer; IsOpen tells the two apart.
// GetPath has the same ambiguity, since an empty path is also that of a root.
Root Key::GetRoot() const { return impl_ ? impl_->root : Root::CurrentUser; }
std::u16string Key::GetPath() const { return impl_ ? impl_->path : std::u16string(); }

Status Key::QueryValue(std::u16string_view name, ValueType* type, std::vector<uint8_t>* data) const {
    uint32_t t = 0;
    std::vector<uint8_t> d;
    Status s = ReadValue(impl_.get(), name, &t, &d);
    if (s != Status::Ok) return s;
    if (type) *type = ValueType(t);
    if (data) *data = std::move(d);
    return Status::Ok;
}

Status Key::SetValue(std::u16string_view name, ValueType type, const void* data, uint32_t size) const {
    // A null pointer is accepted with size 0, which stores an empty value.
    if (!ValidValueName(name) || (size && !data)) return Status::InvalidParameter;
    return OnKey(impl_.get(), true, [&](Conn& c) {
        SetValueRow(c, impl_->id, name, uint32_t(type), data, size);
        return Status::Ok;
    });
}

Status Key::GetString(std::u16string_view name, std::u16string* out) const {
    uint32_t t = 0;
    std::vector<uint8_t> d;
    Status s = ReadValue(impl_.get(), name, &t, &d);
    if (s != Status::Ok) return s;
    if (!IsText(t)) return Status::WrongType;
    if (out) *out = DecodeText(d);
    return Status::Ok;
}

Status Key::GetString(std::u16string_view name, char16_t* buffer, uint32_t capacity, uint32_t* length) const {
    // Capacity 0 with a null buffer is allowed, so a caller can ask for the length first and
    // allocate afterwards.
    if (capacity && !buffer) return Status::InvalidParameter;
    uint32_t t = 0;
    std::vector<uint8_t> d;
    Status s = ReadValue(impl_.get(), name, &t, &d);
    if (s != Status::Ok) return s;
    if (!IsText(t)) return Status::WrongType;
    std::u16string text = DecodeText(d);
    // Counts the terminating zero: "abc" needs 4, so a capacity of 3 answers MoreData with *length
    // set to 4. The length is reported on success too.
    uint32_t need = uint32_t(text.size() + 1);
    if (length) *length = need;
    if (need > capacity) return Status::MoreData;
    // need is at least 1, so capacity is not 0 here and the first check has already ruled out a
    // null buffer.
    std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    buffer[text.size()] = 0;
    return Status::Ok;
}

// Writes the low byte first whatever the host's byte order: "AB" becomes 41 00 42 00 00 00. A zero
// inside the value is stored with the rest, but GetString stops reading at it.
Status Key::SetString(std::u16string_view name, std::u16string_view value) const {
    std::vector<uint8_t> d;
    d.reserve(value.size() * 2 + 2);
    for (char16_t c : value) {
        d.push_back(uint8_t(c & 0xFF));
        d.push_back(uint8_t(c >> 8));
    }
    d.push_back(0);
    d.push_back(0);
    // SetValue takes a 32-bit size; without this test the cast below would wrap and store a
    // shortened value.
    if (d.size() > UINT32_MAX) return Status::InvalidParameter;
    return SetValue(name, ValueType::String, d.data(), uint32_t(d.size()));
}

Status Key::GetDWord(std::u16string_view name, uint32_t* out) const {
    uint32_t t = 0;
    std::vector<uint8_t> d;
    Status s = ReadValue(impl_.get(), name, &t, &d);
    if (s != Status::Ok) return s;
    // The length is tested as well as the type, because a value can be stored as DWord with any
    // size through SetValue and the next line reads four bytes.
    if (t != uint32_t(ValueType::DWord) || d.size() != 4) return Status::WrongType;
    // The bytes 0a 00 00 00 give 10. Each byte is widened to uint32_t first, since shifting a
    // promoted int left by 24 could reach the sign bit.
    if (out) *out = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
    return Status::Ok;
}

Status Key::SetDWord(std::u16string_view name, uint32_t value) const {
    const uint8_t d[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return SetValue(name, ValueType::DWord, d, 4);
}

Status Key::GetBinary(std::u16string_view name, std::vector<uint8_t>* out) const {
    uint32_t t = 0;
    std::vector<uint8_t> d;
    Status s = ReadValue(impl_.get(), name, &t, &d);
    if (s != Status::Ok) return s;
    if (t != uint32_t(ValueType::Binary)) return Status::WrongType;
    if (out) *out = std::move(d);
    return Status::Ok;
}

Status Key::SetBinary(std::u16string_view name, const void* data, uint32_t size) const {
    return SetValue(name, ValueType::Binary, data, size);
}

Status Key::DeleteValue(std::u16string_view name) const {
    if (!ValidValueName(name)) return Status::InvalidParameter;
    return OnKey(impl_.get(), true, [&](Conn& c) {
        Query q(c, "DELETE FROM vals WHERE key=?1 AND fold=?2");
        q.Bind(1, impl_->id).Bind(2, FoldName(name)).Step();
        // sqlite3_changes reports on the connection's latest completed DELETE, so it must be read
        // before another statement changes rows.
        return sqlite3_changes(c.Db()) > 0 ? Status::Ok : Status::NotFound;
    });
}

Status Key::EnumKey(uint32_t index, std::u16string* name) const {
    std::u16string n;
    Status s = OnKey(impl_.get(), false, [&](Conn& c) {
        // The position is worked out afresh on each call. With keys A, B and C, deleting index 0
        // and then asking for index 1 gives C and skips B; a loop that deletes should stay at
        // index 0 or count down.
        Query q(c, "SELECT name FROM keys WHERE parent=?1 ORDER BY fold LIMIT 1 OFFSET ?2");
        q.Bind(1, impl_->id).Bind(2, int64_t(index));
        if (!q.Step()) return Status::NotFound;
        n = FromUtf8(q.Text(0));
        return Status::Ok;
    });
    // A null name is accepted, which turns the call into a test of whether the index exists.
    if (s == Status::Ok && name) *name = std::move(n);
    return s;
}

Status Key::EnumValue(uint32_t index, std::u16string* name, ValueType* type) const {
    std::u16string n;
    uint32_t t = 0;
    Status s = OnKey(impl_.get(), false, [&](Conn& c) {
        // The default value is a row with an empty name, so when it is set it is listed too, ahead
        // of the named values.
        Query q(c, "SELECT name, type FROM vals WHERE key=?1 ORDER BY fold LIMIT 1 OFFSET ?2");
        q.Bind(1, impl_->id).Bind(2, int64_t(index));
        if (!q.Step()) return Status::NotFound;
        n = FromUtf8(q.Text(0));
        t = uint32_t(q.Int(1));
        return Status::Ok;
    });
    if (s != Status::Ok) return s;
    if (name) *name = std::move(n);
    if (type) *type = ValueType(t);
    return s;
}

Status Key::CountSubKeys(uint32_t* count) const {
    uint32_t n = 0;
    Status s = OnKey(impl_.get(), false, [&](Conn& c) {
        Query q(c, "SELECT count(*) FROM keys WHERE parent=?1");
        // count(*) yields one row even when nothing matches, so the result of Step needs no test
        // and an empty key counts 0.
        q.Bind(1, impl_->id).Step();
        n = uint32_t(q.Int(0));
        return Status::Ok;
    });
    if (s == Status::Ok && count) *count = n;
    return s;
}

Status Key::CountValues(uint32_t* count) const {
    uint32_t n = 0;
    Status s = OnKey(impl_.get(), false, [&](Conn& c) {
        Query q(c, "SELECT count(*) FROM vals WHERE key=?1");
        q.Bind(1, impl_->id).Step();
        n = uint32_t(q.Int(0));
        return Status::Ok;
    });
    if (s == Status::Ok && count) *count = n;
    return s;
}

Status Key::DeleteKey(std::u16string_view path) const {
    std::vector<std::u16string_view> parts;
    // An empty path, or a lone "\", would mean the handle's own key, which this call refuses to
    // delete.
    if (!SplitPath(path, &parts) || parts.empty()) return Status::InvalidParameter;
    return OnKey(impl_.get(), true, [&](Conn& c) {
        int64_t id = 0;
        std::u16string stored;
        Status s = Walk(c, impl_->root, impl_->id, parts, false, &id, &stored, nullptr);
        if (s != Status::Ok) return s;
        // Runs in the same write transaction as the deletion, so no other program can add a subkey
        // after the test.
        Query q(c, "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1");
        q.Bind(1, id);
        if (q.Step()) return Status::HasSubkeys;
        DeleteKeyRows(c, {id});
        return Status::Ok;
    });
}

Status Key::DeleteTree(std::u16string_view path) const {
    std::vector<std::u16string_view> parts;
    if (!SplitPath(path, &parts)) return Status::InvalidParameter;
    return OnKey(impl_.get(), true, [&](Conn& c) {
        int64_t id = 0;
        std::u16string stored;
        Status s = Walk(c, impl_->root, impl_->id, parts, false, &id, &stored, nullptr);
        if (s != Status::Ok) return s;
        std::vector<int64_t> ids;
        // With an empty path the walk stays on this key and its row is left out of the list, so
        // this handle and others on the key remain valid.
        SubtreeIds(c, id, !parts.empty(), &ids);
        if (parts.empty()) {
            // The block ends this query before DeleteKeyRows runs the same SQL. Equal literals may
            // share an address, and Prepare would then return the very statement still in use
            // here.
            Query q(c, "DELETE FROM vals WHERE key=?1");
            q.Bind(1, id).Step();
        }
        DeleteKeyRows(c, ids);
        return Status::Ok;
    });
}

std::u16string_view RootName(Root root) {
    switch (root) {
        case Root::CurrentUser: return u"HKEY_CURRENT_USER";
        case Root::LocalMachine: return u"HKEY_LOCAL_MACHINE";
        case Root::ClassesRoot: return u"HKEY_CLASSES_ROOT";
    }
    return u"";
}

// Checks the syntax without looking in the store, so the path keeps the caller's spelling.
// "hkcu\Software\X\" gives CurrentUser and "Software\X".
bool ParseRootedPath(std::u16string_view full, Root* root, std::u16string* path) {
    static const struct {
        std::u16string_view name;
        Root root;
    } kRoots[] = {{u"HKEY_CURRENT_USER", Root::CurrentUser},   {u"HKCU", Root::CurrentUser},
                  {u"HKEY_LOCAL_MACHINE", Root::LocalMachine}, {u"HKLM", Root::LocalMachine},
                  {u"HKEY_CLASSES_ROOT", Root::ClassesRoot},   {u"HKCR", Root::ClassesRoot}};
    size_t slash = full.find(u'\\');
    std::u16string_view head = full.substr(0, slash);
    // Without a backslash the whole text is the root name and the path is empty, meaning the root
    // itself.
    std::u16string_view rest = slash == std::u16string_view::npos ? std::u16string_view() : full.substr(slash + 1);
    for (const auto& r : kRoots) {
        if (FoldName(head) != FoldName(r.name)) continue;
        std::vector<std::u16string_view> parts;
        // The parts are thrown away; splitting serves as the validity check, made before either
        // output is written.
        if (!SplitPath(rest, &parts)) return false;
        // SplitPath drops a trailing backslash from its own copy of the view, so it has to be
        // removed here as well.
        if (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
        if (root) *root = r.root;
        if (path) *path = std::u16string(rest);
        return true;
    }
    return false;
}

}  // namespace platform::registry
