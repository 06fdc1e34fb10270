/*
 * Turns registry calls into work on a SQLite store: a handle and a '\'-separated path become a key
 * id, or a path from the root, which the store then looks up or changes. A handle is sought first
 * among the predefined keys, then in a process-wide table of constant records that opening and
 * creating fill and closing empties. The rights to read and write values are checked here against
 * that record; lookups and transactions are left to the store, which stays locked while a
 * CStoreAccess lives. The A forms convert names and string data between UTF-8 and UTF-16 around
 * the same helpers.
 */
#include "platform/kernel/Registry.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/RegistryStore.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What an HKEY stands for. A key that is not in the store (yet) has id 0 and
// is found again by its path from the store's root on every use: the
// HKEY_CLASSES_ROOT predefined key, and the keys Windows always has.
struct COpenKey {
    ERegistryStore store { ERegistryStore::User };
    std::string file;                 // the store it was opened in; empty: the current one
    KeyId id { 0 };
    std::vector<std::u16string> path; // from the root, as the caller spelled it
    // Holds rights already put through MapAccess, since the later checks test only the specific
    // KEY_ bits.
    REGSAM access { KEY_ALL_ACCESS };
};

using OpenKeyPtr = std::shared_ptr<const COpenKey>;

// Either bit makes OpenKey treat the request as one for writing, which a read-only store refuses.
// KEY_WRITE (0x20006) contains both, KEY_READ (0x20019) neither.
constexpr REGSAM kWriteAccess = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
// Counted in UTF-16 units for each part of a path, not for the whole path: 255 pass, 256 do not.
constexpr size_t kMaxKeyNameChars = 255;

// Programs also ask for generic rights; they stand for these key rights.
REGSAM MapAccess(REGSAM access)
{
    constexpr REGSAM kGenericRead = 0x80000000;
    constexpr REGSAM kGenericWrite = 0x40000000;
    constexpr REGSAM kGenericExecute = 0x20000000;
    constexpr REGSAM kGenericAll = 0x10000000;
    constexpr REGSAM kMaximumAllowed = 0x02000000;
    // The generic bits stay set beside the added ones, so 0x80000000 becomes 0x80020019; the
    // checks never look at them.
    REGSAM mapped = access;
    if (access & (kGenericRead | kGenericExecute))
        mapped |= KEY_READ;
    if (access & kGenericWrite)
        mapped |= KEY_WRITE;
    // KEY_ALL_ACCESS includes both bits of kWriteAccess, so either request also counts as one for
    // writing.
    if (access & (kGenericAll | kMaximumAllowed))
        mapped |= KEY_ALL_ACCESS;
    return mapped;
}

// The process's open handles by number. Each method takes the lock itself, and the records are
// shared and constant, so one that Find returned stays valid while another thread closes the
// handle.
class CKeyTable {
public:
    HKEY Insert(COpenKey key)
    {
        std::lock_guard lock(m_lock);
        const std::uintptr_t value = m_next;
        m_next += 4; // never reused, so a stale handle cannot reach a newer key
        m_keys.emplace(value, std::make_shared<const COpenKey>(std::move(key)));
        return reinterpret_cast<HKEY>(value);
    }

    // Gives null for a number that was never handed out or is already closed; callers report that
    // as ERROR_INVALID_HANDLE.
    OpenKeyPtr Find(HKEY key)
    {
        std::lock_guard lock(m_lock);
        const auto found = m_keys.find(reinterpret_cast<std::uintptr_t>(key));
        return found == m_keys.end() ? nullptr : found->second;
    }

    // The result tells whether the handle was open, so closing it twice is reported the second
    // time.
    bool Remove(HKEY key)
    {
        std::lock_guard lock(m_lock);
        return m_keys.erase(reinterpret_cast<std::uintptr_t>(key)) != 0;
    }

private:
    std::mutex m_lock;
    std::map<std::uintptr_t, OpenKeyPtr> m_keys;
    // Starts above zero because null is what OpenKey leaves in the result when it fails.
    std::uintptr_t m_next { 4 };
};

CKeyTable& Keys()
{
    static CKeyTable table;
    return table;
}

