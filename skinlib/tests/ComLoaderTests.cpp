/*
 * Drives CVekComLoader through small derived loaders against library doubles registered in the
 * module table. The tests check the order of the hooks, the errors passed up, what is remembered
 * between calls and when the library is unloaded. Loaders of one type share the loaded module and
 * its entries, so each test takes its own loader type. The double's switches are shared between
 * tests and set back by Register.
 */
#include "skinlib/CVekComLoader.h"
#include "skinlib/VekGuiSelectorLoader.h"
#include "skinlib/tests/LibraryDoubles.h"

#include "platform/kernel/InstallLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

inline constexpr CLSID CLSID_LoaderTest { 0x0D5C3A10, 0x7E21, 0x4B8C, { 0x91, 0x5A, 0x3C, 0x44, 0x10, 0x7B, 0x30, 0x01 } };
// Differs from CLSID_LoaderTest only in its last byte, and no double here serves it, so asking for
// it must fail.
inline constexpr CLSID CLSID_LoaderOther { 0x0D5C3A10, 0x7E21, 0x4B8C, { 0x91, 0x5A, 0x3C, 0x44, 0x10, 0x7B, 0x30, 0x02 } };
using CTestLibrary = CLibraryDouble<CLSID_LoaderTest, 1>;

constexpr HRESULT kModuleNotFound = MakeHResult(0x8007007E);
constexpr HRESULT kEntryNotFound = MakeHResult(0x8007007F);

// Each test takes its own N, so that its library state is its own.
template <int N>
class CTestLoader : public CVekComLoader<CTestLoader<N>> {
public:
    const CLSID& ClassId() const override { return CLSID_LoaderTest; }
    LPCWSTR ModuleName() override
    {
        calls.push_back("ModuleName");
        return name.c_str();
    }
    LPCWSTR FallbackName() override
    {
        calls.push_back("FallbackName");
        return fallback.c_str();
    }
    void AfterLoad() override { calls.push_back("AfterLoad"); }
    void AfterFallback() override
    {
        calls.push_back("AfterFallback");
        // The base leads on to AfterLoad, which is why the expected order of calls ends with that
        // hook.
        CVekComLoader<CTestLoader<N>>::AfterFallback();
    }

    // N is added to the digit 0, so N = 3 gives "LoaderTest3.dll"; only 0 to 9 give a digit.
    std::u16string name { u"LoaderTest" + std::u16string(1, char16_t(u'0' + N)) + u".dll" };
    // Built from `name`, which must stay declared above it because members are initialised in that
    // order.
    std::u16string fallback { u"/opt/fallback/" + name };
    std::vector<std::string> calls;
};

std::u16string ProgramFolder() { return GetProgramFolder(); }

TEST(ComLoaderTest, LooksForTheModuleThenTheFallbackAndReportsTheLastError)
{
    CTestLoader<1> loader;
    EXPECT_EQ(loader.Load(), kModuleNotFound);
    // AfterLoad comes once for each attempt, the module's and the fallback's, whether or not the
    // library was found.
    const std::vector<std::string> order { "ModuleName", "AfterLoad", "FallbackName", "AfterFallback", "AfterLoad" };
    EXPECT_EQ(loader.calls, order);
    EXPECT_EQ(CTestLoader<1>::LoadedModule(), nullptr);

    // Installed where only the fallback finds it.
    const HMODULE module = CTestLibrary::Register(loader.name.c_str(), u"/opt/fallback");
    // Cleared so that the second Load is compared on its own; the failed first one must not stop
    // it from looking again.
    loader.calls.clear();
    EXPECT_EQ(loader.Load(), S_OK);
    EXPECT_EQ(loader.calls, order);
    EXPECT_EQ(CTestLoader<1>::LoadedModule(), module);
    CComPtr<ITestMedia> media;
    EXPECT_EQ(loader.CreateInstance(nullptr, IID_ITestMedia, media.ReceiveVoid()), S_OK);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->Source(), 1);
    // A second Load finds the library loaded and asks for nothing.
    loader.calls.clear();
    EXPECT_EQ(loader.Load(), S_OK);
    EXPECT_TRUE(loader.calls.empty());
    media = nullptr;
    UnregisterModule(module);
}

