// Store files: where they are, opening and checking them, making new ones, the per-thread
// connections and the transaction runner.
#include "internal.h"
#include "platform/file.h"

#include <fcntl.h>
#include <signal.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace platform::registry {
namespace detail {
namespace {

// Marks the file as ours in the SQLite header ("ZRVS"); user_version is the schema version.
constexpr uint32_t kApplicationId = 0x5A525653;
constexpr int kSchemaVersion = 1;
constexpr int kMaxAttempts = 20;
constexpr size_t kMaxCachedConnections = 8;

const char* const kSchema =
    "PRAGMA application_id=1515345491;"
    "PRAGMA user_version=1;"
    "BEGIN;"
    "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, root INTEGER NOT NULL, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold));"
    "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL,"
    " data BLOB NOT NULL, PRIMARY KEY(key, fold)) WITHOUT ROWID;"
    "INSERT INTO keys(root, parent, name, fold) VALUES(0, -1, '', ''), (1, -2, '', ''), (2, -3, '', '');"
    "COMMIT;";
static_assert(kApplicationId == 1515345491u);

std::mutex gFolderMutex;
fs::path gFolder;

thread_local std::string tLastError;

std::atomic<uint32_t> gBusyBudgetMs{5000};
// The moment the running call stops waiting for other programs' locks.
thread_local std::chrono::steady_clock::time_point tBusyDeadline;

// SQLite's busy handler: short waits until the call's deadline, then give up.
int BusyWait(void*, int count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tBusyDeadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    sqlite3_sleep(int(std::min<int64_t>({left.count(), int64_t(count) + 1, 20})));
    return 1;
}

// A failure for want of space: the disk (or quota) is full, which says nothing about the file.
bool IsNoSpace(sqlite3* db, int code) {
    int primary = code & 0xFF;
    if (primary == SQLITE_FULL || code == SQLITE_IOERR_SHMSIZE) return true;
    int err = db ? sqlite3_system_errno(db) : 0;
    return (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && (err == ENOSPC || err == EDQUOT);
}

struct ThreadConns {
    std::vector<std::unique_ptr<Conn>> list;  // most recently used last
};
thread_local ThreadConns tConns;

std::string ErrnoText(int err) { return std::strerror(err); }

void DropConn(const std::string& file) {
    auto& l = tConns.list;
    for (auto it = l.begin(); it != l.end(); ++it)
        if ((*it)->File() == file) {
            l.erase(it);
            return;
        }
}

uint32_t BigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Reads the SQLite header without SQLite so that a foreign or damaged file is refused before
// anything (a hot journal roll-back, a WAL switch) could write to it. The file is opened as the
// programs open what they read on their own (never through a link another user planted); *opened keeps
// it open, so that what SQLite opens next can be checked to be the same file.
bool CheckHeader(const std::string& file, platform::File* opened, std::string* why) {
    platform::Result r;
    *opened = platform::OpenRefusingPlantedLink(file, platform::ShareRead | platform::ShareWrite, &r,
                                                platform::FileAccess::Read, platform::FileDisposition::OpenExisting,
                                                platform::Trust::Own);
    if (!opened->IsOpen()) {
        *why = "cannot open: " + r.reason();
        return false;
    }
    unsigned char h[100];
    const int64_t got = opened->ReadAt(0, h, sizeof h);
    if (got < 0) {
        *why = std::string("cannot read: ") + platform::ErrorText(opened->LastError());
        return false;
    }
    if (got < int64_t(sizeof h) || std::memcmp(h, "SQLite format 3", 16) != 0) {
        *why = "not a settings store (not an SQLite database)";
        return false;
    }
    if (BigEndian32(h + 68) != kApplicationId) {
        *why = "not a settings store (a database of another kind)";
        return false;
    }
    uint32_t version = BigEndian32(h + 60);
    if (version == 0 || version > uint32_t(kSchemaVersion)) {
        *why = "unsupported settings store version " + std::to_string(version);
        return false;
    }
    return true;
}

// The files SQLite keeps beside a store: its log, the log's index and a roll-back journal.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

// Refuses a store whose file or companions another user could have put in a shared folder: through a planted
// link SQLite would read and write another file of this user's (a private store, a document); a planted file
// (or log) would give this user's programs that user's settings (a plug-ins folder to load code from) and take
// this user's own.
bool RefuseUntrustedStore(const std::string& file, bool companions) {
    if (platform::Result r = platform::RefuseUntrusted(file); !r) {
        tLastError = "settings store " + r.message();
        return true;
    }
    if (companions)
        for (const char* suffix : kCompanions)
            if (platform::Result r = platform::RefuseUntrusted(file + suffix); !r) {
                SetStoreError(file, r.message());
                return true;
            }
    return false;
}

std::string SingleText(sqlite3* db, const char* sql, int* rc) {
    sqlite3_stmt* s = nullptr;
    std::string out;
    *rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (*rc == SQLITE_OK) {
        *rc = sqlite3_step(s);
        if (*rc == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(s, 0);
            out = t ? reinterpret_cast<const char*>(t) : "";
            *rc = SQLITE_OK;
        } else if (*rc == SQLITE_DONE) {
            *rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(s);
    return out;
}

std::string UriEscape(const std::string& path) {
    std::string out;
    for (char ch : path) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '%' || c == '?' || c == '#' || c <= 0x20 || c >= 0x7F) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out;
}

// Opens and checks an existing store file; nullptr (with *why) when it is refused. privateIndex: keep
// the log index in memory (exclusive locking), for a disk too full to hold the shared index file.
std::unique_ptr<Conn> OpenStore(const std::string& file, const struct stat& st, std::string* why,
                                bool privateIndex = false) {
    platform::File checked;
    if (!CheckHeader(file, &checked, why)) return nullptr;
    // A store this process may not write (a machine store under a system prefix, read by a user) is
    // opened read-only and immutable: SQLite cannot make the log's shared-memory file beside it.
    std::string dir = fs::path(file).parent_path().string();
    bool readOnly = ::access(file.c_str(), W_OK) != 0 || ::access(dir.empty() ? "." : dir.c_str(), W_OK) != 0;
    sqlite3* db = nullptr;
    int rc = readOnly ? sqlite3_open_v2(("file:" + UriEscape(file) + "?immutable=1").c_str(), &db,
                                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr)
                      : sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        *why = std::string("cannot open: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_handler(db, BusyWait, nullptr);
    auto fail = [&](const std::string& what) -> std::unique_ptr<Conn> {
        *why = what;
        sqlite3_close_v2(db);
        return nullptr;
    };
    // SQLite opened the name again (following a link of the user's own): it must be the file checked,
    // not one put in its place meanwhile. Nothing has been read or written through it yet.
    struct stat opened {
    }, now{};
    const char* resolved = sqlite3_db_filename(db, "main");
    if (::fstat(checked.NativeHandle(), &opened) != 0 || !resolved || ::stat(resolved, &now) != 0 ||
        now.st_dev != opened.st_dev || now.st_ino != opened.st_ino)
        return fail("replaced while it was being opened");
    checked.Close();
    auto failed = [&] {
        if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
            return fail(std::string("busy (another program keeps it locked): ") + sqlite3_errmsg(db));
        if (IsNoSpace(db, rc)) return fail(std::string("the disk is full: ") + sqlite3_errmsg(db));
        return fail(std::string("damaged: ") + sqlite3_errmsg(db));
    };
    if (privateIndex) SingleText(db, "PRAGMA locking_mode=EXCLUSIVE", &rc);
    std::string v = SingleText(db, "PRAGMA application_id", &rc);
    if (rc != SQLITE_OK && !readOnly && !privateIndex && IsNoSpace(db, rc)) {
        // No room for the shared log index: the store is still readable with a private one.
        sqlite3_close_v2(db);
        auto conn = OpenStore(file, st, why, true);
        if (conn) conn->SetTransient();
        return conn;
    }
    if (rc != SQLITE_OK) return failed();
    if (v != std::to_string(kApplicationId)) return fail("not a settings store (a database of another kind)");
    v = SingleText(db, "PRAGMA quick_check", &rc);
    if (rc != SQLITE_OK) return failed();
    if (v != "ok") {
        for (char& ch : v)
            if (ch == '\n') ch = ' ';
        return fail("damaged: " + v);
    }
    v = SingleText(db,
                   "SELECT count(*) FROM sqlite_schema WHERE type='table' AND"
                   " ((name='keys' AND sql LIKE '%parent%fold%') OR (name='vals' AND sql LIKE '%fold%data%'))",
                   &rc);
    if (rc != SQLITE_OK) return failed();
    if (v != "2") return fail("not a settings store (tables missing)");
    if (!readOnly && !privateIndex) {
        v = SingleText(db, "PRAGMA journal_mode=WAL", &rc);
        if (rc != SQLITE_OK || v != "wal")
            return fail(std::string("cannot use write-ahead logging: ") + sqlite3_errmsg(db));
        SingleText(db, platform::DiskSync() ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=OFF", &rc);
    }
    return std::make_unique<Conn>(db, file, st.st_dev, st.st_ino);
}

// A new store's mode: the per-user store is private to its user (0600); the per-machine store is
// made as an installer makes it, readable by every user (0644). Not subject to the umask: settings hold
// what a user keeps for themselves, and every user must read the machine's. SQLite gives the store's
// log and index files the store's mode.
mode_t NewStoreMode(const std::string& file) { return fs::path(file).filename() == "user.settings" ? 0600 : 0644; }

// The temporary a store's creation works in: "<store>.new-<pid>-<random>" (and SQLite's "-wal" and
// "-shm" beside it).
std::string CreationTemporary(const std::string& file) {
    std::random_device rd;
    return file + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
}

// Removes the creation temporaries that processes killed while making the store left beside it: this
// user's files whose process no longer exists. A live process's temporary stays.
void RemoveDeadCreationTemporaries(const std::string& file) {
    const fs::path store(file);
    const std::string prefix = store.filename().string() + ".new-";
    std::error_code ec;
    for (fs::directory_iterator it(store.parent_path().empty() ? fs::path(".") : store.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const char* digits = name.c_str() + prefix.size();
        char* stop = nullptr;
        errno = 0;
        const long pid = std::strtol(digits, &stop, 10);
        if (errno != 0 || stop == digits || *stop != '-' || pid <= 0 || pid == ::getpid()) continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(it->path().c_str());
    }
}

// Makes a new store in a temporary file next to `file` and moves it into place only if no
// other process made one meanwhile; an existing file is never overwritten.
bool CreateStore(const std::string& file, std::string* why) {
    std::error_code ec;
    fs::path folder = fs::path(file).parent_path();
    if (!folder.empty()) fs::create_directories(folder, ec);
    if (ec) {
        *why = "cannot create the folder " + folder.string() + ": " + ec.message();
        return false;
    }
    RemoveDeadCreationTemporaries(file);
    const std::string tmp = CreationTemporary(file);
    // Made here, exclusively and with its mode, before SQLite opens it (an empty file is an empty
    // database): SQLite would make it with the umask's mode.
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = "cannot create: " + ErrnoText(errno);
        return false;
    }
    const bool modeSet = ::fchmod(fd, NewStoreMode(file)) == 0;
    const int modeErr = errno;
    ::close(fd);
    if (!modeSet) {
        ::unlink(tmp.c_str());
        *why = "cannot create: " + ErrnoText(modeErr);
        return false;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    bool ok = rc == SQLITE_OK;
    if (ok) {
        char* err = nullptr;
        rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &err);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSchema, nullptr, nullptr, &err);
        ok = rc == SQLITE_OK;
        if (!ok) *why = std::string("cannot create: ") + (err ? err : sqlite3_errstr(rc));
        sqlite3_free(err);
    } else {
        *why = std::string("cannot create: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    }
    // Closing checkpoints the log into the file, so the renamed file is complete on its own.
    if (sqlite3_close(db) != SQLITE_OK && ok) {
        ok = false;
        *why = "cannot create: close failed";
    }
    if (ok) {
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) != 0) {
            int err = errno;
            if (err == EINVAL || err == ENOSYS) {  // file system without renameat2: a hard link is exclusive too
                if (::link(tmp.c_str(), file.c_str()) != 0)
                    err = errno;
                else
                    err = 0;
            }
            if (err != 0 && err != EEXIST) {
                ok = false;
                *why = "cannot create: " + ErrnoText(err);
            }
        }
    }
    ::unlink(tmp.c_str());
    ::unlink((tmp + "-wal").c_str());
    ::unlink((tmp + "-shm").c_str());
    return ok;
}

Status Acquire(const fs::path& path, bool create, Conn** out) {
    const std::string file = path.string();
    if (RefuseUntrustedStore(file, false)) {
        DropConn(file);
        return Status::StoreError;
    }
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) {
        int err = errno;
        DropConn(file);
        if (err != ENOENT) {
            SetStoreError(file, "cannot open: " + ErrnoText(err));
            return Status::StoreError;
        }
        if (!create) return Status::NotFound;
        std::string why;
        // A link planted meanwhile at the name makes the new store's move fail; the open below refuses it.
        if (!CreateStore(file, &why)) {
            SetStoreError(file, why);
            return Status::StoreError;
        }
        if (::stat(file.c_str(), &st) != 0) {
            SetStoreError(file, "cannot open: " + ErrnoText(errno));
            return Status::StoreError;
        }
    }
    auto& l = tConns.list;
    for (size_t i = 0; i < l.size(); ++i) {
        if (l[i]->File() != file) continue;
        if (l[i]->Same(st.st_dev, st.st_ino)) {
            if (i + 1 != l.size()) std::rotate(l.begin() + long(i), l.begin() + long(i) + 1, l.end());
            *out = l.back().get();
            return Status::Ok;
        }
        l.erase(l.begin() + long(i));  // the file was replaced: start over on the new one
        break;
    }
    if (!S_ISREG(st.st_mode)) {
        SetStoreError(file, "not a settings store (not a regular file)");
        return Status::StoreError;
    }
    RemoveDeadCreationTemporaries(file);
    if (RefuseUntrustedStore(file, true)) return Status::StoreError;
    std::string why;
    auto conn = OpenStore(file, st, &why);
    if (!conn) {
        SetStoreError(file, why);
        return Status::StoreError;
    }
    if (l.size() >= kMaxCachedConnections) l.erase(l.begin());
    l.push_back(std::move(conn));
    *out = l.back().get();
    return Status::Ok;
}

bool IsBusy(int code) {
    int primary = code & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool IsDamage(int code) {
    int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR ||
           primary == SQLITE_CANTOPEN;
}

}  // namespace

Conn::~Conn() {
    for (auto& [sql, s] : stmts_) sqlite3_finalize(s);
    sqlite3_close_v2(db_);
}

sqlite3_stmt* Conn::Prepare(const char* sql) {
    auto it = stmts_.find(sql);
    if (it != stmts_.end()) return it->second;
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK) Fail(rc);
    stmts_.emplace(sql, s);
    return s;
}

void Conn::Exec(const char* sql) {
    // Through the statement cache: every call's transaction begins and ends with these, and parsing them
    // again each time cost more than most of the calls' own work.
    Query q(*this, sql);
    while (q.Step()) {
    }
}

void Conn::Fail(int code) const { throw SqlFailure{code, sqlite3_errmsg(db_)}; }

Query& Query::Bind(int i, int64_t v) {
    int rc = sqlite3_bind_int64(s_, i, v);
    if (rc != SQLITE_OK) c_.Fail(rc);
    return *this;
}

Query& Query::Bind(int i, std::string_view text) {
    int rc = sqlite3_bind_text64(s_, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) c_.Fail(rc);
    return *this;
}

Query& Query::BindBlob(int i, const void* data, size_t size) {
    static const uint8_t empty = 0;
    int rc = sqlite3_bind_blob64(s_, i, size ? data : &empty, size, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) c_.Fail(rc);
    return *this;
}

bool Query::Step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    c_.Fail(rc);
    return false;
}

std::string Query::Text(int col) const {
    const unsigned char* t = sqlite3_column_text(s_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(s_, col))) : std::string();
}

std::vector<uint8_t> Query::Blob(int col) const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s_, col));
    int n = sqlite3_column_bytes(s_, col);
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

