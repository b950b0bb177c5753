// The settings store in place of the registry: keys under three roots, each with a default value and
// named values (text, 32-bit number, binary). Key and value names are case-insensitive and keep their
// case; enumeration is in case-insensitive sorted order. Backed by SQLite (WAL), safe across processes.
//
// Store files: HKEY_CURRENT_USER in $XDG_CONFIG_HOME/zarvo/user.settings (~/.config when unset);
// HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT in <prefix>/etc/zarvo/machine.settings, where <prefix> is the
// parent of the running executable's folder (<prefix>/bin/program -> <prefix>/etc/zarvo). The environment
// variable ZARVO_SETTINGS_DIR, when set, puts both files in that folder; SetStoreFolder overrides both.
//
// A store file is made on the first Create, with its own mode whatever the umask: the per-user store
// 0600 (private to its user), the per-machine store 0644 (readable by every user, as an installer makes
// it). Open and reads on a missing file answer NotFound. A file that is not a settings store or is
// damaged is refused with StoreError (see LastStoreError) and never replaced. A store this process may
// not write (a machine store under a system prefix) is read as it stands and answers StoreError
// ("read-only") to writes. Each thread keeps one connection per store file. Writes run in their own
// transaction (waiting for and retrying on other writers), so programs and plug-ins may share a store.
//
// Enumeration order: names compared code point by code point after simple case folding and upper-casing
// (so "_" sorts after "Z", as in the registry). A handle whose key was deleted answers NotFound.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

enum class Root { CurrentUser, LocalMachine, ClassesRoot };

// Value types keep the registry's numbers so that exported text and callers agree.
enum class ValueType : uint32_t { None = 0, String = 1, ExpandString = 2, Binary = 3, DWord = 4, MultiString = 7 };

// The registry's own results (callers compare them as the registry calls' codes). Like platform::Result
// (platform/result.h) they may not be dropped: every call that answers Status is [[nodiscard]].
enum class [[nodiscard]] Status{
    Ok = 0,
    NotFound,          // key or value missing (outputs untouched)
    MoreData,          // the caller's buffer is too small (GetString with a capacity)
    WrongType,         // value exists with another type
    InvalidParameter,  // empty or malformed name, closed key
    HasSubkeys,        // DeleteKey on a key that still has subkeys
    StoreError,        // the store file cannot be opened or is damaged (see LastStoreError)
};
const char* StatusText(Status s);

class Key {
public:
    Key();
    ~Key();
    Key(Key&&) noexcept;
    Key& operator=(Key&&) noexcept;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // Opens a key, creating it and its missing parents; *created tells whether it was new.
    static Status Create(Root root, std::u16string_view path, Key* out, bool* created = nullptr);
    // Opens an existing key. Paths use '\' between names; an empty path is the root itself.
    static Status Open(Root root, std::u16string_view path, Key* out);
    Status CreateSubKey(std::u16string_view path, Key* out, bool* created = nullptr) const;
    Status OpenSubKey(std::u16string_view path, Key* out) const;

    bool IsOpen() const;
    void Close();
    Root GetRoot() const;
    std::u16string GetPath() const;  // as stored (case kept)

    // Values; the empty name is the key's default value.
    Status QueryValue(std::u16string_view name, ValueType* type, std::vector<uint8_t>* data) const;
    Status SetValue(std::u16string_view name, ValueType type, const void* data, uint32_t size) const;
    // Text values are stored as UTF-16LE with their terminating zero, as REG_SZ.
    Status GetString(std::u16string_view name, std::u16string* out) const;
    // Copies a text value with its terminating zero into buffer (capacity in char16_t). MoreData when it
    // does not fit (buffer untouched); *length, when given, gets the room needed including the zero.
    Status GetString(std::u16string_view name, char16_t* buffer, uint32_t capacity, uint32_t* length = nullptr) const;
    Status SetString(std::u16string_view name, std::u16string_view value) const;
    Status GetDWord(std::u16string_view name, uint32_t* out) const;
    Status SetDWord(std::u16string_view name, uint32_t value) const;
    Status GetBinary(std::u16string_view name, std::vector<uint8_t>* out) const;
    Status SetBinary(std::u16string_view name, const void* data, uint32_t size) const;
    Status DeleteValue(std::u16string_view name) const;

    // Enumeration by index in case-insensitive sorted order; NotFound past the end.
    Status EnumKey(uint32_t index, std::u16string* name) const;
    Status EnumValue(uint32_t index, std::u16string* name, ValueType* type = nullptr) const;
    Status CountSubKeys(uint32_t* count) const;
    Status CountValues(uint32_t* count) const;

    // Deletes a direct or deeper subkey that has no subkeys of its own.
    Status DeleteKey(std::u16string_view path) const;
    // Deletes a subkey with everything below it; an empty path empties this key (its values and
    // subkeys) and keeps the key itself.
    Status DeleteTree(std::u16string_view path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Where the store files of a root are (after ZARVO_SETTINGS_DIR and the defaults).
std::filesystem::path StoreFile(Root root);
// Overrides the store folder for this process (tests); empty restores the environment's choice.
void SetStoreFolder(const std::filesystem::path& folder);
// The last store failure of this thread, naming the file ("settings store /x/user.settings: ...").
std::string LastStoreError();

// How long one call may wait in all for another program that holds the store (5000 ms; tests shorten
// it). Readers never wait for a writer.
void SetBusyBudget(uint32_t ms);

// Text export and import of a key tree (the command-line tool's format, UTF-8, one item a line):
//   Zarvo Settings Export 1
//   <blank line>
//   [HKEY_CURRENT_USER\Software\X]
//   @="default value"
//   "Name"="text with \" and \\ escaped"      (also \n \r \t \xHH)
//   "Count"=dword:0000000a
//   "Data"=hex:01,02,ff
//   "Other"=hex(2):41,00,00,00                  (any other type, or text that is not plain text)
// Every key of the tree gets a section (empty keys too), in enumeration order. ImportText checks the
// whole text first (error "line N: ...") and then writes it, one transaction per store file.
Status ExportTree(Root root, std::u16string_view path, std::string* text);
Status ImportText(std::string_view text, std::string* error);

// Parses "HKEY_CURRENT_USER\\Software\\..." (also HKCU, HKLM, HKCR) into root and path.
bool ParseRootedPath(std::u16string_view full, Root* root, std::u16string* path);
// "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE" or "HKEY_CLASSES_ROOT".
std::u16string_view RootName(Root root);

}  // namespace platform::registry
