/*
 * Ties the converter and the previewer into the machine. The filter files come first, each
 * registered from the newest copy found; then the verbs for the two video extensions go into the
 * registry and, as desktop entries, into the machine's application folders; shortcuts or launcher
 * copies come last. Program paths are worked out from the folder of the running program. A failed
 * step ends the installation and leaves what was already written, except that the launchers'
 * results are not looked at. The desktop files are compared with their new text before writing, so
 * a repeated run can leave them untouched.
 */
#include "avchd/trandelw/ShellIntegration.h"

#include "avchd/common/AvchdPrograms.h"
#include "avchd/common/ConverterJob.h"
#include "avchd/trandelw/Trandelw.h"
#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/com/ComRuntime.h"
#include "platform/kernel/AnsiFiles.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/StagedFile.h"
#include "platform/shell/DesktopEntry.h"
#include "platform/shell/FolderBrowser.h"
#include "platform/shell/ShellChangeNotify.h"
#include "platform/shell/ShellFolders.h"
#include "platform/shell/ShellLink.h"
#include "platform/ui/AnsiDialogs.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

namespace avchd {

// EnsureFilters goes through the rows in this order. The third field is expanded at run time and
// joined with the fourth to find an installed copy, which competes by file time with the one
// beside the program.
const CFilterFile kFilterFiles[4] = {
    { "Huemill.ax", "{AA6ABA99-00B6-4d5d-941E-6BBAED05B66F}", "%ProgramFiles%", "Orvane\\Tindle" },
    { "Feedlet.ax", "{9EA76956-BFD4-4f30-AA2B-0EC1077AEB6F}", "%CommonProgramFiles%", "Orvane Shared\\COM Modules" },
    { "Voidsink.ax", "{EC07AFD6-635A-42f9-ABE4-C4ECD1ADF696}", "%CommonProgramFiles%", "Orvane Shared\\COM Modules" },
    { "Pacefilter.ax", "{0E385C4C-DB85-4353-AECA-CEDBBA9CCB45}", "%ProgramFiles%", "Orvane\\AVCHD converter" },
};

namespace {

constexpr UINT kStringConvertVerb = 8;
constexpr UINT kStringCannotRegister = 9;
constexpr UINT kStringCodecTool = 10;
constexpr UINT kStringPreviewVerb = 15;

// The same text plays two parts: kProgId names the file type in the registry, kConverterBase fills
// the verb's name and names the shortcuts.
constexpr char kProgId[] = "TRANDEL";
constexpr char kConverterBase[] = "TRANDEL";
constexpr char kPreviewerBase[] = "PEVRIN";
constexpr char kMachineKey[] = "Software\\Orvane\\TRANDEL";
const char* const kExtensions[] = { ".m2ts", ".mts" };

// A sibling program by its old name ("Pevrinw.exe"), which must exist.
std::optional<std::string> SiblingProgram(const char* windowsName)
{
    char path[kConverterPathBytes];
    // Comparing with 1 matters: GetSiblingPath gives -1, which is also true, when the name is the
    // running program itself.
    if (GetSiblingPath(AvchdProgramFile(windowsName).c_str(), path, sizeof(path), TRUE) != 1)
        return std::nullopt;
    return std::string(path);
}

std::optional<std::string> OwnPath()
{
    char path[kConverterPathBytes];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    // A length that fills the whole buffer means the path was cut off, so it is refused instead of
    // used in part.
    if (length == 0 || length >= sizeof(path))
        return std::nullopt;
    return std::string(path);
}

// The string `id` with its two "%s" taken by `first` and `second`, as
// texts (neither acts as a format).
std::string FormatTwo(UINT id, const std::string& first, const std::string& second)
{
    std::string text(ResourceString(id));
    if (const size_t at = text.find("%s"); at != std::string::npos) {
        // The second search starts behind the inserted text, so a "%s" inside `first` stays as it
        // is and cannot swallow `second`.
        text.replace(at, 2, first);
        if (const size_t next = text.find("%s", at + first.size()); next != std::string::npos)
            text.replace(next, 2, second);
    }
    return text;
}

// The verb's own name in a key made by string 8 or 15 ("Convert with
// TRANDEL" of "TRANDEL\shell\Convert with TRANDEL\command").
std::string VerbName(UINT id, const char* program)
{
    // With an empty first part the key is "\shell\Convert with TRANDEL\command": "shell\" is found
    // at 1, the last backslash at 27, and the 20 characters from 7 on are the name. A string
    // without these marks gives the program's name instead.
    const std::string key = FormatTwo(id, "", program);
    const size_t start = key.find("shell\\");
    const size_t end = key.rfind('\\');
    if (start == std::string::npos || end == std::string::npos || end < start + 6)
        return program;
    return key.substr(start + 6, end - start - 6);
}

// The default value of `subKey` under `root`, made with every missing key;
// the text is stored without its terminating zero.
bool SetDefaultValue(HKEY root, const std::string& subKey, const std::string& value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
            nullptr)
        != ERROR_SUCCESS)
        return false;
    const LONG set = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
        static_cast<DWORD>(value.size()));
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

