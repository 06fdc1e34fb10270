// The skin selector's calls into "VekGuiSelector.dll", seen through a
// double registered under its name that records them.
#include "skinlib/CVekGuiLoadSkin.h"
#include "skinlib/CVekGuiSkinSelector.h"
#include "skinlib/tests/SkinSettingsFixture.h"

#include "platform/com/UnknownImpl.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"

#include <string>
#include <vector>

namespace {

// One log for all the doubles, so the order of calls across sets and selector can be compared as a
// whole. SetUp empties it.
std::vector<std::string> g_calls;
// What the double's ApplySkin returns. A test sets it before Init to make applying fail, and SetUp
// puts S_OK back.
HRESULT g_applyResult = S_OK;

// A null text is written as "(null)", which keeps it apart from an empty one in the log.
std::string Narrow(LPCWSTR text)
{
    std::string out;
    CString(text != nullptr ? text : u"(null)").ToUtf8(out);
    return out;
}

class CItem final : public CUnknownImpl<IVekGuiSkinItem> {
public:
    explicit CItem(const std::u16string* name)
        : m_name(name)
    {
    }
    LPCWSTR GetName() override { return m_name->c_str(); }

private:
    // Borrowed from the set's list of names, so an item and the text it returns are valid only
    // while the set lives.
    const std::u16string* m_name;
};

class CSet final : public CUnknownImpl<IVekGuiSkinSet> {
public:
    HRESULT LoadFolder(LPCWSTR folder) override
    {
        g_calls.push_back("load " + Narrow(folder));
        return S_OK;
    }
    ULONG GetCount() override { return static_cast<ULONG>(m_names.size()); }
    HRESULT GetFirstItem(IVekGuiSkinItem** item) override
    {
        m_cursor = 0;
        return HandOut(item);
    }
    HRESULT GetNextItem(IVekGuiSkinItem** item) override
    {
        ++m_cursor;
        return HandOut(item);
    }
    HRESULT SetVersion(DWORD version) override
    {
        g_calls.push_back("version " + std::to_string(version));
        return S_OK;
    }
    HRESULT SetCategory(LPCWSTR category) override
    {
        g_calls.push_back("category " + Narrow(category));
        return S_OK;
    }

private:
    // Past the last name the result is S_FALSE with a null item, which ends an enumeration without
    // an error. Detach passes the item's reference on to the caller. First and next share one
    // cursor, so a set supports one enumeration at a time.
    HRESULT HandOut(IVekGuiSkinItem** item)
    {
        *item = m_cursor < m_names.size() ? MakeComObject<CItem>(&m_names[m_cursor]).Detach() : nullptr;
        return *item != nullptr ? S_OK : S_FALSE;
    }

    std::vector<std::u16string> m_names { u"One", u"Two" };
    size_t m_cursor { 0 };
};

// One object answers for both drawing and skin control. The drawing methods are only stubs,
// because these tests look at what is applied and added.
class CSelector final : public CUnknownImpl<IVekGuiSelector, IVekGuiSkinControl> {
public:
    HRESULT GetColor(LONG, COLORREF*) override { return E_NOTIMPL; }
    HRESULT GetPartRect(LONG, RECT*) override { return E_NOTIMPL; }
    HRESULT DrawPart(HDC, int, int, int, int, LONG, LONG, LONG, DWORD) override { return E_NOTIMPL; }
    HRESULT ApplySkin(LPCWSTR name, LONG r, LONG g, LONG b) override
    {
        g_calls.push_back("apply " + Narrow(name) + " " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b));
        return g_applyResult;
    }
    HRESULT AddSkinSet(IVekGuiSkinSet*) override
    {
        g_calls.push_back("add");
        return S_OK;
    }
};

