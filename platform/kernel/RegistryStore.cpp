/*
 * Keeps registry keys and values in a SQLite file: keys form a tree by parent id, values belong to
 * a key id, and both are matched by a lower-cased copy of their name. The store's methods turn
 * paths into ids through Walk and make their changes in a write transaction that rolls back unless
 * it is committed. Callers reach a store through CStoreAccess, which locks a process-wide cache,
 * opens the file on first use and keeps the lock while it lives. Around a fork the cached
 * connections are closed with that lock held.
 */
#include "platform/kernel/RegistryStore.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"

#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

// ---- RAII wrappers ----

CSqliteDatabase::~CSqliteDatabase()
{
    Reset(nullptr);
}

// Takes ownership of `db`, which may be null but must not be the handle already held, since that
// one is closed first. sqlite3_close_v2 puts off the real close until the last statement is
// finalized.
void CSqliteDatabase::Reset(sqlite3* db)
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = db;
}

CSqliteStatement::CSqliteStatement(sqlite3* db, const char* sql)
{
    // A failed preparation leaves m_stmt null and its code in m_prepared, where Step picks it up.
    m_prepared = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
}

CSqliteStatement::~CSqliteStatement()
{
    // Finalizing a null statement does nothing, so a failed preparation needs no special case.
    sqlite3_finalize(m_stmt);
}

// Parameters count from 1, matching ?1 in the SQL. Bind results are not looked at here; callers
// check what Step returns.
void CSqliteStatement::Bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

// SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go away before Step.
void CSqliteStatement::Bind(int index, std::string_view text)
{
    // An empty view may have no pointer, and a null pointer would bind NULL.
    sqlite3_bind_text(m_stmt, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
        SQLITE_TRANSIENT);
}

void CSqliteStatement::BindBlob(int index, const BYTE* data, DWORD bytes)
{
    // An empty value is stored as a blob of length zero, because a null pointer would bind NULL
    // and the data column is NOT NULL.
    if (bytes == 0)
        sqlite3_bind_zeroblob(m_stmt, index, 0);
    else
        sqlite3_bind_blob64(m_stmt, index, data, bytes, SQLITE_TRANSIENT);
}

// Returning the preparation's error here lets callers check one result for both preparing and
// running.
int CSqliteStatement::Step()
{
    return m_stmt ? sqlite3_step(m_stmt) : m_prepared;
}