bool SetText(HKEY key, const char* name, const std::string& value)
{
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
               static_cast<DWORD>(value.size() + 1))
        == ERROR_SUCCESS;
}

// A key's default text; none when it cannot be read.
std::optional<std::string> ReadDefault(HKEY key)
{
    char text[kConverterPathBytes];
    // One byte is held back for the terminating zero, because SetDefaultValue stores texts without
    // one and the query returns just the stored bytes.
    DWORD bytes = sizeof(text) - 1;
    DWORD type = 0;
    // A text too long for the buffer makes the query fail and so counts as unreadable.
    if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS
        || (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    text[bytes < sizeof(text) ? bytes : sizeof(text) - 1] = 0;
    return std::string(text);
}

bool SetVerbs(const std::string& progId, const std::string& convert, const std::string& preview)
{
    // The convert verb is written first; if that fails, the preview verb is not tried.
    return SetDefaultValue(HKEY_CLASSES_ROOT, FormatTwo(kStringConvertVerb, progId, kConverterBase), convert)
        && SetDefaultValue(HKEY_CLASSES_ROOT, FormatTwo(kStringPreviewVerb, progId, kPreviewerBase), preview);
}

// Step 4: an extension without a file type becomes a "TRANDEL" file; one
// with a type keeps it, and that type gains the two verbs.
bool AssociateExtension(const char* extension, const std::string& convert, const std::string& preview)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, extension, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
            &key, &disposition)
        != ERROR_SUCCESS)
        return false;
    // A new key has no text to read. An existing key whose default is missing, empty or unreadable
    // is treated the same way and gets our type. A type such as "Some.File" is kept and gains the
    // key "Some.File\shell\Convert with TRANDEL\command" and its preview counterpart.
    const std::optional<std::string> current
        = disposition == REG_CREATED_NEW_KEY ? std::nullopt : ReadDefault(key);
    bool done = false;
    if (!current || current->empty())
        done = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kProgId),
                   static_cast<DWORD>(std::strlen(kProgId)))
            == ERROR_SUCCESS;
    else
        done = SetVerbs(*current, convert, preview);
    RegCloseKey(key);
    return done;
}

// Gives one folder to write to. Only the first item of the colon-separated list counts: "/a/:/b"
// gives "/a", while a first item that is empty or relative gives the fallback, not the second
// item.
std::string FirstOfList(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    std::string list = value != nullptr && *value != '\0' ? value : fallback;
    std::string first = list.substr(0, list.find(':'));
    // Trailing slashes go because callers append "/applications" or a file name; the size check
    // keeps a plain "/" from becoming empty.
    while (first.size() > 1 && first.back() == '/')
        first.pop_back();
    return first.starts_with('/') ? first : std::string(fallback);
}

// Gives the folders to read from. Unlike FirstOfList it skips relative and empty items and goes on
// with the rest; the result is empty when a set variable holds no absolute path.
std::vector<std::string> ListOf(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    std::stringstream list(value != nullptr && *value != '\0' ? value : fallback);
    std::vector<std::string> folders;
    for (std::string item; std::getline(list, item, ':');)
        if (item.starts_with('/'))
            folders.push_back(item);
    return folders;
}

// A file that cannot be opened gives no value, an empty file an empty text; WriteWhenChanged
// depends on the difference.
std::optional<std::string> ReadSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// `text` as the whole of `path`, written only when it differs, so that a
// second settings mode changes nothing.
bool WriteWhenChanged(const std::string& path, const std::string& text)
{
    // No value never equals a text, so a missing file is written even when `text` is empty.
    if (ReadSmallFile(path) == text)
        return true;
    return WriteFileReplacing(path, text.data(), text.size());
}

