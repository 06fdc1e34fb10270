/*
 * Sets up the dialog once per test and offers helpers that act on it as a user would. SetUp swaps
 * the dialog's four pages for doubles, loads a style and titles, adds the test items, and then
 * clears what was recorded on the way. The input helpers send an event and pump the messages, so
 * its effects are in place when they return; Chord leaves the pumping to its caller. The doubles
 * write through g_heard into the fixture's own list, which Heard searches.
 */
#pragma once
// What the main dialog's canvas tests share: the real dialog on the Edit
// page of a shipped style with two movies made by ffmpeg, page doubles
// that write down what reaches them, three items of the test's own over
// the background, and the pointer and keys sent through SendInput.

#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/app/IDvdMenuCommandPage.h"
#include "discwright/app/IDvdMenuEditViewPage.h"
#include "discwright/common/KeyHookState.h"
#include "discwright/app/item/CDlgDVDMenuItem.h"
#include "discwright/engine/CDVDMenuWritePage.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/HostLink.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/CDvdMenuStyleManager.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CFileDialog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Imm.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/ModalAnswers.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace canvastest {

struct CHeard {
    std::string page;
    int code;
    LPARAM param;
};

// Points to the running test's list between SetUp and TearDown. While it is null the doubles drop
// what they hear.
inline std::vector<CHeard>* g_heard = nullptr;

// A page of the main dialog that writes down what it hears; as the Edit
// page it also answers for its focused list row.
class CPageDouble : public CVekGuiDialog,
                    public IDvdMenuChangeTarget,
                    public IDvdMenuCommandPage,
                    public IDvdMenuEditViewPage {
public:
    explicit CPageDouble(std::string name)
        : CVekGuiDialog(IDD_DVD_MENU)
        , m_name(std::move(name))
    {
    }
    void OnNotifyChange(int code, LPARAM param) override
    {
        if (g_heard != nullptr)
            g_heard->push_back(CHeard { m_name, code, param });
    }
    void StoreChoices() override { }
    int GetFocusedItem() const override { return focused; }

    // The row that GetFocusedItem answers with; a test sets it directly.
    int focused { -1 };

private:
    std::string m_name;
};

// Tells a file dialog by its file name control, not by its title.
inline bool IsFileDialog(HWND window) { return GetDlgItem(window, kFileDialogName) != nullptr; }

