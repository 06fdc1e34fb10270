#pragma once
// Modules over a table of the libraries linked into the program. Each is
// registered under its file name and the folder where it counts as
// installed: a full path finds a module only in its folder, a bare name
// only in the program's folder. No code is ever loaded from disk; a file
// that LoadLibraryW names and that is a resource script (a language
// resource library) becomes a module of resources only.

#include "platform/base/WinTypes.h"
#include "platform/kernel/ResourceScript.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

struct CModuleExport {
    const char* name { nullptr }; // null for an entry known only by ordinal
    WORD ordinal { 0 };           // 0 when the entry has none
    FARPROC address { nullptr };
};

struct CModuleDefinition {
    std::u16string fileName; // e.g. u"Stalwick.dll"
    std::u16string folder;   // native folder, e.g. GetProgramFolder()
    std::vector<CModuleExport> exports;
};

// A file a resource script names (a BITMAP's or ICON's picture), built in
// with it.
struct CEmbeddedFile {
    const char* name { nullptr };
    const unsigned char* bytes { nullptr };
    size_t length { 0 };
};

// A resource script built into the program (see suite_embed_resources),
// with the pictures it names.
struct CEmbeddedScript {
    const char* name { nullptr };
    const char* text { nullptr };
    size_t length { 0 };
    std::span<const CEmbeddedFile> files {};
};

// Registering the same file name and folder again replaces the entries.
HMODULE RegisterModule(CModuleDefinition definition);
// For tests: a module that is no longer there, an entry it no longer has,
// and how often a module is loaded now.
void UnregisterModule(HMODULE module);
bool RemoveModuleExport(HMODULE module, const char* name);
int GetModuleLoadCount(HMODULE module);

// The program's own resources, one script per language. False with a
// message when a script does not parse or names a picture not built in.
bool RegisterProgramResources(std::span<const CEmbeddedScript> scripts, std::string& error);

// Last error 126 when no module is found, 193 for a file that is not a
// resource script; 127 from GetProcAddress for a missing entry.
HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryA(LPCSTR fileName);
BOOL FreeLibrary(HMODULE module);
// `name` is an entry name or an ordinal given as MAKEINTRESOURCEA(n).
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Null names the program.
HMODULE GetModuleHandleW(LPCWSTR fileName);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

inline LPCSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(id)); }
inline bool IS_INTRESOURCE(LPCSTR p) { return (reinterpret_cast<ULONG_PTR>(p) >> 16) == 0; }
inline LPCWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id)); }
inline bool IS_INTRESOURCE(LPCWSTR name) { return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0; }
// The number a resource name stands for: MAKEINTRESOURCEW(id), "#id", or
// a name a script gave a resource (ResourceNames.h). False for any other.
bool ResourceIdOf(LPCWSTR name, UINT& id);

// The language whose tables LoadStringW prefers: Japanese when the
// environment's locale is Japanese, else English, unless a caller set it.
LANGID GetThreadUILanguage();
LANGID SetThreadUILanguage(LANGID language);

// The string of the module's table in the preferred language (else English,
// else any), cut to size - 1 characters; 0 when there is none.
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size);
// As LoadStringW, found as the system finds string tables: the first table
// in that order that holds any string of id's block of sixteen decides, so
// a string that table lacks gives 0 though another language has it.
int LoadStringFromBlockW(HINSTANCE module, UINT id, LPWSTR buffer, int size);

// The module's dialog template `id` in the order LoadStringW prefers; null
// with ERROR_RESOURCE_NAME_NOT_FOUND when there is none (ERROR_INVALID_HANDLE
// for a module that is not there). Null module: the program.
std::shared_ptr<const CDialogResource> FindDialogTemplate(HINSTANCE module, UINT id);

// The module's menu `id`, found as FindDialogTemplate finds a dialog.
std::shared_ptr<const CMenuResource> FindMenuResource(HINSTANCE module, UINT id);
// The module's accelerator table `id`, found the same way.
std::shared_ptr<const CAcceleratorResource> FindAcceleratorResource(HINSTANCE module, UINT id);

// The file bytes of the module's BITMAP or ICON `id` in the order
// LoadStringW prefers; null with ERROR_RESOURCE_NAME_NOT_FOUND when there is
// none (ERROR_INVALID_HANDLE for a module that is not there). Null module:
// the program.
std::shared_ptr<const std::vector<BYTE>> FindImageResource(HINSTANCE module, ResourceImageKind kind, UINT id);
std::shared_ptr<const POINT> FindCursorHotSpot(HINSTANCE module, UINT id);

// The version resource of the module a path names, in the order LoadStringW
// prefers: the program, in its folder, under its own file name or under the
// "OriginalFilename" its version resource gives (the name it is installed
// by, "Discwright.exe"), or a module of the table in the folder it is
// registered in (a bare name: the program's folder). Null when the path
// names none of them or the module has no version resource.
std::shared_ptr<const CVersionResource> FindVersionResource(LPCWSTR path);
