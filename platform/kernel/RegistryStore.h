#pragma once
// Private to the registry calls: one registry store is one SQLite file with
// a table of keys and a table of values. Key identity is the row id; the
// root key of a store is row 1. Names are kept as written and matched on a
// folded copy (ToLowerChar per UTF-16 unit) under a unique constraint.
//
// Nothing read is kept in the process: every call asks the file, so a
// process sees at once what another committed. Every write is one
// BEGIN IMMEDIATE transaction and waits up to 5 s for another writer.

#include "platform/base/WinTypes.h"

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

using KeyId = std::int64_t;

class CSqliteDatabase {
public:
    CSqliteDatabase() = default;
    explicit CSqliteDatabase(sqlite3* db) : m_db(db) {}
    ~CSqliteDatabase();
    CSqliteDatabase(const CSqliteDatabase&) = delete;
    CSqliteDatabase& operator=(const CSqliteDatabase&) = delete;

    sqlite3* Get() const { return m_db; }
    // Closes the connection held, if any, and takes `db`.
    void Reset(sqlite3* db);

private:
    sqlite3* m_db { nullptr };
};

class CSqliteStatement {
public:
    CSqliteStatement(sqlite3* db, const char* sql);
    ~CSqliteStatement();
    CSqliteStatement(const CSqliteStatement&) = delete;
    CSqliteStatement& operator=(const CSqliteStatement&) = delete;

    // The result of preparing; Step() repeats it when preparing failed.
    int Prepared() const { return m_prepared; }
    void Bind(int index, std::int64_t value);
    void Bind(int index, std::string_view text);
    void BindBlob(int index, const BYTE* data, DWORD bytes);
    int Step();
    void Reset();
    std::int64_t ColumnInt(int index);
    std::vector<BYTE> ColumnBlob(int index);

private:
    sqlite3_stmt* m_stmt { nullptr };
    int m_prepared { SQLITE_ERROR };
};

struct CRegValue {
    DWORD type { 0 };
    std::vector<BYTE> data;
};

enum class ERegistryStore { User, Machine };

class CRegistryStore {
public:
    static constexpr KeyId kRootKey = 1;

    CRegistryStore() = default;
    // Opens (or creates, with its folders in `folderMode`) the file; false
    // when it can be neither opened nor created.
    bool Open(const std::string& path, unsigned folderMode);
    bool IsReadOnly() const;

    // The key at `path` below `parent`; `id` is 0 when one of them is missing.
    LONG FindKey(KeyId parent, const std::vector<std::u16string>& path, KeyId& id);
    // Creates whatever is missing of `path` below `parent` in one
    // transaction. `mayCreate` false refuses with ERROR_ACCESS_DENIED when
    // something would have to be created.
    LONG CreateKey(KeyId parent, const std::vector<std::u16string>& path, bool mayCreate, KeyId& id, bool& created);

    LONG QueryValue(KeyId key, std::u16string_view name, CRegValue& value);
    // Creates `path` below `key` first when it is missing, in the same
    // transaction (the keys that exist before anyone writes to them).
    LONG SetValue(KeyId key, const std::vector<std::u16string>& path, std::u16string_view name, DWORD type,
        const BYTE* data, DWORD bytes);
    LONG DeleteValue(KeyId key, std::u16string_view name);
    // Deletes the key at `path` below `parent` with its values; a key with
    // subkeys is refused (ERROR_ACCESS_DENIED), as is the root.
    LONG DeleteKey(KeyId parent, const std::vector<std::u16string>& path);

private:
    LONG Walk(KeyId parent, const std::vector<std::u16string>& path, bool create, KeyId& id, bool& created);

    CSqliteDatabase m_db;
};

// Exclusive use of one store of this process for the length of one call:
// null when the store cannot be opened. Without a file, the location is
// looked up anew (SUITE_USER_REGISTRY, SUITE_MACHINE_REGISTRY); an open key
// passes the file it was found in. The connection is kept per file.
class CStoreAccess {
public:
    explicit CStoreAccess(ERegistryStore which, const std::string& file = {});
    CStoreAccess(const CStoreAccess&) = delete;
    CStoreAccess& operator=(const CStoreAccess&) = delete;

    explicit operator bool() const { return m_store != nullptr; }
    CRegistryStore* operator->() const { return m_store; }
    const std::string& Path() const { return m_path; }

private:
    std::unique_lock<std::mutex> m_lock;
    std::string m_path;
    CRegistryStore* m_store { nullptr };
};

std::string GetRegistryStorePath(ERegistryStore which);