TEST(ComLoaderTest, ALibraryWithoutItsEntryIsUnloadedAgain)
{
    CTestLoader<2> loader;
    // Only DllCanUnloadNow is exported, so loading works but the lookup of DllGetClassObject
    // fails.
    const HMODULE module = RegisterModule({ loader.name, ProgramFolder(),
        { { "DllCanUnloadNow", 0, EntryAddress(&CTestLibrary::CanUnloadNow) } } });
    EXPECT_EQ(loader.Load(), kEntryNotFound);
    EXPECT_EQ(GetModuleLoadCount(module), 0);
    EXPECT_EQ(CTestLoader<2>::LoadedModule(), nullptr);
    EXPECT_EQ(CTestLoader<2>::GetClassObjectEntry(), nullptr);
    UnregisterModule(module);
}

TEST(ComLoaderTest, ALibraryWithoutCanUnloadNowWorksAndStaysLoaded)
{
    // Declared outside the block because the module is examined after the loader is gone.
    HMODULE module = nullptr;
    {
        CTestLoader<3> loader;
        // The last argument leaves DllCanUnloadNow out of the exports.
        module = CTestLibrary::Register(loader.name.c_str(), ProgramFolder(), false);
        CComPtr<ITestMedia> media;
        EXPECT_EQ(loader.CreateInstance(nullptr, IID_ITestMedia, media.ReceiveVoid()), S_OK);
        EXPECT_EQ(GetModuleLoadCount(module), 1);
    }
    // Nothing of the library is alive, yet it stays loaded: without the entry the loader cannot
    // ask whether unloading is allowed.
    EXPECT_EQ(CTestLibrary::live, 0);
    EXPECT_EQ(GetModuleLoadCount(module), 1);
    EXPECT_EQ(CTestLoader<3>::LoadedModule(), module);
    // Drops the load count of 1 that the loader left behind.
    FreeLibrary(module);
    UnregisterModule(module);
}

// EnsureLoaded keeps its first answer; CreateInstance tries again.
TEST(ComLoaderTest, ARememberedFailureAgainstARetryingCreateInstance)
{
    CTestLoader<4> loader;
    EXPECT_EQ(loader.EnsureLoaded(), kModuleNotFound);
    const HMODULE module = CTestLibrary::Register(loader.name.c_str(), ProgramFolder());
    loader.calls.clear();
    // The library is registered by now, so the same error can only be the remembered one.
    EXPECT_EQ(loader.EnsureLoaded(), kModuleNotFound);
    EXPECT_TRUE(loader.calls.empty()) << "nothing is looked for again";

    CComPtr<ITestMedia> media;
    EXPECT_EQ(loader.CreateInstance(nullptr, IID_ITestMedia, media.ReceiveVoid()), S_OK);
    // The successful CreateInstance does not replace the answer EnsureLoaded has kept.
    EXPECT_EQ(loader.EnsureLoaded(), kModuleNotFound);
    // Errors of the class object and the factory pass up unchanged.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(loader.CreateInstanceOf(CLSID_LoaderOther, nullptr, IID_ITestMedia, &out), CLASS_E_CLASSNOTAVAILABLE);
    CTestLibrary::offersMedia = false;
    EXPECT_EQ(loader.CreateInstance(nullptr, IID_ITestMedia, &out), E_NOINTERFACE);
    // `out` began as 1, so null shows that no stale pointer is left after the failure.
    EXPECT_EQ(out, nullptr);
    CTestLibrary::offersMedia = true;
    // CreateInstanceOf's class object is its own and goes with the call.
    const int before = CTestLibrary::live;
    CComPtr<ITestMedia> other;
    EXPECT_EQ(loader.CreateInstanceOf(CLSID_LoaderTest, nullptr, IID_ITestMedia, other.ReceiveVoid()), S_OK);
    // Only the new object is added; a class object kept by the call would make it before + 2.
    EXPECT_EQ(CTestLibrary::live, before + 1);
    media = nullptr;
    other = nullptr;
    UnregisterModule(module);
}

