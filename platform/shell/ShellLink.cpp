/*
 * Implements the shell link COM object over desktop entries and symbolic links. Load turns a
 * shortcut file into a target path, SetPath sets one directly, GetPath hands it out and Save
 * writes it as a launcher. They meet in the object's target and its loaded flag, so GetPath and
 * Save have something to work with only after a successful Load or a SetPath with a non-empty
 * path. The free functions above the class parse and build the entry text and keep no state.
 */
#include "platform/shell/ShellLink.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/UnknownImpl.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/StagedFile.h"
#include "platform/shell/DesktopEntry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A desktop entry's file is small; anything larger is not one.
constexpr std::uintmax_t kMaxEntryBytes = 64 * 1024;

// Stripping '\r' as well lets entries with CRLF line ends parse like the others, since getline
// removes only the '\n'.
std::string Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Gives -1 for a character that is no hex digit, which callers must test before combining two
// digits.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The local path of a file:// URL ("file:///p" or "file://localhost/p"),
// percent escapes decoded; empty for any other URL or a bad escape.
std::string LocalPathOfUrl(const std::string& url)
{
    constexpr std::string_view scheme = "file://";
    if (url.size() < scheme.size() || !std::equal(scheme.begin(), scheme.end(), url.begin(),
            [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        return {};
    std::string rest = url.substr(scheme.size());
    // Erases the host but keeps its slash: "localhost/p" becomes "/p". Any other host leaves text
    // that does not start with '/' and is refused below.
    if (rest.rfind("localhost/", 0) == 0)
        rest.erase(0, std::strlen("localhost"));
    if (rest.empty() || rest[0] != '/')
        return {};
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Both digits must lie inside the text; a cut escape such as "%4" at the end gives -1 and
        // fails the whole URL. "%20" gives 2 * 16 + 0 = 32, a space.
        const int high = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
        const int low = i + 2 < rest.size() ? HexValue(rest[i + 2]) : -1;
        if (high < 0 || low < 0)
            return {};
        const char decoded = static_cast<char>(high * 16 + low);
        // A NUL would end the path early for C calls such as stat, so it is refused.
        if (decoded == '\0')
            return {};
        path += decoded;
        i += 2;
    }
    return path;
}

// The program of an Exec line: its first word, with the quoting of desktop
// entries (double quotes, a backslash escaping the next character); empty
// unless it is an absolute path.
std::string ProgramOfExec(const std::string& exec)
{
    std::string word;
    size_t i = 0;
    if (!exec.empty() && exec[0] == '"') {
        for (i = 1; i < exec.size() && exec[i] != '"'; ++i) {
            if (exec[i] == '\\' && i + 1 < exec.size())
                ++i;
            word += exec[i];
        }
        // The closing quote was never found, so the line is malformed and names no program.
        if (i >= exec.size())
            return {};
    } else {
        word = exec.substr(0, exec.find_first_of(" \t"));
    }
    // "%%" is a literal '%'.
    for (size_t at = word.find("%%"); at != std::string::npos; at = word.find("%%", at + 1))
        word.erase(at, 1);
    return !word.empty() && word[0] == '/' ? word : std::string();
}

// The target of a desktop entry file, or empty when it is none.
std::string DesktopEntryTarget(const std::string& file)
{
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    if (error || bytes > kMaxEntryBytes)
        return {};
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    bool inEntry = false;
    bool sawEntry = false;
    std::string type;
    std::string url;
    std::string exec;
    for (std::string line; std::getline(in, line);) {
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#')
            continue;
        if (text[0] == '[') {
            // Keys count only inside this group. Another header, such as one for an extra action
            // with its own Exec, switches the reading off again.
            inEntry = text == "[Desktop Entry]";
            sawEntry = sawEntry || inEntry;
            continue;
        }
        if (!inEntry)
            continue;
        const auto equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = Trim(std::string_view(text).substr(0, equals));
        const std::string value = Trim(std::string_view(text).substr(equals + 1));
        // The first of a repeated key counts, as readers of these files take it.
        if (key == "Type" && type.empty())
            type = value;
        else if (key == "URL" && url.empty())
            url = value;
        else if (key == "Exec" && exec.empty())
            exec = value;
    }
    if (!sawEntry)
        return {};
    if (type == "Link")
        return LocalPathOfUrl(url);
    // The order matters: the escapes of the entry's string values are undone first, and only then
    // is the Exec quoting read from the result.
    if (type == "Application")
        return ProgramOfExec(DesktopEntryUnescape(exec));
    return {};
}

// The launcher entry of a shortcut named `title` to `target`; none when
// either holds a control character.
std::optional<std::string> LauncherEntry(const std::string& title, const std::string& target)
{
    const std::optional<std::string> name = DesktopEntryString(title);
    const std::optional<std::string> program = DesktopExecArgument(target);
    if (!name || !program)
        return std::nullopt;
    // The launcher replaces %F with the files dropped on it, each as its own argument. The text
    // has the same group and keys that DesktopEntryTarget reads, so a saved shortcut can be loaded
    // again.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name="
        + *name + "\nExec=" + *program + " %F\n";
}

class CShellLink final : public CUnknownImpl<IShellLinkW, IShellLinkA, IPersistFile> {
public:
    HRESULT GetClassID(CLSID* clsid) override
    {
        if (clsid == nullptr)
            return E_POINTER;
        *clsid = CLSID_ShellLink;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(LPCWSTR fileName, DWORD mode) override
    {
        if (fileName == nullptr)
            return E_POINTER;
        // Only the two access bits are tested; other mode bits, such as sharing flags, are
        // ignored.
        if ((mode & 0x3) != STGM_READ)
            return E_INVALIDARG;
        std::string native;
        if (!WidePathToNative(fileName, native) || native.empty())
            return E_INVALIDARG;
        std::error_code error;
        // symlink_status looks at the link itself, so a link whose target is missing still counts
        // as there.
        fs::file_status status = fs::symlink_status(native, error);
        // The name as given comes first; the ".desktop" name is tried only when nothing exists
        // under it.
        if ((error || !fs::exists(status)) && ShortcutFilePath(native) != native) {
            native = ShortcutFilePath(native); // a ".lnk" that was saved here
            status = fs::symlink_status(native, error);
        }
        if (error || !fs::exists(status))
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        std::string target;
        if (fs::is_symlink(status)) {
            const fs::path link = fs::read_symlink(native, error);
            if (error || link.empty())
                return E_FAIL;
            // A relative target is joined to the link's folder and tidied as text: "../t" read
            // from "/a/b/link" gives "/a/t". A directory or other special file matches neither
            // branch, leaves the target empty and fails below.
            target = link.is_absolute() ? link.string() : (fs::path(native).parent_path() / link).lexically_normal().string();
        } else if (fs::is_regular_file(status)) {
            target = DesktopEntryTarget(native);
        }
        std::u16string wide;
        if (target.empty() || !NativePathToWide(target, wide))
            return E_FAIL;
        // The members change only once every check has passed, so a failed Load keeps the earlier
        // target and file.
        m_target = std::move(wide);
        m_loaded = true;
        m_file = native;
        return S_OK;
    }
    HRESULT Save(LPCWSTR fileName, BOOL) override
    {
        // Starts from the remembered file, which stands when `fileName` is null. With neither, the
        // path stays empty and is refused below.
        std::string native = m_file;
        if (fileName != nullptr && !WidePathToNative(fileName, native))
            return E_INVALIDARG;
        native = ShortcutFilePath(native);
        if (native.empty())
            return E_INVALIDARG;
        std::string target;
        if (!m_loaded || m_target.empty() || !WidePathToNative(m_target, target))
            return E_FAIL;
        // The title is the file name without its last extension: "/d/My App.desktop" gives "My
        // App".
        const std::optional<std::string> entry = LauncherEntry(fs::path(native).stem().string(), target);
        if (!entry)
            return E_INVALIDARG;
        if (!WriteFileReplacing(native, entry->data(), entry->size()))
            return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
        // A launcher is started only when it may be executed.
        if (chmod(native.c_str(), 0755) != 0)
            return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
        // Remembered only after both the write and the mode change succeeded, so a failed Save
        // does not alter where a later Save with a null name goes.
        m_file = native;
        return S_OK;
    }
    HRESULT SetPath(LPCWSTR file) override
    {
        if (file == nullptr)
            return E_INVALIDARG;
        std::string native;
        std::u16string wide;
        // Going to the native form and back stores the target the way Load does, so GetPath and
        // Save see one form whichever call set it.
        if (!WidePathToNative(file, native) || !NativePathToWide(native, wide))
            return E_INVALIDARG;
        m_target = std::move(wide);
        // A path that comes out empty clears the target, after which GetPath answers S_FALSE and
        // Save fails.
        m_loaded = !m_target.empty();
        return S_OK;
    }
    HRESULT SetPath(LPCSTR file) override
    {
        std::u16string wide;
        if (file == nullptr || !Utf8ToUtf16(file, wide))
            return E_INVALIDARG;
        return SetPath(wide.c_str());
    }
    HRESULT GetPath(LPWSTR file, int chars, WIN32_FIND_DATAW* data, DWORD) override
    {
        if (file == nullptr || chars <= 0)
            return E_INVALIDARG;
        file[0] = 0;
        if (data != nullptr)
            *data = WIN32_FIND_DATAW {};
        if (!m_loaded)
            return S_FALSE;
        // The terminator needs a place too: a target of 10 characters fails with `chars` 10 and
        // fits with 11.
        if (m_target.size() >= static_cast<size_t>(chars))
            return E_NOT_SUFFICIENT_BUFFER;
        std::copy(m_target.begin(), m_target.end(), file);
        file[m_target.size()] = 0;
        return S_OK;
    }

private:
    std::u16string m_target;
    std::string m_file; // the shortcut's own file, once loaded or saved
    bool m_loaded { false };
};

// The initializer runs during static initialization, so the class is registered without an
// explicit call once this object is linked in.
[[maybe_unused]] const bool g_shellLinkRegistered = (RegisterShellLinkClass(), true);

} // namespace

std::string ShortcutFilePath(std::string_view path)
{
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    constexpr std::string_view windowsSuffix = ".lnk";
    // The strict size test leaves a bare ".lnk" alone, as it has no name before the suffix.
    // "dir\App.LNK" becomes "dir/App.desktop".
    if (native.size() > windowsSuffix.size()
        && std::equal(windowsSuffix.begin(), windowsSuffix.end(), native.end() - windowsSuffix.size(),
            [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        native.replace(native.size() - windowsSuffix.size(), windowsSuffix.size(), ".desktop");
    return native;
}

void RegisterShellLinkClass()
{
    // The function's static is initialized once, even with several threads, so repeated calls
    // register the class a single time. The comma expression exists to give that static a value.
    static const bool registered = (RegisterComClass(CLSID_ShellLink, [](REFIID iid, void** out) {
        return MakeComObject<CShellLink>()->QueryInterface(iid, out);
    }), true);
    (void)registered;
}
