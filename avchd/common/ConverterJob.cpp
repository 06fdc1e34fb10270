/*
 * Works out where each converted file goes and carries the small helpers around that.
 * MakeOutputPath first stores the input's title in a global, then builds the output name from the
 * whole input path or, with a target folder set, from that title alone. Results stand in fixed
 * buffers and process globals, so the code relies on a single thread.
 */
#include "avchd/common/ConverterJob.h"

#include "avchd/common/ConversionRun.h"
#include "platform/base/WinError.h"
#include "platform/kernel/AnsiFiles.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/ui/AnsiDialogs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

char g_szTargetFolder[kConverterPathBytes] {};
char g_szConvDLL[kConverterPathBytes] {};
BOOL g_bDownMix = FALSE;
HINSTANCE g_hConverterInstance = nullptr;
HICON g_hConverterIcon = nullptr;
char g_szInputTitle[kConverterPathBytes] {};
HANDLE* g_phOutputMutexes = nullptr;
int g_nOutputMutexCount = 0;

LPCSTR ResourceString(UINT id)
{
    // A result stays valid until the second call after it; ResourceStringWith copies its text at
    // once and does not depend on that.
    static char buffers[2][kConverterPathBytes];
    static int next = 0;
    char* buffer = buffers[next];
    next ^= 1;
    if (LoadStringA(g_hConverterInstance, id, buffer, kConverterPathBytes) <= 0)
        buffer[0] = 0;
    return buffer;
}

std::string ResourceStringWith(UINT id, const std::string& argument)
{
    std::string text(ResourceString(id));
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, argument);
    return text;
}

void MakeOutputName(LPCSTR source, LPSTR destination)
{
    const std::string_view text(source);
    const size_t component = text.find_last_of("/\\");
    const size_t dot = text.rfind('.');
    // A dot counts only behind the last separator: "/a.b/clip" stays whole and gives
    // "/a.b/clip.avi", while "/a/clip.mts" gives "/a/clip.avi".
    const bool cut = dot != std::string_view::npos && (component == std::string_view::npos || dot > component);
    std::string name(cut ? text.substr(0, dot) : text);
    name += ".avi";
    CopyUtf8Out(name, destination, kConverterPathBytes);
}

void MakeOutputPath(LPCSTR input, LPSTR destination)
{
    // A non-zero result means that no title was stored, so the whole input path stands in for it.
    if (GetFileTitleA(input, g_szInputTitle, sizeof(g_szInputTitle)) != 0)
        CopyUtf8Out(input, g_szInputTitle, sizeof(g_szInputTitle));
    if (g_szTargetFolder[0] == 0) {
        MakeOutputName(input, destination);
        return;
    }
    char name[kConverterPathBytes];
    MakeOutputName(g_szInputTitle, name);
    std::string path(g_szTargetFolder);
    // back() needs a non-empty text, which the early return above ensures.
    if (path.back() != '/' && path.back() != '\\')
        path += '/';
    path += name;
    CopyUtf8Out(path, destination, kConverterPathBytes);
}

LONGLONG GetFileSize64(LPCSTR path)
{
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    LARGE_INTEGER size {};
    const BOOL sized = GetFileSizeEx(file, &size);
    CloseHandle(file);
    return sized ? size.QuadPart : -1;
}

void ShowReadError(LPCSTR path, int code)
{
    std::string text = ResourceStringWith(2, path);
    if (code != 0)
        text += std::string(" (") + ResultMessage(code) + ")";
    MessageBoxA(nullptr, text.c_str(), nullptr, MB_TOPMOST);
}

void CloseOutputMutexes()
{
    for (int i = 0; i < g_nOutputMutexCount; ++i) {
        if (g_phOutputMutexes[i] != nullptr)
            CloseHandle(g_phOutputMutexes[i]);
    }
    delete[] g_phOutputMutexes;
    // With the pointer null and the count 0, a second call finds nothing to close.
    g_phOutputMutexes = nullptr;
    g_nOutputMutexCount = 0;
}
