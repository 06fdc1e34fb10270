/*
 * Checks how the maker's libraries are searched for, bound to their entries and released again.
 * RegisterModule puts a module under a file name and a folder with a list of exports, so the
 * handle that comes back tells which folder won the search. The folders come partly from the
 * registry, which the fixture points at stores of its own before any lookup. Failures are told
 * apart by the system's codes: 126 for a module not found, 127 for an entry not found.
 */
#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/MakerLibraries.h"
#include "discwright/engine/tests/ThrownException.h"

#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Registry.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Every export made here leads to this function, so a result of 7 shows that a slot was really
// bound and can be called.
INT_PTR Entry() { return 7; }

std::vector<CModuleExport> Exports(std::initializer_list<const char*> names)
{
    std::vector<CModuleExport> out;
    for (const char* n : names)
        out.push_back({ n, 0, &Entry });
    return out;
}

// Has to agree with the CommonFilesDir value the fixture writes, "/opt/common"; otherwise modules
// registered here lie outside the folders searched.
const std::u16string kSharedFolder = u"/opt/common/Orvane Shared";

struct MakerLibrariesTest : ::testing::Test {
    CTempDir dir;
    void SetUp() override
    {
        ASSERT_TRUE(RegisterDiscwrightResources());
        // Both stores must be redirected before the key below is created, or the value would be
        // written to whatever registry was in force.
        setenv("SUITE_USER_REGISTRY", dir.Narrow("user.db").c_str(), 1);
        setenv("SUITE_MACHINE_REGISTRY", dir.Narrow("machine.db").c_str(), 1);
        HKEY key = nullptr;
        DWORD disposition = 0;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
        const std::u16string common = u"/opt/common";
        // The size is in bytes and includes the closing null: "/opt/common" has 11 characters, so
        // (11 + 1) * 2 = 24.
        RegSetValueExW(key, u"CommonFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(common.c_str()),
            static_cast<DWORD>((common.size() + 1) * 2));
        RegCloseKey(key);
    }

};

} // namespace

TEST_F(MakerLibrariesTest, LoadMakerLibraryTriesThePlacesInOrder)
{
    const HMODULE dvd = RegisterModule({ u"Pressa3.dll", kSharedFolder + u"/DVD", Exports({ "Encode" }) });
    const HMODULE shared = RegisterModule({ u"Pressa3.dll", kSharedFolder, Exports({ "Encode" }) });
    // Names and slots run in parallel, and the null pointer ends the list of names.
    const char* const names[] = { "Encode", nullptr };
    FARPROC encode = nullptr;
    FARPROC* const slots[] = { &encode };

    // Only the DVD folder asked for: found there.
    EXPECT_EQ(LoadMakerLibrary(u"Pressa3.dll", names, slots, MAKERLIB_SHARED_DVD_FOLDER), dvd);
    EXPECT_EQ(encode(), 7);
    // Both asked for: the shared folder comes first.
    EXPECT_EQ(LoadMakerLibrary(u"Pressa3.dll", names, slots, MAKERLIB_SHARED_FOLDER | MAKERLIB_SHARED_DVD_FOLDER),
        shared);
    // The program's folder comes before both.
    const HMODULE beside = RegisterModule({ u"Pressa3.dll", GetProgramFolder(), Exports({ "Encode" }) });
    // The copy beside the program was registered only after the two lookups above, so they could
    // not stop at it. All three copies exist now.
    EXPECT_EQ(LoadMakerLibrary(u"Pressa3.dll", names, slots, 0x7), beside);
    // Flags 0: only the bare name, which is the program's folder.
    EXPECT_EQ(LoadMakerLibrary(u"Pressa3.dll", names, slots, 0), beside);

    // Without names there are no entries to bind, so the exception can only come from the search
    // itself.
    EXPECT_EQ(ThrownOsCode([&] { LoadMakerLibrary(u"Nowhere.dll", nullptr, nullptr, 0x7); }), 126u);
}