void CSqliteStatement::Reset()
{
    // A statement that has been stepped must be reset before it takes new parameters; Walk does
    // this for each part of a path.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

// Columns count from 0, unlike parameters, and can be read only while the last Step returned
// SQLITE_ROW.
std::int64_t CSqliteStatement::ColumnInt(int index)
{
    return sqlite3_column_int64(m_stmt, index);
}

std::vector<BYTE> CSqliteStatement::ColumnBlob(int index)
{
    // The pointer belongs to SQLite and ends with the next step or reset, so the bytes are copied
    // out. A blob of length zero comes back as a null pointer and gives an empty vector.
    const auto* data = static_cast<const BYTE*>(sqlite3_column_blob(m_stmt, index));
    const int bytes = sqlite3_column_bytes(m_stmt, index);
    return data ? std::vector<BYTE>(data, data + bytes) : std::vector<BYTE>();
}

namespace {

// BEGIN IMMEDIATE takes the write lock up front (waiting out the busy
// timeout), so a write never fails half-way on another process's lock.
class CWriteTransaction {
public:
    // A constructor returns no code, so callers must check Began() before writing; if it failed
    // there is nothing to roll back.
    explicit CWriteTransaction(sqlite3* db) : m_db(db)
    {
        m_began = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        m_open = m_began == SQLITE_OK;
    }
    ~CWriteTransaction()
    {
        // An early return between begin and commit undoes everything, which is why the store's
        // methods can simply return on an error.
        if (m_open)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    CWriteTransaction(const CWriteTransaction&) = delete;
    CWriteTransaction& operator=(const CWriteTransaction&) = delete;

    int Began() const { return m_began; }
    int Commit()
    {
        const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        // After a failed commit the transaction still counts as open, so the destructor rolls it
        // back.
        if (rc == SQLITE_OK)
            m_open = false;
        return rc;
    }

private:
    sqlite3* m_db;
    int m_began { SQLITE_ERROR };
    bool m_open { false };
};

// The low byte is the primary code: the extended SQLITE_BUSY_SNAPSHOT, 517, is 2 * 256 + 5 and is
// handled as SQLITE_BUSY, 5. `otherwise` lets the caller say whether a read or a write failed.
LONG ErrorFromSqlite(int rc, DWORD otherwise)
{
    switch (rc & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
        return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_TIMEOUT;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return static_cast<LONG>(otherwise);
    }
}

// Names go to the file as UTF-8, with the folded copy beside them.
bool EncodeName(std::u16string_view name, std::string& text, std::string& folded)
{
    // Lookups and the UNIQUE constraints use the folded copy, so changing how names are folded
    // would leave names already in a file impossible to find.
    std::u16string lower(name);
    for (char16_t& c : lower)
        c = ToLowerChar(c);
    // False means the name has no UTF-8 form; reads and deletions of values report that as not
    // found, writes as a bad parameter.
    return Utf16ToUtf8(name, text) && Utf16ToUtf8(lower, folded);
}

// The row with id 1 and no parent is the root. UNIQUE on the folded name keeps two spellings of
// one name from standing side by side. The version is set in the same transaction as the tables,
// so a file with version 1 has them all.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS reg_keys (
    id INTEGER PRIMARY KEY,
    parent INTEGER REFERENCES reg_keys (id),
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    UNIQUE (parent, folded));
INSERT OR IGNORE INTO reg_keys (id, parent, name, folded) VALUES (1, NULL, '', '');
CREATE TABLE IF NOT EXISTS reg_values (
    key INTEGER NOT NULL REFERENCES reg_keys (id),
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE (key, folded));
PRAGMA user_version = 1;
)sql";

void CreateFolders(const std::string& file, mode_t mode)
{
    // The search starts at 1 to skip the leading '/': "/a/b/c.db" makes "/a" and "/a/b" but not
    // the file. A failed mkdir is not reported here; opening the file then fails.
    for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1))
        mkdir(file.substr(0, slash).c_str(), mode); // existing folders are left as they are
}

int ExecWaiting(sqlite3* db, const char* sql)
{
    // Switching a new file to WAL needs it to itself for a moment; another
    // process opening it at the same time is waited for like a writer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        // Success and every error but busy return at once; busy is tried again every 10 ms until
        // the deadline has passed. The mask is needed because Open turns on extended codes.
        if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() > deadline)
            return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

// ---- the store ----

bool CRegistryStore::Open(const std::string& path, unsigned folderMode)
{
    // The mode applies only to folders created here. Whenever Open returns false the connection
    // has been closed again.
    CreateFolders(path, static_cast<mode_t>(folderMode));
    sqlite3* raw = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so threads must take turns; the
    // lock held by CStoreAccess sees to that.
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
        nullptr);
    m_db.Reset(raw); // a failed open still hands out a handle to close
    if (rc != SQLITE_OK) {
        raw = nullptr;
        // Tried again without write or create, for a file this process may only read.
        rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        m_db.Reset(raw);
        if (rc != SQLITE_OK) {
            m_db.Reset(nullptr);
            return false;
        }
    }
    sqlite3* db = m_db.Get();
    sqlite3_extended_result_codes(db, 1);
    // Waits up to 5 seconds for a lock held by another process before a call reports busy.
    sqlite3_busy_timeout(db, 5000);

    bool hasSchema = false;
    {
        // Finished before the journal mode changes: a pending read would forbid it.
        CSqliteStatement version(db, "PRAGMA user_version");
        // A new file has version 0, so it counts as having no tables.
        hasSchema = version.Step() == SQLITE_ROW && version.ColumnInt(0) >= 1;
    }
    // SQLite can also open a write-protected file read-only in the first attempt, so the
    // connection is asked instead of relying on which attempt succeeded. Tables cannot be created
    // there, and a file without them is of no use.
    if (IsReadOnly()) {
        if (!hasSchema)
            m_db.Reset(nullptr);
        return hasSchema;
    }
    // WAL lets readers go on while another process writes, and the file remembers it; the
    // synchronous setting belongs to the connection and must be set on each open.
    bool ok = ExecWaiting(db, "PRAGMA journal_mode = WAL") == SQLITE_OK
        && sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Another process may create the tables after the version was read; IF NOT EXISTS and OR
    // IGNORE make running the script again harmless.
    if (ok && !hasSchema) {
        CWriteTransaction transaction(db);
        ok = transaction.Began() == SQLITE_OK && sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK
            && transaction.Commit() == SQLITE_OK;
    }
    if (!ok)
        m_db.Reset(nullptr);
    return ok;
}