// The value of `key` in `group` of a key file's text.
std::optional<std::string> KeyValue(const std::string& text, const std::string& group, const std::string& key)
{
    // Group and key must match to the letter, without spaces around '='. The first match is
    // returned as it stands, and a group that appears twice is searched in both places.
    std::istringstream in(text);
    bool inGroup = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with('['))
            inGroup = line == "[" + group + "]";
        else if (inGroup && line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

// `text` with `key` in `group` set to `value`: the line replaced where it
// is, else added after the group's last entry, else a new group at the end.
std::string WithKeyValue(const std::string& text, const std::string& group, const std::string& key,
    const std::string& value)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::string entry = key + "=" + value;
    std::optional<size_t> insertAt;
    bool inGroup = false;
    bool replaced = false;
    for (size_t i = 0; i < lines.size() && !replaced; ++i) {
        if (lines[i].starts_with('[')) {
            inGroup = lines[i] == "[" + group + "]";
            // An empty group takes the entry right below its header. Each non-empty line of the
            // group then moves the place on, but a blank one does not: in "[A]", "x=1", "", "[B]"
            // the place ends at 2, so the entry lands below "x=1" and the blank line still parts
            // the groups.
            if (inGroup && !insertAt)
                insertAt = i + 1;
        } else if (inGroup && lines[i].starts_with(key + "=")) {
            lines[i] = entry;
            replaced = true;
        } else if (inGroup && !lines[i].empty()) {
            insertAt = i + 1;
        }
    }
    if (!replaced && insertAt) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*insertAt), entry);
    } else if (!replaced) {
        // A blank line sets the new group off from the text before it, unless there is one already
        // or the file is empty.
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        lines.push_back("[" + group + "]");
        lines.push_back(entry);
    }
    // Every line leaves with a newline, so a text whose last line had none comes back changed by
    // that alone.
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// Empty items are dropped, so the closing ';' that such lists carry adds nothing: "a;b;" gives "a"
// and "b".
std::vector<std::string> SplitList(const std::string& value)
{
    std::vector<std::string> items;
    std::stringstream list(value);
    for (std::string item; std::getline(list, item, ';');)
        if (!item.empty())
            items.push_back(item);
    return items;
}

