// The recent-entry lists against the registry store: what a save gives,
// byte for byte, and what a load makes of it and of damaged values.
#include "serverlink/app/ComboMru.h"

#include "platform/base/CString.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/CComboBox.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Gives each test a user registry in its own temporary directory and a real combo box in a parent
// window, so that saving and loading run against the store and the control together.
class ComboMruTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the first registry call, so that the key below is created in the test's file.
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Orvane\\Serverlink", 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &m_key, nullptr),
            ERROR_SUCCESS);
        // The control classes must be registered before a "ComboBox" window can be created, and a
        // WS_CHILD window needs the parent made in the next step.
        ASSERT_TRUE(RegisterControlClasses());
        ASSERT_TRUE(m_parent.CreateEx(0, nullptr, u"Recent", WS_OVERLAPPED, 0, 0, 300, 200, nullptr, nullptr));
        // Without CBS_SORT, AddString appends, so Fill keeps the order in which the tests list
        // their entries.
        const HWND box = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | CBS_DROPDOWN, 0, 0, 200, 100,
            m_parent.GetSafeHwnd(), nullptr, nullptr, nullptr);
        ASSERT_NE(box, nullptr);
        m_combo.Attach(box);
    }
    // Detach leaves m_combo without a handle, so its destructor has no window left to deal with.
    // The box goes before its parent, and the key is closed before the variable that chose the
    // store is removed.
    void TearDown() override
    {
        ::DestroyWindow(m_combo.Detach());
        m_parent.DestroyWindow();
        RegCloseKey(m_key);
        unsetenv("SUITE_USER_REGISTRY");
    }
    std::vector<std::u16string> Entries() const
    {
        std::vector<std::u16string> entries;
        for (int i = 0; i < m_combo.GetCount(); ++i) {
            CString text;
            m_combo.GetLBText(i, text);
            entries.emplace_back(text.GetString(), static_cast<size_t>(text.GetLength()));
        }
        return entries;
    }
    void Fill(const std::vector<std::u16string>& entries)
    {
        m_combo.ResetContent();
        for (const std::u16string& entry : entries)
            m_combo.AddString(entry.c_str());
    }
    void Store(LPCWSTR name, DWORD type, const void* data, DWORD bytes)
    {
        ASSERT_EQ(RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    }
    std::vector<BYTE> Stored(LPCWSTR name, DWORD* type)
    {
        // The first query has no buffer and gives the size in bytes; the second fetches the data.
        DWORD bytes = 0;
        EXPECT_EQ(RegQueryValueExW(m_key, name, nullptr, type, nullptr, &bytes), ERROR_SUCCESS);
        std::vector<BYTE> data(bytes);
        RegQueryValueExW(m_key, name, nullptr, type, data.data(), &bytes);
        return data;
    }

    CTempDir m_dir;
    HKEY m_key { nullptr };
    CWnd m_parent;
    CComboBox m_combo;
};

// Each name ends in one digit made from u'0' + i, so count must not exceed 10.
std::vector<std::u16string> Numbered(int count)
{
    std::vector<std::u16string> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back(u"server-" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    return entries;
}

} // namespace