bool CRegistryStore::IsReadOnly() const
{
    return sqlite3_db_readonly(m_db.Get(), "main") != 0;
}

// Goes down from `parent` one part at a time; an empty path gives `parent` itself. Without
// `create` a missing key is success with id 0. With `create` the caller must hold a write
// transaction, so that a failure half-way leaves no partial path. After an error `id` has no
// meaning.
LONG CRegistryStore::Walk(KeyId parent, const std::vector<std::u16string>& path, bool create, KeyId& id,
    bool& created)
{
    created = false;
    id = parent;
    sqlite3* db = m_db.Get();
    if (create && parent != kRootKey) {
        // A handle may outlive its key; nothing is written below a deleted one.
        CSqliteStatement exists(db, "SELECT 1 FROM reg_keys WHERE id = ?1");
        exists.Bind(1, parent);
        const int rc = exists.Step();
        if (rc == SQLITE_DONE)
            return ERROR_KEY_DELETED;
        if (rc != SQLITE_ROW)
            return ErrorFromSqlite(rc, ERROR_CANTREAD);
    }
    if (path.empty())
        return ERROR_SUCCESS;
    // Both statements are prepared once and run again for each part.
    CSqliteStatement find(db, "SELECT id FROM reg_keys WHERE parent = ?1 AND folded = ?2");
    CSqliteStatement insert(db, "INSERT INTO reg_keys (parent, name, folded) VALUES (?1, ?2, ?3)");
    for (const std::u16string& part : path) {
        std::string name, folded;
        if (!EncodeName(part, name, folded))
            return ERROR_INVALID_PARAMETER;
        find.Reset();
        find.Bind(1, id);
        find.Bind(2, folded);
        int rc = find.Step();
        if (rc == SQLITE_ROW) {
            id = find.ColumnInt(0);
            continue;
        }
        if (rc != SQLITE_DONE)
            return ErrorFromSqlite(rc, ERROR_CANTREAD);
        if (!create) {
            id = 0;
            return ERROR_SUCCESS;
        }
        insert.Reset();
        insert.Bind(1, id);
        insert.Bind(2, name);
        insert.Bind(3, folded);
        rc = insert.Step();
        if (rc != SQLITE_DONE)
            return ErrorFromSqlite(rc, ERROR_CANTWRITE);
        // The new row is the parent of the next part. For "Software\Demo\Recent" with only
        // Software present, Demo goes in below Software and Recent below Demo.
        id = sqlite3_last_insert_rowid(db);
        created = true;
    }
    return ERROR_SUCCESS;
}

LONG CRegistryStore::FindKey(KeyId parent, const std::vector<std::u16string>& path, KeyId& id)
{
    bool created = false;
    return Walk(parent, path, false, id, created);
}

LONG CRegistryStore::CreateKey(KeyId parent, const std::vector<std::u16string>& path, bool mayCreate, KeyId& id,
    bool& created)
{
    // Without the right to create, or on a read-only store, the path is only looked up, and a
    // missing key becomes ERROR_ACCESS_DENIED.
    if (!mayCreate || IsReadOnly()) {
        const LONG error = FindKey(parent, path, id);
        created = false;
        if (error != ERROR_SUCCESS)
            return error;
        return id != 0 ? ERROR_SUCCESS : static_cast<LONG>(ERROR_ACCESS_DENIED);
    }
    // The write lock covers the lookup too, so no other process can add the same key between the
    // search and the insert.
    CWriteTransaction transaction(m_db.Get());
    if (transaction.Began() != SQLITE_OK)
        return ErrorFromSqlite(transaction.Began(), ERROR_CANTWRITE);
    const LONG error = Walk(parent, path, true, id, created);
    if (error != ERROR_SUCCESS)
        return error;
    const int rc = transaction.Commit();
    return rc == SQLITE_OK ? ERROR_SUCCESS : ErrorFromSqlite(rc, ERROR_CANTWRITE);
}