// The machine's default application of the type, from the files the
// desktop reads for every user.
std::optional<std::string> MachineDefaultFor(const char* type)
{
    // The order is the precedence: the configuration folders come before the data folders, and
    // within a data folder mimeapps.list comes before defaults.list.
    std::vector<std::string> files;
    for (const std::string& folder : ListOf("XDG_CONFIG_DIRS", "/etc/xdg"))
        files.push_back(folder + "/mimeapps.list");
    for (const std::string& folder : ListOf("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) {
        files.push_back(folder + "/applications/mimeapps.list");
        files.push_back(folder + "/applications/defaults.list");
    }
    for (const std::string& file : files) {
        const std::optional<std::string> text = ReadSmallFile(file);
        if (!text)
            continue;
        if (const std::optional<std::string> value = KeyValue(*text, "Default Applications", type)) {
            const std::vector<std::string> items = SplitList(*value);
            // Only a value with at least one item decides; an empty one leaves the question to the
            // next file.
            if (!items.empty())
                return items.front();
        }
    }
    return std::nullopt;
}

// A verb's desktop entry: one process per file, as the verb starts them.
bool WriteVerbEntry(const std::string& folder, const char* entryName, const std::string& name,
    const std::vector<std::string>& arguments)
{
    // Each word is followed by a space, so the "%f" added below stands apart from the last one. An
    // argument or title that cannot be put into an entry ends the call before anything is written.
    std::string exec;
    for (const std::string& argument : arguments) {
        const std::optional<std::string> word = DesktopExecArgument(argument);
        if (!word)
            return false;
        exec += *word + " ";
    }
    const std::optional<std::string> title = DesktopEntryString(name);
    if (!title)
        return false;
    const std::string text = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Version=1.0\n"
                             "Name="
        + *title + "\nExec=" + exec + "%f\nMimeType=" + kTransportStreamType + ";\nNoDisplay=true\n";
    return WriteWhenChanged(folder + "/" + entryName, text);
}

// The verbs as desktop entries, and their association with video/mp2t:
// ours the default only where the machine has none, else beside it.
bool InstallDesktopEntries(const std::string& converter, const std::string& previewer)
{
    std::error_code error;
    const std::string applications = MachineApplicationsFolder();
    const std::string config = MachineConfigFolder();
    // Errors from making the folders are not looked at here; the results of the later writes
    // decide.
    std::filesystem::create_directories(applications, error);
    std::filesystem::create_directories(config, error);
    if (!WriteVerbEntry(applications, kConvertEntryName, VerbName(kStringConvertVerb, kConverterBase),
            { converter, "-c" })
        || !WriteVerbEntry(applications, kPreviewEntryName, VerbName(kStringPreviewVerb, kPreviewerBase),
            { previewer }))
        return false;
    const std::string listPath = config + "/mimeapps.list";
    const std::string before = ReadSmallFile(listPath).value_or("");
    std::string text = before;
    // The default set by an earlier run is found again by this search when the folder written to
    // is among those searched, so it counts as the machine's default and stays as it is.
    if (!MachineDefaultFor(kTransportStreamType))
        text = WithKeyValue(text, "Default Applications", kTransportStreamType, std::string(kConvertEntryName) + ";");
    std::vector<std::string> added
        = SplitList(KeyValue(text, "Added Associations", kTransportStreamType).value_or(""));
    // The list is rebuilt with the present items in their order and ours behind them where
    // missing. With "x.desktop;" before, both entries follow it; on the next run both are found
    // and the value stays the same.
    std::string addedValue;
    for (const std::string& item : added)
        addedValue += item + ";";
    for (const char* ours : { kConvertEntryName, kPreviewEntryName })
        if (std::find(added.begin(), added.end(), ours) == added.end())
            addedValue += std::string(ours) + ";";
    text = WithKeyValue(text, "Added Associations", kTransportStreamType, addedValue);
    // An unchanged list counts as success without a write.
    return text == before || WriteFileReplacing(listPath, text.data(), text.size());
}

// "<folder>\<base>.lnk" in `csidl`; none without that folder.
std::optional<std::string> LinkPath(int csidl, const std::string& base)
{
    char folder[MAX_PATH];
    if (!GetSpecialFolderPath(csidl, folder))
        return std::nullopt;
    return std::string(folder) + "\\" + base + ".lnk";
}

// "<folder>\<base>": the launcher copies are named as the programs are.
std::optional<std::string> CopyPath(int csidl, const std::string& base)
{
    char folder[MAX_PATH];
    if (!GetSpecialFolderPath(csidl, folder))
        return std::nullopt;
    return std::string(folder) + "\\" + base;
}

int ShortcutTo(int csidl, const std::string& base, const std::optional<std::string>& target)
{
    const std::optional<std::string> link = LinkPath(csidl, base);
    // A missing folder or target program gives 0, the same as a link that could not be saved.
    return link && target ? MakeShellLink(link->c_str(), target->c_str()) : 0;
}

int CopyLauncher(int csidl, const std::string& base, const char* windowsName)
{
    const std::optional<std::string> source = SiblingProgram(windowsName);
    const std::optional<std::string> copy = CopyPath(csidl, base);
    // The FALSE lets the copy replace a launcher that is already there.
    return source && copy && CopyFileA(source->c_str(), copy->c_str(), FALSE) ? 1 : 0;
}

int DeleteShortcut(int csidl, const std::string& base)
{
    const std::optional<std::string> link = LinkPath(csidl, base);
    return link && DeleteFileA(ShortcutFilePath(*link).c_str()) ? 1 : 0;
}

} // namespace

std::string MachineApplicationsFolder() { return FirstOfList("XDG_DATA_DIRS", "/usr/local/share") + "/applications"; }

std::string MachineConfigFolder() { return FirstOfList("XDG_CONFIG_DIRS", "/etc/xdg"); }

// 0 stands for a file that cannot be opened or has no usable time, and EnsureFilter reads it as
// "no such file". A last-write time of 0 falls back to the creation time.
ULONGLONG GetFileWriteTime(LPCSTR path)
{
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    FILETIME creation;
    FILETIME lastWrite;
    ULONGLONG time = 0;
    if (GetFileTime(file, &creation, nullptr, &lastWrite)) {
        time = FileTimeToUInt64(lastWrite);
        if (time == 0)
            time = FileTimeToUInt64(creation);
    }
    CloseHandle(file);
    return time;
}

// The buffer must hold MAX_PATH characters. It is emptied first, so it reads as "" when the folder
// is not known, and an empty path counts as not found.
BOOL GetSpecialFolderPath(int csidl, LPSTR buffer)
{
    buffer[0] = 0;
    ITEMIDLIST* list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &list)))
        return FALSE;
    const BOOL found = SHGetPathFromIDListA(list, buffer);
    ILFree(list);
    return found && buffer[0] != 0;
}

