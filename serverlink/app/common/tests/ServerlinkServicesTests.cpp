/*
 * Checks the path map, the document filter, the window registry and the built-in strings. The path
 * map outlives each test, so exact numbers are checked only in a forked child, while the threaded
 * test compares IDs with one another. The window and document tests build their own objects and
 * share nothing.
 */
#include "serverlink/app/common/ServerlinkServices.h"

#include "platform/kernel/Modules.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/Focus.h"
#include "platform/ui/tests/WindowTestSupport.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

// The map is the process's, so the numbering from the start of a run is
// seen in a child of its own.
TEST(ServerlinkServices, PathIdsCountFromTwoAndLookUpByNumber)
{
    // Failures are counted because a failed expectation recorded in the child would not reach the
    // parent's results. The count is the child's result, and JoinChild must give 0.
    const pid_t child = ForkChild([] {
        int failures = 0;
        const auto expect = [&failures](bool ok) { failures += ok ? 0 : 1; };
        expect(GetVirtualPathId(u"ftp:/srv/GXF/a.gxf") == 2);
        expect(GetVirtualPathId(u"ftp:/srv/GXF/b.gxf") == 3);
        expect(GetVirtualPathId(u"ftp:/srv/GXF/a.gxf") == 2);
        // Case counts: another text, another number.
        expect(GetVirtualPathId(u"ftp:/srv/GXF/A.gxf") == 4);
        // Only 2, 3 and 4 are given out at this point, so neither 99 nor 0 has a path.
        expect(GetVirtualPathById(3) == CString(u"ftp:/srv/GXF/b.gxf"));
        expect(GetVirtualPathById(99).IsEmpty());
        expect(GetVirtualPathById(0).IsEmpty());
        // An empty text is a path like any other, never 0.
        expect(GetVirtualPathId(u"") == 5 && GetVirtualPathId(nullptr) == 5);
        return failures;
    });
    EXPECT_EQ(JoinChild(child), 0);
}

// The "race/" prefix keeps these texts apart from the paths other tests use, so their first use
// happens in the threads.
CString RaceText(int n)
{
    CString text;
    text.Format(u"race/%d", n);
    return text;
}

TEST(ServerlinkServices, EightThreadsAskingForTheSameNewTextsGetOneIdPerText)
{
    constexpr int kTexts = 200;
    // Sized before the threads start; each thread writes only its own row, so the results need no
    // lock.
    std::vector<std::vector<DWORD>> ids(8, std::vector<DWORD>(kTexts));
    std::vector<std::thread> threads;
    std::atomic<int> ready { 0 };
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&ids, &ready, t] {
            // Holds every thread until all eight are running, otherwise the first could finish the
            // texts alone.
            ++ready;
            while (ready < 8)
                std::this_thread::yield();
            // Each thread walks the texts from another end, so first uses
            // meet.
            for (int i = 0; i < kTexts; ++i) {
                // Even threads count up and odd ones down: at i = 0, thread 0 asks for text 0 and
                // thread 1 for text 199.
                const int n = t % 2 == 0 ? i : kTexts - 1 - i;
                ids[t][n] = GetVirtualPathId(RaceText(n));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Equal IDs across threads would not reveal two texts sharing a number; 200 distinct values
    // do.
    std::set<DWORD> distinct;
    for (int n = 0; n < kTexts; ++n) {
        for (int t = 1; t < 8; ++t)
            EXPECT_EQ(ids[t][n], ids[0][n]) << n;
        EXPECT_NE(ids[0][n], 0u);
        distinct.insert(ids[0][n]);
        EXPECT_EQ(GetVirtualPathById(ids[0][n]), RaceText(n));
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kTexts));
}

TEST(ServerlinkServices, FtpDocumentsInListOrder)
{
    ConnDocList list;
    tagFTPPARAM param {};
    // Four characters, so the terminating null is copied with "SRV".
    std::copy_n(u"SRV", 4, param.server);
    list.docs.push_back(boost::shared_ptr<CQ7ConnDoc>(new CTestConnDoc(kConnDocLocal)));
    list.docs.push_back(boost::shared_ptr<CQ7ConnDoc>(new CTestConnDoc(kConnDocFtp, u"//SRV/", &param)));
    list.docs.push_back(boost::shared_ptr<CQ7ConnDoc>(new CTestConnDoc(kConnDocSan)));
    list.docs.push_back(boost::shared_ptr<CQ7ConnDoc>(new CTestConnDoc(kConnDocFtp, u"//B/", &param)));
    // Starts with the local document in it, so a size of 2 also shows that the output is cleared
    // first.
    std::vector<boost::shared_ptr<CQ7ConnDoc>> ftp { list.docs[0] };
    GetFtpConnDocs(&list, ftp);
    ASSERT_EQ(ftp.size(), 2u);
    EXPECT_EQ(ftp[0], list.docs[1]);
    EXPECT_EQ(ftp[1], list.docs[3]);
    EXPECT_EQ(std::u16string(ftp[0]->GetFtpParam()->server), u"SRV");
    EXPECT_EQ(list.docs[0]->GetFtpParam(), nullptr);

}

TEST(ServerlinkServices, EnableAppWindowsLeavesOneOutAndCounts)
{
    CIsolatedRuntime runtime;
    CRecordingClass windowClass;
    CAppWindows windows;
    EXPECT_EQ(windows.Enable(nullptr, FALSE), 0);
    const HWND a = windowClass.Create();
    const HWND b = windowClass.Create();
    windows.Register(a);
    windows.Register(b);
    // Registered a second time on purpose: the next call leaves out b and must count a once.
    windows.Register(a);
    EXPECT_EQ(windows.Enable(b, FALSE), 1);
    EXPECT_FALSE(IsWindowEnabled(a));
    EXPECT_TRUE(IsWindowEnabled(b));
    // a is already disabled and still counts, as the result is the number of windows called, not
    // of states that changed.
    EXPECT_EQ(windows.Enable(nullptr, FALSE), 2);
    EXPECT_EQ(windows.Enable(nullptr, TRUE), 2);
    EXPECT_TRUE(IsWindowEnabled(a) && IsWindowEnabled(b));
    windows.Unregister(a);
    EXPECT_EQ(windows.Enable(nullptr, TRUE), 1);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(ServerlinkServices, ResourcesHoldTheTaskTexts)
{
    // Must come first and must succeed, since the strings below are loaded from the resources it
    // registers.
    ASSERT_TRUE(RegisterServerlinkResources());
    CString text;
    ASSERT_TRUE(text.LoadString(IDS_STILL_PROCESSING));
    EXPECT_EQ(text, CString(u"Still processing now.\nDo you want to stop processing and remove it from the list?"));
    ASSERT_TRUE(text.LoadString(112));
    EXPECT_EQ(text, CString(u"Done(Complete)"));
}
