#include "serverlink/engine/MxfCoConvMxf.h"

#include "platform/kernel/Files.h"
#include "serverlink/engine/ResultCodes.h"

namespace {

constexpr const char* kCopyEntries[3] { "Wrapkit_CreateFile", "Wrapkit_WriteFile", "Wrapkit_CloseFile" };

} // namespace

CWrapkitEntries CMxfCoConvMxf::s_wrapkit;

CMxfCoConvMxf::CMxfCoConvMxf(const boost::shared_ptr<CByteStream>& stream, const boost::shared_ptr<TASKITEM>& item)
    : CWrapkitCoConv(stream, item, kCopyEntries, s_wrapkit)
{
}

HRESULT CMxfCoConvMxf::Abort()
{
    const HRESULT hr = CGxfCoConv::Abort();
    if (boost::shared_ptr<CByteStream> stream = m_stream)
        stream->Abort();
    return hr;
}

HRESULT CMxfCoConvMxf::Copy(bool& aborted)
{
    const CString output = m_item->outputPath;
    DeleteFileW(output);
    const auto createFile = Entry<PfnWrapkitCreateFile>(0);
    const auto writeFile = Entry<PfnWrapkitWriteFile>(1);
    const auto closeFile = Entry<PfnWrapkitCloseFile>(2);
    HWRAPKITFILE handle = nullptr;
    HRESULT hr = createFile != nullptr ? createFile(output, &handle) : E_FAIL;
    if (FAILED(hr))
        return hr;
    m_item->progressDone = 0x00000000FFFFFFFFull;
    HRESULT last = WRAPKIT_S_NOT_READY;
    ULONGLONG blocks = 0;
    ULONGLONG copied = 0;
    bool ready = false;
    for (;;) {
        if (m_abort.Lock(0)) {
            aborted = true;
            break;
        }
        const BYTE* bytes = nullptr;
        UINT count = 0;
        try {
            count = m_stream->Read(kBlockBytes, &bytes);
        } catch (CException* e) {
            e->Delete();
            // A read the abort woke is the abort; any other failed read
            // leaves the output short, and that is never a finished copy.
            if (m_abort.Lock(0))
                aborted = true;
            else
                hr = SL_E_CONVERSION;
            break;
        }
        if (count == 0)
            break;
        hr = writeFile != nullptr ? writeFile(handle, bytes, count) : E_FAIL;
        if (FAILED(hr))
            break;
        if (hr != WRAPKIT_S_NOT_READY && last == WRAPKIT_S_NOT_READY && !ready) {
            m_ready.SetEvent();
            ready = true;
        }
        if (hr == S_OK)
            break;
        m_item->doneBytes += count;
        copied += count;
        last = hr;
        ++blocks;
        // The stream gives whole blocks until its data ends.
        if (count < kBlockBytes)
            break;
        if ((blocks == 1 || blocks % kSpaceCheckBlocks == 0) && OutputSpaceLow(output)) {
            hr = SL_E_DISK_FULL;
            break;
        }
    }
    // A server's transfer that ended before the size the server gave (its
    // SIZE answer or listing) is a short copy, whatever its last reply said.
    const ULONGLONG declared = m_item->size;
    if (!FAILED(hr) && !aborted && !m_stream->CanSeek() && declared != 0 && declared != ~0ull && copied < declared)
        hr = SL_E_SOURCE_INCOMPLETE;
    const HRESULT closed = closeFile != nullptr ? closeFile(handle) : E_FAIL;
    if (FAILED(closed) && !ready)
        DeleteFileW(output);
    // A file the library could not finish is not a finished copy.
    if (FAILED(closed) && !FAILED(hr) && !aborted)
        hr = closed;
    if (!FAILED(hr) && !aborted) {
        if (const HRESULT stamped = StampOutputTime(output, m_item->sourceTime.load()); FAILED(stamped))
            hr = stamped;
    }
    return hr;
}

void CMxfCoConvMxf::Run()
{
    HRESULT hr = S_OK;
    bool aborted = false;
    hr = ResultOfConversion([&] { return Copy(aborted); });
    if (FAILED(hr) && !IsWrapkitFailure(hr) && hr != SL_E_DISK_FULL && hr != SL_E_SOURCE_INCOMPLETE)
        hr = SL_E_CONVERSION;
    m_result = hr;
    m_done.SetEvent();
}
