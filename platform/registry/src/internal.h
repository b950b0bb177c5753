// Shared pieces of the settings store: text helpers, the per-thread SQLite connections and the
// transaction runner. Not part of the public interface.
#pragma once
#include "platform/registry.h"

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::registry::detail {

// UTF-8 <-> UTF-16; ill-formed input (and lone surrogates) becomes U+FFFD.
std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);
bool IsWellFormed(std::u16string_view s);
// The lookup and sort form of a name: simple case folding, then upper case, as UTF-8.
std::string FoldName(std::u16string_view name);

// Name checks: key names are 1..255 units without '\', control characters or lone surrogates;
// value names up to 16383 units without zeros or lone surrogates.
bool ValidKeyName(std::u16string_view name);
bool ValidValueName(std::u16string_view name);
// Splits "A\B\C" into its names; false when a name is invalid. A single trailing '\' is allowed.
bool SplitPath(std::u16string_view path, std::vector<std::u16string_view>* parts);

// A failed SQLite call, carried out of a transaction body.
struct SqlFailure {
    int code;
    std::string message;
};

class Conn {
public:
    Conn(sqlite3* db, std::string file, dev_t dev, ino_t ino) : db_(db), file_(std::move(file)), dev_(dev), ino_(ino) {}
    ~Conn();
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    sqlite3* Db() const { return db_; }
    const std::string& File() const { return file_; }
    bool Same(dev_t dev, ino_t ino) const { return dev == dev_ && ino == ino_; }
    // Opened without the shared log index (the disk had no room for it): holds the file to itself, so
    // it is closed after each use.
    bool Transient() const { return transient_; }
    void SetTransient() { transient_ = true; }
    // Cached prepared statement, keyed by the SQL text's address (callers pass literals).
    sqlite3_stmt* Prepare(const char* sql);
    // Runs a statement without results (a literal: it is kept prepared, as Prepare keeps it).
    void Exec(const char* sql);
    void Fail(int code) const;  // throws SqlFailure with the connection's message

private:
    sqlite3* db_;
    std::string file_;
    dev_t dev_;
    ino_t ino_;
    bool transient_ = false;
    std::unordered_map<const char*, sqlite3_stmt*> stmts_;
};

// One use of a cached statement; resets it when done.
class Query {
public:
    Query(Conn& c, const char* sql) : c_(c), s_(c.Prepare(sql)) {}
    ~Query() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    Query& Bind(int i, int64_t v);
    Query& Bind(int i, std::string_view text);
    Query& BindBlob(int i, const void* data, size_t size);
    bool Step();  // true: a row; false: done
    int64_t Int(int col) const { return sqlite3_column_int64(s_, col); }
    std::string Text(int col) const;
    std::vector<uint8_t> Blob(int col) const;

private:
    Conn& c_;
    sqlite3_stmt* s_;
};

// Runs body in a transaction on a store file (BEGIN IMMEDIATE when writing), retrying when other
// connections hold the store. Without create, a missing file answers NotFound. Store failures set the
// thread's LastStoreError and answer StoreError. Body results other than Ok roll back.
Status RunTxn(const std::filesystem::path& file, bool write, bool create, const std::function<Status(Conn&)>& body);

void SetStoreError(const std::string& file, const std::string& what);

// Key rows. The root rows have parent -1 - root and an empty name.
int64_t RootId(Conn& c, Root root);  // throws SqlFailure(SQLITE_CORRUPT) when missing
bool KeyExists(Conn& c, int64_t id);
// Follows names below key `id` (creating them when `create`); NotFound when one is missing.
// The stored names are appended to *path (with '\' between).
Status Walk(Conn& c, Root root, int64_t id, const std::vector<std::u16string_view>& parts, bool create, int64_t* outId,
            std::u16string* path, bool* created);
void SetValueRow(Conn& c, int64_t key, std::u16string_view name, uint32_t type, const void* data, size_t size);

}  // namespace platform::registry::detail
