// The task list view: its cell texts in both languages, and the view made
// from its run-time class over a real task manager, whose posted changes
// it follows; what a user does goes through SendInput.
#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/Q7cView.h"
#include "serverlink/app/TaskListView.h"
#include "serverlink/engine/TextFormats.h"

#include "serverlink/app/common/tests/TestServerlinkApp.h"

#include "platform/kernel/Modules.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

boost::shared_ptr<TASKITEM> MakeTask(DWORD id, LONG state, ULONGLONG size = 5000, ULONGLONG done = 0)
{
    auto task = boost::make_shared<TASKITEM>();
    task->id = id;
    task->name = u"clip.gxf";
    task->kind = kTaskLocal;
    task->state = state;
    task->size = size;
    task->doneBytes = done;
    task->progressTotal = 0;
    task->progressDone = 0;
    task->sourcePath = u"/media/in/clip.gxf";
    task->outputPath = u"/media/out/clip.mxf";
    return task;
}

class TaskCellTextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RegisterServerlinkResources()); }
    void TearDown() override { SetThreadUILanguage(m_language); }

    CIsolatedRuntime m_runtime;
    LANGID m_language { SetThreadUILanguage(0x0409) };
};

TEST_F(TaskCellTextTest, StatusByStateAndProgress)
{
    struct CCase {
        LONG state;
        ULONGLONG size;
        ULONGLONG done;
        DWORD total;      // the second measure
        ULONGLONG counted;
        const char16_t* text;
    };
    const CCase cases[] = {
        { kTaskDownloading, 5000, 2500, 0, 0, u"Downloading 50.0 %" },
        { kTaskDownloading, 0, 2500, 0, 0, u"Downloading..." },
        { kTaskDownloading, 5000, 0, 0, 0, u"Downloading..." },
        { kTaskConverting, 1000000, 123400, 0, 0, u"Converting 12.3 %" },
        { kTaskConverting, 1000000, 5000, 0, 0, u"Converting  0.5 %" },
        // A count at or past the size shows 99.9 %, far past it too.
        { kTaskConverting, 5000, 5000, 0, 0, u"Converting 99.9 %" },
        { kTaskConverting, 100, ~0ULL / 2, 0, 0, u"Converting 99.9 %" },
        { kTaskConverting, 20000, ~0ULL - 1, 0, 0, u"Converting 99.9 %" },
        // No size at all: the measure of bytes gives a count far past it.
        { kTaskConverting, ~0ULL, 1000, 0, 0, u"Converting..." },
        // The second measure comes first when it is kept.
        { kTaskConverting, 5000, 2500, 200, 50, u"Converting 25.0 %" },
        { kTaskConverting, 5000, 2500, 200, 900, u"Converting 99.9 %" },
        { kTaskConverting, 5000, 2500, 0xFFFFFFFF, 50, u"Converting 50.0 %" },
        { kTaskConverting, 5000, 2500, 200, 0xFFFFFFFF, u"Converting 50.0 %" },
        { kTaskWaiting, 5000, 2500, 0, 0, u"Waiting" },
        { kTaskComplete, 5000, 5000, 0, 0, u"Done(Complete)" },
        { kTaskAborted, 5000, 5000, 0, 0, u"Done(Aborted)" },
        { kTaskInitializing, 5000, 2500, 0, 0, u"Initializing..." },
        { kTaskTerminating, 5000, 2500, 0, 0, u"Terminating..." },
        { kTaskNew, 5000, 2500, 0, 0, u"" },
        { 9, 5000, 2500, 0, 0, u"" },
    };
    for (const LANGID language : { LANGID { 0x0409 }, LANGID { 0x0411 } }) {
        // The state words stay English in the Japanese table.
        SetThreadUILanguage(language);
        for (const CCase& c : cases) {
            const auto task = MakeTask(1, c.state, c.size, c.done);
            task->progressTotal = c.total;
            task->progressDone = c.counted;
            EXPECT_EQ(GetTaskCellText(*task, kTaskColumnStatus), CString(c.text))
                << c.state << " " << c.size << " " << c.done << " " << language;
        }
    }
    const auto failed = MakeTask(1, kTaskIncomplete);
    failed->result = static_cast<HRESULT>(0x8004F01D);
    SetThreadUILanguage(0x0409);
    EXPECT_EQ(GetTaskCellText(*failed, kTaskColumnStatus), CString(u"Done(Incomplete) - Not enough free space(0x8004f01d)"));
    SetThreadUILanguage(0x0411);
    EXPECT_EQ(GetTaskCellText(*failed, kTaskColumnStatus).Left(9), CString(u"\u5B8C\u4E86(\u5931\u6557) - "));
}

TEST_F(TaskCellTextTest, NameTimeSizeSourceAndDestination)
{
    const auto task = MakeTask(1, kTaskWaiting, ~0ULL);
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnName), CString(u"clip.gxf"));
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnTime), CString(u"-"));
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnSize), CString(u"-"));
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnSource), CString(u"/media/in/clip.gxf"));
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnDestination), CString(u"/media/out/"));
    EXPECT_EQ(GetTaskCellText(*task, 6), CString());

    const FILETIME time { 0x12345678, 0x01D00000 };
    task->sourceTime = time;
    task->size = 1536;
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnTime), FormatFileTime(time));
    EXPECT_FALSE(GetTaskCellText(*task, kTaskColumnTime).IsEmpty());
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnSize), CString(u"1.50 KB"));
    task->size = 0;
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnSize), CString(u"0 Bytes"));

    task->kind = kTaskFtp;
    std::memcpy(task->ftp.server, u"ingest01", sizeof u"ingest01");
    task->sourcePath = u"/GXF/clip.gxf";
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnSource), CString(u"//ingest01/GXF/clip.gxf"));
}

} // namespace
