/*
 * Exposes the export and the byte copy as flat entry points over two session classes, and
 * registers those entries by name as a module. Begin and Create set up a session and hand it to a
 * handle table only once it has started. Later calls look the handle up and forward to the
 * session, answering WRAPKIT_E_HANDLE when the lookup finds nothing. The two kinds of session live
 * in separate tables.
 */
#include "makerlibs/wrapkit/Wrapkit.h"

#include "makerlibs/flowkit/HandleTable.h"
#include "makerlibs/wrapkit/CMxfByteCopy.h"
#include "makerlibs/wrapkit/CMxfExport.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"

#include <memory>
#include <new>

// A handle is the object's address while the table holds it; a call on
// one keeps it alive, and End or Close takes it out whatever they answer.

namespace {

// Built on first use, so no call depends on the order in which static objects are initialised.
CHandleTable<CWrapkitExport>& Exports()
{
    static CHandleTable<CWrapkitExport> table;
    return table;
}

CHandleTable<CWrapkitCopy>& Copies()
{
    static CHandleTable<CWrapkitCopy> table;
    return table;
}

} // namespace

HRESULT Wrapkit_ExportBegin(const WrapkitExportParams* params, HWRAPKITEXPORT* handle)
{
    // Checked first so that the caller's handle can be cleared before any other failure returns.
    if (handle == nullptr)
        return WRAPKIT_E_PARAMETER;
    *handle = nullptr;
    if (params == nullptr)
        return WRAPKIT_E_PARAMETER;
    std::unique_ptr<CWrapkitExport> session(new (std::nothrow) CWrapkitExport);
    if (!session)
        return WRAPKIT_E_MEMORY;
    const HRESULT result = session->Begin(*params);
    // Leaving here destroys the session, whose file member closes its descriptor if one was
    // opened.
    if (result != S_OK)
        return result;
    *handle = static_cast<HWRAPKITEXPORT>(Exports().Add(std::move(session)));
    return S_OK;
}

// The unit record is ignored, so its timecode and user bits never reach the session.
HRESULT Wrapkit_ExportUnit(HWRAPKITEXPORT handle, const WrapkitUnit* /*unit*/, const WrapkitVideoFrame* video,
    DWORD trackCount, const WrapkitAudioFrame* audio)
{
    const std::shared_ptr<CWrapkitExport> session = Exports().Find(handle);
    if (!session)
        return WRAPKIT_E_HANDLE;
    return session->WriteUnit(video, trackCount, audio);
}

HRESULT Wrapkit_ExportEnd(HWRAPKITEXPORT handle)
{
    const std::shared_ptr<CWrapkitExport> session = Exports().Find(handle);
    if (!session)
        return WRAPKIT_E_HANDLE;
    // Removed before End runs; the local shared_ptr keeps the session alive until End has
    // answered.
    Exports().Remove(handle);
    return session->End();
}

HRESULT Wrapkit_CreateFile(const char16_t* outputPath, HWRAPKITFILE* handle)
{
    if (handle == nullptr)
        return WRAPKIT_E_PARAMETER;
    *handle = nullptr;
    std::unique_ptr<CWrapkitCopy> copy(new (std::nothrow) CWrapkitCopy);
    if (!copy)
        return WRAPKIT_E_MEMORY;
    const HRESULT result = copy->Create(outputPath);
    if (result != S_OK)
        return result;
    *handle = static_cast<HWRAPKITFILE>(Copies().Add(std::move(copy)));
    return S_OK;
}

HRESULT Wrapkit_WriteFile(HWRAPKITFILE handle, const BYTE* bytes, DWORD count)
{
    const std::shared_ptr<CWrapkitCopy> copy = Copies().Find(handle);
    if (!copy)
        return WRAPKIT_E_HANDLE;
    // The answer passes through unchanged, so success may be WRAPKIT_S_NOT_READY or
    // WRAPKIT_S_READY rather than S_OK.
    return copy->Write(bytes, count);
}

HRESULT Wrapkit_CloseFile(HWRAPKITFILE handle)
{
    const std::shared_ptr<CWrapkitCopy> copy = Copies().Find(handle);
    if (!copy)
        return WRAPKIT_E_HANDLE;
    Copies().Remove(handle);
    return copy->Close();
}

HMODULE RegisterWrapkitModule(const std::u16string& folder)
{
    // The enum value indexes the name table, so the enum and kWrapkitEntryNames must keep the same
    // order or a name would bind to the wrong function.
    const auto entry = [](WrapkitEntry which, auto function) {
        return CModuleExport { kWrapkitEntryNames[which], 0, EntryAddress(function) };
    };
    return RegisterModule(CModuleDefinition { kWrapkitModuleName, folder,
        {
            entry(WRAPKIT_EXPORT_BEGIN, &Wrapkit_ExportBegin),
            entry(WRAPKIT_EXPORT_UNIT, &Wrapkit_ExportUnit),
            entry(WRAPKIT_EXPORT_END, &Wrapkit_ExportEnd),
            entry(WRAPKIT_CREATE_FILE, &Wrapkit_CreateFile),
            entry(WRAPKIT_WRITE_FILE, &Wrapkit_WriteFile),
            entry(WRAPKIT_CLOSE_FILE, &Wrapkit_CloseFile),
        } });
}

HMODULE RegisterWrapkitModule() { return RegisterWrapkitModule(GetProgramFolder()); }