// Gives 1 with the path in `buffer`, -1 when `name` is the running program itself, compared
// without regard to case, and 0 on failure. The buffer is filled before the existence check, so
// its content means something only after a 1.
int GetSiblingPath(LPCSTR name, LPSTR buffer, DWORD size, BOOL mustExist)
{
    const std::optional<std::string> own = OwnPath();
    if (!own || name == nullptr || size == 0)
        return 0;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0: the folder is then empty
    // and the result is the bare name.
    const size_t slash = own->find_last_of("/\\");
    const std::string folder = own->substr(0, slash + 1);
    if (strcasecmp(own->c_str() + folder.size(), name) == 0)
        return -1;
    const std::string path = folder + name;
    // `size` counts the terminating zero: with 260, a path of 259 characters fits and one of 260
    // is refused.
    if (path.size() >= size)
        return 0;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    if (mustExist) {
        const HANDLE file = CreateFileA(buffer, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return 0;
        CloseHandle(file);
    }
    return 1;
}

int RegisterFilterFile(LPCSTR path, LPCSTR classId)
{
    const std::string classKey = std::string("CLSID\\") + classId;
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // No file to register: registered from elsewhere, or not at all.
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, classKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return 0;
        RegCloseKey(key);
        return 1;
    }
    CloseHandle(file);
    // What registering the server did: its file as the class's server.
    std::string native(path);
    // EnsureFilter joins the installed path with backslashes, while the registry is to hold the
    // file with forward slashes.
    std::replace(native.begin(), native.end(), '\\', '/');
    return SetDefaultValue(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", native) ? 1 : 0;
}

// Picks the newest copy of a filter and sees that it is the registered one. With times 5 beside
// the program, 7 installed and 6 registered, the installed copy becomes the candidate, 6 is less
// than 7, and the candidate is registered in place of the old file. Had the registered file a time
// of 7 or more, nothing would be written.
int EnsureFilter(LPCSTR file, LPCSTR classId, LPCSTR baseVariable, LPCSTR folder)
{
    char candidate[kConverterPathBytes];
    int ok = 0;
    if (GetSiblingPath(file, candidate, sizeof(candidate), FALSE) == 1) {
        ULONGLONG newest = GetFileWriteTime(candidate);
        char base[kConverterPathBytes];
        const DWORD expanded = ExpandEnvironmentStringsA(baseVariable, base, sizeof(base));
        // A variable that is not defined is left in the text as "%Name%", so a leading '%' means
        // there is no base folder. The returned size includes the terminating zero, which is why
        // it may equal the buffer's size.
        if (expanded != 0 && expanded <= sizeof(base) && base[0] != '%') {
            const std::string installed = std::string(base) + "\\" + folder + "\\" + file;
            const ULONGLONG time = GetFileWriteTime(installed.c_str());
            // At equal times the installed copy wins over the one beside the program. A path too
            // long for the buffer leaves the candidate as it was.
            if (time != 0 && time >= newest && installed.size() < sizeof(candidate)) {
                std::memcpy(candidate, installed.c_str(), installed.size() + 1);
                newest = time;
            }
        }
        HKEY key = nullptr;
        const std::string serverKey = std::string("CLSID\\") + classId + "\\InprocServer32";
        std::optional<std::string> registered;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, serverKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
            registered = ReadDefault(key);
            RegCloseKey(key);
        }
        if (registered) {
            const ULONGLONG time = GetFileWriteTime(registered->c_str());
            // A registration whose file is gone gives time 0 and does not count, whatever the
            // other times are.
            ok = time != 0 && time >= newest ? 1 : 0;
        }
        if (!ok)
            ok = RegisterFilterFile(candidate, classId);
    }
    // Also reached when the path beside the program could not be formed, in which case no
    // registration was tried.
    if (!ok)
        MessageBoxA(nullptr, ResourceStringWith(kStringCannotRegister, file).c_str(), nullptr, MB_TOPMOST);
    return ok;
}

// Stops at the first filter that fails, so the user sees at most one message box per call.
int EnsureFilters()
{
    for (const CFilterFile& row : kFilterFiles)
        if (!EnsureFilter(row.file, row.classId, row.baseVariable, row.folder))
            return 0;
    return 1;
}

