#pragma once
// A stand-in for the server browser application in tests: settings the test
// sets, a document list, a wait dialog that records when it was shown.

#include "serverlink/app/common/ServerlinkServices.h"

#include "platform/base/WinError.h"
#include "platform/kernel/SystemTime.h"

#include <boost/make_shared.hpp>

#include <atomic>

// A document of any kind as a fresh one of the application is, or with the
// root path its properties would give, and an FTP document's parameters.
class CTestConnProp : public CQ7ConnProp {
public:
    CTestConnProp(CQ7ConnDoc* doc, LPCWSTR rootPath) : CQ7ConnProp(doc), m_rootPath(rootPath) { }
    HRESULT Save(HKEY) override { return S_OK; }
    HRESULT Load(HKEY) override { return S_OK; }
    void GetRootPath(CString& out) const override { out = m_rootPath; }
    BOOL IsValid() const override { return !m_rootPath.IsEmpty(); }

    CString m_rootPath;
};

class CTestConnDoc : public CQ7ConnDoc {
public:
    explicit CTestConnDoc(int kind, LPCWSTR rootPath = u"", const tagFTPPARAM* param = nullptr)
        : CQ7ConnDoc(kind, kind == kConnDocFtp ? kFtpDocName : kind == kConnDocSan ? kSanDocName : kLocalDocName)
    {
        SetParts({}, {}, boost::make_shared<CTestConnProp>(this, rootPath));
        if (param != nullptr)
            m_param = *param;
        m_hasParam = param != nullptr;
    }
    HRESULT ProcessSelection() override { return S_OK; }
    const tagFTPPARAM* GetFtpParam() const override { return m_hasParam ? &m_param : nullptr; }

private:
    tagFTPPARAM m_param {};
    bool m_hasParam { false };
};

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

    AppSettings Settings() const override { return settings; }
    void ChangeSettings(const std::function<void(AppSettings&)>& change) override { change(settings); }
    ConnDocList* Documents() override { return &documents; }
    void CreateConnDoc(ConnDocList* list, boost::shared_ptr<CQ7ConnDoc>& doc, int kind) override
    {
        ++docsMade;
        if (failDocs || kind < kConnDocFtp || kind > kConnDocLocal) {
            doc.reset();
            list->status = E_FAIL;
            return;
        }
        doc.reset(new CTestConnDoc(kind));
        list->status = S_OK;
    }
    CAppWindows& Windows() override { return windows; }
    std::unique_ptr<IWaitDlg> CreateWaitDlg(HWND centreOn) override
    {
        return std::make_unique<CTestWaitDlg>(waitLog, centreOn);
    }
    HWND GetMainWindow() override { return mainWindow; }

    // The values of an empty application key; tests set them before the
    // engine runs.
    AppSettings settings { DefaultAppSettings() };
    ConnDocList documents;
    CAppWindows windows;
    CTestWaitDlg::CLog waitLog;
    HWND mainWindow { nullptr };
    bool failDocs { false };
    int docsMade { 0 };
};

// An FTP document's file records as the engine sees them, without a
// server: records set by path ID, copied under one lock.
class CTestFtpRecords : public CFtpConnMan {
public:
    void Set(DWORD id, const tagFTPFILEDATA& record)
    {
        const std::lock_guard guard(m_lock);
        m_records[id] = record;
    }
    BOOL CopyFileData(DWORD id, tagFTPFILEDATA& out) const override
    {
        const std::lock_guard guard(m_lock);
        const auto found = m_records.find(id);
        if (found == m_records.end())
            return FALSE;
        out = found->second;
        return TRUE;
    }

private:
    mutable std::mutex m_lock;
    std::map<DWORD, tagFTPFILEDATA> m_records;
};
