/*
 * Checks that strings load from whichever module is the current resource module: the program's
 * registered script, a library loaded from a temporary directory, then the program again.
 */
#include "platform/kernel/Modules.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/ResourceHandle.h"

#include <gtest/gtest.h>

TEST(ResourceHandle, StringsComeFromTheCurrentResourceModule)
{
    const char own[] = "STRINGTABLE\nBEGIN\n 57344 \"Program\"\n 100 \"own text\"\nEND\n";
    const CEmbeddedScript scripts[] = { { "own", own, sizeof own - 1 } };
    std::string error;
    ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;

    CString text;
    EXPECT_TRUE(text.LoadString(100));
    EXPECT_EQ(text, u"own text");
    // A failed load empties the string; it does not keep the text of the load before.
    EXPECT_FALSE(text.LoadString(101));
    EXPECT_TRUE(text.IsEmpty());
    // Without a name of its own the program is called by its title string.
    EXPECT_EQ(CAppProfile().GetAppName(), u"Program");

    CTempDir dir;
    // The library uses the same id, 100, so the text alone tells which module answered.
    WriteWholeFile(dir.Path() / "ProgramRES.DLL", "STRINGTABLE\nBEGIN\n 100 \"library text\"\nEND\n");
    const HMODULE library = LoadLibraryW(dir.Wide("ProgramRES.DLL").c_str());
    ASSERT_NE(library, nullptr);
    AfxSetResourceHandle(library);
    EXPECT_TRUE(text.LoadString(100));
    EXPECT_EQ(text, u"library text");
    // The handle outlives this test, so it must not stay on the library.
    AfxSetResourceHandle(AfxGetInstanceHandle());
    EXPECT_TRUE(text.LoadString(100));
    EXPECT_EQ(text, u"own text");
}
