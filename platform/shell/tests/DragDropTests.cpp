/*
 * Drives FileDragEvent with screen points and path lists, and checks which window gets a
 * WM_DROPFILES and what can be read from it. The message waits in the queue, so a test has to run
 * Pump before it looks at Dropped(), where DropProc notes the window, paths and point of each
 * drop. The fixture clears that shared list and makes its windows anew for each test. The last
 * test takes the message off the queue undispatched and works on the drop handle itself.
 */
#include "platform/shell/DragDrop.h"

#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CDropped {
    HWND hwnd;
    std::vector<std::u16string> files;
    POINT point;
    BOOL inClient;
};

std::vector<CDropped>& Dropped()
{
    static std::vector<CDropped> dropped;
    return dropped;
}

LRESULT DropProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_DROPFILES)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    const auto drop = reinterpret_cast<HDROP>(wParam);
    CDropped got { hwnd, {}, {}, FALSE };
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The null buffer asks for the length without the terminator. The next call passes size()
        // + 1 because the string keeps room for its own terminator behind the last character.
        std::u16string path(DragQueryFileW(drop, i, nullptr, 0), u'\0');
        EXPECT_EQ(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1)), path.size());
        got.files.push_back(path);
    }
    got.inClient = DragQueryPoint(drop, &got.point);
    // The handle is dead after this, so the paths and the point are read before it.
    DragFinish(drop);
    Dropped().push_back(got);
    return 0;
}

void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

class DragDropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list is a static that outlives a test, so drops of the one before would be counted
        // here.
        Dropped().clear();
        WNDCLASSW wc;
        wc.lpfnWndProc = &DropProc;
        wc.lpszClassName = u"Test.Drop";
        RegisterClassW(&wc);
        // An accepting window with a child that does not accept, and one
        // beside them that accepts nothing.
        m_accepting = CreateWindowExW(WS_EX_ACCEPTFILES, u"Test.Drop", u"a", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100,
            nullptr, nullptr, nullptr, nullptr);
        m_child = CreateWindowExW(0, u"Test.Drop", u"c", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, m_accepting, nullptr,
            nullptr, nullptr);
        m_refusing = CreateWindowExW(0, u"Test.Drop", u"r", WS_POPUP | WS_VISIBLE, 400, 100, 100, 100, nullptr,
            nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(m_accepting);
        DestroyWindow(m_refusing);
        UnregisterClassW(u"Test.Drop", nullptr);
    }
    HWND m_accepting {};
    HWND m_child {};
    HWND m_refusing {};
};

} // namespace

TEST_F(DragDropTest, ADropOnAnAcceptingWindowGivesItsPathsWholeAndWhere)
{
    // Far longer than MAX_PATH, to show that a path comes through uncut.
    const std::u16string longPath = u"/media/" + std::u16string(5000, u'x') + u"/title.vob";
    const std::vector<std::u16string> files { u"/tmp/a b.mpg", longPath, u"/tmp/ünï.ac3" };
    // The child covers 110 to 160 on both axes of the screen, so this point is inside it. The
    // accepting window starts at (100, 100) and has no frame, hence the client point (30, 25)
    // expected below.
    const POINT overChild { 130, 125 }; // the child takes no files: its parent does
    EXPECT_TRUE(FileDragEvent(FileDragStep::Enter, overChild, files));
    EXPECT_TRUE(FileDragEvent(FileDragStep::Over, overChild, files));
    EXPECT_TRUE(FileDragEvent(FileDragStep::Drop, overChild, files));
    Pump();
    ASSERT_EQ(Dropped().size(), 1u);
    EXPECT_EQ(Dropped()[0].hwnd, m_accepting);
    EXPECT_EQ(Dropped()[0].files, files);
    EXPECT_EQ(Dropped()[0].point.x, 30);
    EXPECT_EQ(Dropped()[0].point.y, 25);
    EXPECT_TRUE(Dropped()[0].inClient);
}

TEST_F(DragDropTest, AWindowThatDoesNotAcceptFilesGetsNothing)
{
    const std::vector<std::u16string> files { u"/tmp/a.mpg" };
    struct Case {
        POINT at;
        const char* where;
    } cases[] = { { { 450, 150 }, "a window that never asked" }, { { 700, 700 }, "no window" } };
    for (const auto& c : cases) {
        EXPECT_FALSE(FileDragEvent(FileDragStep::Enter, c.at, files)) << c.where;
        EXPECT_FALSE(FileDragEvent(FileDragStep::Drop, c.at, files)) << c.where;
    }
    DragAcceptFiles(m_accepting, FALSE); // no longer
    // This point lies over the child as well; neither it nor its parent accepts files now.
    EXPECT_FALSE(FileDragEvent(FileDragStep::Drop, { 150, 150 }, files));
    DragAcceptFiles(m_refusing, TRUE);
    // Leave answers FALSE even over a window that accepts files.
    EXPECT_FALSE(FileDragEvent(FileDragStep::Leave, { 450, 150 }, files));
    EXPECT_FALSE(FileDragEvent(FileDragStep::Drop, { 450, 150 }, {})); // an empty list
    Pump();
    // Looked at before the good drop below, so that a message queued by one of the refused calls
    // can't pass for it.
    EXPECT_TRUE(Dropped().empty());
    EXPECT_TRUE(FileDragEvent(FileDragStep::Drop, { 450, 150 }, files));
    Pump();
    ASSERT_EQ(Dropped().size(), 1u);
    EXPECT_EQ(Dropped()[0].hwnd, m_refusing);
}

TEST(DragQuery, ShortBuffersCutThePathAndStaleHandlesAnswerNothing)
{
    WNDCLASSW wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"Test.Drop.Keep";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(WS_EX_ACCEPTFILES, u"Test.Drop.Keep", u"k", WS_POPUP | WS_VISIBLE, 600, 300, 50, 50,
        nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(FileDragEvent(FileDragStep::Drop, { 610, 310 }, { u"/tmp/abcdef" }));
    MSG msg;
    // Taken from the queue and never dispatched, so the handle stays with the test, which has to
    // finish it.
    ASSERT_TRUE(PeekMessageW(&msg, hwnd, WM_DROPFILES, WM_DROPFILES, PM_REMOVE));
    const auto drop = reinterpret_cast<HDROP>(msg.wParam);
    char16_t buffer[5] = { u'?', u'?', u'?', u'?', u'?' };
    // Five places hold four characters and the terminator: "/tmp/abcdef" is cut to "/tmp" and the
    // result counts the 4 copied.
    EXPECT_EQ(DragQueryFileW(drop, 0, buffer, 5), 4u);
    EXPECT_EQ(std::u16string(buffer), u"/tmp");
    // With a buffer given, a size of 0 yields 0 and not the length that a null buffer asks for.
    EXPECT_EQ(DragQueryFileW(drop, 0, buffer, 0), 0u);
    EXPECT_EQ(DragQueryFileW(drop, 1, buffer, 5), 0u); // past the last
    DragFinish(drop);
    // The finished handle is still passed on purpose: its file count must read 0 and its point
    // must be refused.
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 0u);
    POINT point {};
    EXPECT_FALSE(DragQueryPoint(drop, &point));
    DestroyWindow(hwnd);
    UnregisterClassW(u"Test.Drop.Keep", nullptr);
}
