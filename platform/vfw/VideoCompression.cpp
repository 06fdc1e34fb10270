/*
 * Keeps one process-wide table of installed driver procedures and of open instances, and routes
 * calls between them. Opening copies a procedure out of the installed list, sends it DRV_OPEN and
 * files the id it answers under a new handle; later messages look the handle up and go to that
 * procedure with that id. One mutex guards the table and is released before a driver procedure
 * runs, because the mutex is not recursive and a procedure may call back into these functions.
 */
#include "platform/vfw/VideoCompression.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Lowers A to Z byte by byte and leaves other bytes alone, whatever the locale: "VIDC",
// 0x43444956, becomes 0x63646976.
FOURCC Folded(FOURCC code)
{
    FOURCC folded = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        BYTE c = static_cast<BYTE>(code >> shift);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<BYTE>(c - 'A' + 'a');
        folded |= static_cast<FOURCC>(c) << shift;
    }
    return folded;
}

// Both codes are stored folded, so a search has to fold only the codes it is given.
struct CInstalledCodec {
    FOURCC type;
    FOURCC handler;
    DRIVERPROC proc;
};

struct COpenCodec {
    DRIVERPROC proc;
    DWORD_PTR id;
};

struct CCodecTable {
    std::mutex lock;
    std::vector<CInstalledCodec> installed; // in the order of installation
    std::unordered_map<std::uintptr_t, COpenCodec> open;
    // Starts above zero so that no early handle reads as null, and is not wound back on close, so
    // a stale handle misses instead of reaching a newer instance.
    std::uintptr_t next { 0x1000 };
};

CCodecTable& Table()
{
    static CCodecTable table;
    return table;
}

// The open instance `hic`; with `forget`, it is closed for every later call.
bool Find(HIC hic, COpenCodec& codec, bool forget = false)
{
    CCodecTable& table = Table();
    std::lock_guard guard(table.lock);
    const auto it = table.open.find(reinterpret_cast<std::uintptr_t>(hic));
    if (it == table.open.end())
        return false;
    codec = it->second;
    // Looking up and erasing under one lock lets only one of two racing ICClose calls send
    // DRV_CLOSE.
    if (forget)
        table.open.erase(it);
    return true;
}

HIC OpenWith(DRIVERPROC proc, FOURCC type, FOURCC handler, UINT mode)
{
    CCodecTable& table = Table();
    std::uintptr_t handle = 0;
    {
        std::lock_guard guard(table.lock);
        // The number is taken before the open because DRV_OPEN already carries it as the driver
        // handle; a refused open uses it up.
        handle = table.next++;
    }
    ICOPEN open;
    open.fccType = type;
    open.fccHandler = handler;
    open.dwFlags = mode;
    const auto driver = reinterpret_cast<HDRVR>(handle);
    const auto id = static_cast<DWORD_PTR>(proc(0, driver, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open)));
    if (id == 0)
        return nullptr;
    std::lock_guard guard(table.lock);
    // Filed only once the codec accepts, so a message sent to this handle from inside DRV_OPEN
    // gets ICERR_BADPARAM.
    table.open[handle] = { proc, id };
    return reinterpret_cast<HIC>(handle);
}

} // namespace

BOOL ICInstall(DWORD fccType, DWORD fccHandler, LPARAM lParam, LPSTR, UINT flags)
{
    if (flags != ICINSTALL_FUNCTION || lParam == 0)
        return FALSE;
    const auto proc = reinterpret_cast<DRIVERPROC>(lParam);
    CCodecTable& table = Table();
    std::lock_guard guard(table.lock);
    const FOURCC type = Folded(fccType);
    const FOURCC handler = Folded(fccHandler);
    for (CInstalledCodec& codec : table.installed) {
        if (codec.type == type && codec.handler == handler) {
            // Replacing in place keeps the pair unique and its turn in ICLocate's search; open
            // instances hold their own copy of the old procedure.
            codec.proc = proc;
            return TRUE;
        }
    }
    table.installed.push_back({ type, handler, proc });
    return TRUE;
}

BOOL ICRemove(DWORD fccType, DWORD fccHandler, UINT)
{
    CCodecTable& table = Table();
    std::lock_guard guard(table.lock);
    const FOURCC type = Folded(fccType);
    const FOURCC handler = Folded(fccHandler);
    return std::erase_if(table.installed,
               [&](const CInstalledCodec& c) { return c.type == type && c.handler == handler; })
            > 0
        ? TRUE
        : FALSE;
}

HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode)
{
    DRIVERPROC proc = nullptr;
    {
        CCodecTable& table = Table();
        std::lock_guard guard(table.lock);
        for (const CInstalledCodec& codec : table.installed) {
            // Handler 0 is no wildcard here, unlike in ICLocate.
            if (codec.type == Folded(fccType) && codec.handler == Folded(fccHandler)) {
                proc = codec.proc;
                break;
            }
        }
    }
    return proc != nullptr ? OpenWith(proc, fccType, fccHandler, mode) : nullptr;
}

HIC ICLocate(DWORD fccType, DWORD fccHandler, LPBITMAPINFOHEADER input, LPBITMAPINFOHEADER output, WORD mode)
{
    UINT query = 0;
    if (mode == ICMODE_COMPRESS)
        query = ICM_COMPRESS_QUERY;
    else if (mode == ICMODE_DECOMPRESS)
        query = ICM_DECOMPRESS_QUERY;
    else
        return nullptr;
    // A copy, since the opens and queries below run driver code without the lock, while the
    // installed list may change.
    std::vector<CInstalledCodec> candidates;
    {
        CCodecTable& table = Table();
        std::lock_guard guard(table.lock);
        for (const CInstalledCodec& codec : table.installed)
            if (codec.type == Folded(fccType) && (fccHandler == 0 || codec.handler == Folded(fccHandler)))
                candidates.push_back(codec);
    }
    for (const CInstalledCodec& codec : candidates) {
        const HIC hic = OpenWith(codec.proc, codec.type, codec.handler, mode);
        if (hic == nullptr)
            continue;
        if (ICSendMessage(hic, query, reinterpret_cast<DWORD_PTR>(input), reinterpret_cast<DWORD_PTR>(output))
            == ICERR_OK)
            return hic;
        ICClose(hic);
    }
    return nullptr;
}

LRESULT ICGetInfo(HIC hic, ICINFO* info, DWORD size)
{
    if (info == nullptr)
        return 0;
    const LRESULT filled
        = ICSendMessage(hic, ICM_GETINFO, reinterpret_cast<DWORD_PTR>(info), static_cast<DWORD_PTR>(size));
    // Error codes are negative, so an unknown handle's ICERR_BADPARAM (-6) becomes 0 bytes.
    return filled > 0 ? filled : 0;
}

LRESULT ICSendMessage(HIC hic, UINT message, DWORD_PTR lParam1, DWORD_PTR lParam2)
{
    COpenCodec codec {};
    if (!Find(hic, codec))
        return ICERR_BADPARAM;
    return codec.proc(codec.id, reinterpret_cast<HDRVR>(hic), message, static_cast<LPARAM>(lParam1),
        static_cast<LPARAM>(lParam2));
}

LRESULT ICClose(HIC hic)
{
    COpenCodec codec {};
    if (!Find(hic, codec, true))
        return ICERR_BADPARAM;
    // The entry is already gone and the codec's answer is dropped: a known handle closes with
    // ICERR_OK whatever the codec says.
    codec.proc(codec.id, reinterpret_cast<HDRVR>(hic), DRV_CLOSE, 0, 0);
    return ICERR_OK;
}
