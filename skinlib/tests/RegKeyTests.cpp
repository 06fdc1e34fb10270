/*
 * Checks registry reads through a key object that can look in the user's and the machine's branch,
 * and through the free helpers for raw values and strings. The tests run on the fixture's own
 * stores: values are written with its helpers and read back, so a result depends on what was
 * written before it. Failures are told apart by exact codes: kCannotOpen when no key could be
 * opened, E_FAIL when no usable value is found, kMoreData when the value does not fit.
 */
#include "skinlib/CVekRegKey.h"
#include "skinlib/tests/RegistryFixture.h"

namespace {

constexpr const char16_t* kApp = u"SOFTWARE\\Orvane\\Kavel\\5.00\\App";
constexpr HRESULT kMoreData = MakeHResult(0x800700EA);
constexpr HRESULT kCannotOpen = MakeHResult(0x800703F3);

using RegKeyTest = CRegistryFixture;

// The buffer is filled with '#' first, so a missing terminator shows: the search for it then fails
// and the filler comes back with the text. The length goes in as a count of characters, not bytes.
std::u16string Read(CVekRegKey& key, HRESULT& hr, DWORD capacity = 64)
{
    std::u16string buffer(capacity, u'#');
    DWORD length = capacity;
    hr = key.QueryString(buffer.data(), &length);
    return buffer.substr(0, buffer.find(u'\0'));
}

TEST_F(RegKeyTest, OpensWhatTheFlagsName)
{
    CVekRegKey none(kApp, VEK_REG_USER_READ | VEK_REG_MACHINE_READ);
    EXPECT_EQ(none.Open(), kCannotOpen);
    SetText(HKEY_LOCAL_MACHINE, kApp, u"UserName", u"m");
    // The same object is tried again after its failed Open. Of the two roots its flags name, one
    // that has the key is enough.
    EXPECT_EQ(none.Open(), S_OK);
    EXPECT_EQ(none.Close(), S_OK);

    // Writing flags open or create.
    CVekRegKey writer(u"SOFTWARE\\Orvane\\New", VEK_REG_USER_WRITE);
    EXPECT_EQ(writer.Open(), S_OK);
    CVekRegKey reader(u"SOFTWARE\\Orvane\\New", VEK_REG_USER_READ);
    EXPECT_EQ(reader.Open(), S_OK);
    // The machine's key exists by now, so it is the lack of flags alone that makes this fail.
    CVekRegKey nothing(kApp, 0);
    EXPECT_EQ(nothing.Open(), kCannotOpen);
}

TEST_F(RegKeyTest, TheUsersValueComesBeforeTheMachines)
{
    struct Case {
        const char* what;
        bool userText;       // the user's key holds a text "user"
        // A value of the wrong type does not end the search; the machine's text is still found
        // behind it.
        bool userNumber;     // the user's key holds a number instead
        bool machineText;    // the machine's key holds "machine"
        HRESULT hr;
        const char16_t* text;
    } const cases[] = {
        { "both", true, false, true, S_OK, u"user" },
        { "machine only", false, false, true, S_OK, u"machine" },
        { "a number for a text", false, true, true, S_OK, u"machine" },
        { "only a number", false, true, false, E_FAIL, u"" },
        { "user only", true, false, false, S_OK, u"user" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share the stores, so what an earlier row left is deleted from both roots.
        // Before the first row the keys do not exist yet, and a root that cannot be opened is
        // passed over.
        for (HKEY root : { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE }) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(root, kApp, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
                RegDeleteValueW(key, u"UserName");
                RegCloseKey(key);
            }
        }
        const DWORD seven = 7;
        if (c.userText)
            SetText(HKEY_CURRENT_USER, kApp, u"UserName", u"user");
        if (c.userNumber)
            SetValue(HKEY_CURRENT_USER, kApp, u"UserName", REG_DWORD, &seven, 4);
        // Written as REG_EXPAND_SZ, so the machine rows also show that this type is accepted as a
        // text.
        if (c.machineText)
            SetText(HKEY_LOCAL_MACHINE, kApp, u"UserName", u"machine", REG_EXPAND_SZ);

        CVekRegKey key(kApp, VEK_REG_USER_READ | VEK_REG_MACHINE_READ);
        HRESULT hr = S_OK;
        EXPECT_EQ(Read(key, hr), c.text);
        EXPECT_EQ(hr, c.hr);
        // Old content must not survive a failed read: in the "only a number" row the string ends
        // up empty.
        CString text = u"stale";
        ReadRegString(key, hr, text);
        EXPECT_EQ(hr, c.hr);
        EXPECT_EQ(text, CString(c.text));
    }
}

// A text stored without its terminator is terminated within the buffer;
// a buffer without room for the terminator is too short.
TEST_F(RegKeyTest, TextsAreAlwaysTerminated)
{
    SetText(HKEY_CURRENT_USER, kApp, u"UserName", u"abcd", REG_SZ, false);
    CVekRegKey key(kApp, VEK_REG_USER_READ);
    DWORD length = 0;
    // A null buffer asks for the length alone. Four characters are stored, and the fifth in the
    // answer is room for the terminator.
    EXPECT_EQ(key.QueryString(nullptr, &length), S_OK);
    EXPECT_EQ(length, 5u);
    HRESULT hr = S_OK;
    EXPECT_EQ(Read(key, hr, 5), u"abcd");
    EXPECT_EQ(hr, S_OK);
    // Four characters would hold the letters but not the terminator. The empty result shows that
    // the failed read still put a terminator at the start of the buffer.
    EXPECT_EQ(Read(key, hr, 4), u"");
    EXPECT_EQ(hr, kMoreData);
    CString text;
    ReadRegString(key, hr, text);
    EXPECT_EQ(text, CString(u"abcd"));

    // Stored with it: exactly its size fits.
    SetText(HKEY_CURRENT_USER, kApp, u"UserName", u"abcd");
    // Ten bytes are stored now instead of eight, yet the answer stays 5, since a stored terminator
    // is not counted twice.
    EXPECT_EQ(key.QueryString(nullptr, &length), S_OK);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(Read(key, hr, 5), u"abcd");
    EXPECT_EQ(hr, S_OK);
    // An empty text.
    SetText(HKEY_CURRENT_USER, kApp, u"UserName", u"", REG_SZ, false);
    EXPECT_EQ(Read(key, hr, 1), u"");
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(key.QueryString(nullptr, nullptr), E_POINTER);
}

TEST_F(RegKeyTest, NumbersInTheSameOrder)
{
    CVekRegKey key(kApp, VEK_REG_USER_READ | VEK_REG_MACHINE_READ);
    DWORD value = 99;
    EXPECT_EQ(key.QueryDword(&value), kCannotOpen);
    const DWORD machine = 7, user = 3;
    SetValue(HKEY_LOCAL_MACHINE, kApp, u"OemCode", REG_DWORD, &machine, 4);
    // No Open has succeeded on this object, yet the query finds the machine's number.
    EXPECT_EQ(key.QueryDword(&value), S_OK);
    EXPECT_EQ(value, 7u);
    SetValue(HKEY_CURRENT_USER, kApp, u"OemCode", REG_DWORD, &user, 4);
    // An open key reads through its own handles.
    ASSERT_EQ(key.Open(), S_OK);
    EXPECT_EQ(key.QueryDword(&value), S_OK);
    EXPECT_EQ(value, 3u);
    // More than four bytes end the search.
    const ULONGLONG wide = 5;
    SetValue(HKEY_CURRENT_USER, kApp, u"OemCode", REG_QWORD, &wide, 8);
    // The machine's 7 is not used as a fallback here, unlike the case of a number standing where a
    // text is wanted.
    EXPECT_EQ(key.QueryDword(&value), kMoreData);
    EXPECT_EQ(key.ReadDword(u"Missing", &value), E_FAIL);
}

TEST_F(RegKeyTest, QueryRegValueMapsErrors)
{
    SetText(HKEY_CURRENT_USER, kApp, u"UserName", u"abcdef");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kApp, 0, KEY_READ, &key), ERROR_SUCCESS);
    BYTE small[4] {};
    DWORD type = 0, size = sizeof small;
    EXPECT_EQ(QueryRegValue(key, u"UserName", &type, small, &size), kMoreData);
    // A failure sets the size to zero, so it has to be set again before the next call.
    EXPECT_EQ(size, 0u);
    size = sizeof small;
    EXPECT_EQ(QueryRegValue(key, u"Missing", &type, small, &size), E_FAIL);
    EXPECT_EQ(size, 0u);
    size = 0;
    EXPECT_EQ(QueryRegValue(key, u"UserName", &type, nullptr, &size), S_OK);
    // This size is in bytes, (6 + 1) * 2 = 14, whereas QueryString counts characters.
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(type, REG_SZ);
    RegCloseKey(key);
}

} // namespace