// Works on two levels. The factory from GetClassObject creates another factory, whatever interface
// is asked for, and that second one creates a skin set or, for any other interface, a selector.
class CFactory final : public CUnknownImpl<IClassFactory> {
public:
    explicit CFactory(bool moduleLevel)
        : m_moduleLevel(moduleLevel)
    {
    }
    HRESULT CreateInstance(IUnknown*, REFIID iid, void** out) override
    {
        if (!m_moduleLevel)
            return MakeComObject<CFactory>(true)->QueryInterface(iid, out);
        if (iid == IID_IVekGuiSkinSet)
            return MakeComObject<CSet>()->QueryInterface(iid, out);
        return MakeComObject<CSelector>()->QueryInterface(iid, out);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    bool m_moduleLevel;
};

// The result is cleared first, so the caller finds null there when the class is refused.
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out)
{
    *out = nullptr;
    if (clsid != CLSID_VekGuiSelector)
        return CLASS_E_CLASSNOTAVAILABLE;
    return MakeComObject<CFactory>(false)->QueryInterface(iid, out);
}

// Registered while the program's statics are initialised, so the double is in place under the
// module's name before any test runs.
const HMODULE g_double
    = RegisterModule({ kVekGuiSelectorModuleName, GetProgramFolder(), { { "DllGetClassObject", 0, EntryAddress(&GetClassObject) } } });

class SkinSelectorCallTest : public CSkinSettingsFixture {
protected:
    void SetUp() override
    {
        CSkinSettingsFixture::SetUp();
        g_calls.clear();
        g_applyResult = S_OK;
    }

    static std::string Skin()
    {
        std::string skin;
        CString(GetProgramFolder() + u"/Skin").ToUtf8(skin);
        return skin;
    }
};

TEST_F(SkinSelectorCallTest, InitLoadsEachCategoryOnceThenApplies)
{
    const struct {
        const char16_t* category;
        // The order matters: version and category are set before the folder is loaded, and the set
        // is added after that. SERVERLINK goes through this twice, its own category first, and the
        // skin is applied once at the end.
        std::vector<std::string> calls;
    } cases[] = {
        { u"common", { "version 537331972", "category common", "load " + Skin(), "add", "apply Two 72 -128 0" } },
        { u"SERVERLINK",
            { "version 537331972", "category SERVERLINK", "load " + Skin(), "add", "version 537331972", "category common",
                "load " + Skin(), "add", "apply Two 72 -128 0" } },
    };
    // 128 stands for no change, so the offsets are 200 - 128 = 72, 0 - 128 = -128 and 128 - 128 =
    // 0. "Two" is the second name of the double's set, hence index 1.
    WriteSettings("Two", 200, 0, 128);
    for (const auto& c : cases) {
        g_calls.clear();
        CVekGuiSkinSelector selector(c.category);
        ASSERT_EQ(selector.Init(), 1);
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_EQ(selector.SkinIndex(), 1);
    }
}

TEST_F(SkinSelectorCallTest, RefreshAppliesOnlyAChangeWithAllThreeOffsets)
{
    WriteSettings("One", 130, 120, 128);
    CVekGuiSkinSelector selector(u"common");
    ASSERT_EQ(selector.Init(), 1);
    g_calls.clear();
    selector.RefreshSkinColor();
    // The document is the same as at Init, so a refresh makes no call at all.
    EXPECT_TRUE(g_calls.empty());

    WriteSettings("Two", 130, 121, 128); // the name is not read again
    selector.RefreshSkinColor();
    // Only green has changed, from 120 to 121, which makes its offset -7, but the other two
    // offsets are passed again with it.
    EXPECT_EQ(g_calls, std::vector<std::string> { "apply One 2 -7 0" });
    // A document gone keeps what was read; its values stay.
    std::filesystem::remove(SettingFolder() / "VekGuiSettings.esp");
    g_calls.clear();
    selector.RefreshSkinColor();
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(SkinSelectorCallTest, AFailedApplyFailsInitAndSharesNothing)
{
    g_applyResult = E_ACCESSDENIED;
    CVekGuiSkinSelector selector(u"common");
    EXPECT_EQ(selector.Init(), 0);
    EXPECT_FALSE(selector.Loader()->Store());
    EXPECT_TRUE(selector.Loader()->AppliedSkinName().IsEmpty());
    // No document was written, so the first skin was tried with zero offsets. The call was made,
    // and only its result kept the skin from being recorded and shared.
    EXPECT_EQ(g_calls.back(), "apply One 0 0 0");
}

} // namespace
