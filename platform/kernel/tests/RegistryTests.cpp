/*
 * Exercises the Reg* functions against real stores on disk, covering names, values, access rights,
 * deletion, UTF-8 text, store location and use from several processes. The fixture names one store
 * file for the user and one for the machine through environment variables, so its tests touch no
 * real settings. Tests mostly create a key through the small helpers, act on it through one
 * handle, and check the outcome through another handle or another spelling. The helpers return the
 * raw error code or a printable text, so refusals can be compared as exactly as successes. Tests
 * that fork wait for their children before they read the results back.
 */
#include "platform/base/WinError.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Registry.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Closes the key when the test lets go of it.
class CTestKey {
public:
    CTestKey() = default;
    ~CTestKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    // A copy would hold the same handle, and both destructors would close it.
    CTestKey(const CTestKey&) = delete;
    CTestKey& operator=(const CTestKey&) = delete;

    HKEY Get() const { return m_key; }
    // The slot a Reg* call fills in. Pass it only while no key is held: the old handle would be
    // overwritten without being closed. After a failed open the object can be used again, as
    // several tests do.
    HKEY* Out() { return &m_key; }
    // Gives up the handle and leaves null behind, so the destructor no longer closes it and the
    // caller has to.
    HKEY Release() { return std::exchange(m_key, nullptr); }

private:
    HKEY m_key { nullptr };
};

// Asks for full access, so the handle returned can read, write and create below itself. The error
// code is handed back unchecked because many tests expect a refusal.
LONG Create(HKEY parent, const char16_t* path, CTestKey& key, DWORD* disposition = nullptr)
{
    return RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.Out(),
        disposition);
}

// Read access is the default, so a test that wants to write through an opened key must ask for it.
LONG Open(HKEY parent, const char16_t* path, CTestKey& key, REGSAM access = KEY_READ)
{
    return RegOpenKeyExW(parent, path, 0, access, key.Out());
}

// The text with its terminator, as programs write REG_SZ.
LONG SetText(HKEY key, const char16_t* name, std::u16string_view text, DWORD type = REG_SZ)
{
    // A string_view need not end in a zero; the copy guarantees one for c_str(), which is what
    // makes the extra unit below readable.
    const std::u16string terminated(text);
    // The size is in bytes and counts the terminator: "hello" gives (5 + 1) * 2 = 12.
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(terminated.c_str()),
        static_cast<DWORD>((terminated.size() + 1) * sizeof(char16_t)));
}

LONG SetDword(HKEY key, const char16_t* name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// The stored bytes read back as UTF-16 units, or "<error N>".
std::u16string Query(HKEY key, const char16_t* name, DWORD* type = nullptr)
{
    // Works in two calls: the first, without a buffer, learns the size, and the second fills a
    // string of that size. A stored terminator therefore stays in the result, which is why callers
    // compare with Terminated().
    DWORD bytes = 0;
    LONG error = RegQueryValueExW(key, name, nullptr, type, nullptr, &bytes);
    std::u16string text(bytes / 2, u'\0');
    if (error == ERROR_SUCCESS)
        error = RegQueryValueExW(key, name, nullptr, type, reinterpret_cast<BYTE*>(text.data()), &bytes);
    // The error becomes part of the returned text, so one comparison covers both outcomes and a
    // failing test prints the code. A missing value reads as "<error 2>", the number of
    // ERROR_FILE_NOT_FOUND. The message is plain ASCII, so widening it char by char is enough.
    if (error != ERROR_SUCCESS) {
        const std::string message = "<error " + std::to_string(error) + ">";
        return std::u16string(message.begin(), message.end());
    }
    return text;
}

std::u16string Terminated(std::u16string_view text)
{
    // Appends a real zero unit that counts towards size(). Comparing with a plain literal would
    // fail, since its terminator is not part of the string.
    return std::u16string(text) + u'\0';
}

DWORD QueryDword(HKEY key, const char16_t* name)
{
    // A filler that no test stores, so a query that writes nothing cannot pass for an expected
    // value.
    DWORD value = 0xDEADBEEF;
    DWORD bytes = sizeof(value);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in void
    // functions. The name must not be null: the failure message measures its length.
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &bytes), ERROR_SUCCESS)
        << "value " << std::string(name, name + std::char_traits<char16_t>::length(name));
    return value;
}

