/*
 * Reads registry values under one path from two roots, the current user's before the machine's,
 * and turns Win32 errors into a few HRESULTs. Open fills the handles that the flags ask for; the
 * read methods hand a lambda to ReadInOrder, which runs it on one open handle after the other
 * until a result settles the search. A read needs no earlier Open, because ReadInOrder then works
 * through a temporary object with the same path and flags.
 */
#include "skinlib/CVekRegKey.h"

#include <cstring>
#include <vector>

namespace {

constexpr HRESULT kMoreData = HRESULT_FROM_WIN32(ERROR_MORE_DATA);
constexpr HRESULT kCannotOpen = HRESULT_FROM_WIN32(ERROR_CANTOPEN);

// What stops the search at once rather than going on to the machine's key.
bool EndsTheSearch(HRESULT hr) { return hr == kMoreData || hr == E_OUTOFMEMORY; }

} // namespace

HRESULT QueryRegValue(HKEY key, LPCWSTR valueName, DWORD* type, BYTE* data, DWORD* size)
{
    const LONG error = RegQueryValueExW(key, valueName, nullptr, type, data, size);
    if (error == ERROR_SUCCESS)
        return S_OK;
    // The API reports the needed size with ERROR_MORE_DATA; that size is dropped here too, so a
    // failure always leaves 0.
    if (size != nullptr)
        *size = 0;
    switch (error) {
    case ERROR_MORE_DATA:
        return kMoreData;
    case ERROR_CANTOPEN:
        return kCannotOpen;
    case ERROR_OUTOFMEMORY:
        return E_OUTOFMEMORY;
    default:
        return E_FAIL;
    }
}

CVekRegKey::CVekRegKey(LPCWSTR keyPath, DWORD flags)
    : m_keyPath(keyPath != nullptr ? keyPath : u"")
    , m_flags(flags)
{
}

CVekRegKey::~CVekRegKey() { Close(); }

HRESULT CVekRegKey::Open()
{
    Close();
    const bool user = (m_flags & (VEK_REG_USER_READ | VEK_REG_USER_WRITE)) != 0;
    const bool machine = (m_flags & (VEK_REG_MACHINE_READ | VEK_REG_MACHINE_WRITE)) != 0;
    const auto open = [&](HKEY root, HKEY& key) {
        if ((m_flags & (VEK_REG_USER_READ | VEK_REG_MACHINE_READ)) != 0) {
            if (RegOpenKeyExW(root, m_keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
                key = nullptr;
        } else if (RegCreateKeyExW(root, m_keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr)
            != ERROR_SUCCESS) {
            key = nullptr;
        }
    };
    if ((m_flags & 0xF) != 0) {
        if (user)
            open(HKEY_CURRENT_USER, m_userKey);
        if (machine)
            open(HKEY_LOCAL_MACHINE, m_machineKey);
    }
    if (m_userKey != nullptr || m_machineKey != nullptr)
        return S_OK;
    Close();
    return kCannotOpen;
}

HRESULT CVekRegKey::Close()
{
    HRESULT hr = S_OK;
    // Each handle becomes null even when its close fails, so a later Close, from Open or the
    // destructor, finds nothing to close twice.
    for (HKEY* key : { &m_machineKey, &m_userKey }) {
        if (*key != nullptr) {
            if (RegCloseKey(*key) != ERROR_SUCCESS)
                hr = E_FAIL;
            *key = nullptr;
        }
    }
    return hr;
}

// `read(key)` on the user's key, then the machine's; a key object that is
// not open reads through a copy opened for this read.
template <class Read>
HRESULT CVekRegKey::ReadInOrder(Read read)
{
    if (m_userKey == nullptr && m_machineKey == nullptr) {
        // The copy's destructor closes its keys on return. The nested call cannot come back to
        // this branch, as Open succeeds only with at least one handle set.
        CVekRegKey copy(m_keyPath, m_flags);
        if (FAILED(copy.Open()))
            return kCannotOpen;
        return copy.ReadInOrder(read);
    }
    HRESULT hr = E_FAIL;
    for (HKEY key : { m_userKey, m_machineKey }) {
        if (key == nullptr)
            continue;
        hr = read(key);
        // A missing value or a wrong type moves on to the machine's key. A value that is there but
        // does not fit stops here, so the machine's value is not given in its place.
        if (hr == S_OK || EndsTheSearch(hr))
            return hr;
    }
    return E_FAIL;
}

HRESULT CVekRegKey::ReadString(LPCWSTR valueName, LPWSTR buffer, DWORD* length)
{
    if (length == nullptr)
        return E_POINTER;
    const DWORD capacity = *length;
    const HRESULT hr = ReadInOrder([&](HKEY key) {
        DWORD type = REG_NONE, size = 0;
        HRESULT got = QueryRegValue(key, valueName, &type, nullptr, &size);
        if (FAILED(got))
            return got;
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            *length = 0;
            return E_FAIL;
        }
        // One unit more than size / 2 leaves room for an odd byte: 5 bytes give 3 units, which
        // hold 6.
        std::vector<WCHAR> stored(size / 2 + 1, 0);
        DWORD read = size;
        got = QueryRegValue(key, valueName, &type, reinterpret_cast<BYTE*>(stored.data()), &read);
        if (FAILED(got))
            return got;
        // A text stored without its terminator still gets one.
        const DWORD units = read / 2;
        const bool terminated = units > 0 && stored[units - 1] == 0;
        // "ab" stored with its terminator is 6 bytes: 3 units, needed 3. Stored without it, it is
        // 4 bytes: 2 units, needed again 3, and the write at needed - 1 adds the terminator.
        const DWORD needed = terminated ? units : units + 1;
        *length = needed;
        if (buffer == nullptr)
            return S_OK;
        if (capacity < needed)
            return kMoreData;
        std::memcpy(buffer, stored.data(), units * sizeof(WCHAR));
        buffer[needed - 1] = 0;
        return S_OK;
    });
    if (hr != S_OK) {
        if (buffer != nullptr && capacity > 0)
            buffer[0] = 0;
        // When the caller's buffer was too short, *length keeps the needed size, so the caller can
        // enlarge the buffer and ask again.
        if (!EndsTheSearch(hr))
            *length = 0;
    }
    return hr;
}

HRESULT CVekRegKey::ReadDword(LPCWSTR valueName, DWORD* value)
{
    if (value == nullptr)
        return E_POINTER;
    return ReadInOrder([&](HKEY key) {
        DWORD read = 0;
        DWORD size = sizeof read;
        // A value longer than 4 bytes gives kMoreData, which ends the search; *value changes only
        // on success.
        const HRESULT hr = QueryRegValue(key, valueName, nullptr, reinterpret_cast<BYTE*>(&read), &size);
        if (hr == S_OK)
            *value = read;
        return hr;
    });
}

void ReadRegString(CVekRegKey& key, HRESULT& result, CString& text)
{
    text.Empty();
    DWORD length = 0;
    result = key.QueryString(nullptr, &length);
    if (FAILED(result) || length == 0)
        return;
    std::vector<WCHAR> buffer(length + 1, 0);
    // The second call takes the buffer's size, not the text's: a length of 3 from the first call
    // becomes 4.
    length = static_cast<DWORD>(buffer.size());
    result = key.QueryString(buffer.data(), &length);
    if (result == S_OK)
        text = buffer.data();
}
