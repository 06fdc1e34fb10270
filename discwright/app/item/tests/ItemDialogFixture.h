#pragma once
// What the item dialog's tests share: a real menu document on a shipped
// style with two titles from a movie ffmpeg makes, a stand-in for the main
// dialog that broadcasts as the main dialog does and writes down what the
// dialog asks of it, and the user's input through SendInput.

#include "discwright/common/KeyHookState.h"
#include "discwright/app/item/CDlgDVDMenuItem.h"
#include "discwright/app/item/IDvdMenuItemDialogOwner.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The main dialog as the item dialog sees it.
class CItemDialogOwnerDouble : public IDvdMenuItemDialogOwner {
public:
    CDvdMenuDocument* GetMenuDocument() override { return document; }
    void NotifyChange(int change, LPARAM p, CWnd* sender) override
    {
        Log(sender == dialog ? "change-from-dialog" : "change", change, p);
        // The main dialog hands every change to the item dialog that it did
        // not send itself.
        if (dialog != nullptr && sender != dialog && dialog->m_hWnd != nullptr)
            dialog->OnNotifyChange(change, p);
    }
    void PostRefresh() override { calls.push_back("refresh"); }
    void ResizeCanvas() override { calls.push_back("redraw"); }
    void StyleNotifyChange(int change, LPARAM p) override { Log("style", change, p); }
    void EditViewNotifyChange(int change, LPARAM p) override { Log("edit", change, p); }
    void CommandNotifyChange(int change, LPARAM p) override { Log("command", change, p); }
    void RaiseItemDialogPages(BOOL) override
    {
        calls.push_back("raise");
        if (dialog != nullptr)
            dialog->RaisePages();
    }
    HWND GetDialogWindow() const override { return window; }

    void Log(const char* what, int change, LPARAM p)
    {
        calls.push_back(std::string(what) + " " + std::to_string(change) + " " + std::to_string(p));
    }
    int Count(const std::string& call) const
    {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    CDvdMenuDocument* document { nullptr };
    CDlgDVDMenuItem* dialog { nullptr };
    HWND window { nullptr };
    std::vector<std::string> calls;
};

class ItemDialogTest : public CMenuModelFixture {
protected:
    static inline std::vector<WPARAM>* s_snapshots = nullptr;

