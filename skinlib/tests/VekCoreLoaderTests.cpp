/*
 * Runs the VekCore loaders against library doubles that the fixture registers as modules, so each
 * object can tell which library it came from: 1 for VekCore, 2 for VekCoreEng. The tests choose
 * which libraries exist, what they offer and what DestDir says, then check the source, the result
 * code and the load counts. The doubles keep their switches and live counts in statics shared by
 * the tests. Objects must therefore be released, and VekCoreEng let go by one more temporary
 * loader, before the modules are unregistered.
 */
#include "skinlib/VekCoreLoaders.h"
#include "skinlib/tests/LibraryDoubles.h"
#include "skinlib/tests/RegistryFixture.h"

#include "platform/kernel/InstallLayout.h"

#include <latch>
#include <thread>

namespace {

using CVekCoreDouble = CLibraryDouble<CLSID_VekCore, 1>;
using CVekCoreEngDouble = CLibraryDouble<CLSID_VekCoreEng, 2>;

// The Win32 error 126 (0x7E, module not found) as an HRESULT: facility 7 with the failure bit set.
constexpr HRESULT kModuleNotFound = MakeHResult(0x8007007E);

class VekCoreLoaderTest : public CRegistryFixture {
protected:
    // Runs after the test body's own loaders and objects are destroyed, so a live count above zero
    // here means a reference was leaked.
    void TearDown() override
    {
        // Comes before the unregistering, because a VekCoreEng that is still loaded would
        // otherwise lose its registration first.
        LetVekCoreEngGo();
        for (HMODULE module : m_modules)
            UnregisterModule(module);
        EXPECT_EQ(CVekCoreDouble::live, 0);
        EXPECT_EQ(CVekCoreEngDouble::live, 0);
        CRegistryFixture::TearDown();
    }

    void InstallVekCore(const std::u16string& folder) { m_modules.push_back(CVekCoreDouble::Register(u"VekCore.DLL", folder)); }
    void InstallVekCoreEng(const std::u16string& folder)
    {
        m_modules.push_back(CVekCoreEngDouble::Register(u"VekCoreEng.DLL", folder));
    }
    void SetDestDir(const std::u16string& folder, DWORD type = REG_SZ)
    {
        SetText(HKEY_LOCAL_MACHINE, kKavelCoreInstallationKey, u"DestDir", folder, type);
    }

    // A temporary loader frees VekCoreEng when none of its objects lives.
    static void LetVekCoreEngGo()
    {
        {
            // Its destructor does the work, hence the inner scope: the check below must run after
            // it.
            CVekCoreEngLoader last;
        }
        EXPECT_EQ(CVekCoreEngLoader::LoadedModule(), nullptr);
    }

    // The library the loader's object came from; 0 for none.
    static int SourceOf(CVekCoreLoader& loader, HRESULT& hr)
    {
        // Released on return, so the caller gets only the number and no object keeps a library
        // loaded.
        CComPtr<ITestMedia> media;
        hr = loader.CreateObject(IID_ITestMedia, media.ReceiveVoid());
        return media ? media->Source() : 0;
    }

