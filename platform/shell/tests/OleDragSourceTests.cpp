// Drags that start in the program: registered formats, shared-memory
// files, the data source's blocks, and the drag loop run by a press
// through SendInput over windows with targets of the test's own.
#include "platform/shell/OleDrop.h"
#include "platform/shell/SharedFile.h"

#include "platform/com/UnknownImpl.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

TEST(ClipboardFormats, OneNumberPerNameWhateverItsCase)
{
    const CLIPFORMAT first = RegisterClipboardFormatW(u"Suite.Test.DragFormat");
    // Registered formats are numbered from 0xC000 up, clear of the predefined ones.
    EXPECT_GE(first, 0xC000);
    EXPECT_EQ(RegisterClipboardFormatW(u"suite.test.dragformat"), first);
    EXPECT_NE(RegisterClipboardFormatW(u"Suite.Test.OtherFormat"), first);
    // An empty name is refused with 0, which is no format.
    EXPECT_EQ(RegisterClipboardFormatW(u""), 0);
}

TEST(SharedFile, GrowsByWholeStepsAndHandsTheBlockOver)
{
    struct CCase {
        std::vector<size_t> writes;
        size_t block;
    };
    // The block grows in steps of 4096 bytes. A write of exactly 4096 still fits one step; 3000 +
    // 1000 + 97 is 4097, one byte too many, and takes two; 5000 + 5000 is 10000 and takes three,
    // 12288.
    const CCase cases[] = {
        { { 20 }, 4096 },
        { { 4096 }, 4096 },
        { { 3000, 1000, 97 }, 8192 },
        { { 5000, 5000 }, 12288 },
    };
    for (const CCase& c : cases) {
        CSharedFile file;
        std::vector<BYTE> written;
        for (const size_t n : c.writes) {
            std::vector<BYTE> bytes(n);
            // The pattern runs on from one write to the next, so a piece stored at the wrong place
            // shows in the comparison.
            for (size_t i = 0; i < n; ++i)
                bytes[i] = static_cast<BYTE>(written.size() + i);
            ASSERT_TRUE(file.Write(bytes.data(), static_cast<UINT>(n)));
            written.insert(written.end(), bytes.begin(), bytes.end());
        }
        EXPECT_EQ(file.GetLength(), written.size());
        file.SeekToBegin();
        // Asks for ten bytes more than were written: Read must give the length of the data, not
        // that of the request or the block.
        std::vector<BYTE> read(written.size() + 10);
        EXPECT_EQ(file.Read(read.data(), static_cast<UINT>(read.size())), written.size());
        // From here the block is the test's to free, and the file is left with length 0.
        const HGLOBAL block = file.Detach();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(GlobalSize(block), c.block);
        EXPECT_EQ(std::memcmp(GlobalLock(block), written.data(), written.size()), 0);
        GlobalUnlock(block);
        EXPECT_EQ(file.GetLength(), 0u);
        EXPECT_EQ(GlobalFree(block), nullptr);
    }
}

TEST(DataSource, ReadersGetCopiesOfTheCachedBlocks)
{
    const CLIPFORMAT format = RegisterClipboardFormatW(u"Suite.Test.DragFormat");
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 6);
    std::memcpy(GlobalLock(block), "abcdef", 6);
    GlobalUnlock(block);
    COleDataSource source;
    // The source holds the block from here on, so the test doesn't free it.
    source.CacheGlobalData(format, block);
    COleDataObject data;
    data.Attach(source.GetIDataObject(TRUE));
    EXPECT_TRUE(data.IsDataAvailable(format));
    EXPECT_FALSE(data.IsDataAvailable(CF_UNICODETEXT));
    EXPECT_EQ(data.GetGlobalData(CF_UNICODETEXT), nullptr);
    // Each call gives a new block that the reader frees. The second pass shows that freeing the
    // first copy left the cached block whole.
    for (int pass = 0; pass < 2; ++pass) {
        const HGLOBAL copy = data.GetGlobalData(format);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, block);
        ASSERT_EQ(GlobalSize(copy), 6u);
        EXPECT_EQ(std::memcmp(GlobalLock(copy), "abcdef", 6), 0);
        EXPECT_EQ(GlobalFree(copy), nullptr);
    }
    // The data object outlives the source and keeps its blocks.
    COleDataObject kept;
    kept.Attach(source.GetIDataObject(TRUE));
    source.Empty();
    EXPECT_FALSE(kept.IsDataAvailable(format));
}