// Each test points both stores at its own folder.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The final 1 replaces a value left by an earlier test. Without it, every test after the
        // first would go on using the first one's path.
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        setenv("SUITE_MACHINE_REGISTRY", m_dir.Narrow("machine.db").c_str(), 1);
    }

    // Googletest builds a new fixture for each test, so each starts with its own folder. The
    // folder object also outlives the keys declared in a test body, which are closed when the body
    // ends.
    CTempDir m_dir;
};

// Returns the child's exit code, or -1 if waiting failed or a signal ended the child. Exit codes
// lie between 0 and 255, so -1 cannot be mistaken for one, and a crash never looks like success.
int WaitForChild(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCase)
{
    CTestKey created;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Ärger\\Ωmega", created), ERROR_SUCCESS);
    ASSERT_EQ(SetText(created.Get(), u"Éclair", u"first"), ERROR_SUCCESS);

    // Ä and Ω show that folding goes beyond ASCII. The second spelling also ends in a backslash,
    // which is accepted, while the leading and doubled ones further down are refused.
    for (const char16_t* spelling : { u"software\\äRGER\\ωMEGA", u"SOFTWARE\\ÄRGER\\ΩMEGA\\" }) {
        CTestKey key;
        ASSERT_EQ(Open(HKEY_CURRENT_USER, spelling, key), ERROR_SUCCESS);
        EXPECT_EQ(Query(key.Get(), u"éCLAIR"), Terminated(u"first"));
    }

    // Another spelling writes the same value, and deletes it.
    ASSERT_EQ(SetText(created.Get(), u"ÉCLAIR", u"second"), ERROR_SUCCESS);
    EXPECT_EQ(Query(created.Get(), u"éclair"), Terminated(u"second"));
    EXPECT_EQ(RegDeleteValueW(created.Get(), u"éclair"), ERROR_SUCCESS);
    EXPECT_EQ(Query(created.Get(), u"Éclair"), u"<error 2>");

    CTestKey missing;
    // Omega with a Latin O is a different name: folding joins upper and lower case, not letters
    // that look or sound alike.
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Ärger\\Omega", missing), ERROR_FILE_NOT_FOUND);
    // A failed open must leave the handle null, or the destructor would try to close something
    // that was never opened.
    EXPECT_EQ(missing.Get(), nullptr);
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"\\Software", missing), ERROR_BAD_PATHNAME);
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\\\Ärger", missing), ERROR_BAD_PATHNAME);
}

