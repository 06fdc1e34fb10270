/*
 * Chooses a language, looks for a resource library made for it and puts that library in front of
 * the program's own resources. LoadLanguageResources takes the language from GetUiLanguageName,
 * lets LoadResourceDll try the candidate files and keeps the result only if its version string
 * equals the program's. The library, the earlier resource handle and the link to the program's
 * resources live in one process-wide state, which UnloadLanguageResources takes apart again. It
 * also serves as the way back when the versions differ.
 */
#include "skinlib/LanguageResources.h"

#include "platform/kernel/Modules.h"
#include "platform/kernel/NamesFromOutside.h"
#include "platform/kernel/Registry.h"
#include "platform/ui/ResourceHandle.h"
#include "skinlib/UiLanguage.h"

#include <memory>
#include <vector>

namespace {

constexpr size_t kMaxPath = 260;

struct CLanguageState {
    HMODULE library { nullptr };
    HINSTANCE saved { nullptr };
    std::unique_ptr<CDynLinkLibrary> programBehind;
};

CLanguageState& State()
{
    // Never destroyed: the exit handler unloads after the statics are gone.
    static CLanguageState* state = new CLanguageState;
    return *state;
}

// A REG_SZ value of at most `maxBytes` bytes; false when it cannot be read.
bool ReadText(HKEY root, const char16_t* name, DWORD maxBytes, CString& out)
{
    out.Empty();
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, kLanguageResourceKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // The API does not promise a terminator in stored text, so the length comes from `bytes`, and
    // the text is then cut at its first zero unit. An odd last byte is dropped.
    std::vector<BYTE> data(maxBytes + 2, 0);
    DWORD type = 0;
    DWORD bytes = maxBytes;
    const LONG result = RegQueryValueExW(key, name, nullptr, &type, data.data(), &bytes);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    std::u16string text(bytes / 2, u'\0');
    std::copy_n(data.data(), text.size() * 2, reinterpret_cast<BYTE*>(text.data()));
    const size_t end = text.find(u'\0');
    if (end != std::u16string::npos)
        text.resize(end);
    out = CString(std::move(text));
    return true;
}

bool EndsInSeparator(const CString& path)
{
    return !path.IsEmpty() && (path[path.GetLength() - 1] == u'\\' || path[path.GetLength() - 1] == u'/');
}

// A language goes into a file name: one that could leave the folder or
// hide in a terminal is not used.
bool IsPlainLanguage(const CString& language)
{
    return language.IsEmpty() || (language.Find(u"..") < 0 && IsPlainFileName(language.View(), true));
}

} // namespace

HRESULT GetUiLanguageName(CString& language)
{
    // A stored but empty "Language" counts as read: the language stays empty and the user's
    // interface language is not asked.
    if (ReadText(HKEY_CURRENT_USER, u"Language", 2047, language))
        return S_OK;
    language = GetLanguageAbbreviation(GetSupportedUiLanguage());
    return S_OK;
}

HMODULE LoadResourceDll(HINSTANCE program, const CString& language)
{
    if (!IsPlainLanguage(language))
        return nullptr;
    char16_t path[kMaxPath] {};
    const DWORD n = GetModuleFileNameW(program, path, kMaxPath);
    if (n == 0 || n >= kMaxPath)
        return nullptr;
    const CString programPath(path);
    // Either separator may come last in the path, so the later of the two positions splits folder
    // from name.
    const int slash = std::max(programPath.ReverseFind(u'/'), programPath.ReverseFind(u'\\'));
    CString programFolder = programPath.Left(slash + 1);
    CString name = programPath.Mid(slash + 1);
    const int dot = name.ReverseFind(u'.');
    // Above 0 rather than from 0, so a name that starts with its only dot is not cut to nothing.
    if (dot > 0)
        name = name.Left(dot);
    if (!EndsInSeparator(programFolder))
        programFolder += u'/';

    CString folder;
    // The result can be ignored, as ReadText leaves `folder` empty on failure and the candidates
    // below it are then left out.
    ReadText(HKEY_LOCAL_MACHINE, u"Folder", 521, folder);
    if (!folder.IsEmpty() && !EndsInSeparator(folder))
        folder += u'/';

    // For C:\Apps\Tool.exe, language DEU and "Folder" D:\Res the order is D:\Res/DEU/ToolDEU.DLL,
    // C:\Apps\ToolDEU.DLL, D:\Res/ToolRES.DLL, C:\Apps\ToolRES.DLL.
    std::vector<CString> candidates;
    if (!folder.IsEmpty())
        candidates.push_back(folder + language + u"/" + name + language + u".DLL");
    candidates.push_back(programFolder + name + language + u".DLL");
    if (!folder.IsEmpty())
        candidates.push_back(folder + name + u"RES.DLL");
    candidates.push_back(programFolder + name + u"RES.DLL");
    for (const CString& candidate : candidates) {
        if (static_cast<size_t>(candidate.GetLength()) >= kMaxPath)
            continue;
        if (const HMODULE library = LoadLibraryW(candidate))
            return library;
    }
    return nullptr;
}

HRESULT LoadLanguageResources(HINSTANCE program, UINT versionStringId)
{
    CString language;
    if (FAILED(GetUiLanguageName(language)))
        return E_FAIL;
    const HMODULE library = LoadResourceDll(program, language);
    // Both 0 and 1 pass SUCCEEDED, so a caller has to compare the value to learn whether a library
    // is in use.
    if (library == nullptr)
        return 1;
    // The state is overwritten here, so a library loaded earlier must have been unloaded first. It
    // is filled before the version check because UnloadLanguageResources relies on it to undo the
    // switch.
    CLanguageState& state = State();
    state.library = library;
    state.saved = AfxGetResourceHandle();
    AfxSetResourceHandle(library);

    char16_t own[50] {};
    char16_t theirs[50] {};
    if (LoadStringW(program, versionStringId, own, 50) == 0)
        own[0] = 0;
    const int theirLength = LoadStringW(library, versionStringId, theirs, 50);
    // The length test keeps two missing strings from passing as equal versions.
    if (theirLength == 0 || std::u16string_view(own) != std::u16string_view(theirs)) {
        UnloadLanguageResources();
        return 1;
    }
    if (state.saved != nullptr)
        state.programBehind = std::make_unique<CDynLinkLibrary>(state.saved);
    return 0;
}

void UnloadLanguageResources()
{
    CLanguageState& state = State();
    // The null tests let this run with nothing loaded, or twice in a row.
    if (state.library != nullptr) {
        FreeLibrary(state.library);
        state.library = nullptr;
    }
    state.programBehind.reset();
    if (state.saved != nullptr) {
        AfxSetResourceHandle(state.saved);
        state.saved = nullptr;
    }
}

HMODULE GetLanguageLibrary() { return State().library; }