    // In order of installation; back() is the library installed last, which the load count checks
    // rely on.
    std::vector<HMODULE> m_modules;
};

TEST_F(VekCoreLoaderTest, ObjectsComeFromVekCoreElseFromVekCoreEng)
{
    // In the last row VekCore loads but refuses the interface, and the result is still the failed
    // load of VekCoreEng, not VekCore's refusal.
    struct Case {
        const char* what;
        bool vekCore;
        bool offersMedia;
        bool vekCoreEng;
        HRESULT hr;
        int source;
    } const cases[] = {
        { "VekCore gives it", true, true, true, S_OK, 1 },
        { "VekCore without the interface", true, false, true, S_OK, 2 },
        { "no VekCore", false, true, true, S_OK, 2 },
        { "neither", false, true, false, kModuleNotFound, 0 },
        { "VekCore refuses, no VekCoreEng", true, false, false, kModuleNotFound, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.vekCore)
            InstallVekCore(GetProgramFolder());
        if (c.vekCoreEng)
            InstallVekCoreEng(GetProgramFolder());
        // A static of the double, so every row sets it afresh instead of inheriting the value of
        // the row before.
        CVekCoreDouble::offersMedia = c.offersMedia;
        {
            CVekCoreLoader loader;
            HRESULT hr = S_OK;
            EXPECT_EQ(SourceOf(loader, hr), c.source);
            EXPECT_EQ(hr, c.hr);
        }
        // The object is gone: VekCore went with its loader, VekCoreEng goes
        // with the next one.
        EXPECT_EQ(CVekCoreLoader::LoadedModule(), nullptr);
        LetVekCoreEngGo();
        for (HMODULE module : m_modules)
            UnregisterModule(module);
        // Without this, the next row and TearDown would unregister the same handles again.
        m_modules.clear();
    }
}

TEST_F(VekCoreLoaderTest, VekCoreEngStaysLoadedWhileItsObjectsLive)
{
    InstallVekCoreEng(GetProgramFolder());
    CComPtr<ITestMedia> media;
    {
        CVekCoreLoader loader;
        ASSERT_EQ(loader.CreateObject(IID_ITestMedia, media.ReceiveVoid()), S_OK);
    }
    // The loader is already gone; the call works because the library stays loaded, with a count of
    // 1.
    EXPECT_EQ(media->Source(), 2);
    EXPECT_EQ(GetModuleLoadCount(m_modules.back()), 1);
    media = nullptr;
    // The next temporary loader finds it loaded and lets it go.
    {
        CVekCoreEngLoader next;
        EXPECT_EQ(next.Load(), S_OK);
    }
    EXPECT_EQ(GetModuleLoadCount(m_modules.back()), 0);
}

// Only the plain name and the editor's DestDir are looked in; VekCoreEng
// never comes from a folder relative to the current one.
TEST_F(VekCoreLoaderTest, TheEditorsFolderIsTheOnlyFallback)
{
    // A missing separator is added, so /opt/kavel gives /opt/kavel/VekCore.DLL. A value of type
    // REG_EXPAND_SZ is not used, and the plain name results, just as with no value.
    struct Case {
        const char* what;
        const char16_t* destDir;
        DWORD type;
        const char16_t* fallback;
    } const cases[] = {
        { "with a separator", u"/opt/kavel/", REG_SZ, u"/opt/kavel/VekCore.DLL" },
        { "without", u"/opt/kavel", REG_SZ, u"/opt/kavel/VekCore.DLL" },
        { "a Windows folder", u"D:\\Kavel\\", REG_SZ, u"D:\\Kavel\\VekCore.DLL" },
        { "expandable", u"/opt/kavel/", REG_EXPAND_SZ, u"VekCore.DLL" },
        { "none", nullptr, REG_SZ, u"VekCore.DLL" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HKEY key = nullptr;
        // Removes what the row before wrote, which the last row needs to see no DestDir at all. If
        // the key cannot be opened there is nothing to delete.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKavelCoreInstallationKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, u"DestDir");
            RegCloseKey(key);
        }
        if (c.destDir != nullptr)
            SetDestDir(c.destDir, c.type);
        CVekCoreLoader loader;
        EXPECT_EQ(std::u16string(loader.FallbackName()), c.fallback);
    }

    // Installed in the editor's folder: found through DestDir.
    SetDestDir(u"/opt/kavel");
    InstallVekCore(u"/opt/kavel");
    // Registered only under a relative folder, so that a loader looking there would find it and
    // give source 2 below.
    InstallVekCoreEng(u"../../../WIN32/Release");
    {
        CVekCoreLoader loader;
        HRESULT hr = S_OK;
        EXPECT_EQ(SourceOf(loader, hr), 1);
        EXPECT_EQ(hr, S_OK);
        // The same loader now meets a refusal and turns to VekCoreEng; that is not found, so the
        // code is the module error and the source 0.
        CVekCoreDouble::offersMedia = false;
        EXPECT_EQ(SourceOf(loader, hr), 0);
        EXPECT_EQ(hr, kModuleNotFound);
    }
}

TEST_F(VekCoreLoaderTest, TheServiceTagsObjectsWithTheCallersPlace)
{
    InstallVekCore(GetProgramFolder());
    CVekCoreLoader loader;
    // The service is not fetched on construction; the first CreateBuffer obtains it.
    EXPECT_EQ(loader.Service(), nullptr);
    CComPtr<ITestMedia> buffer;
    ASSERT_EQ(loader.CreateBuffer("GxfParser.cpp", 412, buffer.ReceiveVoid()), S_OK);
    EXPECT_EQ(CVekCoreDouble::lastFile, "GxfParser.cpp");
    EXPECT_EQ(CVekCoreDouble::lastLine, 412);
    EXPECT_EQ(CVekCoreDouble::lastKind, 1);
    IVekCoreService* service = loader.Service();
    EXPECT_NE(service, nullptr);
    // Asking again succeeds and keeps the pointer already held.
    EXPECT_EQ(loader.GetService(), S_OK);
    EXPECT_EQ(loader.Service(), service);
    buffer = nullptr;

    CVekCoreDouble::offersService = false;
    // A second loader is needed, since the first already holds its service and would not show the
    // refusal.
    CVekCoreLoader other;
    EXPECT_EQ(other.GetService(), E_NOINTERFACE);
    void* out = nullptr;
    EXPECT_EQ(other.CreateBuffer("x.cpp", 1, &out), E_NOINTERFACE);
}

TEST_F(VekCoreLoaderTest, WithoutVekCoreTheServiceFailsWithTheLoad)
{
    CVekCoreLoader loader;
    // The load error comes through here, unlike the E_NOINTERFACE of a library that loads but
    // lacks the service.
    EXPECT_EQ(loader.GetService(), kModuleNotFound);
    void* out = nullptr;
    EXPECT_EQ(loader.CreateBuffer("x.cpp", 1, &out), kModuleNotFound);
}

// The global loader's first objects, asked for by two threads at once:
// VekCore is loaded and its class object taken once.
TEST_F(VekCoreLoaderTest, TwoThreadsMakingTheFirstObjectLoadVekCoreOnce)
{
    InstallVekCore(GetProgramFolder());
    // Holds the first caller inside the class object request for 30 ms, long enough for the other
    // thread to arrive while it is unfinished.
    CVekCoreDouble::classObjectDelayMs = 30;
    std::latch start(2);
    // Start as failures, so a thread that never stored its result cannot pass.
    HRESULT results[2] { E_FAIL, E_FAIL };
    CComPtr<ITestMedia> media[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop goes on changing it; the rest is
        // captured by reference and outlives the joins.
        threads[i] = std::thread([&, i] {
            start.arrive_and_wait();
            results[i] = CreateVekCoreObject(IID_ITestMedia, media[i].ReceiveVoid());
            if (SUCCEEDED(results[i]))
                results[i] = GetVekCoreService();
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(results[i], S_OK);
        ASSERT_TRUE(media[i]);
        EXPECT_EQ(media[i]->Source(), 1);
    }
    EXPECT_EQ(GetModuleLoadCount(m_modules.back()), 1);
    EXPECT_EQ(CVekCoreDouble::classObjectCalls, 1);
    media[0] = nullptr;
    media[1] = nullptr;
    // The global loader keeps its class object and service until exit.
    EXPECT_EQ(CVekCoreDouble::live, 1);
    EXPECT_NE(g_vekCoreLoader.Service(), nullptr);
    // Left for the exit: the live count is the global's to drop.
    CVekCoreDouble::live = 0;
}

} // namespace
