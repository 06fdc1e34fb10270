/*
 * Seals secrets with AES-256-GCM under a key kept in a file of the user's configuration folder,
 * and opens them again. Both calls check their arguments first, fetch the key through UserKey,
 * allocate the result and hand the cipher work to Seal or Open. Only sealing may create the key
 * file; opening without one fails. The key sits in a CKeyHolder on the stack, which wipes it on
 * every return path.
 */
#include "platform/kernel/DataProtection.h"

#include "platform/kernel/SystemMessages.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The blob: magic, version, nonce, the sealed bytes (as long as the
// plain ones), the tag. The magic and the version are authenticated too.
constexpr BYTE kMagic[4] = { 'S', 'D', 'P', 'B' };
constexpr BYTE kVersion = 1;
constexpr size_t kHeaderBytes = sizeof(kMagic) + 1;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
// 5 + 12 + 16 = 33 bytes, so a secret of 10 bytes makes a blob of 43.
constexpr size_t kOverheadBytes = kHeaderBytes + kNonceBytes + kTagBytes;
constexpr size_t kKeyBytes = 32;
constexpr const char* kKeyFileName = "protection.key";

using CKey = std::array<unsigned char, kKeyBytes>;

// Clears the key when it goes.
struct CKeyHolder {
    CKey bytes {};
    ~CKeyHolder() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// A relative XDG_CONFIG_HOME is ignored. Without a usable HOME the password database is asked, and
// an empty result means there is no place for a key.
std::string ConfigFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/suite";
    std::string home;
    if (const char* value = std::getenv("HOME"); value != nullptr)
        home = value;
    if (home.empty()) {
        if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
            home = entry->pw_dir;
    }
    return home.empty() ? std::string() : home + "/.config/suite";
}

void CreateFolders(const std::string& folder)
{
    // The search starts at 1 to pass over the root's slash: "/a/b/c" makes "/a" and "/a/b" here
    // and the whole path after the loop. Results are ignored, as a folder that exists is no
    // failure; one that could not be made shows when the temporary key file is created.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        mkdir(folder.substr(0, slash).c_str(), 0700);
    mkdir(folder.c_str(), 0700);
}