// `value` changes only on success. The id of a deleted key matches no row and so reads as not
// found.
LONG CRegistryStore::QueryValue(KeyId key, std::u16string_view name, CRegValue& value)
{
    std::string text, folded;
    if (!EncodeName(name, text, folded))
        return ERROR_FILE_NOT_FOUND; // no such name can have been written
    CSqliteStatement select(m_db.Get(), "SELECT type, data FROM reg_values WHERE key = ?1 AND folded = ?2");
    select.Bind(1, key);
    select.Bind(2, folded);
    const int rc = select.Step();
    if (rc == SQLITE_DONE)
        return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW)
        return ErrorFromSqlite(rc, ERROR_CANTREAD);
    value.type = static_cast<DWORD>(select.ColumnInt(0));
    value.data = select.ColumnBlob(1);
    return ERROR_SUCCESS;
}

LONG CRegistryStore::SetValue(KeyId key, const std::vector<std::u16string>& path, std::u16string_view name,
    DWORD type, const BYTE* data, DWORD bytes)
{
    std::string text, folded;
    if (!EncodeName(name, text, folded))
        return ERROR_INVALID_PARAMETER;
    // Declared before the statement, so it is destroyed after it: the statement is finalized
    // before any rollback runs.
    CWriteTransaction transaction(m_db.Get());
    if (transaction.Began() != SQLITE_OK)
        return ErrorFromSqlite(transaction.Began(), ERROR_CANTWRITE);
    bool created = false;
    // Walk takes the parent by value, so `key` can be both the start and the result. Missing keys
    // and the value are committed together or not at all.
    const LONG error = Walk(key, path, true, key, created);
    if (error != ERROR_SUCCESS)
        return error;
    // A value written again under another case keeps its first spelling.
    CSqliteStatement upsert(m_db.Get(),
        "INSERT INTO reg_values (key, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT (key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
    upsert.Bind(1, key);
    upsert.Bind(2, text);
    upsert.Bind(3, folded);
    // Widening keeps the type unsigned, so one above 0x7FFFFFFF is not stored as a negative
    // number.
    upsert.Bind(4, static_cast<std::int64_t>(type));
    upsert.BindBlob(5, data, bytes);
    int rc = upsert.Step();
    if (rc != SQLITE_DONE)
        return ErrorFromSqlite(rc, ERROR_CANTWRITE);
    rc = transaction.Commit();
    return rc == SQLITE_OK ? ERROR_SUCCESS : ErrorFromSqlite(rc, ERROR_CANTWRITE);
}

LONG CRegistryStore::DeleteValue(KeyId key, std::u16string_view name)
{
    std::string text, folded;
    if (!EncodeName(name, text, folded))
        return ERROR_FILE_NOT_FOUND;
    CWriteTransaction transaction(m_db.Get());
    if (transaction.Began() != SQLITE_OK)
        return ErrorFromSqlite(transaction.Began(), ERROR_CANTWRITE);
    CSqliteStatement remove(m_db.Get(), "DELETE FROM reg_values WHERE key = ?1 AND folded = ?2");
    remove.Bind(1, key);
    remove.Bind(2, folded);
    int rc = remove.Step();
    if (rc != SQLITE_DONE)
        return ErrorFromSqlite(rc, ERROR_CANTWRITE);
    // Counts the rows the DELETE removed. With none the value did not exist, and the empty
    // transaction is rolled back.
    if (sqlite3_changes(m_db.Get()) == 0)
        return ERROR_FILE_NOT_FOUND;
    rc = transaction.Commit();
    return rc == SQLITE_OK ? ERROR_SUCCESS : ErrorFromSqlite(rc, ERROR_CANTWRITE);
}

LONG CRegistryStore::DeleteKey(KeyId parent, const std::vector<std::u16string>& path)
{
    // An empty path would mean the parent itself.
    if (path.empty())
        return ERROR_INVALID_PARAMETER;
    sqlite3* db = m_db.Get();
    CWriteTransaction transaction(db);
    if (transaction.Began() != SQLITE_OK)
        return ErrorFromSqlite(transaction.Began(), ERROR_CANTWRITE);
    // The lookup and the check for subkeys run inside the transaction, so no other process can add
    // a subkey before the key is removed.
    KeyId id = 0;
    if (const LONG error = FindKey(parent, path, id); error != ERROR_SUCCESS)
        return error;
    if (id == 0)
        return ERROR_FILE_NOT_FOUND;
    // One row is enough to refuse; without this check the subkeys would stay in the table with no
    // parent.
    CSqliteStatement children(db, "SELECT 1 FROM reg_keys WHERE parent = ?1 LIMIT 1");
    children.Bind(1, id);
    int rc = children.Step();
    if (rc == SQLITE_ROW)
        return ERROR_ACCESS_DENIED;
    if (rc != SQLITE_DONE)
        return ErrorFromSqlite(rc, ERROR_CANTREAD);
    // The values must go with their key: SQLite may give a freed id to a later key, which would
    // then appear to own them.
    CSqliteStatement values(db, "DELETE FROM reg_values WHERE key = ?1");
    values.Bind(1, id);
    CSqliteStatement key(db, "DELETE FROM reg_keys WHERE id = ?1");
    key.Bind(1, id);
    // The key is deleted only if deleting its values succeeded, and `rc` keeps the code of
    // whichever failed.
    if ((rc = values.Step()) != SQLITE_DONE || (rc = key.Step()) != SQLITE_DONE)
        return ErrorFromSqlite(rc, ERROR_CANTWRITE);
    rc = transaction.Commit();
    return rc == SQLITE_OK ? ERROR_SUCCESS : ErrorFromSqlite(rc, ERROR_CANTWRITE);
}

// ---- locations and the per-process connections ----

namespace {

// An unset variable and an empty one both give an empty string.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Falls back to the user database when HOME is unset or empty; the result is empty if that has no
// folder either.
std::string HomeFolder()
{
    std::string home = Env("HOME");
    if (home.empty()) {
        if (const passwd* entry = getpwuid(getuid()))
            home = entry->pw_dir ? entry->pw_dir : "";
    }
    return home;
}

// One connection for each file path. The lock guards the map and also every use of the connections
// in it.
struct CStoreCache {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<CRegistryStore>> stores;
};

CStoreCache& Cache()
{
    static CStoreCache cache;
    return cache;
}

// A SQLite connection must not be used on both sides of a fork, so none is
// open while one happens: the child and the parent reopen on their next call.
void CloseStoresBeforeFork()
{
    // The lock stays held across the fork, so no thread can open or use a connection meanwhile.
    // Open handles survive because they keep a file path and a key id, not a connection.
    Cache().lock.lock();
    Cache().stores.clear();
}

// Runs in the parent and in the child, since each has its own copy of the locked mutex.
void UnlockStoresAfterFork()
{
    Cache().lock.unlock();
}

} // namespace

// The environment is read on each call. The result is empty when the user's store is asked for and
// no home folder can be found.
std::string GetRegistryStorePath(ERegistryStore which)
{
    if (which == ERegistryStore::Machine) {
        const std::string path = Env("SUITE_MACHINE_REGISTRY");
        return path.empty() ? "/var/lib/suite/registry.db" : path;
    }
    std::string path = Env("SUITE_USER_REGISTRY");
    if (!path.empty())
        return path;
    const std::string config = Env("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored and the home folder used instead, so the store does
    // not depend on the current folder.
    if (!config.empty() && config[0] == '/')
        return config + "/suite/registry.db";
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.config/suite/registry.db";
}

// The lock is held for the object's whole life, even when no store could be opened. A thread must
// not create a second one while the first lives, because the mutex is not recursive and it would
// wait for itself.
CStoreAccess::CStoreAccess(ERegistryStore which, const std::string& file)
{
    static std::once_flag registered;
    // Registered once for the process: a second registration would lock the same mutex twice
    // before a fork and hang.
    std::call_once(registered, [] { pthread_atfork(CloseStoresBeforeFork, UnlockStoresAfterFork, UnlockStoresAfterFork); });

    CStoreCache& cache = Cache();
    m_lock = std::unique_lock(cache.lock);
    // An open handle passes the file it was opened in; an empty name asks for the current
    // location.
    m_path = file.empty() ? GetRegistryStorePath(which) : file;
    if (m_path.empty())
        return;
    auto found = cache.stores.find(m_path);
    if (found == cache.stores.end()) {
        auto store = std::make_unique<CRegistryStore>();
        // The user's settings are nobody else's business; the machine's are readable by all.
        if (!store->Open(m_path, which == ERegistryStore::User ? 0700 : 0755))
            return; // not remembered: the next call tries again
        found = cache.stores.emplace(m_path, std::move(store)).first;
    }
    // The plain pointer stays valid while this object lives, because entries are removed only
    // under the lock it holds.
    m_store = found->second.get();
}
