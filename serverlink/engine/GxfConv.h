#pragma once
// The converter front of a transfer: looks at the first 16 bytes of the
// source, picks the co-converter that fits and starts it. A co-converter
// runs its conversion (Run) on a thread of its own; the worker waits for
// it, aborts it and closes it through the front.

#include "platform/kernel/CriticalSection.h"
#include "serverlink/engine/ByteStream.h"
#include "serverlink/engine/TaskMan.h"
#include "serverlink/engine/WinThreadEx.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>

class CGxfProcessor;

// Sets a finished output's last-write time (creation and access times
// stay), opening it for writing and sharing with everyone: the mark by
// which the worker takes the output as complete. 0x8004F01A when it cannot
// be opened or its time set.
HRESULT StampOutputTime(const CString& outputPath, const FILETIME& time);

// The co-converter a source's first bytes call for.
enum class CoConvKind { None, GxfToMxf, GxfToAvi, MxfToMxf };
// `bytes` holds at least 16 bytes; `mxfSetting` is the setting MXF.
CoConvKind ChooseCoConv(const BYTE* bytes, DWORD mxfSetting);

class CGxfCoConv : public boost::enable_shared_from_this<CGxfCoConv> {
public:
    CGxfCoConv(const boost::shared_ptr<CByteStream>& stream, const boost::shared_ptr<TASKITEM>& item);
    virtual ~CGxfCoConv();
    CGxfCoConv(const CGxfCoConv&) = delete;
    CGxfCoConv& operator=(const CGxfCoConv&) = delete;

    // Starts the thread and returns once Run has set up its output (S_OK),
    // with the result when Run ended before that, or with 0x8004F000 when
    // an abort came first (the conversion then ends on its own; Close waits
    // for it). The object must be held by a boost shared pointer: the
    // thread keeps one.
    virtual HRESULT Start();
    // S_OK when the conversion ended within `milliseconds`, else S_FALSE.
    virtual HRESULT Wait(DWORD milliseconds);
    // Aborts, waits for the end at most kCloseWaitMs and joins the thread.
    // E_FAIL when the thread did not end: it keeps running on its own
    // references, and nothing it uses is freed.
    virtual HRESULT Close();
    virtual HRESULT GetResult() { return m_result; }
    virtual HRESULT Abort();
    // The conversion. Its contract: set the ready event once the output
    // exists and copying starts; poll the abort event; write progress into
    // the item; store the result; set the done event last.
    virtual void Run();

    static constexpr DWORD kCloseWaitMs = 30000;
    // How long Close waits for the end of Run; tests shorten it.
    void SetCloseWait(DWORD milliseconds) { m_closeWaitMs = milliseconds; }

protected:
    // Set and cleared by Run with boost::atomic_store: Abort reads it from
    // another thread.
    boost::shared_ptr<CGxfProcessor> m_processor;
    boost::shared_ptr<CByteStream> m_stream;
    boost::shared_ptr<TASKITEM> m_item;
    CEvent m_done { FALSE, TRUE };
    CEvent m_ready { FALSE, TRUE };
    CWinThreadEx* m_thread { nullptr };
    CEvent m_abort { FALSE, FALSE };
    std::atomic<HRESULT> m_result { S_OK };

private:
    DWORD m_closeWaitMs { kCloseWaitMs };
};

class CGxfConv {
public:
    CGxfConv(const boost::shared_ptr<CByteStream>& stream, const boost::shared_ptr<TASKITEM>& item);
    virtual ~CGxfConv() = default;
    CGxfConv(const CGxfConv&) = delete;
    CGxfConv& operator=(const CGxfConv&) = delete;

    // Sniffs the source and starts the co-converter: 0x8004F022 for a
    // source too short or unknown, 0x8004F023 when the server stops
    // answering during the sniff, 0x8004F025 when its data connection
    // fails, else the co-converter's Start.
    virtual HRESULT Open();
    virtual HRESULT Wait(DWORD milliseconds);
    virtual HRESULT Close();
    virtual HRESULT GetResult();
    virtual HRESULT Abort();
    // True after a Close whose conversion thread did not end: the thread
    // still reads the stream, and the stream's file must stay open for it.
    BOOL IsThreadLeftRunning() const { return m_threadLeftRunning ? TRUE : FALSE; }

protected:
    // The co-converter of `kind`: the AVI conversion for GXF to AVI; the
    // other kinds, until their conversions exist, the base, whose Run ends
    // with E_NOTIMPL.
    virtual boost::shared_ptr<CGxfCoConv> CreateCoConv(CoConvKind kind);
    // The setting MXF of the application (1 without one).
    virtual DWORD MxfSetting() const;

    boost::shared_ptr<CByteStream> m_stream;
    boost::shared_ptr<TASKITEM> m_item;
    boost::shared_ptr<CGxfCoConv> m_coConv;
    bool m_threadLeftRunning { false };
};