// The records leave the file empty, so each use of a predefined key asks for the current store
// path again. The classes record has id 0 because its two keys may not exist in the store yet; it
// is reached by path from the root.
OpenKeyPtr Predefined(HKEY key)
{
    static const OpenKeyPtr classes = std::make_shared<const COpenKey>(
        COpenKey { ERegistryStore::Machine, {}, 0, { u"SOFTWARE", u"Classes" }, KEY_ALL_ACCESS });
    static const OpenKeyPtr user = std::make_shared<const COpenKey>(
        COpenKey { ERegistryStore::User, {}, CRegistryStore::kRootKey, {}, KEY_ALL_ACCESS });
    static const OpenKeyPtr machine = std::make_shared<const COpenKey>(
        COpenKey { ERegistryStore::Machine, {}, CRegistryStore::kRootKey, {}, KEY_ALL_ACCESS });

    // Sign-extended, 0x80000001 arrives as 0xFFFFFFFF80000001 and is cut back to its low half
    // before the comparison.
    std::uint64_t value = reinterpret_cast<std::uintptr_t>(key);
    // Code that widened the value from a LONG has it sign-extended.
    if ((value >> 32) == 0xFFFFFFFF)
        value &= 0xFFFFFFFF;
    switch (value) {
    case 0x80000000:
        return classes;
    case 0x80000001:
        return user;
    case 0x80000002:
        return machine;
    default:
        return nullptr;
    }
}

bool IsPredefined(HKEY key)
{
    return Predefined(key) != nullptr;
}

OpenKeyPtr Resolve(HKEY key)
{
    if (OpenKeyPtr predefined = Predefined(key))
        return predefined;
    return Keys().Find(key);
}

// Lowers one UTF-16 unit at a time, so the length never changes. The store folds its names in the
// same way, and the two must agree on what counts as the same name.
std::u16string Fold(std::u16string_view text)
{
    std::u16string folded(text);
    for (char16_t& c : folded)
        c = ToLowerChar(c);
    return folded;
}

// Appends the parts of the path in order. A null or empty path adds none and succeeds, which means
// the key itself; a leading or doubled '\' is refused. After an error `parts` may hold the parts
// read so far.
LONG SplitPath(LPCWSTR subKey, std::vector<std::u16string>& parts)
{
    std::u16string_view rest = subKey ? subKey : u"";
    if (rest.empty())
        return ERROR_SUCCESS;
    if (rest.front() == u'\\')
        return ERROR_BAD_PATHNAME;
    // Only one separator is dropped: "a\" gives the part "a", while "a\\" still ends in an empty
    // part that the loop refuses.
    if (rest.back() == u'\\')
        rest.remove_suffix(1);
    for (;;) {
        const size_t slash = rest.find(u'\\');
        const std::u16string_view part = rest.substr(0, slash);
        if (part.empty())
            return ERROR_BAD_PATHNAME;
        if (part.size() > kMaxKeyNameChars)
            return ERROR_INVALID_PARAMETER;
        parts.emplace_back(part);
        if (slash == std::u16string_view::npos)
            return ERROR_SUCCESS;
        rest.remove_prefix(slash + 1);
    }
}

// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion exists on
// every Windows system, and programs find the shared folders through it.
bool IsWindowsCurrentVersion(const COpenKey& key)
{
    static const char16_t* const kPath[] = { u"software", u"microsoft", u"windows", u"currentversion" };
    // The equal length keeps the index below inside kPath, and keeps parents and subkeys of this
    // key from matching.
    if (key.store != ERegistryStore::Machine || key.path.size() != std::size(kPath))
        return false;
    for (size_t i = 0; i < key.path.size(); ++i) {
        // kPath is written in lower case, so only the caller's spelling has to be folded.
        if (Fold(key.path[i]) != kPath[i])
            return false;
    }
    return true;
}

// The stored size includes the terminating zero: a text of four units gives (4 + 1) * 2 = 10
// bytes.
void SetWideText(CRegValue& value, const std::u16string& text)
{
    value.type = REG_SZ;
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    value.data.assign(bytes, bytes + (text.size() + 1) * sizeof(char16_t));
}