TEST(ComLoaderTest, TwoObjectsShareOneLibrary)
{
    auto first = std::make_unique<CTestLoader<5>>();
    auto second = std::make_unique<CTestLoader<5>>();
    const HMODULE module = CTestLibrary::Register(first->name.c_str(), ProgramFolder());
    EXPECT_EQ(first->Load(), S_OK);
    EXPECT_EQ(second->Load(), S_OK);
    // The first loader has already loaded the library for this type, so the second never asks for
    // a name.
    EXPECT_TRUE(second->calls.empty());
    EXPECT_EQ(GetModuleLoadCount(module), 1);

    // The second's cached class object keeps the library in use.
    CComPtr<ITestMedia> media;
    EXPECT_EQ(second->CreateInstance(nullptr, IID_ITestMedia, media.ReceiveVoid()), S_OK);
    // With the object released, the cached class object is the only thing still counted as alive.
    media = nullptr;
    first.reset();
    // The first loader's end finds `live` at 1, so DllCanUnloadNow answers S_FALSE and the library
    // stays.
    EXPECT_EQ(GetModuleLoadCount(module), 1);
    second.reset();
    // The second loader takes its class object with it, `live` falls to 0 and the library can go.
    EXPECT_EQ(GetModuleLoadCount(module), 0);
    EXPECT_EQ(CTestLoader<5>::LoadedModule(), nullptr);
    // The exports' addresses stay; a new object loads the library again.
    EXPECT_NE(CTestLoader<5>::GetClassObjectEntry(), nullptr);
    CTestLoader<5> third;
    EXPECT_EQ(third.Load(), S_OK);
    EXPECT_EQ(GetModuleLoadCount(module), 1);
    UnregisterModule(module);
}

// Counts attempts to load: one AfterLoad for the module and one AfterFallback for the fallback
// make 2. The base's AfterFallback is not called, as its AfterLoad would count the second attempt
// twice.
class CCountingSelectorLoader : public VekGuiSelectorLoader {
public:
    void AfterLoad() override { ++attempts; }
    void AfterFallback() override { ++attempts; }
    int attempts { 0 };
};

TEST(ComLoaderTest, TheSkinSelectorIsLookedForTwiceUnderOneName)
{
    CCountingSelectorLoader loader;
    EXPECT_EQ(std::u16string(loader.FallbackName()), u"VekGuiSelector.dll");
    EXPECT_EQ(loader.Load(), kModuleNotFound);
    EXPECT_EQ(loader.attempts, 2);
    EXPECT_EQ(g_vekGuiSelectorLoader.ClassFactory().p, nullptr);
    // This failure is remembered by the global loader, yet the CreateInstance below still looks
    // for the library again.
    EXPECT_EQ(g_vekGuiSelectorLoader.EnsureLoaded(), kModuleNotFound);

    // Installed beside the program, the global loader finds its class.
    using CSelector = CLibraryDouble<CLSID_VekGuiSelector, 9>;
    const HMODULE module = CSelector::Register(u"VekGuiSelector.dll", ProgramFolder());
    CComPtr<ITestMedia> media;
    EXPECT_EQ(g_vekGuiSelectorLoader.CreateInstance(nullptr, IID_ITestMedia, media.ReceiveVoid()), S_OK);
    // 9 is the SourceId of this double, so the object came from it and not from the one with 1
    // used above.
    EXPECT_EQ(media->Source(), 9);
    EXPECT_NE(g_vekGuiSelectorLoader.ClassFactory().p, nullptr);
    media = nullptr;
    UnregisterModule(module);
}

} // namespace
