/*
 * Lets a settings file stand in for Windows' drives: each section declares a folder, under a drive
 * letter or under its own path. GetDeclaredVolumes reads the file anew on every call, with nothing
 * cached, and the drive queries and DrivePathToNative work from its list. DeclareVolumeFolder and
 * WithdrawVolumeFolder write to the same file, so their changes show at the next query.
 */
#include "platform/kernel/DeclaredVolumes.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Profile.h"
#include "platform/kernel/VolumeWalk.h"

#include <algorithm>

#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// SUITE_VOLUMES wins, then an absolute XDG_CONFIG_HOME, then HOME. The result is empty when none
// is set or the path is not UTF-8, and callers take that as having no declarations.
CString DeclarationsFile()
{
    std::string path = Env("SUITE_VOLUMES");
    if (path.empty()) {
        const std::string config = Env("XDG_CONFIG_HOME");
        const std::string home = Env("HOME");
        if (!config.empty() && config[0] == '/')
            path = config + "/suite/volumes.ini";
        else if (!home.empty())
            path = home + "/.config/suite/volumes.ini";
    }
    std::u16string wide;
    return Utf8ToUtf16(path, wide) ? CString(wide) : CString();
}

// A missing key reads as empty text, the default passed here.
CString ReadKey(const CString& file, const CString& section, LPCWSTR key)
{
    WCHAR buffer[4096] {};
    GetPrivateProfileStringW(section, key, u"", buffer, static_cast<DWORD>(std::size(buffer)), file);
    return CString(buffer);
}

UINT DriveTypeByName(const CString& name)
{
    static const struct {
        const char16_t* name;
        UINT type;
    } kTypes[] = { { u"fixed", DRIVE_FIXED }, { u"removable", DRIVE_REMOVABLE }, { u"remote", DRIVE_REMOTE },
        { u"cdrom", DRIVE_CDROM }, { u"ramdisk", DRIVE_RAMDISK } };
    for (const auto& entry : kTypes) {
        if (name.CompareNoCase(entry.name) == 0)
            return entry.type;
    }
    // A section without a type is a fixed drive; a word not in the table gives DRIVE_UNKNOWN.
    return name.IsEmpty() ? DRIVE_FIXED : DRIVE_UNKNOWN;
}

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

WCHAR UpperLetter(WCHAR c)
{
    // Zero stands for "no letter" throughout, also in CDeclaredVolume::letter.
    if (c >= u'a' && c <= u'z')
        return static_cast<WCHAR>(c - u'a' + u'A');
    return c >= u'A' && c <= u'Z' ? c : 0;
}

// The declaration of the letter a root "X:\" names.
bool FindRoot(LPCWSTR root, CDeclaredVolume& found)
{
    // The tests run left to right and stop at the first mismatch, so a short text such as "X:" is
    // not read past its terminator.
    if (root == nullptr || UpperLetter(root[0]) == 0 || root[1] != u':' || !IsSeparator(root[2]) || root[3] != 0)
        return false;
    // The list is a temporary of this loop, so the match can be moved out of it.
    for (CDeclaredVolume& volume : GetDeclaredVolumes()) {
        if (volume.letter == UpperLetter(root[0])) {
            found = std::move(volume);
            return true;
        }
    }
    return false;
}

// The file's sections in file order.
std::vector<CString> SectionNames(const CString& file)
{
    std::vector<WCHAR> buffer(16384);
    for (;;) {
        const DWORD used = GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()), file);
        // A result that nearly fills the buffer may have been cut, so the read is repeated with
        // four times the room: 16384, 65536 and so on up to 4194304 (1 << 22) units, where it
        // stops regardless.
        if (used + 2 < buffer.size() || buffer.size() >= (1u << 22))
            break;
        buffer.resize(buffer.size() * 4);
    }
    std::vector<CString> names;
    // Each name ends with a zero, and an empty name ends the list.
    for (const WCHAR* name = buffer.data(); *name != 0; name += std::char_traits<char16_t>::length(name) + 1)
        names.emplace_back(name);
    return names;
}

// The declarations file's folder and those above it, made for the user
// alone when missing (a first declaration in a fresh configuration).
void MakeFileFolder(const CString& file)
{
    std::string path;
    if (!Utf16ToUtf8(file.View(), path))
        return;
    // Only what stands before a slash is made: "/a/b/volumes.ini" gives "/a" and "/a/b", never the
    // file itself. Failures are left for the later write to report.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
}

bool CopyText(const CString& text, LPWSTR out, DWORD size)
{
    if (out == nullptr)
        return true;
    // The length leaves out the terminator, so a text of 4 units needs a size of at least 5. A
    // null buffer means the caller does not want the text.
    if (static_cast<DWORD>(text.GetLength()) >= size)
        return false;
    std::copy(text.GetString(), text.GetString() + text.GetLength() + 1, out);
    return true;
}

} // namespace