// Asked only after the store had no such value, so a stored value takes precedence. On false
// `value` is left as it was.
bool ProvidedValue(const COpenKey& key, std::u16string_view name, CRegValue& value)
{
    if (!IsWindowsCurrentVersion(key))
        return false;
    const std::u16string folded = Fold(name);
    if (folded == u"commonfilesdir")
        SetWideText(value, GetCommonFilesFolder());
    else if (folded == u"programfilesdir")
        SetWideText(value, GetProgramFilesFolder());
    else
        return false;
    return true;
}

// The common path of opening and creating. The handle enters the table as the last step, so no
// error leaves one behind for the caller to close.
LONG OpenKey(HKEY parentKey, LPCWSTR subKey, REGSAM access, bool create, HKEY* result, DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const OpenKeyPtr parent = Resolve(parentKey);
    if (!parent)
        return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> parts;
    LONG error = SplitPath(subKey, parts);
    if (error != ERROR_SUCCESS)
        return error;

    // The new key inherits its parent's store and file, and its path is kept in full from the
    // root. Opening ".abc" below HKEY_CLASSES_ROOT gives SOFTWARE, Classes, .abc, walked from the
    // root because that parent has id 0.
    COpenKey key { parent->store, parent->file, 0, parent->path, MapAccess(access) };
    key.path.insert(key.path.end(), parts.begin(), parts.end());
    // Below a key that is not in the store the walk starts at the root.
    const KeyId base = parent->id != 0 ? parent->id : CRegistryStore::kRootKey;
    // Refers to one of two locals without copying, so neither may change or be moved from before
    // the store calls are done.
    const std::vector<std::u16string>& walk = parent->id != 0 ? parts : key.path;
    const bool wantsWrite = (key.access & kWriteAccess) != 0;

    // The store stays locked until the function returns, so Insert takes the table's lock inside
    // it. The table's methods must therefore never open a store, or two threads could wait for
    // each other.
    CStoreAccess store(key.store, key.file);
    // Ties the handle to the file in use now; a later change of the environment variables does not
    // move it to another store.
    key.file = store.Path();
    if (create) {
        if (!store)
            return ERROR_ACCESS_DENIED;
        bool created = false;
        // The parent's right matters only for missing keys: without it an existing path still
        // opens, and a missing one gives ERROR_ACCESS_DENIED.
        error = store->CreateKey(base, walk, (parent->access & KEY_CREATE_SUB_KEY) != 0, key.id, created);
        if (error != ERROR_SUCCESS)
            return error;
        // On a read-only store CreateKey only finds keys, so an existing key can still be opened
        // here for reading.
        if (wantsWrite && store->IsReadOnly())
            return ERROR_ACCESS_DENIED;
        if (disposition)
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    } else {
        // A store that cannot be opened is no error yet, since the CurrentVersion key must open
        // for reading even then.
        if (store) {
            error = store->FindKey(base, walk, key.id);
            if (error != ERROR_SUCCESS)
                return error;
        }
        // FindKey reports a missing key as success with id 0. This test comes before the one for
        // writing, so a missing key is "not found" even where writing would be refused.
        if (key.id == 0 && !IsWindowsCurrentVersion(key))
            return ERROR_FILE_NOT_FOUND;
        if (wantsWrite && (!store || store->IsReadOnly()))
            return ERROR_ACCESS_DENIED;
    }
    *result = Keys().Insert(std::move(key));
    return ERROR_SUCCESS;
}

