/*
 * Keeps one table of modules for the process: the running program, libraries registered from
 * linked-in code, and resource scripts loaded from disk. A handle is the address of a table
 * record, and it is checked against the table under one mutex before the record is used. Exports
 * are found by name or ordinal in the record; strings, dialogs, pictures and the like are searched
 * in its scripts by language preference. What is found is copied out or handed over together with
 * shared ownership of its script, so it stays good after the lock is released.
 */
#include "platform/kernel/Modules.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Locales.h"
#include "platform/kernel/ResourceNames.h"
#include "platform/kernel/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

// RegisterModule fills the exports, LoadLibraryW the resources of a script from disk, and
// RegisterProgramResources those of the program.
struct CModuleRecord {
    std::u16string fileName;
    std::u16string folder;
    std::vector<CModuleExport> exports;
    std::vector<std::shared_ptr<const CResourceScript>> resources;
    // Raised by LoadLibraryW and lowered by FreeLibrary. A library that is registered but not yet
    // loaded has 0, and GetProcAddress and GetModuleHandleW refuse it.
    int loadCount { 0 };
    // Marks the running program, which Find passes over and which can be neither unregistered nor
    // counted down.
    bool program { false };
    // Set by UnregisterModule and not cleared again; registering the same name later adds a new
    // record with a new handle.
    bool removed { false };
};

// Folder without a trailing separator, separators as '/'.
std::u16string NormalFolder(std::u16string folder)
{
    // Folders are compared with plain ==, so different spellings must come out the same:
    // "lib\\suite//" becomes "lib/suite".
    std::replace(folder.begin(), folder.end(), u'\\', u'/');
    std::u16string out;
    for (char16_t c : folder) {
        if (c == u'/' && !out.empty() && out.back() == u'/')
            continue;
        out.push_back(c);
    }
    // The size test keeps the root "/" from becoming empty.
    while (out.size() > 1 && out.back() == u'/')
        out.pop_back();
    return out;
}

// The methods take no lock themselves: the caller holds Lock() around them and for as long as it
// uses a record they return. The mutex is not recursive, so code that holds it must not call a
// public function that locks it again.
class CModuleTable {
public:
    // Never destroyed: loaders held by static objects free their libraries
    // from their destructors at exit, after any table built on first use
    // would be gone.
    static CModuleTable& Instance()
    {
        static CModuleTable* const table = new CModuleTable;
        return *table;
    }

    std::mutex& Lock() { return m_mutex; }

    // Makes the program's record on first use, so whichever call comes first finds it.
    CModuleRecord* Program()
    {
        if (m_program == nullptr) {
            auto record = std::make_unique<CModuleRecord>();
            record->program = true;
            record->folder = NormalFolder(GetProgramFolder());
            std::string exe(4096, '\0');
            const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
            // A failed readlink leaves the name empty instead of 4096 zero characters.
            exe.resize(n > 0 ? static_cast<size_t>(n) : 0);
            std::u16string wide;
            // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole text is the
            // name.
            NativePathToWide(exe.substr(exe.rfind('/') + 1), wide);
            record->fileName = wide;
            // Nobody loads the program through LoadLibraryW; the count of 1 lets GetProcAddress
            // and FreeLibrary accept its handle.
            record->loadCount = 1;
            // Taken before the move below empties `record`; the record itself stays at its
            // address.
            m_program = record.get();
            m_records.push_back(std::move(record));
        }
        return m_program;
    }

    // A bare name stands for the program's folder.
    void SplitPath(std::u16string path, std::u16string& folder, std::u16string& name)
    {
        std::replace(path.begin(), path.end(), u'\\', u'/');
        const size_t slash = path.rfind(u'/');
        // A relative folder is kept as written and not made absolute, so it matches just those
        // records that were stored with the same relative folder.
        folder = slash == std::u16string::npos ? Program()->folder : NormalFolder(path.substr(0, slash));
        name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    }

    CModuleRecord* Find(std::u16string_view fileName, std::u16string_view folder)
    {
        for (auto& r : m_records) {
            // The file name is compared without regard to case, the folder exactly. The load count
            // plays no part here; callers that need a loaded module check it themselves.
            if (!r->removed && !r->program && EqualsNoCase(r->fileName, fileName) && r->folder == folder)
                return r.get();
        }
        return nullptr;
    }

    // When the vector grows it moves the pointers, not the records, so handles already given out
    // stay valid.
    CModuleRecord* Add(std::unique_ptr<CModuleRecord> record)
    {
        m_records.push_back(std::move(record));
        return m_records.back().get();
    }

