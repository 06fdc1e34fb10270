#include "serverlink/engine/TransferTask.h"

#include "platform/base/WinError.h"
#include "platform/kernel/SystemTime.h"
#include "serverlink/app/common/ServerlinkServices.h"
#include "serverlink/engine/PathUtils.h"
#include "serverlink/engine/ResultCodes.h"

#include <new>
#include <vector>

namespace {

constexpr DWORD kDefaultTimeoutMs = 2000;

DWORD ReceiveTimeout()
{
    IServerlinkApp* app = GetServerlinkApp();
    return app != nullptr ? app->Settings().Timeout : kDefaultTimeoutMs;
}

} // namespace

CTaskImp::~CTaskImp() { CTaskImp::Close(); }

HRESULT CTaskImp::Init(const boost::shared_ptr<TASKITEM>& item)
{
    m_item = item;
    return S_OK;
}

boost::shared_ptr<CGxfConv> CTaskImp::CreateConv()
{
    return boost::shared_ptr<CGxfConv>(new (std::nothrow) CGxfConv(m_stream, m_item));
}

HRESULT CTaskImp::Open()
{
    if (m_conv || !m_item || !m_stream)
        return E_FAIL;
    try {
        m_conv = CreateConv();
    } catch (const std::bad_alloc&) {
        m_conv.reset();
    }
    if (!m_conv)
        return E_OUTOFMEMORY;
    return m_conv->Open();
}

HRESULT CTaskImp::Wait(DWORD milliseconds) { return m_conv ? m_conv->Wait(milliseconds) : E_FAIL; }

void CTaskImp::Abort()
{
    if (m_conv)
        m_conv->Abort();
}

HRESULT CTaskImp::GetResult() { return m_conv ? m_conv->GetResult() : E_FAIL; }

HRESULT CTaskImp::Close()
{
    HRESULT hr = S_OK;
    m_threadLeftRunning = false;
    if (m_conv) {
        hr = m_conv->Close();
        m_threadLeftRunning = m_conv->IsThreadLeftRunning() != FALSE;
        m_conv.reset();
    }
    m_stream.reset();
    if (m_file) {
        // A thread that still reads keeps the file through its stream;
        // closing it under that read is not ours to do.
        if (!m_threadLeftRunning) {
            try {
                m_file->Close();
            } catch (CException* e) {
                e->Delete();
            }
        }
        m_file.reset();
    }
    return hr;
}