TEST_F(RegistryTest, CreateMakesEveryMissingKeyAndTellsWhetherItWasNew)
{
    DWORD disposition = 0;
    CTestKey deep;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"A\\B\\C", deep, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // The disposition speaks for the last key of the path only, so each level is opened to prove
    // that it was made.
    for (const char16_t* path : { u"A", u"A\\B", u"A\\B\\C" }) {
        CTestKey key;
        EXPECT_EQ(Open(HKEY_CURRENT_USER, path, key), ERROR_SUCCESS);
    }

    CTestKey again;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"a\\b\\c", again, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    ASSERT_EQ(SetDword(again.Get(), u"Shared", 7), ERROR_SUCCESS);
    EXPECT_EQ(QueryDword(deep.Get(), u"Shared"), 7u); // the same key, not a twin

    // Below an open key, and null / "" as the key itself.
    CTestKey a, sibling, self;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"A", a, KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(Create(a.Get(), u"B\\D", sibling, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(Open(deep.Get(), nullptr, self), ERROR_SUCCESS);
    // Opening a key by an empty path gives a second handle of its own, so each of the two can be
    // closed separately.
    EXPECT_NE(self.Get(), deep.Get());
    EXPECT_EQ(QueryDword(self.Get(), u"Shared"), 7u);
    // Created as B\D below A, the key must be found as A\B\D from the root.
    CTestKey d;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"A\\B\\D", d), ERROR_SUCCESS);

    // Making a key needs KEY_CREATE_SUB_KEY on its parent; opening one does not.
    CTestKey readOnly, refused, existing;
    // The rights belong to the handle, not to the key: the handle opened above with full access
    // created a key below this same A.
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"A", readOnly, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(Create(readOnly.Get(), u"New", refused), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Create(readOnly.Get(), u"b", existing, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
}

TEST_F(RegistryTest, QueryReportsSizesAsWindowsDoes)
{
    CTestKey key;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Sizes", key), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key.Get(), u"Text", u"hello"), ERROR_SUCCESS); // 12 bytes with the terminator

    DWORD type = 0, bytes = 0;
    // Without a buffer the call is a question about the size and succeeds. A buffer with size 0,
    // the first case below, is an attempt to read and fails with ERROR_MORE_DATA.
    ASSERT_EQ(RegQueryValueExW(key.Get(), u"Text", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(bytes, 12u);

    struct Case {
        DWORD buffer;
        LONG result;
    };
    // The sizes surround the 12 stored bytes: none, one too few, an exact fit, and more than
    // needed.
    for (const Case& c : { Case { 0, ERROR_MORE_DATA }, Case { 11, ERROR_MORE_DATA }, Case { 12, ERROR_SUCCESS },
             Case { 40, ERROR_SUCCESS } }) {
        // The filler shows whether a refused call wrote a part of the value; a buffer that is too
        // small must come back untouched.
        std::vector<BYTE> buffer(40, 0xCC);
        bytes = c.buffer;
        EXPECT_EQ(RegQueryValueExW(key.Get(), u"Text", nullptr, nullptr, buffer.data(), &bytes), c.result)
            << c.buffer;
        // The size comes back as 12 either way: after a refusal it tells how much room is needed,
        // after a success how much was written, even when 40 were offered.
        EXPECT_EQ(bytes, 12u) << c.buffer;
        if (c.result == ERROR_MORE_DATA)
            EXPECT_EQ(buffer, std::vector<BYTE>(40, 0xCC)) << c.buffer;
        else
            EXPECT_EQ(std::memcmp(buffer.data(), u"hello", 12), 0) << c.buffer;
    }

    // Kept exactly as written: no terminator is added.
    ASSERT_EQ(RegSetValueExW(key.Get(), u"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"abc"), 6), ERROR_SUCCESS);
    // Six bytes are the three units of "abc" alone, so the expected text is the bare literal
    // without Terminated().
    EXPECT_EQ(Query(key.Get(), u"Bare"), u"abc");

    // Null and "" both name the default value.
    ASSERT_EQ(SetText(key.Get(), nullptr, u"default"), ERROR_SUCCESS);
    EXPECT_EQ(Query(key.Get(), u""), Terminated(u"default"));

    type = 0;
    EXPECT_EQ(RegQueryValueExW(key.Get(), u"Text", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    bytes = 99;
    EXPECT_EQ(RegQueryValueExW(key.Get(), u"Missing", nullptr, nullptr, nullptr, &bytes), ERROR_FILE_NOT_FOUND);
    BYTE buffer[4];
    // A buffer without a size is refused, as the call could not know how much fits. With both left
    // out, as above, asking for the type alone is fine.
    EXPECT_EQ(RegQueryValueExW(key.Get(), u"Text", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndBytes)
{
    CTestKey key;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Types", key), ERROR_SUCCESS);
    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // Covers empty data, zero bytes in the middle, a list with inner terminators, and a type
    // number outside the named ones. None of these may be altered or rejected. The DWORD bytes are
    // 0x12345678 with the lowest byte first.
    const std::vector<Case> cases = {
        { u"None", REG_NONE, {} },
        { u"Dword", REG_DWORD, { 0x78, 0x56, 0x34, 0x12 } },
        { u"Qword", REG_QWORD, { 1, 2, 3, 4, 5, 6, 7, 8 } },
        { u"Binary", REG_BINARY, { 0x00, 0xFF, 0x00, 0xC3 } },
        { u"Multi", REG_MULTI_SZ, { 'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0 } },
        { u"Private", 0x12345, { 9 } },
    };
    for (const Case& c : cases)
        ASSERT_EQ(RegSetValueExW(key.Get(), c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
            ERROR_SUCCESS);
    // Reading starts only after all values are written, so one value overwriting another would
    // show up here.
    for (const Case& c : cases) {
        std::vector<BYTE> buffer(16);
        DWORD type = 0, bytes = static_cast<DWORD>(buffer.size());
        ASSERT_EQ(RegQueryValueExW(key.Get(), c.name, nullptr, &type, buffer.data(), &bytes), ERROR_SUCCESS);
        // The 16 bytes are more than the longest case, the 10 bytes of the list. Cutting to the
        // reported size makes the comparison check the length as well as the content.
        buffer.resize(bytes);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(buffer, c.data);
    }
}

TEST_F(RegistryTest, DeleteValueRemovesOnlyThatValue)
{
    CTestKey key;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Delete", key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key.Get(), u"Gone", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key.Get(), u"Kept", 2), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteValueW(key.Get(), u"Gone"), ERROR_SUCCESS);
    EXPECT_EQ(Query(key.Get(), u"Gone"), u"<error 2>");
    EXPECT_EQ(QueryDword(key.Get(), u"Kept"), 2u);
    EXPECT_EQ(RegDeleteValueW(key.Get(), u"Gone"), ERROR_FILE_NOT_FOUND);
    // Null names the default value, which was never set here. It does not stand for all values,
    // nor for the key.
    EXPECT_EQ(RegDeleteValueW(key.Get(), nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DeleteKeyRemovesALeafKeyWithItsValues)
{
    CTestKey parent;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Docs", parent), ERROR_SUCCESS);
    CTestKey leaf;
    ASSERT_EQ(Create(parent.Get(), u"Doc.01", leaf), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(leaf.Get(), u"Connected", 1), ERROR_SUCCESS);
    CTestKey inner;
    // Makes Doc.02 on the way to Inner, which gives Doc.02 the subkey that blocks its deletion
    // below.
    ASSERT_EQ(Create(parent.Get(), u"Doc.02\\Inner", inner), ERROR_SUCCESS);

    // A key with subkeys stays; a missing one, an empty name and the key
    // itself are refused.
    EXPECT_EQ(RegDeleteKeyW(parent.Get(), u"Doc.02"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(parent.Get(), u"Doc.03"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(parent.Get(), u""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyW(parent.Get(), nullptr), ERROR_INVALID_PARAMETER);

    // Names ignore case; the path may go through the predefined key.
    EXPECT_EQ(RegDeleteKeyW(parent.Get(), u"doc.01"), ERROR_SUCCESS);
    CTestKey again;
    EXPECT_EQ(Open(parent.Get(), u"Doc.01", again), ERROR_FILE_NOT_FOUND);
    // Inner has to go first: only then is Doc.02 a leaf that the next call can delete.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Docs\\Doc.02\\Inner"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(parent.Get(), u"Doc.02"), ERROR_SUCCESS);

    // The handle of the deleted key reads nothing and writes nowhere; a key
    // made again under the name starts empty.
    EXPECT_EQ(Query(leaf.Get(), u"Connected"), u"<error 2>");
    EXPECT_EQ(SetDword(leaf.Get(), u"Connected", 2), static_cast<LONG>(ERROR_KEY_DELETED));
    CTestKey inLeaf;
    EXPECT_EQ(Create(leaf.Get(), u"Below", inLeaf), static_cast<LONG>(ERROR_KEY_DELETED));
    // The old handle is still open while the name is used again, so the new key must not pick up
    // what the deleted one held.
    CTestKey remade;
    ASSERT_EQ(Create(parent.Get(), u"Doc.01", remade), ERROR_SUCCESS);
    EXPECT_EQ(Query(remade.Get(), u"Connected"), u"<error 2>");
}

TEST_F(RegistryTest, HandlesRefuseWhatTheirAccessDoesNotAllow)
{
    {
        CTestKey key;
        // The full-access handle closes at the end of this block, leaving the loop with only the
        // handle whose rights are being tested.
        ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Access", key), ERROR_SUCCESS);
        ASSERT_EQ(SetDword(key.Get(), u"Value", 1), ERROR_SUCCESS);
    }
    struct Case {
        REGSAM access;
        bool reads;
        bool writes;
    };
    // Expected outcomes by access: KEY_READ includes the right to query and KEY_WRITE the right to
    // set. KEY_CREATE_SUB_KEY alone gives neither, though the key still opens.
    for (const Case& c : { Case { KEY_QUERY_VALUE, true, false }, Case { KEY_SET_VALUE, false, true },
             Case { KEY_READ, true, false }, Case { KEY_WRITE, false, true }, Case { KEY_ALL_ACCESS, true, true },
             Case { KEY_CREATE_SUB_KEY, false, false } }) {
        CTestKey key;
        ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Access", key, c.access), ERROR_SUCCESS);
        DWORD bytes = 0;
        EXPECT_EQ(RegQueryValueExW(key.Get(), u"Value", nullptr, nullptr, nullptr, &bytes),
            c.reads ? ERROR_SUCCESS : ERROR_ACCESS_DENIED)
            << std::hex << c.access;
        EXPECT_EQ(SetDword(key.Get(), u"Value", 2), c.writes ? ERROR_SUCCESS : ERROR_ACCESS_DENIED)
            << std::hex << c.access;
        // The value does not exist, so nothing changes between cases. ERROR_FILE_NOT_FOUND means
        // the access check was passed and the lookup came next; without the right, the refusal
        // comes first.
        EXPECT_EQ(RegDeleteValueW(key.Get(), u"Other"), c.writes ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED)
            << std::hex << c.access;
    }
}

TEST_F(RegistryTest, CloseKeyKnowsItsHandles)
{
    CTestKey key;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Close", key), ERROR_SUCCESS);
    // Taken out of the wrapper because the test closes the handle itself, and twice. The closed
    // handle must then be recognised as invalid by writes too, not only by a second close.
    const HKEY handle = key.Release();
    EXPECT_EQ(RegCloseKey(handle), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(handle), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetDword(handle, u"Late", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);

    // Closing a predefined key reports success but has no effect: the write and read that follow
    // still work through it.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"AtTheRoot", 3), ERROR_SUCCESS);
    EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, u"AtTheRoot"), 3u);
}

TEST_F(RegistryTest, AFormsConvertTextAndPassOtherTypes)
{
    const char* const text = "Grüße, 日本"; // 15 bytes of UTF-8, 9 UTF-16 units
    // 15 bytes of text and the terminator, so 16. The sizes below follow from this, not from the
    // 20 bytes that the UTF-16 form takes.
    const auto textBytes = static_cast<DWORD>(std::strlen(text) + 1);
    CTestKey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Café", 0, nullptr, REG_OPTION_NON_VOLATILE,
                  KEY_ALL_ACCESS, nullptr, key.Out(), nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key.Get(), "Grüße", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), textBytes),
        ERROR_SUCCESS);

    // The store holds UTF-16.
    CTestKey wide;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"SOFTWARE\\CAFÉ", wide), ERROR_SUCCESS);
    EXPECT_EQ(Query(wide.Get(), u"GRÜSSE"), u"<error 2>"); // one unit per unit: ß stays ß
    EXPECT_EQ(Query(wide.Get(), u"GRÜßE"), Terminated(u"Grüße, 日本"));

    // The A query counts UTF-8 bytes.
    CTestKey narrow;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\CAFÉ", 0, KEY_READ, narrow.Out()), ERROR_SUCCESS);
    DWORD type = 0, bytes = 0;
    ASSERT_EQ(RegQueryValueExA(narrow.Get(), "grüße", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(bytes, textBytes);
    // One byte too short on purpose: the call must refuse and still report the full 16, which the
    // next attempt then offers.
    std::vector<BYTE> buffer(textBytes - 1);
    bytes = textBytes - 1;
    EXPECT_EQ(RegQueryValueExA(narrow.Get(), "grüße", nullptr, nullptr, buffer.data(), &bytes), ERROR_MORE_DATA);
    EXPECT_EQ(bytes, textBytes);
    buffer.resize(textBytes);
    ASSERT_EQ(RegQueryValueExA(narrow.Get(), "grüße", nullptr, nullptr, buffer.data(), &bytes), ERROR_SUCCESS);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(text, textBytes));

    // A list of texts keeps its inner terminators.
    const char multi[] = "ä\0ö\0"; // and the array's own final zero
    ASSERT_EQ(RegSetValueExA(key.Get(), "List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof(multi)),
        ERROR_SUCCESS);
    // The length is given because the constructor would otherwise stop at the first zero. The 7
    // bytes written, two for each letter and three zeros, become 5 units.
    EXPECT_EQ(Query(wide.Get(), u"List"), std::u16string(u"ä\0ö\0\0", 5));

    // Other types are bytes, valid UTF-8 or not.
    const BYTE binary[] = { 0xFF, 0xC3, 0x00 };
    ASSERT_EQ(RegSetValueExA(key.Get(), "Raw", 0, REG_BINARY, binary, sizeof(binary)), ERROR_SUCCESS);
    std::vector<BYTE> raw(8);
    bytes = static_cast<DWORD>(raw.size());
    ASSERT_EQ(RegQueryValueExA(narrow.Get(), "Raw", nullptr, nullptr, raw.data(), &bytes), ERROR_SUCCESS);
    raw.resize(bytes);
    EXPECT_EQ(raw, std::vector<BYTE>(binary, binary + sizeof(binary)));

    // Text that is not UTF-8, in a name or in string data, is refused.
    const char* const bad = "bad\xC3(";
    CTestKey refused;
    // 0xC3 opens a two-byte sequence, but "(" cannot continue one. The size of 6 is the five bytes
    // and the terminator.
    EXPECT_EQ(RegSetValueExA(key.Get(), "Bad", 0, REG_SZ, reinterpret_cast<const BYTE*>(bad), 6),
        ERROR_NO_UNICODE_TRANSLATION);
    // The data type does not matter here: the name alone gets the call refused, as in the query,
    // open and create that follow.
    EXPECT_EQ(RegSetValueExA(key.Get(), bad, 0, REG_DWORD, binary, 3), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(RegQueryValueExA(key.Get(), bad, nullptr, nullptr, nullptr, &bytes), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, bad, 0, KEY_READ, refused.Out()), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, bad, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, refused.Out(), nullptr),
        ERROR_NO_UNICODE_TRANSLATION);
    // The refused write must leave nothing behind, not even a value with damaged text.
    EXPECT_EQ(Query(wide.Get(), u"Bad"), u"<error 2>");
}

TEST_F(RegistryTest, StoresAreSeparateAndClassesRootIsInTheMachineStore)
{
    CTestKey user;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Only User", user), ERROR_SUCCESS);
    CTestKey other;
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Only User", other), ERROR_FILE_NOT_FOUND);

    CTestKey avi;
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u".avi", avi), ERROR_SUCCESS);
    ASSERT_EQ(SetText(avi.Get(), nullptr, u"VideoFile"), ERROR_SUCCESS);
    CTestKey machine;
    // What was created under HKEY_CLASSES_ROOT appears in the machine store below
    // Software\Classes, again in any case.
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\.AVI", machine), ERROR_SUCCESS);
    EXPECT_EQ(Query(machine.Get(), nullptr), Terminated(u"VideoFile"));
    EXPECT_TRUE(std::filesystem::exists(m_dir.Path() / "machine.db"));

    // The location is looked up again on each call.
    setenv("SUITE_USER_REGISTRY", m_dir.Narrow("elsewhere.db").c_str(), 1);
    // The new path holds no such key. Switching back finds it again, so changing the location
    // loses nothing in the first store.
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Only User", other), ERROR_FILE_NOT_FOUND);
    setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Only User", other), ERROR_SUCCESS);
}

TEST_F(RegistryTest, StoreThatCannotBeOpenedRefusesWritesAndHasNoKeys)
{
    // A regular file stands where the store's folder would have to be, so opening fails whatever
    // rights the user running the test has.
    WriteWholeFile(m_dir.Path() / "plain-file", "not a folder");
    setenv("SUITE_USER_REGISTRY", m_dir.Narrow("plain-file/registry.db").c_str(), 1);

    CTestKey key;
    EXPECT_EQ(Create(HKEY_CURRENT_USER, u"Software", key), ERROR_ACCESS_DENIED);
    // Reads treat an unusable store as an empty one, while writes report ERROR_ACCESS_DENIED, so
    // the caller learns that nothing was kept.
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software", key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"Value", 1), ERROR_ACCESS_DENIED);
    DWORD bytes = 0;
    EXPECT_EQ(RegQueryValueExW(HKEY_CURRENT_USER, u"Value", nullptr, nullptr, nullptr, &bytes), ERROR_FILE_NOT_FOUND);

    // A file that is no database is as good as none.
    WriteWholeFile(m_dir.Path() / "garbage.db", std::string(4096, 'x'));
    setenv("SUITE_USER_REGISTRY", m_dir.Narrow("garbage.db").c_str(), 1);
    EXPECT_EQ(Create(HKEY_CURRENT_USER, u"Software", key), ERROR_ACCESS_DENIED);
}

// Does not use the fixture, whose SetUp would set the very variable that has to be absent. It is
// also unset by hand, because fixture tests leave it in the environment.
TEST(RegistryLocation, UserStoreDefaultsToAPrivateConfigFolder)
{
    CTempDir dir;
    unsetenv("SUITE_USER_REGISTRY");
    struct Case {
        const char* xdgConfigHome; // null: unset
        const char* home;
        const char* expected;
    };
    // In the first case both variables are set and XDG_CONFIG_HOME wins. In the second it is
    // unset, and .config below HOME is used. The different home folders keep the cases from
    // finding each other's file.
    for (const Case& c : { Case { "cfg", "home1", "cfg/suite/registry.db" },
             Case { nullptr, "home2", "home2/.config/suite/registry.db" } }) {
        if (c.xdgConfigHome)
            setenv("XDG_CONFIG_HOME", dir.Narrow(c.xdgConfigHome).c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", dir.Narrow(c.home).c_str(), 1);

        // The write comes first because it is what creates the folder and the file that are
        // checked next.
        ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"Here", 1), ERROR_SUCCESS) << c.expected;
        const std::filesystem::path file = dir.Path() / c.expected;
        EXPECT_TRUE(std::filesystem::exists(file)) << c.expected;
        struct stat info {};
        ASSERT_EQ(stat(file.parent_path().c_str(), &info), 0) << c.expected;
        // The mask drops the file type bits from st_mode. What remains must be 0700: access for
        // the owner and nobody else.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << c.expected;
    }
}

TEST_F(RegistryTest, TwoProcessesWritingOneKeyLoseNothing)
{
    constexpr int kChildren = 2;
    constexpr int kValuesEach = 200;
    CTestKey key;
    // Opened before the forks, so both children write through a handle they inherited, not one of
    // their own.
    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Shared", key), ERROR_SUCCESS);

    std::vector<pid_t> children;
    for (int child = 0; child < kChildren; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // No test assertions here: the child reports through its exit code.
            int failures = 0;
            for (int i = 0; i < kValuesEach; ++i) {
                // Child number and index make 400 different names. The values differ too: child 1
                // writes 1005 as "c1-5", while child 0 stays within 0 to 199, so a mix-up between
                // the two would be noticed.
                const std::string name = "c" + std::to_string(child) + "-" + std::to_string(i);
                const DWORD value = static_cast<DWORD>(child * 1000 + i);
                if (SetDword(key.Get(), std::u16string(name.begin(), name.end()).c_str(), value) != ERROR_SUCCESS)
                    ++failures;
            }
            // Leaves at once, without running the destructors and exit handlers copied from the
            // parent, so the child does not clean up the fixture or go on with the remaining
            // tests.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Waiting starts only after both children have been forked; waiting inside the loop above
    // would make them run one after the other.
    for (pid_t pid : children)
        EXPECT_EQ(WaitForChild(pid), 0);

    for (int child = 0; child < kChildren; ++child) {
        for (int i = 0; i < kValuesEach; ++i) {
            const std::string name = "c" + std::to_string(child) + "-" + std::to_string(i);
            EXPECT_EQ(QueryDword(key.Get(), std::u16string(name.begin(), name.end()).c_str()),
                static_cast<DWORD>(child * 1000 + i));
        }
    }
}

TEST_F(RegistryTest, ParentSeesWhatAChildWrote)
{
    CTestKey key;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Family", key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key.Get(), u"Counter", 1), ERROR_SUCCESS);
    // Reading once before the fork matters: a parent that kept the value 1 in memory would return
    // it again at the end instead of the child's 2.
    ASSERT_EQ(QueryDword(key.Get(), u"Counter"), 1u);

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        CTestKey child, made;
        // Stops at the first step that fails and turns the result into the exit code, as a failed
        // assertion in the child would not reach the parent.
        const bool ok = Open(HKEY_CURRENT_USER, u"Software\\Family", child, KEY_ALL_ACCESS) == ERROR_SUCCESS
            && SetDword(child.Get(), u"Counter", 2) == ERROR_SUCCESS
            && SetText(child.Get(), u"FromChild", u"yes") == ERROR_SUCCESS
            && Create(child.Get(), u"Made By Child", made) == ERROR_SUCCESS;
        _exit(ok ? 0 : 1);
    }
    // Has to come before the reads below: only once the child has ended are its writes sure to be
    // done.
    ASSERT_EQ(WaitForChild(pid), 0);

    EXPECT_EQ(QueryDword(key.Get(), u"Counter"), 2u);
    EXPECT_EQ(Query(key.Get(), u"FromChild"), Terminated(u"yes"));
    CTestKey made;
    EXPECT_EQ(Open(key.Get(), u"made by child", made), ERROR_SUCCESS);
}

TEST_F(RegistryTest, WindowsCurrentVersionProvidesTheSharedFolders)
{
    const char16_t* const path = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    // The expected texts come from the same layout functions, so the test holds wherever the suite
    // is installed.
    const std::u16string common = Terminated(GetCommonFilesFolder());
    const std::u16string program = Terminated(GetProgramFilesFolder());

    // Not in the store at all, yet there.
    CTestKey key;
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, path, key), ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_EQ(Query(key.Get(), u"CommonFilesDir", &type), common);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(Query(key.Get(), u"programfilesdir"), program);
    // Only certain names are provided; any other name below this key is missing as usual. The user
    // store, checked next, does not provide the key at all.
    EXPECT_EQ(Query(key.Get(), u"ProgramFilesPath"), u"<error 2>");
    CTestKey user;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, path, user), ERROR_FILE_NOT_FOUND);

    // A stored value wins, also for a handle opened before it was written.
    CTestKey written;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"software\\microsoft\\windows\\currentversion", written), ERROR_SUCCESS);
    ASSERT_EQ(SetText(written.Get(), u"ProgramFilesDir", u"/opt/elsewhere"), ERROR_SUCCESS);
    EXPECT_EQ(Query(key.Get(), u"ProgramFilesDir"), Terminated(u"/opt/elsewhere"));
    // Now that the key really exists in the store, a value not stored there must still be
    // provided: the choice is made for each value, not for the whole key.
    EXPECT_EQ(Query(key.Get(), u"CommonFilesDir"), common);

    ASSERT_EQ(RegDeleteValueW(written.Get(), u"ProgramFilesDir"), ERROR_SUCCESS);
    // Deleting the stored value uncovers the provided one again, instead of leaving the name
    // missing.
    EXPECT_EQ(Query(key.Get(), u"ProgramFilesDir"), program);
}
