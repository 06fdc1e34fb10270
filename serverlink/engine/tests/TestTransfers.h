#pragma once
// Transfer objects for the worker's tests: the real local and server tasks
// and the real sniff, with a co-converter of the test's own behind it. It
// copies the source into the task's output and then ends, or runs until
// it is aborted or released, as its script says.

#include "serverlink/engine/ResultCodes.h"
#include "serverlink/engine/TransferTask.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/CriticalSection.h"
#include "platform/kernel/Waits.h"
#include "serverlink/engine/PathUtils.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>

struct CCoConvScript {
    HRESULT result { S_OK };             // the end of a conversion that was not aborted
    HRESULT abortResult { SL_E_ABORTED }; // the GXF conversions' answer; an MXF copy gives S_OK
    HRESULT startResult { S_OK };        // a failure ends Run before the output is ready
    bool hold { false };                 // runs until aborted or released
    BYTE movieId[16] {};
    CEvent release { FALSE, TRUE };
    // Seen by the conversion.
    std::atomic<int> runs { 0 };
    std::atomic<bool> running { false };
    std::atomic<bool> sideFileAtStart { false };
};

class CScriptedCoConv : public CGxfCoConv {
public:
    CScriptedCoConv(const boost::shared_ptr<CByteStream>& stream, const boost::shared_ptr<TASKITEM>& item,
        boost::shared_ptr<CCoConvScript> script)
        : CGxfCoConv(stream, item)
        , m_script(std::move(script))
    {
        SetCloseWait(5000);
    }
    void Run() override
    {
        CCoConvScript& s = *m_script;
        ++s.runs;
        const CString side = ReplacePathExtension(m_item->outputPath, u".avi") + u".index";
        s.sideFileAtStart = GetFileAttributesW(side) != INVALID_FILE_ATTRIBUTES;
        std::memcpy(m_item->movieId, s.movieId, sizeof s.movieId);
        HRESULT hr = s.startResult;
        if (SUCCEEDED(hr))
            hr = CopySource();
        if (FAILED(hr)) {
            m_result = hr;
            m_done.SetEvent();
            return;
        }
        s.running = true;
        if (s.hold) {
            m_ready.SetEvent();
            HANDLE events[2] { m_abort, s.release };
            hr = WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 ? s.abortResult : s.result;
        } else {
            hr = s.result;
        }
        s.running = false;
        m_result = hr;
        m_done.SetEvent();
    }

private:
    HRESULT CopySource()
    {
        const HANDLE out = CreateFileW(m_item->outputPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE)
            return SL_E_OUTPUT_FOLDER_OR_WRITER;
        HRESULT hr = S_OK;
        try {
            for (;;) {
                const BYTE* bytes = nullptr;
                const UINT got = m_stream->Read(4096, &bytes);
                DWORD written = 0;
                WriteFile(out, bytes, got, &written, nullptr);
                m_item->doneBytes += got;
                if (got < 4096)
                    break;
            }
        } catch (CException* e) {
            e->Delete();
            hr = E_FAIL;
        }
        CloseHandle(out);
        return hr;
    }

    boost::shared_ptr<CCoConvScript> m_script;
};

class CScriptedConv : public CGxfConv {
public:
    CScriptedConv(const boost::shared_ptr<CByteStream>& stream, const boost::shared_ptr<TASKITEM>& item,
        boost::shared_ptr<CCoConvScript> script)
        : CGxfConv(stream, item)
        , m_script(std::move(script))
    {
    }
    boost::shared_ptr<CGxfCoConv> CreateCoConv(CoConvKind) override
    {
        return boost::shared_ptr<CGxfCoConv>(new CScriptedCoConv(m_stream, m_item, m_script));
    }

private:
    boost::shared_ptr<CCoConvScript> m_script;
};

template <class Task> class CScriptedTask : public Task {
public:
    explicit CScriptedTask(boost::shared_ptr<CCoConvScript> script)
        : m_script(std::move(script))
    {
    }
    boost::shared_ptr<CGxfConv> CreateConv() override
    {
        return boost::shared_ptr<CGxfConv>(new CScriptedConv(this->m_stream, this->m_item, m_script));
    }

private:
    boost::shared_ptr<CCoConvScript> m_script;
};

// The scripts by task name; a name without one gets a fresh default script.
class CScriptedTransfers {
public:
    boost::shared_ptr<CCoConvScript>& operator[](const CString& name) { return m_scripts[name.Str()]; }
    TransferFactory Factory()
    {
        return [this](const TASKITEM& item) -> boost::shared_ptr<CTaskBase> {
            boost::shared_ptr<CCoConvScript>& script = m_scripts[item.name.Str()];
            if (!script)
                script.reset(new CCoConvScript);
            if (item.kind == kTaskLocal)
                return boost::shared_ptr<CTaskBase>(new CScriptedTask<CTaskLocal>(script));
            return boost::shared_ptr<CTaskBase>(new CScriptedTask<CTaskFtp>(script));
        };
    }

private:
    std::map<std::u16string, boost::shared_ptr<CCoConvScript>> m_scripts;
};