LONG LoadValue(HKEY key, std::u16string_view name, CRegValue& value)
{
    const OpenKeyPtr open = Resolve(key);
    if (!open)
        return ERROR_INVALID_HANDLE;
    if (!(open->access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    LONG error = ERROR_FILE_NOT_FOUND;
    {
        CStoreAccess store(open->store, open->file);
        // The record is constant, so an id found by path is not kept in it; the next call looks
        // again and sees a key created or deleted meanwhile.
        KeyId id = open->id;
        if (store && id == 0) {
            const LONG found = store->FindKey(CRegistryStore::kRootKey, open->path, id);
            // Only a failed lookup ends here. A key that is merely missing keeps id 0 and
            // ERROR_FILE_NOT_FOUND, which lets ProvidedValue answer.
            if (found != ERROR_SUCCESS)
                return found;
        }
        if (store && id != 0)
            error = store->QueryValue(id, name, value);
    }
    // Outside the store's lock: the install layout is another module's.
    if (error == ERROR_FILE_NOT_FOUND && ProvidedValue(*open, name, value))
        return ERROR_SUCCESS;
    return error;
}

// The type is reported even when the buffer is too small. For a value of 6 bytes and a buffer of
// 4, *dataBytes becomes 6 and the buffer is not touched.
LONG CopyOut(const CRegValue& value, DWORD* type, BYTE* data, DWORD* dataBytes)
{
    if (type)
        *type = value.type;
    if (!dataBytes)
        return ERROR_SUCCESS;
    const auto needed = static_cast<DWORD>(value.data.size());
    if (data && *dataBytes < needed) {
        *dataBytes = needed;
        return ERROR_MORE_DATA;
    }
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (data && needed != 0)
        std::memcpy(data, value.data.data(), needed);
    *dataBytes = needed;
    return ERROR_SUCCESS;
}

LONG StoreValue(HKEY key, std::u16string_view name, DWORD type, const BYTE* data, DWORD bytes)
{
    const OpenKeyPtr open = Resolve(key);
    if (!open)
        return ERROR_INVALID_HANDLE;
    if (!(open->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    CStoreAccess store(open->store, open->file);
    if (!store)
        return ERROR_ACCESS_DENIED;
    static const std::vector<std::u16string> here;
    // With a known id the value goes straight to that key. Otherwise the store walks the full path
    // from the root and creates missing keys in the transaction that writes the value.
    if (open->id != 0)
        return store->SetValue(open->id, here, name, type, data, bytes);
    return store->SetValue(CRegistryStore::kRootKey, open->path, name, type, data, bytes);
}

// The types whose data the A forms convert; data of other types passes through byte for byte.
bool IsText(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The A forms' names; null stays null (the default value, the key itself).
LONG WideName(LPCSTR name, std::u16string& wide, LPCWSTR& result)
{
    // The result is null or points into `wide`, so the caller must keep that string alive and
    // unchanged while using the name.
    result = nullptr;
    if (!name)
        return ERROR_SUCCESS;
    if (!Utf8ToUtf16(name, wide))
        return ERROR_NO_UNICODE_TRANSLATION;
    result = wide.c_str();
    return ERROR_SUCCESS;
}

} // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, HKEY* result)
{
    return OpenKey(key, subKey, access, false, result, nullptr);
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result)
{
    std::u16string wide;
    LPCWSTR name = nullptr;
    if (const LONG error = WideName(subKey, wide, name); error != ERROR_SUCCESS)
        return error;
    return RegOpenKeyExW(key, name, options, access, result);
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, const SECURITY_ATTRIBUTES*,
    HKEY* result, DWORD* disposition)
{
    return OpenKey(key, subKey, access, true, result, disposition);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD options, REGSAM access,
    const SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition)
{
    std::u16string wide;
    LPCWSTR name = nullptr;
    if (const LONG error = WideName(subKey, wide, name); error != ERROR_SUCCESS)
        return error;
    return RegCreateKeyExW(key, name, reserved, nullptr, options, access, security, result, disposition);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataBytes)
{
    // A buffer without a size could not be bounded, so it is refused before anything is read.
    if (reserved || (data && !dataBytes))
        return ERROR_INVALID_PARAMETER;
    CRegValue value;
    if (const LONG error = LoadValue(key, valueName ? valueName : u"", value); error != ERROR_SUCCESS)
        return error;
    return CopyOut(value, type, data, dataBytes);
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataBytes)
{
    if (reserved || (data && !dataBytes))
        return ERROR_INVALID_PARAMETER;
    std::u16string wide;
    LPCWSTR name = nullptr;
    if (const LONG error = WideName(valueName, wide, name); error != ERROR_SUCCESS)
        return error;
    CRegValue value;
    if (const LONG error = LoadValue(key, name ? name : u"", value); error != ERROR_SUCCESS)
        return error;
    // Converting before CopyOut makes sizes and ERROR_MORE_DATA count UTF-8 bytes: "é" with its
    // zero takes 4 bytes in the store and 3 here.
    if (IsText(value.type)) {
        // An odd last byte is no UTF-16 unit and has no UTF-8 form; it is dropped.
        std::u16string text(value.data.size() / sizeof(char16_t), u'\0');
        std::memcpy(text.data(), value.data.data(), text.size() * sizeof(char16_t));
        std::string utf8;
        if (!Utf16ToUtf8(text, utf8))
            return ERROR_NO_UNICODE_TRANSLATION;
        value.data.assign(utf8.begin(), utf8.end());
    }
    return CopyOut(value, type, data, dataBytes);
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataBytes)
{
    // Null data with a length of zero is allowed and stores an empty value.
    if (!data && dataBytes != 0)
        return ERROR_NOACCESS;
    return StoreValue(key, valueName ? valueName : u"", type, data, dataBytes);
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataBytes)
{
    if (!data && dataBytes != 0)
        return ERROR_NOACCESS;
    std::u16string wide;
    LPCWSTR name = nullptr;
    if (const LONG error = WideName(valueName, wide, name); error != ERROR_SUCCESS)
        return error;
    // Empty text has nothing to convert, and leaving here avoids building a view on a null
    // pointer.
    if (!IsText(type) || dataBytes == 0)
        return StoreValue(key, name ? name : u"", type, data, dataBytes);
    std::u16string text;
    // The view's length comes from dataBytes, not from the first zero, so terminators and the
    // zeros between REG_MULTI_SZ strings are converted too: "ab" with its zero goes from 3 bytes
    // to 6.
    if (!Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), dataBytes), text))
        return ERROR_NO_UNICODE_TRANSLATION;
    return StoreValue(key, name ? name : u"", type, reinterpret_cast<const BYTE*>(text.data()),
        static_cast<DWORD>(text.size() * sizeof(char16_t)));
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    const OpenKeyPtr open = Resolve(key);
    if (!open)
        return ERROR_INVALID_HANDLE;
    if (!(open->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    CStoreAccess store(open->store, open->file);
    if (!store)
        return ERROR_ACCESS_DENIED;
    KeyId id = open->id;
    // Unlike a write, a deletion never creates the key; if the path is not in the store there is
    // nothing to delete.
    if (id == 0) {
        if (const LONG error = store->FindKey(CRegistryStore::kRootKey, open->path, id); error != ERROR_SUCCESS)
            return error;
        if (id == 0)
            return ERROR_FILE_NOT_FOUND;
    }
    // Deleting a stored CommonFilesDir or ProgramFilesDir under CurrentVersion makes later reads
    // answer from the install layout again.
    return store->DeleteValue(id, valueName ? valueName : u"");
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    const OpenKeyPtr open = Resolve(key);
    if (!open)
        return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> parts;
    if (const LONG error = SplitPath(subKey, parts); error != ERROR_SUCCESS)
        return error;
    // An empty path would name the handle's own key, which this call does not delete.
    if (parts.empty())
        return ERROR_INVALID_PARAMETER;
    CStoreAccess store(open->store, open->file);
    if (!store || store->IsReadOnly())
        return ERROR_ACCESS_DENIED;
    if (open->id != 0)
        return store->DeleteKey(open->id, parts);
    // The record is constant and shared, so the full path is put together in a copy.
    std::vector<std::u16string> path = open->path;
    path.insert(path.end(), parts.begin(), parts.end());
    return store->DeleteKey(CRegistryStore::kRootKey, path);
}

LONG RegCloseKey(HKEY key)
{
    if (IsPredefined(key))
        return ERROR_SUCCESS;
    // Drops only the table's reference; a call on another thread that already resolved the handle
    // keeps its record until it ends.
    return Keys().Remove(key) ? ERROR_SUCCESS : static_cast<LONG>(ERROR_INVALID_HANDLE);
}