    // A handle is good while its record is in the table and not removed.
    CModuleRecord* Valid(HMODULE module)
    {
        if (module == nullptr)
            return nullptr;
        for (auto& r : m_records) {
            // The handle is compared as an address and not followed, so a stray value gives null
            // instead of a read through a bad pointer.
            if (r.get() == module)
                return r->removed ? nullptr : r.get();
        }
        return nullptr;
    }

private:
    // Guards the list of records, their contents and m_program.
    std::mutex m_mutex;
    // Records stay for the whole run, so a handle never points at freed memory.
    std::vector<std::unique_ptr<CModuleRecord>> m_records;
    // Points into m_records, which owns the record; null until Program() is first called.
    CModuleRecord* m_program { nullptr };
};

// The image layer reads no picture file above this either.
constexpr unsigned long long kMaxResourceFileBytes = 256ULL * 1024 * 1024;

// `script` is set on success alone. The pictures are attached while the script can still be
// changed, before it is shared as const.
bool ReadResourceFile(const std::string& path, std::shared_ptr<const CResourceScript>& script)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto parsed = std::make_shared<CResourceScript>();
    std::string error;
    if (!CResourceScript::Parse(bytes.str(), *parsed, error))
        return false;
    // Pictures are read from beside the script; one that cannot be read is
    // missing from the library (loading it fails), the rest still serves.
    const size_t slash = path.rfind('/');
    // The slash stays on the folder, so a file name can be appended directly. A path without a
    // slash gives an empty folder, and its pictures are looked for in the current one.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (const std::string& file : parsed->ImageFiles()) {
        std::vector<BYTE> picture;
        if (ReadRegularFile(folder + file, kMaxResourceFileBytes, picture))
            parsed->SetImageFile(file, picture);
    }
    script = std::move(parsed);
    return true;
}

// Zero means that no language was set and the environment decides. It is atomic because it is read
// and written without the table's lock.
std::atomic<LANGID> g_uiLanguage { 0 };

// The resources come in English and Japanese only.
LANGID LanguageFromEnvironment()
{
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == PRIMARYLANGID(LANG_JAPANESE_JP) ? LANG_JAPANESE_JP
                                                                                       : LANG_ENGLISH_US;
}

} // namespace

HMODULE RegisterModule(CModuleDefinition definition)
{
    CModuleTable& table = CModuleTable::Instance();
    std::lock_guard lock(table.Lock());
    const std::u16string folder = NormalFolder(definition.folder);
    if (CModuleRecord* existing = table.Find(definition.fileName, folder)) {
        // Registering the same name and folder again replaces the exports but keeps the record, so
        // the handle and the load count that users already hold stay good.
        existing->exports = std::move(definition.exports);
        return existing;
    }
    auto record = std::make_unique<CModuleRecord>();
    record->fileName = std::move(definition.fileName);
    record->folder = folder;
    record->exports = std::move(definition.exports);
    return table.Add(std::move(record));
}

void UnregisterModule(HMODULE module)
{
    CModuleTable& table = CModuleTable::Instance();
    std::lock_guard lock(table.Lock());
    if (CModuleRecord* r = table.Valid(module); r != nullptr && !r->program)
        r->removed = true;
}

bool RemoveModuleExport(HMODULE module, const char* name)
{
    CModuleTable& table = CModuleTable::Instance();
    std::lock_guard lock(table.Lock());
    CModuleRecord* r = table.Valid(module);
    if (r == nullptr || name == nullptr)
        return false;
    // Names are compared with regard to case. Exports without a name, reachable by ordinal alone,
    // are left in place.
    return std::erase_if(r->exports, [name](const CModuleExport& e) {
        return e.name != nullptr && std::strcmp(e.name, name) == 0;
    }) > 0;
}

int GetModuleLoadCount(HMODULE module)
{
    CModuleTable& table = CModuleTable::Instance();
    std::lock_guard lock(table.Lock());
    const CModuleRecord* r = table.Valid(module);
    // A result of 0 can mean a module that is not loaded as well as a handle that is not valid.
    return r != nullptr ? r->loadCount : 0;
}