// What a target was told, step by step.
struct CHeard {
    std::string step;
    DWORD keys;
    DWORD allowed;
    bool operator==(const CHeard&) const = default;
};
// Lets googletest print the steps in words when two lists differ; it has to stand in the namespace
// of CHeard to be found.
std::ostream& operator<<(std::ostream& out, const CHeard& h)
{
    return out << h.step << " keys " << h.keys << " allowed " << h.allowed;
}

// Notes each call in order and gives the same answer to all that ask for an effect. A leave
// carries neither keys nor effect, so it is noted with zeros.
class CRecordingTarget final : public CUnknownImpl<IDropTarget> {
public:
    explicit CRecordingTarget(DWORD answer)
        : m_answer(answer)
    {
    }
    HRESULT DragEnter(IDataObject* data, DWORD keys, POINT, DWORD* effect) override
    {
        m_sawData = data != nullptr;
        return Note("enter", keys, effect);
    }
    HRESULT DragOver(DWORD keys, POINT, DWORD* effect) override { return Note("over", keys, effect); }
    HRESULT DragLeave() override
    {
        heard.push_back({ "leave", 0, 0 });
        return S_OK;
    }
    HRESULT Drop(IDataObject*, DWORD keys, POINT, DWORD* effect) override { return Note("drop", keys, effect); }

    std::vector<CHeard> heard;
    bool m_sawData { false };

private:
    HRESULT Note(const char* step, DWORD keys, DWORD* effect)
    {
        // The effect holds what the source allows when the call comes in and the target's answer
        // when it returns, so it has to be noted before it is overwritten.
        heard.push_back({ step, keys, *effect });
        *effect = m_answer;
        return S_OK;
    }
    DWORD m_answer;
};

// A press on the source window starts the drag, as a program's does.
struct CDragRun {
    // The result and the effect start with values that no test expects, so a drag that never ran
    // can't pass for one that did.
    HRESULT result { E_FAIL };
    DWORD effect { 0xFF };
    DWORD allowed { DROPEFFECT_COPY | DROPEFFECT_MOVE };
    bool done { false };
    std::vector<std::function<void()>> steps;
    size_t next { 0 };
    bool released { false };
};
// The window procedure and the timer reach the run through this. It is null outside Run, and a
// press then goes to the default handling and starts no drag.
CDragRun* g_run = nullptr;

LRESULT SourceProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDOWN && g_run != nullptr) {
        COleDataSource source;
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
        source.CacheGlobalData(RegisterClipboardFormatW(u"Suite.Test.DragFormat"), block);
        // Without a drop source the call must be refused with E_INVALIDARG. The real drag follows
        // and overwrites the effect.
        g_run->result = ::DoDragDrop(source.GetIDataObject(FALSE), nullptr, g_run->allowed, &g_run->effect);
        EXPECT_EQ(g_run->result, E_INVALIDARG);
        // Returns only when the drag is over. The timer set in Run fires inside this call, so the
        // steps of a test run nested in it; done is set after it for that reason.
        g_run->effect = source.DoDragDrop(g_run->allowed);
        g_run->done = true;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class DragLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW wc;
        wc.lpfnWndProc = &SourceProc;
        wc.lpszClassName = u"Test.DragSource";
        RegisterClassW(&wc);
        // The source with a target, and a window beside it with none.
        m_source = CreateWindowExW(0, u"Test.DragSource", u"s", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr,
            nullptr, nullptr, nullptr);
        m_bare = CreateWindowExW(0, u"Test.DragSource", u"b", WS_POPUP | WS_VISIBLE, 400, 100, 100, 100, nullptr,
            nullptr, nullptr, nullptr);
        // Keys go to the window with the focus, and the drag must hear Ctrl, Shift and Escape.
        SetForegroundWindow(m_source);
        SetFocus(m_source);
        // The answer is move and link, 2 | 4 = 6, while the source allows copy and move, 1 | 2 =
        // 3. Only move, 2, is in both, and that is the effect a drop must report.
        m_target = MakeComObject<CRecordingTarget>(DROPEFFECT_MOVE | DROPEFFECT_LINK);
        ASSERT_EQ(RegisterDragDrop(m_source, m_target), S_OK);
        user::Pump();
    }
    void TearDown() override
    {
        // The target is taken off while its window still exists.
        RevokeDragDrop(m_source);
        DestroyWindow(m_source);
        DestroyWindow(m_bare);
        UnregisterClassW(u"Test.DragSource", nullptr);
        user::Pump();
    }

    // The press at `from`, then each step when the thread is idle (a
    // timer's message comes after all input and painting).
    void Run(POINT from, std::vector<std::function<void()>> steps)
    {
        m_run.steps = std::move(steps);
        g_run = &m_run;
        user::MoveTo(from);
        user::Button(MOUSEEVENTF_LEFTDOWN, m_time += 1000);
        // A timer without a window gets its number from the system, and KillTimer needs it. The
        // function captures nothing, as a plain callback can't, and so goes through g_run.
        const UINT_PTR timer = SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR, DWORD) {
            if (g_run == nullptr)
                return;
            if (g_run->next < g_run->steps.size()) {
                g_run->steps[g_run->next++]();
            } else if (!g_run->done && !g_run->released) {
                // A drag that outlives its steps is ended, not waited on.
                g_run->released = true;
                ADD_FAILURE() << "the drag went on after its last step";
                user::Button(MOUSEEVENTF_LEFTUP);
            }
        });
        // The pump hands the press to SourceProc, which comes back only when the drag has ended;
        // the condition can be seen to hold after that.
        EXPECT_TRUE(user::PumpUntil([&] { return m_run.done; }, 20000));
        KillTimer(nullptr, timer);
        // Cleared before the last pump, so input still waiting can't start another drag.
        g_run = nullptr;
        user::Pump();
    }
    static void KeyEvent(WORD vk, bool up)
    {
        INPUT in;
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        user::Send(in);
    }
    static WORD CursorNow() { return StandardCursorId(GetCursor()); }

    HWND m_source {};
    HWND m_bare {};
    CComPtr<CRecordingTarget> m_target;
    CDragRun m_run;
    DWORD m_time { 0 };
};

} // namespace