void SetStoreError(const std::string& file, const std::string& what) {
    tLastError = "settings store " + file + ": " + what;
}

Status RunTxn(const fs::path& file, bool write, bool create, const std::function<Status(Conn&)>& body) {
    tBusyDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(gBusyBudgetMs.load());
    for (int attempt = 1;; ++attempt) {
        Conn* c = nullptr;
        Status s = Acquire(file, create, &c);
        if (s != Status::Ok) return s;
        try {
            c->Exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
            Status r = body(*c);
            if (r != Status::Ok) {
                c->Exec("ROLLBACK");
                if (c->Transient()) DropConn(std::string(c->File()));
                return r;
            }
            c->Exec("COMMIT");
            if (c->Transient()) DropConn(std::string(c->File()));
            return Status::Ok;
        } catch (const SqlFailure& f) {
            if (!sqlite3_get_autocommit(c->Db())) sqlite3_exec(c->Db(), "ROLLBACK", nullptr, nullptr, nullptr);
            // A stale snapshot is answered at once without waiting: run the whole transaction again
            // while the call's time lasts. A lock held past the deadline ends the call.
            if (IsBusy(f.code) && attempt < kMaxAttempts && std::chrono::steady_clock::now() < tBusyDeadline) continue;
            std::string what = f.message;
            if (IsBusy(f.code))
                what = std::string(write ? "not saved: " : "") + "busy (another program keeps it locked): " + f.message;
            else if (IsNoSpace(c->Db(), f.code))
                what = "not saved: the disk is full (" + f.message + ")";
            else if (IsDamage(f.code))
                what = "damaged or unreadable: " + f.message;
            else if ((f.code & 0xFF) == SQLITE_READONLY)
                what = "read-only (no permission to change it)";
            SetStoreError(c->File(), what);
            if (IsDamage(f.code) || c->Transient()) DropConn(std::string(c->File()));
            return Status::StoreError;
        }
    }
}