bool RegisterProgramResources(std::span<const CEmbeddedScript> scripts, std::string& error)
{
    // The scripts are parsed and given their pictures here, outside the lock. A failure on the way
    // returns with the program's earlier resources still in place, and success replaces the whole
    // list at once.
    std::vector<std::shared_ptr<const CResourceScript>> parsed;
    for (const auto& s : scripts) {
        auto script = std::make_shared<CResourceScript>();
        if (!CResourceScript::Parse(std::string_view(s.text, s.length), *script, error)) {
            error = std::string(s.name != nullptr ? s.name : "resources") + ": " + error;
            return false;
        }
        for (const std::string& file : script->ImageFiles()) {
            const auto built = std::find_if(s.files.begin(), s.files.end(),
                [&](const CEmbeddedFile& f) { return f.name != nullptr && file == f.name; });
            // Unlike a script read from disk, where a missing picture is tolerated, a built-in
            // script without one of its pictures is refused.
            if (built == s.files.end()) {
                error = std::string(s.name != nullptr ? s.name : "resources") + ": " + file + " is not built in";
                return false;
            }
            script->SetImageFile(file, std::vector<BYTE>(built->bytes, built->bytes + built->length));
        }
        parsed.push_back(std::move(script));
    }
    CModuleTable& table = CModuleTable::Instance();
    std::lock_guard lock(table.Lock());
    table.Program()->resources = std::move(parsed);
    return true;
}