    static LRESULT MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_DVDMENU_SNAPSHOT && s_snapshots != nullptr) {
            s_snapshots->push_back(wParam);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    void SetUp() override
    {
        CMenuModelFixture::SetUp();
        s_snapshots = &m_snapshots;
        WNDCLASSW wc;
        wc.lpfnWndProc = &MainWindowProc;
        wc.lpszClassName = u"Test.ItemDialogOwner";
        RegisterClassW(&wc);
        m_owner.window = CreateWindowExW(0, u"Test.ItemDialogOwner", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
            nullptr, nullptr);
        ASSERT_NE(m_owner.window, nullptr);
        m_doc.GetModel().SetStyle(Style(u"Ocean_Grid.style"), FALSE);
        AddTitles(m_doc.GetModel(), 2);
        ASSERT_TRUE(m_doc.MovePage(0, FALSE, TRUE, FALSE));
        ASSERT_GT(m_doc.GetItemCount(), 1);
        m_owner.document = &m_doc;
        m_owner.dialog = &m_dialog;
        g_bHookEnabled = TRUE;
        ASSERT_TRUE(m_dialog.Create(nullptr));
        ASSERT_FALSE(m_dialog.IsWindowVisible());
        Pump();
        m_owner.calls.clear();
        m_snapshots.clear();
    }
    void TearDown() override
    {
        for (const WORD vk : { VK_MENU, VK_SHIFT, VK_CONTROL })
            if (GetAsyncKeyState(vk) < 0)
                KeyUp(vk);
        m_dialog.DestroyWindow();
        DestroyWindow(m_owner.window);
        Pump();
        s_snapshots = nullptr;
    }

    // The program's loop: the windows' own translation first.
    static void Pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!CWnd::WalkPreTranslateTree(nullptr, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    // Pumps while timers run out.
    static void Wait(DWORD milliseconds)
    {
        user::PumpUntil([] { return false; }, milliseconds);
        Pump();
    }

    // The first text item of the style's page that has a font of its own.
    int StyleTextItem() const
    {
        for (int i = 0; i < m_doc.GetItemCount(); ++i) {
            const CDvdMenuItem* item = m_doc.GetItem(i);
            if (item->GetKind() == MENU_ITEM_TEXT && item->GetFont() != nullptr && !item->GetText().IsEmpty())
                return i;
        }
        return -1;
    }
    // Another such item, or a picture item.
    int OtherItem(int not_) const
    {
        for (int i = 1; i < m_doc.GetItemCount(); ++i)
            if (i != not_ && (m_doc.GetItem(i)->GetKind() == MENU_ITEM_TEXT || m_doc.IsPictureItem(i)))
                return i;
        return -1;
    }
    int PictureItem() const
    {
        for (int i = 1; i < m_doc.GetItemCount(); ++i)
            if (m_doc.IsPictureItem(i))
                return i;
        return -1;
    }

    // The main dialog's way to open the dialog for an item (a double click):
    // change 11 with it, then the dialog shown.
    void Open(int index)
    {
        m_owner.NotifyChange(ITEM_CHANGE_SELECTION, index, nullptr);
        m_dialog.ShowWindow(SW_SHOW);
        Pump();
    }
    // Add Label: a new text item in the middle of the page with the default
    // font, the dialog pointed at it, change 11, the dialog shown.
    int AddLabel()
    {
        int index = -1;
        CDvdMenuItem* item = m_doc.AddItem(&index);
        EXPECT_NE(item, nullptr);
        const RECT page = m_doc.GetItem(0)->GetRect();
        const LONG w = page.right - page.left, h = page.bottom - page.top;
        item->SetRect(RECT { 3 * w / 8, h / 4, 5 * w / 8, 3 * h / 4 });
        const CDvdMenuFontInfo font;
        item->SetFont(&font, FALSE);
        item->SetKind(MENU_ITEM_TEXT);
        m_dialog.m_nCurrentItem = index;
        m_dialog.m_nAddedItem = index;
        m_owner.NotifyChange(ITEM_CHANGE_SELECTION, index, nullptr);
        m_dialog.ShowWindow(SW_SHOW);
        Pump();
        return index;
    }

    std::vector<BYTE> Bytes(int index) const
    {
        CBlobStream stream(TRUE);
        const DWORD bytes = m_doc.GetItem(index)->SaveToBlob(&stream, FALSE, FALSE, TRUE, TRUE);
        return std::vector<BYTE>(stream.GetData(), stream.GetData() + bytes);
    }
    std::vector<BYTE> ModelBytes() const
    {
        CBlobStream stream(TRUE);
        const DWORD bytes = m_doc.GetModel().SaveToBlob(&stream, TRUE);
        return std::vector<BYTE>(stream.GetData(), stream.GetData() + bytes);
    }

    // Input.
    static void KeyUp(WORD vk)
    {
        INPUT in;
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(1, &in, sizeof(INPUT));
        Pump();
    }
    static void Press(WORD vk)
    {
        user::Key(vk);
        Pump();
    }
    static void Type(const std::u16string& text)
    {
        for (const char16_t c : text) {
            INPUT in[2];
            for (int i = 0; i < 2; ++i) {
                in[i].type = INPUT_KEYBOARD;
                in[i].ki.wScan = c;
                in[i].ki.dwFlags = KEYEVENTF_UNICODE | (i ? KEYEVENTF_KEYUP : 0);
            }
            SendInput(2, in, sizeof(INPUT));
            Pump();
        }
    }
    // A click on the middle of a control, or on a point of its client area.
    void ClickOn(HWND control)
    {
        RECT r {};
        GetClientRect(control, &r);
        ClickAt(control, user::Centre(r));
    }
    void ClickAt(HWND control, POINT client)
    {
        m_clickTime += 1000; // never a double click
        user::Click(user::OnScreen(control, client), m_clickTime);
        Pump();
    }
    // A click on a tab of a tab control.
    void ClickTab(CTabCtrl& tabs, int tab)
    {
        RECT r {};
        ASSERT_TRUE(tabs.GetItemRect(tab, &r));
        ClickAt(tabs.m_hWnd, user::Centre(r));
    }

    CDlgDVDMenuItemBodyText& TextPage() { return *m_dialog.GetBody()->GetTextPage(); }
    HWND TextControl(int id) { return GetDlgItem(TextPage().m_hWnd, id); }

    CDvdMenuDocument m_doc;
    CItemDialogOwnerDouble m_owner;
    CDlgDVDMenuItem m_dialog { &m_owner };
    std::vector<WPARAM> m_snapshots;
    DWORD m_clickTime { 0 };
};