// A write may take fewer bytes than asked, so the loop goes on from where it stopped.
bool WriteAll(int fd, const unsigned char* data, size_t bytes)
{
    while (bytes != 0) {
        const ssize_t written = write(fd, data, bytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        bytes -= static_cast<size_t>(written);
    }
    return true;
}

// The key file, used only when it is a plain file of the user's own that no
// one else may read or write, of exactly the key's length.
bool ReadKeyFile(const std::string& path, CKey& key)
{
    // With O_NOFOLLOW the open fails when the last component is a symbolic link. The checks below
    // use the descriptor, so they concern the very file that is read, even if the name is changed
    // meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // The mask 07777 takes in the set-id and sticky bits, so the mode must be 0600 exactly.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid()
        && (info.st_mode & 07777) == 0600 && info.st_size == static_cast<off_t>(kKeyBytes);
    size_t got = 0;
    while (ok && got < kKeyBytes) {
        const ssize_t n = read(fd, key.data() + got, kKeyBytes - got);
        if (n < 0 && errno == EINTR)
            continue;
        // An end of file before 32 bytes counts as failure; `key` may then be partly filled and
        // must not be used.
        ok = n > 0;
        if (ok)
            got += static_cast<size_t>(n);
    }
    close(fd);
    return ok;
}

// A new key, written whole under a temporary name and linked into place, so
// no one ever reads half a key, and a key another process made first wins.
bool CreateKeyFile(const std::string& folder, const std::string& path)
{
    CKeyHolder fresh;
    if (RAND_bytes(fresh.bytes.data(), static_cast<int>(fresh.bytes.size())) != 1)
        return false;
    // The temporary file is in the key's own folder because a hard link cannot cross file systems.
    // mkostemp writes the chosen name over the X's in this string.
    std::string temporary = folder + "/.protection.key.XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        return false;
    // The bytes are synced before the link, so the final name is not given to a file whose content
    // has yet to reach the disk.
    const bool written = fchmod(fd, 0600) == 0 && WriteAll(fd, fresh.bytes.data(), fresh.bytes.size())
        && fsync(fd) == 0;
    close(fd);
    // link fails with EEXIST when the name is taken, where rename would replace the other key and
    // leave blobs sealed with it unopenable.
    const bool linked = written && link(temporary.c_str(), path.c_str()) == 0;
    // errno is read before unlink, which may change it.
    const bool another = written && !linked && errno == EEXIST; // read below like any other
    // After a successful link the file lives on under its final name; only the temporary name
    // goes.
    unlink(temporary.c_str());
    return linked || another;
}

// The user's key; made when `create` and there is none.
bool UserKey(CKey& key, bool create)
{
    const std::string folder = ConfigFolder();
    if (folder.empty())
        return false;
    const std::string path = folder + "/" + kKeyFileName;
    if (ReadKeyFile(path, key))
        return true;
    struct stat info {};
    // lstat does not follow links, so a symbolic link that points nowhere also counts as an
    // existing file.
    if (!create || lstat(path.c_str(), &info) == 0)
        return false; // there is a file, but not one to trust: never replaced
    CreateFolders(folder);
    // The key is read back from the file, not taken from the one just generated: when two
    // processes race, the loser must use the winner's key.
    return CreateKeyFile(folder, path) && ReadKeyFile(path, key);
}

struct CCipherContext {
    EVP_CIPHER_CTX* ctx { EVP_CIPHER_CTX_new() };
    ~CCipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// `blob` must have room for `bytes` + kOverheadBytes.
bool Seal(const CKey& key, const BYTE* plain, size_t bytes, BYTE* blob)
{
    std::memcpy(blob, kMagic, sizeof(kMagic));
    blob[sizeof(kMagic)] = kVersion;
    BYTE* nonce = blob + kHeaderBytes;
    BYTE* sealed = nonce + kNonceBytes;
    // Each blob gets a new nonce, since GCM loses its protection when a nonce is used twice with
    // one key.
    if (RAND_bytes(nonce, static_cast<int>(kNonceBytes)) != 1)
        return false;
    CCipherContext cipher;
    int length = 0;
    // The order is fixed: key and nonce, the header as authenticated data (null output), the
    // secret, the final step, and only then the tag. GCM's final step writes no bytes, so the tag
    // can go directly after the sealed ones.
    return cipher.ctx != nullptr
        && EVP_EncryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1
        && EVP_EncryptUpdate(cipher.ctx, nullptr, &length, blob, static_cast<int>(kHeaderBytes)) == 1
        && (bytes == 0 || EVP_EncryptUpdate(cipher.ctx, sealed, &length, plain, static_cast<int>(bytes)) == 1)
        && EVP_EncryptFinal_ex(cipher.ctx, sealed + bytes, &length) == 1
        && EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), sealed + bytes) == 1;
}

bool Open(const CKey& key, const BYTE* blob, size_t plainBytes, BYTE* plain)
{
    const BYTE* nonce = blob + kHeaderBytes;
    const BYTE* sealed = nonce + kNonceBytes;
    std::array<unsigned char, kTagBytes> tag {};
    std::memcpy(tag.data(), sealed + plainBytes, kTagBytes);
    CCipherContext cipher;
    int length = 0;
    // The tag is compared only in the final step, when `plain` already holds decrypted bytes. On
    // false the caller must discard them.
    return cipher.ctx != nullptr
        && EVP_DecryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1
        && EVP_DecryptUpdate(cipher.ctx, nullptr, &length, blob, static_cast<int>(kHeaderBytes)) == 1
        && (plainBytes == 0
            || EVP_DecryptUpdate(cipher.ctx, plain, &length, sealed, static_cast<int>(plainBytes)) == 1)
        && EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) == 1
        && EVP_DecryptFinal_ex(cipher.ctx, plain + plainBytes, &length) == 1;
}