TEST_F(MakerLibrariesTest, AStalwickWithoutAllEightEntriesIsRefusedAndUnloaded)
{
    // Seven of the eight entries; Stalwick_ReceiveStream is missing. The module is found, so the
    // load fails only at binding.
    const HMODULE partial = RegisterModule({ u"Stalwick.dll", GetProgramFolder(),
        Exports({ "Stalwick_Init", "Stalwick_DeInit", "Stalwick_GetLastError", "Stalwick_GetResultData",
            "Stalwick_SetBlockTime", "Stalwick_Reset", "Stalwick_SendStream" }) });
    {
        CStalwickDll stalwick;
        EXPECT_EQ(ThrownOsCode([&] { stalwick.Load(); }), 127u);
        EXPECT_FALSE(stalwick.IsLoaded());
        // Counted while the holder still lives: the failed Load has to release the module itself
        // and not leave that to the destructor.
        EXPECT_EQ(GetModuleLoadCount(partial), 0);
    }
    // Same name and folder, now with all eight entries. The counts below still go through partial,
    // so registering again has to keep the handle.
    RegisterModule({ u"Stalwick.dll", GetProgramFolder(),
        Exports({ "Stalwick_Init", "Stalwick_DeInit", "Stalwick_GetLastError", "Stalwick_GetResultData",
            "Stalwick_SetBlockTime", "Stalwick_Reset", "Stalwick_SendStream", "Stalwick_ReceiveStream" }) });
    {
        CStalwickDll stalwick;
        stalwick.Load();
        stalwick.Load(); // once only
        EXPECT_EQ(GetModuleLoadCount(partial), 1);
        EXPECT_EQ(EntryAs<INT_PTR (*)()>(stalwick.m_pfnReceiveStream)(), 7);
    }
    EXPECT_EQ(GetModuleLoadCount(partial), 0); // freed with its holder
}

TEST_F(MakerLibrariesTest, NotifyHookSearchesTheMakersFolders)
{
    const HMODULE calvex = RegisterModule({ u"Calvex.dll", GetCommonFilesFolder() + u"/Orvane Shared/DVD", {} });
    DelayLoadInfo info;
    info.szDll = "Calvex.dll";
    // A handle returned from this notification takes the place of the helper's own load; a null
    // result leaves the load to the helper.
    EXPECT_EQ(reinterpret_cast<HMODULE>(DelayLoadNotifyHook(dliNotePreLoadLibrary, &info)), calvex);
    EXPECT_EQ(DelayLoadNotifyHook(dliNotePreGetProcAddress, &info), nullptr);

    // The table compares names exactly: another spelling gets only the plain load.
    info.szDll = "CALVEX.dll";
    EXPECT_EQ(DelayLoadNotifyHook(dliNotePreLoadLibrary, &info), nullptr);

    // The editor's installation folder is the last place.
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orvane\\Kavel\\5.00\\Installation\\Kavel", 0, nullptr,
                  0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
        ERROR_SUCCESS);
    const std::u16string editor = u"/opt/kavel";
    // "/opt/kavel" has 10 characters, which makes (10 + 1) * 2 = 22 bytes with the null.
    RegSetValueExW(key, u"DestDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(editor.c_str()),
        static_cast<DWORD>((editor.size() + 1) * 2));
    RegCloseKey(key);
    EXPECT_EQ(GetEditorInstallFolder(), u"/opt/kavel");
    // Registered in the editor's folder alone, so the hook can find it only by going on past the
    // maker's folders.
    const HMODULE flowkit = RegisterModule({ u"Flowkit.dll", editor, {} });
    info.szDll = "Flowkit.dll";
    EXPECT_EQ(reinterpret_cast<HMODULE>(DelayLoadNotifyHook(dliNotePreLoadLibrary, &info)), flowkit);
}

TEST_F(MakerLibrariesTest, AMissingDelayLoadedLibrarySurfacesAsCDllException)
{
    // The hooks turn a failed delay load into an exception, so they must be in place before the
    // first Resolve.
    InstallDelayLoadHooks();
    CDelayLoadLibrary scribewell("Scribewell.dll");
    try {
        scribewell.Resolve("Scribewell_Init");
        FAIL();
    } catch (CException* e) {
        auto* dll = dynamic_cast<CDllException*>(e);
        ASSERT_NE(dll, nullptr);
        EXPECT_EQ(dll->GetLastErrorCode(), 126u);
        // These exceptions are caught by pointer and have to be released with Delete.
        e->Delete();
    }
    RegisterModule({ u"Scribewell.dll", GetProgramFolder(), Exports({ "Scribewell_Init" }) });
    // Puts the library back to its state before the failed attempt, so that the next call can pick
    // up the module just registered.
    scribewell.Reset();
    EXPECT_EQ(scribewell.Entry<INT_PTR (*)()>("Scribewell_Init")(), 7);
    try {
        // The library is loaded by now and only the entry is missing, hence 127 here and 126
        // above.
        scribewell.Resolve("Scribewell_Burn");
        FAIL();
    } catch (CException* e) {
        auto* dll = dynamic_cast<CDllException*>(e);
        ASSERT_NE(dll, nullptr);
        EXPECT_EQ(dll->GetLastErrorCode(), 127u);
        e->Delete();
    }
    EXPECT_EQ(GetSharedComponentsFolder(), CString(GetCommonFilesFolder()) + u"/Orvane Shared/");
}
