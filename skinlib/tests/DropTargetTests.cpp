/*
 * Plays drags over a real window and compares the log of what the drag-image helper and the
 * window's target were told. The helper comes from a COM class that UseHelper registers, so a test
 * can offer it or withhold it. OleDragEvent takes screen points and leads to the registered
 * CWindowTarget, whose overrides write to the same log as the helper. One shared log is what makes
 * the order between the two visible.
 */
#include "skinlib/CVekDropTarget.h"

#include "platform/com/UnknownImpl.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// SetUp clears it, and a test clears it again between its steps to compare each one alone.
std::vector<std::string> g_log;

// Stands in for the desktop's drag-image helper and writes down each call.
class CRecordingHelper final : public CUnknownImpl<IDropTargetHelper> {
public:
    // Pointers are logged as 1 or 0 for present or null, followed by the point and the effect;
    // "helper enter 1 1 20,15 0" has both pointers and effect 0.
    HRESULT DragEnter(HWND target, IDataObject* data, POINT* point, DWORD effect) override
    {
        g_log.push_back("helper enter " + std::to_string(target != nullptr) + " " + std::to_string(data != nullptr) + " "
            + std::to_string(point->x) + "," + std::to_string(point->y) + " " + std::to_string(effect));
        return S_OK;
    }
    HRESULT DragLeave() override
    {
        g_log.push_back("helper leave");
        return S_OK;
    }
    HRESULT DragOver(POINT* point, DWORD effect) override
    {
        g_log.push_back("helper over " + std::to_string(point->x) + "," + std::to_string(point->y) + " " + std::to_string(effect));
        return S_OK;
    }
    // The point is left out of the line, so the tests say nothing about the one the helper gets on
    // a drop.
    HRESULT Drop(IDataObject* data, POINT*, DWORD effect) override
    {
        g_log.push_back("helper drop " + std::to_string(data != nullptr) + " " + std::to_string(effect));
        return S_OK;
    }
    HRESULT Show(BOOL) override { return S_OK; }
};

// Sets what creating the drag-image helper gives from now on. Both tests call it before they make
// their target, which looks for the helper on its own.
void UseHelper(bool present)
{
    // `present` is captured by value because the registered function is used after this call has
    // returned.
    RegisterComClass(CLSID_DragDropHelper, [present](REFIID iid, void** out) -> HRESULT {
        *out = nullptr;
        if (!present)
            return E_OUTOFMEMORY;
        // The reference QueryInterface adds is the one the caller gets.
        return MakeComObject<CRecordingHelper>()->QueryInterface(iid, out);
    });
}

// Cuts each UTF-16 unit down to a char, which is enough for the plain ASCII paths and text used
// here.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// A window's own target: takes copies and writes down what it was handed.
class CWindowTarget : public CVekDropTarget {
public:
    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override
    {
        // The base runs first, so the helper's line comes before the window's. Its result is
        // dropped, and the window answers with a copy of its own.
        CVekDropTarget::OnDragEnter(wnd, data, keyState, point);
        g_log.push_back("window enter");
        return DROPEFFECT_COPY;
    }
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override
    {
        CVekDropTarget::OnDragOver(wnd, data, keyState, point);
        g_log.push_back("window over");
        return DROPEFFECT_COPY;
    }
    void OnDragLeave(CWnd* wnd) override
    {
        CVekDropTarget::OnDragLeave(wnd);
        g_log.push_back("window leave");
    }
    // Does not call the base, yet the helper's drop is still logged before this line, so the
    // helper is told outside this override.
    BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint point) override
    {
        std::string line = "window drop " + std::to_string(effect) + " " + std::to_string(point.x) + "," + std::to_string(point.y);
        // Each path is added after a space and the text comes last in brackets, which stay empty
        // when the drag has no text.
        for (const std::u16string& file : data->GetFileList())
            line += " " + Narrow(file);
        line += " [" + Narrow(data->GetText()) + "]";
        g_log.push_back(line);
        return TRUE;
    }
};

class DropTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        WNDCLASSW wc {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"DropTargetTest";
        RegisterClassW(&wc);
        // A popup without a border at 100,100, so a screen point of 120,115 is 20,15 in the
        // window.
        m_hwnd = CreateWindowExW(0, u"DropTargetTest", u"", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr, nullptr,
            nullptr, nullptr);
        ASSERT_NE(m_hwnd, nullptr);
        // Covers 110,110 up to 160,160 on the screen. It gets no target of its own, so drags over
        // it must reach the parent's.
        m_child = CreateWindowExW(0, u"DropTargetTest", u"", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, m_hwnd, nullptr,
            nullptr, nullptr);
        m_wnd.Attach(m_hwnd);
        g_log.clear();
    }
    void TearDown() override
    {
        // The handle is taken out of m_wnd before the window is destroyed, so the wrapper does not
        // hold a dead one. The child goes with its parent.
        m_wnd.Detach();
        DestroyWindow(m_hwnd);
        CoUninitialize();
    }

    HWND m_hwnd { nullptr };
    HWND m_child { nullptr };
    CWnd m_wnd;
};

// The space in the first name shows that a path arrives whole.
const std::vector<std::u16string> kFiles { u"/tmp/a b.mpg", u"/tmp/c.wav" };

TEST_F(DropTargetTest, TheHelperSeesEachStepBeforeTheWindowsDrop)
{
    UseHelper(true);
    CWindowTarget target;
    ASSERT_NE(target.Helper(), nullptr);
    ASSERT_TRUE(target.Register(&m_wnd));
    EXPECT_FALSE(target.Register(&m_wnd)); // once

    // Over the child: its parent's target takes the drag.
    EXPECT_EQ(OleDragEvent(FileDragStep::Enter, { 120, 115 }, kFiles, u"note"), DROPEFFECT_COPY);
    EXPECT_EQ(OleDragEvent(FileDragStep::Over, { 130, 120 }, kFiles, u"note"), DROPEFFECT_COPY);
    EXPECT_EQ(OleDragEvent(FileDragStep::Drop, { 140, 125 }, kFiles, u"note"), DROPEFFECT_COPY);
    const std::vector<std::string> expected {
        "helper enter 1 1 20,15 0", // the base takes nothing
        "window enter",
        "helper over 30,20 0",
        "window over",
        "helper drop 1 1",
        "window drop 1 40,25 /tmp/a b.mpg /tmp/c.wav [note]",
    };
    EXPECT_EQ(g_log, expected);

    // A drag that leaves: the helper is told before the window.
    g_log.clear();
    // The Enter writes the first two lines, so the Leave lines are at 2 and 3.
    OleDragEvent(FileDragStep::Enter, { 120, 115 }, kFiles);
    OleDragEvent(FileDragStep::Leave, {}, kFiles);
    ASSERT_EQ(g_log.size(), 4u);
    EXPECT_EQ(g_log[2], "helper leave");
    EXPECT_EQ(g_log[3], "window leave");

    // Outside the window, and after the target is revoked: nothing.
    g_log.clear();
    // The window starts at 100,100, so 10,10 misses it.
    EXPECT_EQ(OleDragEvent(FileDragStep::Enter, { 10, 10 }, kFiles), DROPEFFECT_NONE);
    target.Revoke();
    EXPECT_EQ(OleDragEvent(FileDragStep::Drop, { 120, 115 }, kFiles), DROPEFFECT_NONE);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(DropTargetTest, WithoutTheHelperItIsAPlainDropTarget)
{
    UseHelper(false);
    CWindowTarget target;
    EXPECT_EQ(target.Helper(), nullptr);
    ASSERT_TRUE(target.Register(&m_wnd));
    EXPECT_EQ(OleDragEvent(FileDragStep::Enter, { 150, 150 }, kFiles), DROPEFFECT_COPY);
    EXPECT_EQ(OleDragEvent(FileDragStep::Drop, { 150, 150 }, kFiles), DROPEFFECT_COPY);
    // The log has no helper line at all, while the window's own part of the drag is unchanged.
    EXPECT_EQ(g_log, (std::vector<std::string> { "window enter", "window drop 1 50,50 /tmp/a b.mpg /tmp/c.wav []" }));

    // The plain base takes nothing.
    target.Revoke();
    // Registered only after the first target is revoked, since a window holds one drop target at a
    // time.
    COleDropTarget plain;
    ASSERT_TRUE(plain.Register(&m_wnd));
    EXPECT_EQ(OleDragEvent(FileDragStep::Enter, { 150, 150 }, kFiles), DROPEFFECT_NONE);
    EXPECT_EQ(OleDragEvent(FileDragStep::Drop, { 150, 150 }, kFiles), DROPEFFECT_NONE);
}

} // namespace
