#pragma once
// A stand-in for the server browser application in tests: settings the test
// sets, a document list, a wait dialog that records when it was shown.

#include "serverlink/app/common/ServerlinkServices.h"

#include "platform/base/WinError.h"
#include "platform/kernel/SystemTime.h"

#include <atomic>

class CTestWaitDlg : public IWaitDlg {
public:
    struct CLog {
        std::atomic<int> made { 0 };
        std::atomic<int> destroyed { 0 };
        std::atomic<DWORD> madeAt { 0 };
        std::atomic<DWORD> shownAt { 0 };
        HWND centreOn { nullptr };
    };
    explicit CTestWaitDlg(CLog& log, HWND centreOn) : m_log(log)
    {
        ++m_log.made;
        m_log.madeAt = timeGetTime();
        m_log.shownAt = 0;
        m_log.centreOn = centreOn;
    }
    ~CTestWaitDlg() override { ++m_log.destroyed; }
    void Show() override
    {
        m_visible = true;
        m_log.shownAt = timeGetTime();
    }
    BOOL IsVisible() const override { return m_visible; }

private:
    CLog& m_log;
    bool m_visible { false };
};

class CTestServerlinkApp : public IServerlinkApp {
public:
    CTestServerlinkApp() { SetServerlinkApp(this); }
    ~CTestServerlinkApp() override { SetServerlinkApp(nullptr); }

    const CServerlinkSettings& Settings() const override { return settings; }
    ConnDocList* Documents() override { return &documents; }
    void CreateConnDoc(ConnDocList* list, boost::shared_ptr<CQ7ConnDoc>& doc, int kind) override
    {
        ++docsMade;
        if (failDocs || kind < kConnDocFtp || kind > kConnDocLocal) {
            doc.reset();
            list->status = E_FAIL;
            return;
        }
        doc.reset(new CQ7ConnDoc(kind, kind == kConnDocLocal ? CString() : CString(u"ftp:")));
        list->status = S_OK;
    }
    CAppWindows& Windows() override { return windows; }
    std::unique_ptr<IWaitDlg> CreateWaitDlg(HWND centreOn) override
    {
        return std::make_unique<CTestWaitDlg>(waitLog, centreOn);
    }
    HWND GetMainWindow() override { return mainWindow; }

    CServerlinkSettings settings;
    ConnDocList documents;
    CAppWindows windows;
    CTestWaitDlg::CLog waitLog;
    HWND mainWindow { nullptr };
    bool failDocs { false };
    int docsMade { 0 };
};
