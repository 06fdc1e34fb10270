#include "serverlink/engine/MxfCoConvMxf.h"

#include "platform/kernel/Files.h"
#include "serverlink/engine/ResultCodes.h"

namespace {

constexpr const char* kCopyEntries[3] { "Wrapkit_CreateFile", "Wrapkit_WriteFile", "Wrapkit_CloseFile" };

} // namespace

CWrapkitEntries CMxfCoConvMxf::s_wrapkit;

HRESULT CMxfCoConvMxf::Start()
{
    HRESULT hr = LoadWrapkitExport(kCopyEntries, s_wrapkit);
    if (FAILED(hr)) {
        m_result = hr;
        m_done.SetEvent();
        return hr;
    }
    m_createFile = EntryAs<PfnWrapkitCreateFile>(s_wrapkit.entries[0]);
    m_writeFile = EntryAs<PfnWrapkitWriteFile>(s_wrapkit.entries[1]);
    m_closeFile = EntryAs<PfnWrapkitCloseFile>(s_wrapkit.entries[2]);
    return CGxfCoConv::Start();
}

HRESULT CMxfCoConvMxf::Close()
{
    const HRESULT hr = CGxfCoConv::Close();
    // A thread left running holds its own copies of the entries.
    FreeWrapkitExport(s_wrapkit);
    return hr;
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
    HWRAPKITFILE handle = nullptr;
    HRESULT hr = m_createFile != nullptr ? m_createFile(output, &handle) : E_FAIL;
    if (FAILED(hr))
        return hr;
    m_item->progressDone = 0x00000000FFFFFFFFull;
    HRESULT last = WRAPKIT_S_NOT_READY;
    ULONGLONG blocks = 0;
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
        hr = m_writeFile != nullptr ? m_writeFile(handle, bytes, count) : E_FAIL;
        if (FAILED(hr))
            break;
        if (hr != WRAPKIT_S_NOT_READY && last == WRAPKIT_S_NOT_READY && !ready) {
            m_ready.SetEvent();
            ready = true;
        }
        if (hr == S_OK)
            break;
        m_item->doneBytes += count;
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
    const HRESULT closed = m_closeFile != nullptr ? m_closeFile(handle) : E_FAIL;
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
    try {
        hr = Copy(aborted);
    } catch (CException* e) {
        e->Delete();
        hr = SL_E_CONVERSION;
    } catch (HRESULT thrown) {
        hr = thrown;
    } catch (...) {
        hr = SL_E_CONVERSION;
    }
    if (FAILED(hr) && !IsWrapkitFailure(hr) && hr != SL_E_DISK_FULL)
        hr = SL_E_CONVERSION;
    m_result = hr;
    m_done.SetEvent();
}