HRESULT CTaskLocal::Open()
{
    // Opened once: a second source would be swapped under the conversion.
    if (!m_item || m_conv || m_stream)
        return E_FAIL;
    HRESULT hr = S_OK;
    try {
        auto file = std::make_shared<CFile>();
        if (file->Open(m_item->sourcePath, CFile::modeRead | CFile::shareDenyNone)) {
            m_file = file;
            m_stream.reset(new CByteStream(file));
        } else {
            hr = E_FAIL;
        }
    } catch (CException* e) {
        e->Delete();
        hr = E_FAIL;
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    return CTaskImp::Open();
}

CTaskFtp::~CTaskFtp() { CTaskFtp::Close(); }

HRESULT CTaskFtp::ChangeToSourceFolder(CFtpLibSession& session) const
{
    const CString current = session.GetCurrentDirectory();
    const CString folder = JoinPathWithSeparator(current, GetPathFolder(m_item->sourcePath), u'/');
    return session.SetCurrentDirectory(folder);
}

HRESULT CTaskFtp::OpenSource()
{
    const tagFTPPARAM& ftp = m_item->ftp;
    auto session = std::make_shared<CFtpLibSession>();
    if (FAILED(session->Connect(ftp.server, ftp.user, ftp.password, TRUE, ReceiveTimeout())))
        return SL_E_CONNECT;
    m_session = session;
    if (FAILED(ChangeToSourceFolder(*session)))
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    // The size the copy must reach: a transfer that ends before it is short,
    // whatever the server's last reply says.
    const LONGLONG size = session->GetRemoteFileSize(GetPathFileName(m_item->sourcePath));
    if (size >= 0)
        m_item->size = static_cast<ULONGLONG>(size);
    CFtpLibInternetFile* file = session->OpenFile(GetPathFileName(m_item->sourcePath));
    if (file == nullptr) {
        // A data connection the server could not make says nothing of the file.
        return GetLastError() == ERROR_FTP_DROPPED ? SL_E_DATA_CONNECTION : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    // The file reads through its session: whoever holds the file last
    // (the task, or a conversion thread's stream) frees both.
    m_remoteFile = std::shared_ptr<CFtpLibInternetFile>(file, [session](CFtpLibInternetFile* f) { delete f; });
    m_stream.reset(new CFtpByteStream(m_remoteFile));
    return S_OK;
}

HRESULT CTaskFtp::Open()
{
    m_lastRefresh = 0;
    if (!m_item || m_conv || m_stream)
        return E_FAIL;
    const HRESULT hr = ResultOfCall([this] { return OpenSource(); });
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    return CTaskImp::Open();
}

HRESULT CTaskFtp::Wait(DWORD milliseconds)
{
    const HRESULT hr = CTaskImp::Wait(milliseconds);
    if (hr == S_OK || !m_item)
        return hr;
    if (timeGetTime() - m_lastRefresh <= m_refreshIntervalMs)
        return hr;
    if (!RefreshFromDocuments())
        RefreshThroughKeepAlive();
    m_lastRefresh = timeGetTime();
    return hr;
}

bool CTaskFtp::RefreshFromDocuments()
{
    IServerlinkApp* app = GetServerlinkApp();
    if (app == nullptr)
        return false;
    std::vector<boost::shared_ptr<CQ7ConnDoc>> docs;
    GetFtpConnDocs(app->Documents(), docs);
    if (docs.empty())
        return false;
    // The task's ID is the path ID of the document's file item.
    for (const auto& doc : docs) {
        tagFTPFILEDATA data;
        if (!doc->m_connMan || !doc->m_connMan->CopyFileData(m_item->id, data))
            continue;
        m_item->progressTotal = data.listedLength;
        m_item->size = data.size;
        m_item->sourceTime = data.lastWrite;
        return true;
    }
    return false;
}

void CTaskFtp::RefreshThroughKeepAlive()
{
    if (m_keepAlive.ConnectionHandle() == nullptr && FAILED(ReconnectKeepAlive()))
        return;
    if (SUCCEEDED(RefreshFromServer()))
        return;
    // A listing that fails on a session that still answers is the server's
    // answer about the clip; one that no longer answers was dropped.
    if (m_keepAlive.SendNoop(TRUE))
        return;
    if (SUCCEEDED(ReconnectKeepAlive()))
        RefreshFromServer();
}

HRESULT CTaskFtp::ReconnectKeepAlive()
{
    const tagFTPPARAM& ftp = m_item->ftp;
    const HRESULT hr = m_keepAlive.Connect(ftp.server, ftp.user, ftp.password, FALSE, kKeepAliveTimeoutMs);
    if (FAILED(hr))
        return hr;
    const HRESULT changed = ChangeToSourceFolder(m_keepAlive);
    // A session in another folder would list the wrong clip: the next
    // refresh connects again.
    if (FAILED(changed))
        m_keepAlive.Close();
    return changed;
}

HRESULT CTaskFtp::RefreshFromServer()
{
    CFtpLibFileFind* find = m_keepAlive.FindFirstFile(m_item->name);
    if (find == nullptr)
        return E_FAIL;
    find->FindNextFile();
    if (find->GetFileName() == m_item->name) {
        m_item->progressTotal = static_cast<DWORD>(find->GetLength());
        // The listing's times are UTC already.
        FILETIME listed {};
        if (find->GetLastWriteTime(&listed))
            m_item->sourceTime = listed;
        m_item->size = static_cast<ULONGLONG>(m_keepAlive.GetRemoteFileSize(m_item->name));
    }
    m_keepAlive.CloseFind(find);
    return S_OK;
}

HRESULT CTaskFtp::Close()
{
    const HRESULT hr = CTaskImp::Close();
    if (m_remoteFile) {
        if (!m_threadLeftRunning)
            m_remoteFile->Close();
        m_remoteFile.reset();
    }
    if (m_session) {
        if (m_threadLeftRunning)
            m_session->CutConnection();
        else
            m_session->Close();
        m_session.reset();
    }
    if (m_keepAlive.ConnectionHandle() != nullptr)
        m_keepAlive.Close();
    return hr;
}
