/*
 * Binds three named Wrapkit entries for a conversion, releases them again and checks the free
 * space for an output. Start fills the shared record through LoadWrapkitExport and copies its
 * entries into the object before the base's Start; Close lets the base close first, then clears
 * the record.
 */
#include "serverlink/engine/WrapkitLoader.h"

#include "makerlibs/wrapkit/Wrapkit.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Volumes.h"
#include "platform/net/CFile.h"
#include "platform/shell/ShellFolders.h"
#include "serverlink/engine/AppFolders.h"
#include "serverlink/engine/ResultCodes.h"

#include <string>

namespace {

constexpr const char16_t* kSharedFolder = u"Orvane Shared";

std::u16string Joined(std::u16string folder, const char16_t* name)
{
    if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\')
        folder += u'/';
    return folder + name;
}

} // namespace

HRESULT LoadWrapkitExport(const char* const (&names)[3], CWrapkitEntries& loaded)
{
    // Looked up before either load, so a missing Common Files folder fails the call even when the
    // program's folder holds the library.
    WCHAR common[kFolderBufferChars] {};
    if (!GetSpecialFolderBuffer(CSIDL_PROGRAM_FILES_COMMON, common))
        return E_FAIL;
    HMODULE module = nullptr;
    WCHAR program[kFolderBufferChars] {};
    if (GetModuleFolderPath(nullptr, program))
        module = LoadLibraryW(Joined(program, kWrapkitModuleName).c_str());
    if (module == nullptr)
        module = LoadLibraryW(Joined(Joined(common, kSharedFolder), kWrapkitModuleName).c_str());
    if (module == nullptr)
        return SL_E_MXF_LIBRARY;
    // Collected in a local so that a missing entry leaves the caller's record untouched.
    CWrapkitEntries found { module, {} };
    for (int i = 0; i < 3; ++i) {
        found.entries[i] = GetProcAddress(module, names[i]);
        if (found.entries[i] == nullptr) {
            FreeLibrary(module);
            return SL_E_MXF_LIBRARY;
        }
    }
    loaded = found;
    return S_OK;
}

void FreeWrapkitExport(CWrapkitEntries& loaded)
{
    for (FARPROC& entry : loaded.entries)
        entry = nullptr;
    if (loaded.module != nullptr)
        FreeLibrary(loaded.module);
    loaded.module = nullptr;
}

bool OutputSpaceLow(const CString& outputPath)
{
    std::u16string folder(outputPath.View());
    const size_t slash = folder.find_last_of(u"/\\");
    // The volume is asked about the folder, as the output may not exist yet: "out/a.mxf" gives
    // "out", "/a.mxf" gives "/", and a bare "a.mxf" gives the current folder.
    folder = slash == std::u16string::npos ? u"." : slash == 0 ? u"/" : folder.substr(0, slash);
    ULARGE_INTEGER available {};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
        return false;
    return available.QuadPart < kMinimumFreeOutputBytes;
}

HRESULT CWrapkitCoConv::Start()
{
    const HRESULT hr = LoadWrapkitExport(m_names, m_loaded);
    if (FAILED(hr)) {
        // The base's Start is not reached on this path, so the failure is stored and the event set
        // here; the result goes first, so that whoever the event wakes finds it.
        m_result = hr;
        m_done.SetEvent();
        return hr;
    }
    for (int i = 0; i < 3; ++i)
        m_entries[i] = m_loaded.entries[i];
    return CGxfCoConv::Start();
}

HRESULT CWrapkitCoConv::Close()
{
    const HRESULT hr = CGxfCoConv::Close();
    FreeWrapkitExport(m_loaded);
    return hr;
}
