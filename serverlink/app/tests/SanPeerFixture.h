#pragma once
// The SAN manager against the storage peer on loopback, for tests: a
// document with the volume declared, its list control on a headless window
// and the main window, what is posted to them, and a connection.

#include "serverlink/app/SanConnMan.h"

#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/ConnSettingsDlg.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"

#include "makerlibs/q7storage/Q7StorageAccess.h"
#include "peers/sanstorage/SanStoragePeerDriver.h"
#include "platform/com/ComRuntime.h"
#include "platform/net/tests/NetNamespace.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/WaitUntil.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

inline std::u16string SanText(const CString& text) { return std::u16string(text.GetString(), text.GetLength()); }

struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Posted&) const = default;
};

// A runtime folder of the test's own, made before anything else of it.
class CTestRuntime {
protected:
    CIsolatedRuntime m_runtime;
};

class SanPeerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir.Path() / "san" / "HaldenAVFiles");
        WriteWholeFile(m_dir.Path() / "volumes.ini", "[V:]\nFolder=" + m_dir.Narrow("san") + "\nFileSystem=SNFS\n");
        setenv("SUITE_VOLUMES", m_dir.Narrow("volumes.ini").c_str(), 1);
        ASSERT_TRUE(RegisterServerlinkResources());
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        RegisterQ7StorageClasses();
        ASSERT_TRUE(m_peer.Start()) << m_peer.Transcript();
        Peer("add Bin Bin1");
        Peer("add MasterClip \\Bin1\\Clip01");

        m_main = m_windows.Create(u"main");
        m_app.mainWindow = m_main;
        m_doc = boost::make_shared<CSanDoc>();
        SetSettingText(m_doc->GetTypedProp()->m_server, u"127.0.0.1");
        // Not a child of the main window, whose messages are taken apart.
        ASSERT_EQ(m_doc->CreateListCtrl(MakeListParent(), ShowList()), S_OK);
        m_list = Man().GetListWindow();
        ASSERT_NE(m_list, nullptr);
        SetConnSettingsDialog(kConnDocSan, [this](HWND parent, CQ7ConnProp* prop) -> INT_PTR {
            ++m_dialogs;
            m_dialogParent = parent;
            m_requestsAtDialog = m_peer.Count("request");
            m_boxesAtDialog = CHeadlessMessageBoxes::Take();
            return m_onDialog ? m_onDialog(static_cast<CSanProp&>(*prop)) : IDCANCEL;
        });
        CHeadlessMessageBoxes::Take();
        // What the list control's creation told the main window.
        Take(m_main);
        Take(m_list);
    }
    void TearDown() override
    {
        SetConnSettingsDialog(kConnDocSan, {});
        m_doc.reset();
        CoUninitialize();
        unsetenv("SUITE_VOLUMES");
    }

    // Where the list control stands, and whether it is shown.
    virtual HWND MakeListParent() { return m_windows.Create(u"list parent"); }
    virtual BOOL ShowList() const { return FALSE; }

    CSanConnMan& Man() { return *m_doc->GetTypedConnMan(); }
    void Peer(const std::string& command)
    {
        m_peer.Send(command);
        ASSERT_TRUE(m_peer.Sync()) << m_peer.Transcript();
        ASSERT_EQ(m_peer.Count("error"), 0) << command << "\n" << m_peer.Transcript();
    }
    DWORD Id(LPCWSTR serverPath, BOOL folder) const { return m_doc->GetPathId(serverPath, folder); }
    DWORD RootId() const { return Id(u"", TRUE); }
    CQ7ConnManItem::Ptr Item(DWORD id)
    {
        CQ7ConnManItem::Ptr item;
        Man().GetItem(id, item);
        return item;
    }
    std::set<DWORD> Children(DWORD id)
    {
        const CQ7ConnConnMan::Lock lock = Man().LockItems();
        std::set<DWORD> out;
        if (const auto item = Item(id))
            for (const auto& [child, entry] : item->m_children)
                out.insert(child);
        return out;
    }
    // What has been posted to `window` and not yet taken, the UM_LISTREFRESH
    // batches into `batches`.
    std::vector<Posted> Take(HWND window, std::vector<ItemChange>* batches = nullptr)
    {
        std::vector<Posted> out;
        MSG msg {};
        // Only the posted messages of the program: a shown window's paint
        // would come again and again.
        while (PeekMessageW(&msg, window, WM_USER, 0xFFFF, PM_REMOVE)) {
            if (msg.message == UM_LISTREFRESH) {
                const auto changes = TakeItemChanges(msg.wParam);
                if (batches != nullptr)
                    batches->insert(batches->end(), changes->begin(), changes->end());
                out.push_back({ msg.message, 0, 0 });
                continue;
            }
            if (msg.message >= WM_USER)
                out.push_back({ msg.message, msg.wParam, msg.lParam });
        }
        return out;
    }
    static bool Has(const std::vector<Posted>& posted, const Posted& wanted)
    {
        return std::find(posted.begin(), posted.end(), wanted) != posted.end();
    }
    // Connected, with the root's first listing done.
    void Connect()
    {
        ASSERT_EQ(Man().Connect(), S_OK) << m_peer.Transcript();
        ASSERT_TRUE(WaitUntil([&] { return Children(RootId()).count(Id(u"Bin1", TRUE)) == 1; }));
        ASSERT_TRUE(WaitUntil([&] { return Man().Parser().GetQueuedItems().empty(); }));
        ASSERT_EQ(Man().Refresh(Id(u"Bin1", TRUE), 1), S_OK);
        ASSERT_TRUE(Item(Id(u"\\Bin1\\Clip01", FALSE)));
        Take(m_main);
        Take(m_list);
    }

    CTempDir m_dir;
    CTestServerlinkApp m_app;
    CRecordingClass m_windows;
    CSanStoragePeer m_peer;
    HWND m_main { nullptr };
    HWND m_list { nullptr };
    boost::shared_ptr<CSanDoc> m_doc;
    std::function<INT_PTR(CSanProp&)> m_onDialog;
    int m_dialogs { 0 };
    HWND m_dialogParent { nullptr };
    int m_requestsAtDialog { -1 };
    std::vector<CMessageBoxRecord> m_boxesAtDialog;
};