// Saved through RegSetValueExW as the dialogs do, read back into an empty
// box: the first six entries, in order, in the stored form.
TEST_F(ComboMruTest, ListsRoundTripThroughTheStoreInTheirStoredForm)
{
    struct Case {
        const char* what;
        std::vector<std::u16string> entries;
        // How many entries from the front a save should keep; six at most.
        size_t kept;
    };
    const Case cases[] = {
        { "none", {}, 0 },
        { "one", { u"q7-studio" }, 1 },
        { "six", Numbered(6), 6 },
        { "nine", Numbered(9), 6 },
        { "not ASCII", { u"\u30b5\u30fc\u30d0\u30fc", u"Z\u00fcrich", u"\U0001F4FC cam" }, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fill(c.entries);
        const std::u16string block = SaveComboMru(&m_combo);
        std::u16string expected;
        // Starts at 2 bytes for the closing NUL. "q7-studio" has 9 units and its own NUL, 20
        // bytes, which makes 22 in all. Lengths count UTF-16 units, so the entry with U+1F4FC, a
        // surrogate pair, counts 6 units and not 5.
        DWORD size = 2;
        for (size_t i = 0; i < c.kept; ++i) {
            expected += c.entries[i] + u'\0';
            size += static_cast<DWORD>((c.entries[i].size() + 1) * 2);
        }
        expected += u'\0';
        EXPECT_EQ(block, expected);
        Store(kRecentServerValue, REG_MULTI_SZ, block.data(), static_cast<DWORD>(block.size() * 2));

        DWORD type = REG_NONE;
        const std::vector<BYTE> stored = Stored(kRecentServerValue, &type);
        EXPECT_EQ(type, REG_MULTI_SZ);
        // An ASSERT, because the memcmp below reads `size` bytes from the stored data.
        ASSERT_EQ(stored.size(), size);
        EXPECT_EQ(std::memcmp(stored.data(), expected.data(), size), 0);

        // Emptied first, since a load adds to what the box holds and the saved entries would
        // otherwise appear twice.
        m_combo.ResetContent();
        LoadComboMru(kRecentServerValue, m_key, &m_combo);
        EXPECT_EQ(Entries(), std::vector<std::u16string>(c.entries.begin(), c.entries.begin() + c.kept));
    }
}

// Loading inserts at the top, before what the box already holds, and does
// not limit the count.
TEST_F(ComboMruTest, LoadingPutsEveryStoredEntryFirst)
{
    // The s suffix keeps the embedded NULs; a plain literal would end at the first one. Eight
    // entries of two units and the closing NUL give 17 units, 34 bytes, two entries more than a
    // save would write.
    const std::u16string block = u"a\0b\0c\0d\0e\0f\0g\0h\0\0"s;
    Store(kRecentQ7BinValue, REG_MULTI_SZ, block.data(), static_cast<DWORD>(block.size() * 2));
    Fill({ u"typed" });
    LoadComboMru(kRecentQ7BinValue, m_key, &m_combo);
    EXPECT_EQ(Entries(), (std::vector<std::u16string> { u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"typed" }));
}

// A value that is not a whole list leaves the box as it was.
TEST_F(ComboMruTest, AMalformedValueLeavesTheBoxAsItWas)
{
    struct Case {
        const char* what;
        DWORD type;
        std::u16string units;
        int cutBytes; // bytes taken off the end
    };
    // "alpha" and "beta" as a whole list take 12 units, 24 bytes; cutting one byte leaves 23,
    // which is no whole number of units. The last two cases hold the same whole list, so the type
    // alone makes them fail. "one character" is the block that a save of an empty box gives.
    const Case cases[] = {
        { "no closing double NUL", REG_MULTI_SZ, u"alpha\0beta\0"s, 0 },
        { "no NUL at all", REG_MULTI_SZ, u"alphabeta"s, 0 },
        { "an odd byte count", REG_MULTI_SZ, u"alpha\0beta\0\0"s, 1 },
        { "two characters", REG_MULTI_SZ, u"\0\0"s, 0 },
        { "one character", REG_MULTI_SZ, u"\0"s, 0 },
        { "another type", REG_SZ, u"alpha\0beta\0\0"s, 0 },
        { "binary", REG_BINARY, u"alpha\0beta\0\0"s, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fill empties the box first, so every case starts with this one entry whatever the case
        // before it did.
        Fill({ u"kept" });
        Store(kSanRecentServerValue, c.type, c.units.data(), static_cast<DWORD>(c.units.size() * 2 - c.cutBytes));
        LoadComboMru(kSanRecentServerValue, m_key, &m_combo);
        EXPECT_EQ(Entries(), std::vector<std::u16string> { u"kept" });
    }
    // A missing value too.
    LoadComboMru(u"NoSuchList", m_key, &m_combo);
    EXPECT_EQ(Entries(), std::vector<std::u16string> { u"kept" });
}