int64_t RootId(Conn& c, Root root) {
    Query q(c, "SELECT id FROM keys WHERE parent=?1 AND fold=''");
    q.Bind(1, -1 - int64_t(root));
    if (!q.Step()) throw SqlFailure{SQLITE_CORRUPT, "the root key " + ToUtf8(RootName(root)) + " is missing"};
    return q.Int(0);
}

bool KeyExists(Conn& c, int64_t id) {
    Query q(c, "SELECT 1 FROM keys WHERE id=?1");
    q.Bind(1, id);
    return q.Step();
}

Status Walk(Conn& c, Root root, int64_t id, const std::vector<std::u16string_view>& parts, bool create, int64_t* outId,
            std::u16string* path, bool* created) {
    bool made = false;
    for (std::u16string_view name : parts) {
        std::string fold = FoldName(name);
        std::u16string stored;
        {
            Query q(c, "SELECT id, name FROM keys WHERE parent=?1 AND fold=?2");
            q.Bind(1, id).Bind(2, fold);
            if (q.Step()) {
                id = q.Int(0);
                stored = FromUtf8(q.Text(1));
            }
        }
        if (stored.empty()) {
            if (!create) return Status::NotFound;
            Query ins(c, "INSERT INTO keys(root, parent, name, fold) VALUES(?1, ?2, ?3, ?4)");
            ins.Bind(1, int64_t(root)).Bind(2, id).Bind(3, ToUtf8(name)).Bind(4, fold);
            ins.Step();
            id = sqlite3_last_insert_rowid(c.Db());
            stored = name;
            made = true;
        }
        if (!path->empty()) *path += u'\\';
        *path += stored;
    }
    *outId = id;
    if (created) *created = made;
    return Status::Ok;
}

