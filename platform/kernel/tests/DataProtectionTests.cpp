// Per-user data protection: round trips, the key file's rules, and blobs
// that are not ours, damaged, another user's or whose key is gone.
#include "platform/kernel/DataProtection.h"

#include "platform/kernel/SystemMessages.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<BYTE>;

// Protect or unprotect; the output copied out and freed. Empty optional on
// failure, with the last error in `error`.
bool Protect(const Bytes& plain, Bytes& sealed, DWORD* error = nullptr)
{
    DATA_BLOB in { static_cast<DWORD>(plain.size()), const_cast<BYTE*>(plain.data()) };
    DATA_BLOB out {};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        if (error != nullptr)
            *error = GetLastError();
        return false;
    }
    sealed.assign(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return true;
}

bool Unprotect(const Bytes& sealed, Bytes& plain, DWORD* error = nullptr)
{
    DATA_BLOB in { static_cast<DWORD>(sealed.size()), const_cast<BYTE*>(sealed.data()) };
    DATA_BLOB out {};
    LPWSTR description = reinterpret_cast<LPWSTR>(&in); // must come back null
    if (!CryptUnprotectData(&in, &description, nullptr, nullptr, nullptr, 0, &out)) {
        EXPECT_EQ(description, nullptr);
        if (error != nullptr)
            *error = GetLastError();
        return false;
    }
    EXPECT_EQ(description, nullptr);
    plain.assign(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return true;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

class DataProtectionTest : public ::testing::Test {
protected:
    void SetUp() override { UseHome("home"); }
    void UseHome(const std::string& name)
    {
        unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", m_dir.Narrow(name).c_str(), 1);
        fs::create_directories(m_dir.Path() / name);
    }
    fs::path KeyFile(const std::string& home = "home") const
    {
        return m_dir.Path() / home / ".config/suite/protection.key";
    }

    CTempDir m_dir;
};

} // namespace

TEST_F(DataProtectionTest, RoundTripsAndMakesAPrivateKeyOnce)
{
    EXPECT_FALSE(fs::exists(KeyFile()));
    for (const Bytes& plain : { Text(std::string("p\0a\0s\0s\0", 8)), Bytes {}, Bytes(1000, 0xA5) }) {
        Bytes sealed;
        ASSERT_TRUE(Protect(plain, sealed));
        EXPECT_TRUE(IsProtectedDataBlob(sealed.data(), static_cast<DWORD>(sealed.size())));
        EXPECT_EQ(sealed.size(), plain.size() + 33);
        // The plain bytes are nowhere in the blob.
        if (plain.size() >= 4) {
            EXPECT_EQ(std::search(sealed.begin(), sealed.end(), plain.begin(), plain.end()), sealed.end());
        }
        Bytes back;
        ASSERT_TRUE(Unprotect(sealed, back));
        EXPECT_EQ(back, plain);
    }
    struct stat info {};
    ASSERT_EQ(stat(KeyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    struct stat folder {};
    ASSERT_EQ(stat(KeyFile().parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0077, 0u);

    // Two seals of one secret differ (a fresh nonce each time).
    Bytes first, second;
    ASSERT_TRUE(Protect(Text("same"), first));
    ASSERT_TRUE(Protect(Text("same"), second));
    EXPECT_NE(first, second);
}

TEST_F(DataProtectionTest, ForeignDamagedAndOrphanedBlobsFail)
{
    Bytes sealed;
    ASSERT_TRUE(Protect(Text("secret"), sealed));
    Bytes plain;
    DWORD error = 0;

    // Not one of ours: the old scrambled form, nothing at all.
    for (const Bytes& other : { Text("\x12\x34\x56\x78\x9a"), Bytes {}, Text("SDPB\x02 and more bytes than a header") }) {
        EXPECT_FALSE(Unprotect(other, plain, &error));
        EXPECT_EQ(error, ERROR_INVALID_DATA);
    }
    // Ours but damaged: any byte changed, or cut short.
    for (size_t at : { size_t { 5 }, size_t { 20 }, sealed.size() - 1 }) {
        Bytes damaged = sealed;
        damaged[at] ^= 0x01;
        EXPECT_FALSE(Unprotect(damaged, plain, &error)) << at;
        EXPECT_EQ(error, NTE_BAD_DATA);
    }
    EXPECT_FALSE(Unprotect(Bytes(sealed.begin(), sealed.begin() + 20), plain, &error));
    EXPECT_EQ(error, NTE_BAD_DATA);

    // Another user's key (another home) does not open it, and does not make
    // a key there either.
    UseHome("other");
    EXPECT_FALSE(Unprotect(sealed, plain, &error));
    EXPECT_EQ(error, NTE_BAD_DATA);
    EXPECT_FALSE(fs::exists(KeyFile("other")));
    Bytes theirs;
    ASSERT_TRUE(Protect(Text("secret"), theirs));
    EXPECT_FALSE(Unprotect(sealed, plain, &error));

    // The key gone: nothing opens, and the next seal makes a new key.
    UseHome("home");
    fs::remove(KeyFile());
    EXPECT_FALSE(Unprotect(sealed, plain, &error));
    EXPECT_EQ(error, NTE_BAD_DATA);
    ASSERT_TRUE(Protect(Text("again"), sealed));
    ASSERT_TRUE(Unprotect(sealed, plain));
    EXPECT_EQ(plain, Text("again"));
}

TEST_F(DataProtectionTest, AKeyFileOthersCouldReadOrReplaceIsNotUsed)
{
    Bytes sealed;
    ASSERT_TRUE(Protect(Text("secret"), sealed));
    Bytes plain;
    DWORD error = 0;

    // Readable by the group: neither used nor replaced.
    ASSERT_EQ(chmod(KeyFile().c_str(), 0640), 0);
    EXPECT_FALSE(Unprotect(sealed, plain, &error));
    EXPECT_EQ(error, NTE_BAD_DATA);
    EXPECT_FALSE(Protect(Text("x"), plain, &error));
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    ASSERT_EQ(chmod(KeyFile().c_str(), 0600), 0);
    ASSERT_TRUE(Unprotect(sealed, plain));

    // A link in the key's place is not followed.
    const fs::path real = m_dir.Path() / "real.key";
    fs::copy_file(KeyFile(), real);
    fs::remove(KeyFile());
    fs::create_symlink(real, KeyFile());
    EXPECT_FALSE(Unprotect(sealed, plain, &error));
    EXPECT_FALSE(Protect(Text("x"), plain, &error));
    EXPECT_TRUE(fs::is_symlink(KeyFile()));

    // A key of the wrong length is not used.
    fs::remove(KeyFile());
    WriteWholeFile(KeyFile(), std::string(31, 'k'));
    ASSERT_EQ(chmod(KeyFile().c_str(), 0600), 0);
    EXPECT_FALSE(Protect(Text("x"), plain, &error));
}

TEST_F(DataProtectionTest, ProcessesMakingTheKeyAtOnceAgreeOnOne)
{
    // Several processes seal at once with no key yet; each must open what
    // every other sealed, so all of them used the one key that won.
    const int kChildren = 6;
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Bytes sealed;
            const bool ok = Protect(Text("child " + std::to_string(i)), sealed);
            WriteWholeFile(m_dir.Path() / ("sealed" + std::to_string(i)), std::string(sealed.begin(), sealed.end()));
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < kChildren; ++i) {
        const std::string bytes = ReadWholeFile(m_dir.Path() / ("sealed" + std::to_string(i)));
        Bytes plain;
        ASSERT_TRUE(Unprotect(Bytes(bytes.begin(), bytes.end()), plain)) << i;
        EXPECT_EQ(plain, Text("child " + std::to_string(i)));
    }
    // No temporary key file is left behind.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(KeyFile().parent_path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(DataProtectionTest, UnsupportedOptionsAreRefused)
{
    BYTE byte = 1;
    DATA_BLOB in { 1, &byte };
    DATA_BLOB entropy { 1, &byte };
    DATA_BLOB out {};
    EXPECT_FALSE(CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, 0, &out));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