inline INPUT KeyInput(WORD key, bool up)
{
    INPUT in {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = key;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

// The key with the modifiers held, all sent as one input.
inline void Chord(std::vector<WORD> modifiers, WORD key)
{
    // Modifiers go down in the given order and come up in reverse. Control and Shift with Z makes
    // six inputs: Control down, Shift down, Z down, Z up, Shift up, Control up. Sending them in
    // one call keeps other input from slipping in between.
    std::vector<INPUT> in;
    for (WORD modifier : modifiers)
        in.push_back(KeyInput(modifier, false));
    in.push_back(KeyInput(key, false));
    in.push_back(KeyInput(key, true));
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        in.push_back(KeyInput(*it, true));
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

inline bool Enabled(const std::vector<CPopupMenuItemRecord>& items, const std::u16string& text)
{
    // The first entry with this text decides. A missing entry fails the test, so that it is not
    // mistaken for a disabled one.
    for (const CPopupMenuItemRecord& item : items)
        if (item.text == CString(text.c_str()))
            return item.IsEnabled();
    ADD_FAILURE() << "no entry";
    return false;
}

class MainDialogCanvas : public CMenuModelFixture {
protected:
    void SetUp() override
    {
        CMenuModelFixture::SetUp();
        s_environment->UseOwnProfile();
        CAppProfile::Current().SetRegistryKey(u"ORVANE");
        ASSERT_TRUE(RegisterControlClasses());
        // The style manager is global and keeps its styles, so only the first test in the process
        // scans the folder.
        if (g_DvdMenuStyleManager.m_groups.empty())
            g_DvdMenuStyleManager.ScanStyleFolder(u"" SHIPPED_STYLE_FOLDER);
        // Set before the doubles exist, so that nothing they hear is lost.
        g_heard = &m_heard;
        m_dialog = std::make_unique<CDlgDVDMenu>();
        ASSERT_TRUE(m_dialog->Create(IDD_DVD_MENU, nullptr));
        ASSERT_FALSE(m_dialog->CanvasFailed());
        // The doubles must be in place before ShowPage runs below. EditPage also relies on this
        // for its cast.
        for (auto [member, name] : { std::pair { &m_dialog->m_pStylePage, "style" }, { &m_dialog->m_pFilePage, "movie" },
                 { &m_dialog->m_pEditPage, "edit" }, { &m_dialog->m_pCommandPage, "command" } })
            *member = std::make_unique<CPageDouble>(name);
        Model().SetStyle(Style(u"Ocean_Grid.style"), FALSE);
        AddTitles(Model(), 2);
        ASSERT_TRUE(Doc().MovePage(0, FALSE, TRUE, TRUE));
        // Drops the steps recorded while the style and titles were set, so the tests start from a
        // fresh history.
        m_dialog->ResetUndoHistory();
        m_dialog->m_nPage = DVDMENU_PAGE_EDIT;
        m_dialog->ShowPage(-1, TRUE);
        // ShowPage could have moved to another page, and the tests need the Edit page.
        ASSERT_EQ(m_dialog->m_nPage, DVDMENU_PAGE_EDIT);
        ASSERT_TRUE(Doc().IsEditingAllowed());
        SetForegroundWindow(*m_dialog);
        Pump();
        // Our own items over the background: a free label and a picture,
        // and a title button.
        for (int i = 1; i < Doc().GetItemCount(); ++i)
            Doc().GetItem(i)->SetVisible(FALSE);
        // Item 0, the background, stays visible; the loop hid the rest. The three rectangles do
        // not overlap, so a point in one of them hits no other.
        m_button = Add({ 100, 300, 200, 360 }, MENU_ROLE_BUTTON, MENU_ITEM_PICTURE);
        m_label = Add({ 100, 100, 220, 140 }, MENU_ROLE_FREE, MENU_ITEM_TEXT);
        m_picture = Add({ 400, 100, 500, 180 }, MENU_ROLE_FREE, MENU_ITEM_PICTURE);
        Doc().GetItem(m_label)->SetText(u"Label");
        m_dialog->RefreshCanvas();
        Pump();
        // From here on the lists hold only what the test itself causes, including the menus and
        // message boxes taken below.
        m_heard.clear();
        CHeadlessPopupMenus::Take();
        CHeadlessMessageBoxes::Take();
    }
    void TearDown() override
    {
        // A test that stopped halfway may have left a modifier down, which would alter the input
        // of the next one.
        for (WORD key : { VK_CONTROL, VK_SHIFT })
            user::Send(KeyInput(key, true));
        // The dialog goes, and its last messages are pumped, while g_heard still points to a live
        // list. Only then is the pointer cleared.
        m_dialog.reset();
        Pump();
        g_heard = nullptr;
        g_bHookEnabled = FALSE;
    }

    static void Pump() { user::PumpAsProgram(); }
    template <class F>
    static bool PumpUntil(F done, DWORD milliseconds = 5000)
    {
        const DWORD start = GetTickCount();
        // The condition is checked before the first pump, so one that already holds returns at
        // once. False means that the time ran out. The unsigned difference stays right even if the
        // tick count wraps.
        while (!done()) {
            if (GetTickCount() - start > milliseconds)
                return false;
            Pump();
            // Sleeps until input arrives or 10 ms pass, so that the loop neither spins nor misses
            // a condition that comes true without a message.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        return true;
    }
    CDvdMenuDocument& Doc() { return m_dialog->m_Doc; }
    CDvdMenuModel& Model() { return Doc().GetModel(); }
    CDvdMenuCanvas& Canvas() { return *Doc().GetCanvas(); }
    CUndoHistory& History() { return Doc().GetUndoHistory(); }
    // Valid only because SetUp put a CPageDouble there.
    CPageDouble& EditPage() { return *static_cast<CPageDouble*>(m_dialog->m_pEditPage.get()); }
    CDlgDVDMenuItem& ItemDialog() { return *m_dialog->GetItemDialog(); }

    // Returns the new item's index. The canvas is not redrawn here, so the caller follows with
    // RefreshCanvas, as SetUp does.
    int Add(const RECT& rect, int role, int kind)
    {
        int index = -1;
        CDvdMenuItem* item = Doc().AddItem(&index);
        item->SetRole(role);
        item->SetIndex(role == MENU_ROLE_FREE ? MENU_INDEX_FREE : MENU_INDEX_FIRST);
        item->SetKind(kind);
        item->SetRect(rect);
        item->SetFlags(MENU_ITEM_NEW_FLAGS);
        return index;
    }
    RECT RectOf(int item) { return Doc().GetItem(item)->GetRect(); }
    // Replaces the selection instead of adding to it; an empty list leaves nothing selected.
    void Select(std::vector<int> items)
    {
        Doc().ClearItemFlags(MENU_ITEM_SELECTED | MENU_ITEM_HOT, -1);
        for (int item : items)
            Doc().SelectItem(item, TRUE);
    }
    // The screen point that the canvas takes for the page point.
    POINT OnScreen(POINT page)
    {
        // Searches for the point by asking the canvas about one window pixel after another until
        // the page coordinate is reached. If one pixel covers two page units, page x 101 is
        // reached at pixel 51, which maps to 102. This needs a mapping that grows with x and y,
        // and a page point beyond the window ends at the last pixel.
        RECT window {};
        GetWindowRect(m_dialog->m_canvasStatic.GetSafeHwnd(), &window);
        POINT at {};
        const LONG width = window.right - window.left;
        const LONG height = window.bottom - window.top;
        while (at.x < width - 1 && Canvas().WindowToPage(POINT { at.x, 0 }).x < page.x)
            ++at.x;
        while (at.y < height - 1 && Canvas().WindowToPage(POINT { 0, at.y }).y < page.y)
            ++at.y;
        return POINT { window.left + at.x, window.top + at.y };
    }
    POINT CentreOf(int item) { return OnScreen(user::Centre(RectOf(item))); }
    void Press(DWORD flags)
    {
        // Events carry the fixture's own clock, so the time between presses does not depend on how
        // fast the test runs.
        m_time += 10;
        user::Button(flags, m_time);
        Pump();
    }
    void MoveTo(POINT screen)
    {
        user::MoveTo(screen);
        Pump();
    }
    // A click far enough from the last in time that it is no double click.
    void Click(POINT screen)
    {
        // From 100000, the first click goes down at 102010 and up at 102020, and the next goes
        // down at 104030, over two seconds after the first. Two bare Press pairs are only 20 ms
        // apart and can form a double click.
        m_time += 2000;
        MoveTo(screen);
        Press(MOUSEEVENTF_LEFTDOWN);
        Press(MOUSEEVENTF_LEFTUP);
    }
    // Lists the pages in the order they heard it, once for each time, so a notification sent twice
    // shows up.
    std::vector<std::string> Heard(int code, LPARAM param) const
    {
        std::vector<std::string> pages;
        for (const CHeard& h : m_heard)
            if (h.code == code && h.param == param)
                pages.push_back(h.page);
        return pages;
    }
    // The undo history's actions after the initial snapshot.
    std::vector<int> Actions()
    {
        std::vector<int> actions;
        for (int i = 1; i < History().GetCount(); ++i)
            actions.push_back(History().GetAction(i));
        return actions;
    }
    void FocusCanvas()
    {
        m_dialog->m_canvasStatic.SetFocus();
        Pump();
    }

    // Declared before the dialog, so it is destroyed after the pages that write into it.
    std::vector<CHeard> m_heard;
    std::unique_ptr<CDlgDVDMenu> m_dialog;
    int m_label { -1 };
    int m_picture { -1 };
    int m_button { -1 };
    DWORD m_time { 100000 };
};

} // namespace canvastest