void SetValueRow(Conn& c, int64_t key, std::u16string_view name, uint32_t type, const void* data, size_t size) {
    // An existing value keeps the spelling of its name.
    Query q(c,
            "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
            " ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
    q.Bind(1, key).Bind(2, ToUtf8(name)).Bind(3, FoldName(name)).Bind(4, int64_t(type)).BindBlob(5, data, size);
    q.Step();
}

}  // namespace detail

fs::path StoreFile(Root root) {
    const char* name = root == Root::CurrentUser ? "user.settings" : "machine.settings";
    {
        std::lock_guard lock(detail::gFolderMutex);
        if (!detail::gFolder.empty()) return detail::gFolder / name;
    }
    if (const char* dir = std::getenv("ZARVO_SETTINGS_DIR"); dir && *dir) return fs::path(dir) / name;
    if (root == Root::CurrentUser) {
        // XDG asks to ignore a relative XDG_CONFIG_HOME.
        if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
            return fs::path(xdg) / "zarvo" / name;
        const char* home = std::getenv("HOME");
        std::string h = home && *home ? home : "";
        if (h.empty()) {
            struct passwd pw, *res = nullptr;
            char buf[4096];
            if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir) h = res->pw_dir;
        }
        return fs::path(h.empty() ? "/tmp" : h) / ".config" / "zarvo" / name;
    }
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    fs::path prefix = ec ? fs::path("/usr/local") : exe.parent_path().parent_path();
    return prefix / "etc" / "zarvo" / name;
}

void SetStoreFolder(const fs::path& folder) {
    std::lock_guard lock(detail::gFolderMutex);
    detail::gFolder = folder;
}

std::string LastStoreError() { return detail::tLastError; }

void SetBusyBudget(uint32_t ms) { detail::gBusyBudgetMs = ms; }

}  // namespace platform::registry