// `out` is cleared only once the checks pass; a refused call leaves it as it was. `in` and `out`
// must be different objects, as `in` is read after the clearing.
BOOL CheckArguments(const DATA_BLOB* in, const DATA_BLOB* entropy, DWORD flags, DATA_BLOB* out)
{
    if (in == nullptr || out == nullptr || (in->cbData != 0 && in->pbData == nullptr))
        return Fail(ERROR_INVALID_PARAMETER);
    if ((entropy != nullptr && entropy->cbData != 0) || (flags & CRYPTPROTECT_LOCAL_MACHINE) != 0)
        return Fail(ERROR_NOT_SUPPORTED);
    out->cbData = 0;
    out->pbData = nullptr;
    return TRUE;
}

} // namespace

BOOL IsProtectedDataBlob(const BYTE* data, DWORD bytes)
{
    return data != nullptr && bytes >= kHeaderBytes && std::memcmp(data, kMagic, sizeof(kMagic)) == 0
        && data[sizeof(kMagic)] == kVersion;
}

BOOL CryptProtectData(const DATA_BLOB* in, LPCWSTR, const DATA_BLOB* entropy, void*, CRYPTPROTECT_PROMPTSTRUCT*,
    DWORD flags, DATA_BLOB* out)
{
    if (!CheckArguments(in, entropy, flags, out))
        return FALSE;
    // The lengths go to OpenSSL as int, so the whole blob is kept within 0x7FFFFFFF bytes.
    if (in->cbData > 0x7FFFFFFFu - kOverheadBytes)
        return Fail(ERROR_INVALID_PARAMETER);
    CKeyHolder key;
    if (!UserKey(key.bytes, true))
        return Fail(ERROR_ACCESS_DENIED);
    const size_t total = in->cbData + kOverheadBytes;
    auto* blob = static_cast<BYTE*>(LocalAlloc(LPTR, total));
    if (blob == nullptr)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    if (!Seal(key.bytes, in->pbData, in->cbData, blob)) {
        LocalFree(blob);
        return Fail(NTE_BAD_DATA);
    }
    out->cbData = static_cast<DWORD>(total);
    out->pbData = blob;
    return TRUE;
}

BOOL CryptUnprotectData(const DATA_BLOB* in, LPWSTR* description, const DATA_BLOB* entropy, void*,
    CRYPTPROTECT_PROMPTSTRUCT*, DWORD flags, DATA_BLOB* out)
{
    if (description != nullptr)
        *description = nullptr;
    if (!CheckArguments(in, entropy, flags, out))
        return FALSE;
    if (!IsProtectedDataBlob(in->pbData, in->cbData))
        return Fail(ERROR_INVALID_DATA);
    // The magic and version need only 5 bytes. A blob of 5 to 32 bytes would make the subtraction
    // below wrap; 33 bytes is a sealed empty secret.
    if (in->cbData < kOverheadBytes)
        return Fail(NTE_BAD_DATA);
    CKeyHolder key;
    if (!UserKey(key.bytes, false))
        return Fail(NTE_BAD_DATA); // no key: nothing it sealed can open
    const size_t plainBytes = in->cbData - kOverheadBytes;
    // One spare byte, so an empty secret still has memory to hand out.
    auto* plain = static_cast<BYTE*>(LocalAlloc(LPTR, plainBytes + 1));
    if (plain == nullptr)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    if (!Open(key.bytes, in->pbData, plainBytes, plain)) {
        // A failed Open may have left decrypted bytes here, so they are wiped before the memory is
        // given back.
        OPENSSL_cleanse(plain, plainBytes + 1);
        LocalFree(plain);
        return Fail(NTE_BAD_DATA);
    }
    out->cbData = static_cast<DWORD>(plainBytes);
    out->pbData = plain;
    return TRUE;
}