HMODULE LoadLibraryW(LPCWSTR fileName)
{
    if (fileName == nullptr || *fileName == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    CModuleTable& table = CModuleTable::Instance();
    std::lock_guard lock(table.Lock());
    std::u16string folder, name;
    table.SplitPath(fileName, folder, name);
    // The table is asked before the disk, so a registered library hides a file of the same name. A
    // script loaded earlier is also found here, even after its count fell to 0, and is not read
    // again.
    CModuleRecord* record = table.Find(name, folder);
    if (record == nullptr) {
        // Not linked in: only a resource script on disk can stand there.
        std::string native;
        struct stat st {};
        // A folder or a device under that name is not a module, hence the test for a regular file.
        if (!WidePathToNative(folder + u"/" + name, native) || stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        std::shared_ptr<const CResourceScript> script;
        // The lock is held while the file is read, so two threads loading the same script cannot
        // add it twice. A file that exists but does not parse gets its own error, apart from one
        // that is not found.
        if (!ReadResourceFile(native, script)) {
            SetLastError(ERROR_BAD_EXE_FORMAT);
            return nullptr;
        }
        auto data = std::make_unique<CModuleRecord>();
        data->fileName = name;
        data->folder = folder;
        data->resources.push_back(std::move(script));
        record = table.Add(std::move(data));
    }
    ++record->loadCount;
    return record;
}

HMODULE LoadLibraryA(LPCSTR fileName)
{
    std::u16string wide;
    if (fileName == nullptr || !Utf8ToUtf16(fileName, wide)) {
        SetLastError(fileName == nullptr ? ERROR_INVALID_PARAMETER : ERROR_NO_UNICODE_TRANSLATION);
        return nullptr;
    }
    return LoadLibraryW(wide.c_str());
}

BOOL FreeLibrary(HMODULE module)
{
    CModuleTable& table = CModuleTable::Instance();
    std::lock_guard lock(table.Lock());
    CModuleRecord* r = table.Valid(module);
    // More frees than loads fail here, so the count cannot go below 0.
    if (r == nullptr || r->loadCount <= 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The program's count stays at 1. For the others a count of 0 leaves the record in the table,
    // ready for the next load.
    if (!r->program)
        --r->loadCount;
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    CModuleTable& table = CModuleTable::Instance();
    std::lock_guard lock(table.Lock());
    CModuleRecord* r = table.Valid(module);
    if (r == nullptr || r->loadCount <= 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (name == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // A value that fits in 16 bits is an ordinal and not a pointer, so it must not be passed to
    // strcmp. Ordinal 0 is the same as a null name and was turned away above.
    const bool byOrdinal = IS_INTRESOURCE(name);
    const WORD ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    for (const auto& e : r->exports) {
        // An export's ordinal of 0 means it has none.
        const bool match = byOrdinal ? (e.ordinal != 0 && e.ordinal == ordinal)
                                     : (e.name != nullptr && std::strcmp(e.name, name) == 0);
        if (match)
            return e.address;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR fileName)
{
    CModuleTable& table = CModuleTable::Instance();
    std::lock_guard lock(table.Lock());
    if (fileName == nullptr)
        return table.Program();
    std::u16string folder, name;
    table.SplitPath(fileName, folder, name);
    CModuleRecord* r = table.Find(name, folder);
    // The module must already be loaded, and its count is not raised, so the caller has nothing to
    // free.
    if (r == nullptr || r->loadCount <= 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return r;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size)
{
    std::u16string path;
    {
        CModuleTable& table = CModuleTable::Instance();
        std::lock_guard lock(table.Lock());
        const CModuleRecord* r = module == nullptr ? table.Program() : table.Valid(module);
        if (r == nullptr) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        // The root folder is the one that ends in a slash; adding another would give "//name".
        path = (r->folder == u"/" ? u"" : r->folder) + u"/" + r->fileName;
    }
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // As on Windows: a path that does not fit is cut, terminated, and the
    // result is the buffer's size.
    if (path.size() >= size) {
        // With a size of 4, "/app/x" is written as "/ap" and a terminator, and 4 is returned. A
        // path of exactly `size` characters is cut too, as the terminator needs a place.
        path.copy(buffer, size - 1);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    path.copy(buffer, path.size());
    buffer[path.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

LANGID GetThreadUILanguage()
{
    // Read once into a local, so the test and the result agree even if another thread sets the
    // language in between.
    const LANGID set = g_uiLanguage.load();
    return set != 0 ? set : LanguageFromEnvironment();
}

LANGID SetThreadUILanguage(LANGID language)
{
    // One value serves the whole process, not one thread. Setting 0 goes back to the environment's
    // language, and the language then in force is returned.
    g_uiLanguage = language;
    return GetThreadUILanguage();
}

namespace {

// The first of the module's scripts that has the resource: the wanted
// language, then its primary language, then English, then any. Under the
// table's lock.
template <class Find>
auto FindInPreferredLanguage(const CModuleRecord& r, Find find) -> decltype(find(r.resources.front()))
{
    // Safe to call with the table locked, since it does not take that lock.
    const LANGID wanted = GetThreadUILanguage();
    // The passes are the outer loop, so a better language in a later script beats a poorer one in
    // an earlier script. With Japanese wanted, a string the Japanese script lacks is found in
    // English on the third pass. `find` may see the same script several times.
    for (int pass = 0; pass < 4; ++pass) {
        for (const auto& script : r.resources) {
            const LANGID lang = script->GetLanguage();
            const bool fits = pass == 0 ? lang == wanted
                : pass == 1             ? PRIMARYLANGID(lang) == PRIMARYLANGID(wanted)
                : pass == 2             ? PRIMARYLANGID(lang) == PRIMARYLANGID(LANG_ENGLISH_US)
                                        : true;
            if (fits) {
                if (const auto found = find(script))
                    return found;
            }
        }
    }
    // Null suits both kinds of result that `find` gives here, a plain pointer and a shared_ptr.
    return nullptr;
}

} // namespace

namespace {

// LoadStringW's body; `byBlock`: the first script holding id's block decides.
int LoadStringOf(HINSTANCE module, UINT id, LPWSTR buffer, int size, bool byBlock)
{
    if (buffer == nullptr || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Emptied before the search, so the caller has a terminated string even when nothing is found.
    buffer[0] = 0;
    std::u16string text;
    {
        CModuleTable& table = CModuleTable::Instance();
        std::lock_guard lock(table.Lock());
        const CModuleRecord* r = module == nullptr ? table.Program() : table.Valid(module);
        if (r == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        const std::u16string* found = nullptr;
        if (byBlock) {
            // Here the search picks a script and not a string. If that script has the block but
            // not the string, the call fails, where LoadStringW would go on to the next language.
            const auto* script = FindInPreferredLanguage(
                *r, [id](const auto& s) { return s->HasStringBlock(id) ? s.get() : nullptr; });
            found = script != nullptr ? script->FindString(id) : nullptr;
        } else {
            found = FindInPreferredLanguage(*r, [id](const auto& script) { return script->FindString(id); });
        }
        if (found == nullptr) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return 0;
        }
        // Copied under the lock, because registering the program's resources again could free the
        // script that holds the string.
        text = *found;
    }
    // A text that is too long is cut without an error: "Cancel" with a size of 5 gives "Canc" and
    // returns 4.
    const size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
    text.copy(buffer, count);
    buffer[count] = 0;
    return static_cast<int>(count);
}

} // namespace

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size) { return LoadStringOf(module, id, buffer, size, false); }

int LoadStringFromBlockW(HINSTANCE module, UINT id, LPWSTR buffer, int size)
{
    return LoadStringOf(module, id, buffer, size, true);
}

namespace {

// The resource `find` gets from the first script that has it (in the order
// LoadStringW prefers), kept alive by its script, which a caller may outlast
// a re-registration of.
template <class T, class Find>
std::shared_ptr<const T> FindOwnedResource(HINSTANCE module, Find find)
{
    CModuleTable& table = CModuleTable::Instance();
    std::lock_guard lock(table.Lock());
    const CModuleRecord* r = module == nullptr ? table.Program() : table.Valid(module);
    if (r == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Set from inside the search, when a script yields the resource; the search itself returns
    // just the plain pointer.
    std::shared_ptr<const CResourceScript> owner;
    const T* found = FindInPreferredLanguage(*r, [&](const auto& script) {
        const T* resource = find(*script);
        if (resource != nullptr)
            owner = script;
        return resource;
    });
    if (found == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The result points at the resource but shares ownership of the whole script, so nothing is
    // copied and the script lives as long as the caller keeps the pointer.
    return std::shared_ptr<const T>(owner, found);
}

} // namespace

std::shared_ptr<const CDialogResource> FindDialogTemplate(HINSTANCE module, UINT id)
{
    return FindOwnedResource<CDialogResource>(module, [id](const CResourceScript& script) { return script.FindDialog(id); });
}

std::shared_ptr<const CMenuResource> FindMenuResource(HINSTANCE module, UINT id)
{
    return FindOwnedResource<CMenuResource>(module, [id](const CResourceScript& script) { return script.FindMenu(id); });
}

std::shared_ptr<const CAcceleratorResource> FindAcceleratorResource(HINSTANCE module, UINT id)
{
    return FindOwnedResource<CAcceleratorResource>(module, [id](const CResourceScript& script) { return script.FindAccelerators(id); });
}

std::shared_ptr<const std::vector<BYTE>> FindImageResource(HINSTANCE module, ResourceImageKind kind, UINT id)
{
    return FindOwnedResource<std::vector<BYTE>>(module, [=](const CResourceScript& script) { return script.FindImage(kind, id); });
}

std::shared_ptr<const POINT> FindCursorHotSpot(HINSTANCE module, UINT id)
{
    return FindOwnedResource<POINT>(module, [id](const CResourceScript& script) { return script.FindCursorHotSpot(id); });
}

bool ResourceIdOf(LPCWSTR name, UINT& id)
{
    id = 0;
    // Tested first, because such a value is a number in the form of a pointer and name[0] could
    // not be read. A null name counts as the number 0.
    if (IS_INTRESOURCE(name)) {
        id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
        return true;
    }
    // Text without a leading # is looked up as a name; "#12" is read as the decimal number 12.
    if (name[0] != u'#')
        return FindNamedResourceId(name, id);
    if (name[1] == 0)
        return false;
    for (LPCWSTR p = name + 1; *p; ++p) {
        // Testing `id` before it is multiplied rules out overflow: the largest value it can reach
        // is 65535 * 10 + 9.
        if (*p < u'0' || *p > u'9' || id > 0xFFFF)
            return false;
        id = id * 10 + static_cast<UINT>(*p - u'0');
    }
    return true;
}

std::shared_ptr<const CVersionResource> FindVersionResource(LPCWSTR path)
{
    if (path == nullptr || *path == 0)
        return nullptr;
    CModuleTable& table = CModuleTable::Instance();
    std::lock_guard lock(table.Lock());
    std::u16string folder, name;
    table.SplitPath(path, folder, name);
    // The module need not be loaded; being in the table is enough. A file that is merely on disk
    // is not opened.
    const CModuleRecord* r = table.Find(name, folder);
    if (r == nullptr) {
        const CModuleRecord* program = table.Program();
        // The program stands in only for a path in its own folder, under its file name or the
        // OriginalFilename of one of its version resources.
        if (folder != program->folder)
            return nullptr;
        const bool named = EqualsNoCase(name, program->fileName)
            || std::any_of(program->resources.begin(), program->resources.end(), [&](const auto& script) {
                   const CVersionResource* version = script->FindVersion();
                   const std::u16string* original = version != nullptr ? version->FindText(u"OriginalFilename") : nullptr;
                   return original != nullptr && EqualsNoCase(name, *original);
               });
        if (!named)
            return nullptr;
        r = program;
    }
    // The pointer made here shares ownership of the script, so the version resource stays good
    // after the lock is released.
    return FindInPreferredLanguage(*r, [](const std::shared_ptr<const CResourceScript>& script) {
        const CVersionResource* version = script->FindVersion();
        return version != nullptr ? std::shared_ptr<const CVersionResource>(script, version) : nullptr;
    });
}
