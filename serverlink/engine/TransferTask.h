#pragma once
// The transfer object of one task: opens the task's source, hands it as a
// byte stream to the converter front and relays the worker's calls to it.
// CTaskLocal reads a local file. CTaskFtp reads a file of the video server
// and, while the conversion runs, keeps the task's size and time current,
// since a clip still being recorded on the server keeps growing. The
// worker thread alone calls these objects.

#include "serverlink/engine/ByteStream.h"
#include "serverlink/engine/FtpLib.h"
#include "serverlink/engine/GxfConv.h"
#include "serverlink/engine/TaskMan.h"

#include <boost/shared_ptr.hpp>

#include <memory>

// The result of `body`, or of what it throws: an HRESULT as it is, a
// framework exception (deleted) or any other exception E_FAIL.
template <class Body> HRESULT ResultOfCall(Body&& body)
{
    try {
        return body();
    } catch (HRESULT thrown) {
        return thrown;
    } catch (CException* e) {
        e->Delete();
        return E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

class CTaskBase {
public:
    virtual ~CTaskBase() = default;

    virtual HRESULT Init(const boost::shared_ptr<TASKITEM>& item) = 0;
    // Opens the source and starts the conversion.
    virtual HRESULT Open() = 0;
    // S_OK when the conversion has finished, S_FALSE while it runs.
    virtual HRESULT Wait(DWORD milliseconds) = 0;
    virtual void Abort() = 0;
    // The converter's Close; the source is closed after it.
    virtual HRESULT Close() = 0;
    virtual HRESULT GetResult() = 0;
};

class CTaskImp : public CTaskBase {
public:
    CTaskImp() = default;
    ~CTaskImp() override;
    CTaskImp(const CTaskImp&) = delete;
    CTaskImp& operator=(const CTaskImp&) = delete;

    HRESULT Init(const boost::shared_ptr<TASKITEM>& item) override;
    // The converter front on the item and the stream a subclass made: its
    // Open, or E_OUTOFMEMORY when it cannot be made.
    HRESULT Open() override;
    HRESULT Wait(DWORD milliseconds) override;
    void Abort() override;
    // S_OK without a converter. When the conversion thread did not end,
    // the file it reads is released but not closed: the stream keeps it
    // open until the thread lets go of it.
    HRESULT Close() override;
    // E_FAIL without a converter.
    HRESULT GetResult() override;

protected:
    // Null when it cannot be made; tests put converters of their own here.
    virtual boost::shared_ptr<CGxfConv> CreateConv();

    boost::shared_ptr<TASKITEM> m_item;
    boost::shared_ptr<CGxfConv> m_conv;
    boost::shared_ptr<CByteStream> m_stream;
    std::shared_ptr<CFile> m_file;
    // Set by Close when the conversion thread went on without us.
    bool m_threadLeftRunning { false };
};

class CTaskLocal : public CTaskImp {
public:
    // The item's sourcePath, opened for reading beside any other reader or
    // writer; E_FAIL when it does not open (missing, no regular file, or
    // held by a program that shares no reading).
    HRESULT Open() override;
};

class CTaskFtp : public CTaskImp {
public:
    CTaskFtp() = default;
    ~CTaskFtp() override;

    // Connects to the item's server (0x8004F01E), changes to the folder of
    // sourcePath (0x80070003) and opens its file (0x80070002, or 0x8004F025
    // when the data connection fails); then the converter's Open.
    HRESULT Open() override;
    // The converter's Wait. While the conversion runs, the item's size,
    // listed length and time are refreshed once every refresh interval:
    // from the server browser's item when a document lists it, else through
    // the keep-alive session. Refresh failures leave the item as it is.
    HRESULT Wait(DWORD milliseconds) override;
    // The base's Close, then the remote file and both sessions. When the
    // conversion thread did not end, the data session's connection is cut
    // instead (a read blocked on the server returns at once) and the file
    // and its session stay alive for the stream that reads them.
    HRESULT Close() override;

    static constexpr DWORD kRefreshIntervalMs = 5000;
    static constexpr DWORD kKeepAliveTimeoutMs = 2500;
    // How often Wait refreshes; tests shorten it.
    void SetRefreshInterval(DWORD milliseconds) { m_refreshIntervalMs = milliseconds; }

protected:
    HRESULT OpenSource();
    // The session's folder after login joined with the folder of sourcePath.
    HRESULT ChangeToSourceFolder(CFtpLibSession& session) const;
    // True when a document of the server browser lists the item.
    bool RefreshFromDocuments();
    void RefreshThroughKeepAlive();
    HRESULT ReconnectKeepAlive();
    // The listing of the item's name and the server's SIZE answer.
    HRESULT RefreshFromServer();

    std::shared_ptr<CFtpLibSession> m_session;
    CFtpLibSession m_keepAlive;
    // Its owner keeps m_session alive with it.
    std::shared_ptr<CFtpLibInternetFile> m_remoteFile;
    DWORD m_lastRefresh { 0 };
    DWORD m_refreshIntervalMs { kRefreshIntervalMs };
};
