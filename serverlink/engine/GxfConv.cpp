#include "serverlink/engine/GxfConv.h"

#include "platform/base/WinError.h"
#include "platform/net/InternetException.h"
#include "serverlink/app/common/ServerlinkServices.h"
#include "serverlink/engine/GxfCoConvAvi.h"
#include "serverlink/engine/GxfCoConvMxf.h"
#include "serverlink/engine/GxfProcessor.h"
#include "serverlink/engine/MxfCoConvMxf.h"
#include "serverlink/engine/ResultCodes.h"

#include <cstring>

namespace {

constexpr BYTE kGxfLeader[5] { 0x00, 0x00, 0x00, 0x00, 0x01 };
constexpr BYTE kMxfPartitionKey[11] { 0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02 };
constexpr UINT kSniffBytes = 16;
// The system's time-out error, as the FTP file reports a receive time-out.
constexpr DWORD kTimeoutError = 0x5B4;

} // namespace

HRESULT StampOutputTime(const CString& outputPath, const FILETIME& time)
{
    CFile file;
    if (!file.Open(outputPath, CFile::modeWrite | CFile::shareDenyNone))
        return SL_E_CONVERSION;
    const BOOL set = SetFileTime(file.m_hFile, nullptr, nullptr, &time);
    file.Close();
    return set ? S_OK : SL_E_CONVERSION;
}

CoConvKind ChooseCoConv(const BYTE* bytes, DWORD mxfSetting)
{
    if (std::memcmp(bytes, kGxfLeader, sizeof kGxfLeader) == 0)
        return mxfSetting != 0 ? CoConvKind::GxfToMxf : CoConvKind::GxfToAvi;
    if (std::memcmp(bytes, kMxfPartitionKey, sizeof kMxfPartitionKey) == 0)
        return CoConvKind::MxfToMxf;
    return CoConvKind::None;
}

CGxfCoConv::CGxfCoConv(const boost::shared_ptr<CByteStream>& stream, const boost::shared_ptr<TASKITEM>& item)
    : m_stream(stream)
    , m_item(item)
{
}

CGxfCoConv::~CGxfCoConv() = default;

HRESULT CGxfCoConv::Start()
{
    m_result = S_OK;
    m_done.ResetEvent();
    m_ready.ResetEvent();
    // The thread holds the object (and through it the stream, the item and
    // the processor) until Run has returned.
    boost::shared_ptr<CGxfCoConv> self = shared_from_this();
    m_thread = CWinThreadEx::Start([self]() -> long {
        try {
            self->Run();
        } catch (...) {
            self->m_result = E_FAIL;
            self->m_done.SetEvent();
        }
        return 0;
    });
    if (m_thread == nullptr) {
        m_result = E_FAIL;
        m_done.SetEvent();
        return E_FAIL;
    }
    // An abort ends the wait too: a set-up that waits for its source (a
    // clip whose first frames have not come) never holds the caller.
    HANDLE events[3] { m_done, m_ready, m_abort };
    const DWORD woken = WaitForMultipleObjects(3, events, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0)
        return m_result;
    if (woken == WAIT_OBJECT_0 + 2) {
        // The event resets as it is taken; the conversion looks at it too.
        m_abort.SetEvent();
        return SL_E_ABORTED;
    }
    return S_OK;
}

HRESULT CGxfCoConv::Wait(DWORD milliseconds) { return m_done.Lock(milliseconds) ? S_OK : S_FALSE; }

HRESULT CGxfCoConv::Abort()
{
    m_abort.SetEvent();
    // The conversion thread sets the processor; its parser stops at the
    // next packet.
    if (boost::shared_ptr<CGxfProcessor> processor = boost::atomic_load(&m_processor))
        processor->Abort();
    return S_OK;
}

HRESULT CGxfCoConv::Close()
{
    Abort();
    if (m_thread != nullptr) {
        if (Wait(m_closeWaitMs) != S_OK || FAILED(m_thread->Join(m_closeWaitMs, TRUE)))
            return E_FAIL;
        m_thread = nullptr;
    }
    m_stream.reset();
    m_item.reset();
    boost::atomic_store(&m_processor, boost::shared_ptr<CGxfProcessor>());
    return S_OK;
}

void CGxfCoConv::Run()
{
    m_result = E_NOTIMPL;
    m_done.SetEvent();
}

CGxfConv::CGxfConv(const boost::shared_ptr<CByteStream>& stream, const boost::shared_ptr<TASKITEM>& item)
    : m_stream(stream)
    , m_item(item)
{
}

DWORD CGxfConv::MxfSetting() const { return ApplicationMxfSetting(); }

boost::shared_ptr<CGxfCoConv> CGxfConv::CreateCoConv(CoConvKind kind)
{
    if (kind == CoConvKind::GxfToAvi)
        return boost::shared_ptr<CGxfCoConv>(new CGxfCoConvAvi(m_stream, m_item));
    if (kind == CoConvKind::GxfToMxf)
        return boost::shared_ptr<CGxfCoConv>(new CGxfCoConvMxf(m_stream, m_item));
    if (kind == CoConvKind::MxfToMxf)
        return boost::shared_ptr<CGxfCoConv>(new CMxfCoConvMxf(m_stream, m_item));
    return boost::shared_ptr<CGxfCoConv>(new CGxfCoConv(m_stream, m_item));
}

HRESULT CGxfConv::Open()
{
    if (m_coConv)
        return E_FAIL;
    if (!m_stream)
        return E_FAIL;
    CoConvKind kind = CoConvKind::None;
    try {
        const BYTE* bytes = nullptr;
        if (m_stream->Read(kSniffBytes, &bytes) < kSniffBytes)
            return SL_E_UNKNOWN_SOURCE;
        kind = ChooseCoConv(bytes, MxfSetting());
        m_stream->Seek(0);
    } catch (CInternetException* e) {
        const HRESULT hr = e->m_dwError == kTimeoutError ? SL_E_SNIFF_TIMEOUT
            : e->m_dwError == ERROR_FTP_DROPPED          ? SL_E_DATA_CONNECTION
                                                         : E_FAIL;
        e->Delete();
        return hr;
    } catch (CException* e) {
        // A local file that fails, or a growing source that never reached
        // 16 bytes: a failure of the task, not of the worker.
        e->Delete();
        return E_FAIL;
    }
    if (kind == CoConvKind::None)
        return SL_E_UNKNOWN_SOURCE;
    m_coConv = CreateCoConv(kind);
    if (!m_coConv)
        return E_OUTOFMEMORY;
    return m_coConv->Start();
}

HRESULT CGxfConv::Wait(DWORD milliseconds) { return m_coConv ? m_coConv->Wait(milliseconds) : E_FAIL; }

HRESULT CGxfConv::GetResult() { return m_coConv ? m_coConv->GetResult() : E_FAIL; }

HRESULT CGxfConv::Abort() { return m_coConv ? m_coConv->Abort() : E_FAIL; }

HRESULT CGxfConv::Close()
{
    if (!m_coConv)
        return E_FAIL;
    const HRESULT hr = m_coConv->Close();
    // A co-converter's Close fails only when its thread goes on.
    m_threadLeftRunning = FAILED(hr);
    m_coConv.reset();
    m_stream.reset();
    m_item.reset();
    return hr;
}