TEST_F(DragLoopTest, TargetsHearEachStepWithTheKeysAndTheDropGivesTheirEffect)
{
    constexpr DWORD L = MK_LBUTTON;
    constexpr DWORD C = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    std::vector<WORD> cursors;
    Run(POINT { 150, 150 }, {
        [&] { user::MoveTo(POINT { 160, 150 }); },
        [&] { cursors.push_back(CursorNow()); KeyEvent(VK_CONTROL, false); },
        [&] { KeyEvent(VK_SHIFT, false); },
        [&] { KeyEvent(VK_CONTROL, true); KeyEvent(VK_SHIFT, true); },
        // Onto a window without a target, then back.
        [&] { user::MoveTo(POINT { 450, 150 }); },
        [&] { cursors.push_back(CursorNow()); user::MoveTo(POINT { 170, 150 }); },
        [&] { user::Button(MOUSEEVENTF_LEFTUP); },
    });
    // The move in the window gives an enter and an over; after that each key change gives an over
    // of its own. With the button as 1, Shift as 4 and Ctrl as 8, the keys run 1, 9, 13, 5 and 1.
    // The return from the bare window is a new enter, and the drop has keys 0 because the button
    // is already up.
    const std::vector<CHeard> expected {
        { "enter", L, C },
        { "over", L, C },
        { "over", L | MK_CONTROL, C },
        { "over", L | MK_CONTROL | MK_SHIFT, C },
        { "over", L | MK_SHIFT, C },
        { "over", L, C },
        { "leave", 0, 0 },
        { "enter", L, C },
        { "drop", 0, C },
    };
    EXPECT_EQ(m_target->heard, expected);
    EXPECT_TRUE(m_target->m_sawData);
    EXPECT_EQ(m_run.effect, static_cast<DWORD>(DROPEFFECT_MOVE)) << "the target's answer within the allowed";
    // The first number is the cursor over the window with the target, the second the one over the
    // window without.
    EXPECT_EQ(cursors, (std::vector<WORD> { 32512, 32648 }));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(DragLoopTest, EscapeCancelsWithALeave)
{
    // No step lets the button go, so Escape alone must end the drag: the target hears a leave in
    // place of a drop, and the effect is none although the target had agreed to a move.
    Run(POINT { 150, 150 }, {
        [&] { user::MoveTo(POINT { 160, 150 }); },
        [&] { user::Key(VK_ESCAPE); },
    });
    const std::vector<CHeard> expected {
        { "enter", MK_LBUTTON, DROPEFFECT_COPY | DROPEFFECT_MOVE },
        { "over", MK_LBUTTON, DROPEFFECT_COPY | DROPEFFECT_MOVE },
        { "leave", 0, 0 },
    };
    EXPECT_EQ(m_target->heard, expected);
    EXPECT_EQ(m_run.effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(GetCapture(), nullptr);
}