int MakeShellLink(LPCSTR linkPath, LPCSTR targetPath)
{
    std::u16string wideLink;
    // Save takes a UTF-16 name. Converting it ahead of CoInitialize lets a bad name return without
    // a matching CoUninitialize.
    if (!Utf8ToUtf16(linkPath, wideLink))
        return 0;
    CoInitialize(nullptr);
    // The class has to be registered before CoCreateInstance can find it.
    RegisterShellLinkClass();
    int done = 0;
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
            reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->SetPath(targetPath))
            && SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            done = SUCCEEDED(file->Save(wideLink.c_str(), TRUE)) ? 1 : 0;
            file->Release();
        }
        // Both interfaces are released before CoUninitialize, as COM requires; `done` stays 0
        // unless every step up to Save succeeded.
        link->Release();
    }
    CoUninitialize();
    return done;
}

int CreateConverterShortcut(int csidl) { return ShortcutTo(csidl, kConverterBase, OwnPath()); }

int CreatePreviewerShortcut(int csidl) { return ShortcutTo(csidl, kPreviewerBase, SiblingProgram("Pevrinw.exe")); }

int CreateCodecToolShortcut(int csidl)
{
    return ShortcutTo(csidl, ResourceString(kStringCodecTool), SiblingProgram("Codectune.exe"));
}

int CopyConverterLauncher(int csidl) { return CopyLauncher(csidl, kConverterBase, "Trandels.exe"); }

int CopyPreviewerLauncher(int csidl) { return CopyLauncher(csidl, kPreviewerBase, "Pevrins.exe"); }

int DeleteConverterShortcut(int csidl) { return DeleteShortcut(csidl, kConverterBase); }

int DeletePreviewerShortcut(int csidl) { return DeleteShortcut(csidl, kPreviewerBase); }

// Writes in the order registry paths, icon and verbs, extensions, desktop entries, launchers. Both
// programs must be found before anything is written, since the verbs name them both. 0 means that
// a step before the launchers failed.
int InstallShellIntegration()
{
    const std::optional<std::string> converter = OwnPath();
    const std::optional<std::string> previewer = SiblingProgram("Pevrinw.exe");
    if (!converter || !previewer)
        return 0;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMachineKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
            &key, nullptr)
        != ERROR_SUCCESS)
        return 0;
    const bool paths = SetText(key, "Module", *converter) && SetText(key, "PrevModule", *previewer);
    RegCloseKey(key);
    if (!paths)
        return 0;
    // Each part has its own quotes, so a program folder or a file name with spaces still arrives
    // as one argument; "%1" is where the shell puts the file.
    const std::string convert = "\"" + *converter + "\" \"-c\" \"%1\"";
    const std::string preview = "\"" + *previewer + "\" \"%1\"";
    // The ",1" picks the icon by its index within the program file.
    if (!SetDefaultValue(HKEY_CLASSES_ROOT, std::string(kProgId) + "\\DefaultIcon", *converter + ",1")
        || !SetVerbs(kProgId, convert, preview))
        return 0;
    for (const char* extension : kExtensions)
        if (!AssociateExtension(extension, convert, preview))
            return 0;
    if (!InstallDesktopEntries(*converter, *previewer))
        return 0;
    // The launchers; their failures are ignored (Send To has no folder here).
    const int folders[] = { CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_SENDTO };
    // This branch places copies of the launcher programs instead of links. The links go first, so
    // a folder that had them does not end up with both kinds.
    if (g_nOsClass == 4) {
        for (const int folder : folders) {
            DeleteConverterShortcut(folder);
            DeletePreviewerShortcut(folder);
        }
        for (const int folder : folders)
            CopyConverterLauncher(folder);
        CreateCodecToolShortcut(CSIDL_COMMON_DESKTOPDIRECTORY);
        for (const int folder : folders)
            CopyPreviewerLauncher(folder);
        char desktop[MAX_PATH];
        // Tells the shell that the desktop folder's content changed, so that it reads it again;
        // without a desktop folder there is nothing to tell.
        if (GetSpecialFolderPath(CSIDL_DESKTOP, desktop))
            SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, desktop, nullptr);
    } else {
        for (const int folder : folders)
            CreateConverterShortcut(folder);
        CreateCodecToolShortcut(CSIDL_COMMON_DESKTOPDIRECTORY);
        for (const int folder : folders)
            CreatePreviewerShortcut(folder);
    }
    return 1;
}

// 0 means a filter could not be registered and nothing further was tried, 1 that the filters are
// in place but the shell part failed, 2 that both succeeded.
int InstallFiltersAndShellIntegration()
{
    if (!EnsureFilters())
        return 0;
    return InstallShellIntegration() ? 2 : 1;
}

} // namespace avchd