std::vector<CDeclaredVolume> GetDeclaredVolumes()
{
    std::vector<CDeclaredVolume> volumes;
    const CString file = DeclarationsFile();
    if (file.IsEmpty())
        return volumes;
    std::vector<CDeclaredVolume> folders;
    for (const CString& section : SectionNames(file)) {
        CDeclaredVolume volume;
        // Two characters ending in a colon are a drive letter; a section of another shape is a
        // volume without a letter.
        const bool letterForm = section.GetLength() == 2 && section[1] == u':';
        if (letterForm)
            volume.letter = UpperLetter(section[0]);
        volume.folder = ReadKey(file, section, u"Folder");
        // "1:" names no letter, so it declares nothing.
        if (volume.folder.IsEmpty() || volume.folder[0] != u'/' || (letterForm && volume.letter == 0))
            continue;
        // "/mnt/a//" becomes "/mnt/a", while the length test keeps "/" itself whole.
        while (volume.folder.GetLength() > 1 && volume.folder[volume.folder.GetLength() - 1] == u'/')
            volume.folder = volume.folder.Left(volume.folder.GetLength() - 1);
        volume.label = ReadKey(file, section, u"Label");
        volume.fileSystem = ReadKey(file, section, u"FileSystem");
        volume.driveType = DriveTypeByName(ReadKey(file, section, u"Type"));
        (volume.letter != 0 ? volumes : folders).push_back(std::move(volume));
    }
    // Volumes with letters come first, in letter order; those without follow in file order.
    std::sort(volumes.begin(), volumes.end(), [](const auto& a, const auto& b) { return a.letter < b.letter; });
    volumes.insert(volumes.end(), std::make_move_iterator(folders.begin()), std::make_move_iterator(folders.end()));
    return volumes;
}

DWORD GetLogicalDrives()
{
    DWORD drives = 0;
    for (const CDeclaredVolume& volume : GetDeclaredVolumes()) {
        // Bit 0 is A, so a declared C alone gives 1 << 2 = 4.
        if (volume.letter != 0)
            drives |= 1u << (volume.letter - u'A');
    }
    return drives;
}

UINT GetDriveTypeW(LPCWSTR root)
{
    CDeclaredVolume volume;
    return FindRoot(root, volume) ? volume.driveType : DRIVE_NO_ROOT_DIR;
}

BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serialNumber,
    LPDWORD maxComponentLength, LPDWORD fileSystemFlags, LPWSTR fileSystemName, DWORD fileSystemNameSize)
{
    // A declared letter's root, else any other root of the volume walk.
    CDeclaredVolume volume;
    CWalkVolume walked;
    if (FindRoot(root, volume)) {
        walked.folder = volume.folder;
        walked.label = volume.label;
        walked.fileSystem = volume.fileSystem;
    } else if (root == nullptr || !FindWalkVolume(root, walked)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string folder;
    struct stat st {};
    // A declaration alone is not enough: the folder must exist as a directory at this moment.
    if (!Utf16ToUtf8(walked.folder.View(), folder) || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The name is copied first, so it may already be written when the file system's buffer proves
    // too small.
    if (!CopyText(walked.label, volumeName, volumeNameSize)
        || !CopyText(walked.fileSystem, fileSystemName, fileSystemNameSize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Made from the folder's device and inode numbers, so it stays the same from call to call as
    // long as those do.
    if (serialNumber != nullptr)
        *serialNumber = static_cast<DWORD>(st.st_dev * 0x9E3779B1u ^ st.st_ino);
    if (maxComponentLength != nullptr)
        *maxComponentLength = 255;
    if (fileSystemFlags != nullptr)
        *fileSystemFlags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    return TRUE;
}

BOOL DrivePathToNative(const CString& path, CString& native)
{
    const WCHAR letter = path.GetLength() >= 2 && path[1] == u':' ? UpperLetter(path[0]) : 0;
    // "C:" and "C:\name" pass. "C:name", which on Windows depends on the drive's current folder,
    // is refused.
    if (letter == 0 || (path.GetLength() > 2 && !IsSeparator(path[2]))) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    CString folder;
    for (const CDeclaredVolume& volume : GetDeclaredVolumes()) {
        if (volume.letter == letter)
            folder = volume.folder;
    }
    if (folder.IsEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    CString below;
    // Starts just after the colon. In "C:\a\\b" the parts are empty, "a", empty and "b"; the empty
    // ones are skipped, which leaves "/a/b".
    int start = 2;
    while (start <= path.GetLength()) {
        int end = start;
        while (end < path.GetLength() && !IsSeparator(path[end]))
            ++end;
        const CString part = path.Mid(start, end - start);
        start = end + 1;
        if (part.IsEmpty() || part == u".")
            continue;
        bool control = false;
        for (int i = 0; i < part.GetLength(); ++i)
            control = control || part[i] < 0x20 || part[i] == 0x7F;
        // ".." is refused, not resolved, so the text of the result cannot climb above the declared
        // folder.
        if (part == u".." || control) {
            SetLastError(ERROR_BAD_PATHNAME);
            return FALSE;
        }
        below += u"/" + part;
    }
    // Under the folder "/" a plain join would give "//a", so `below` is used alone; when that is
    // empty the result is "/" itself.
    native = folder == u"/" && !below.IsEmpty() ? below : folder + below;
    return TRUE;
}

BOOL DeclareVolumeFolder(const CString& folder, const CString& label, const CString& fileSystem)
{
    const CString file = DeclarationsFile();
    // The folder must be absolute, as GetDeclaredVolumes skips sections whose folder does not
    // start with a slash. The path also serves as the section's name.
    if (folder.IsEmpty() || folder[0] != u'/' || file.IsEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MakeFileFolder(file);
    // The folder goes last: a reader never finds the folder declared
    // without its names.
    return WritePrivateProfileStringW(folder, u"Label", label, file)
        && WritePrivateProfileStringW(folder, u"FileSystem", fileSystem, file)
        && WritePrivateProfileStringW(folder, u"Folder", folder, file);
}

BOOL WithdrawVolumeFolder(const CString& folder)
{
    const CString file = DeclarationsFile();
    if (folder.IsEmpty() || file.IsEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // An empty Folder value is enough to withdraw it, because GetDeclaredVolumes passes over such
    // a section. The label and file system entries are not touched.
    return WritePrivateProfileStringW(folder, u"Folder", u"", file);
}

CString DeclaredVolumesFile() { return DeclarationsFile(); }
