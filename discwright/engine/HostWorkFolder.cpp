#include "discwright/engine/HostWorkFolder.h"

#include "discwright/engine/HostContent.h"
#include "platform/base/CrtRandom.h"
#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/Threads.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::atomic<BOOL> g_bDeleteWorkFiles { FALSE };
std::atomic<BOOL> g_bImageBuilt { FALSE };

namespace {

// The export request carries the path in 256 UTF-16 units with the NUL.
constexpr int kMaxWorkFilePath = 255;

struct CWorkFolderState {
    CString folder;     // ends with '/' once SetWorkFolder ran
    CString base;       // ends with '/'; empty before SetWorkFolder
    bool created { false };
    CString imageFolder;
    CString madeDefault; // the fresh folder made when no temp variable was set
};

CWorkFolderState& State()
{
    static CWorkFolderState state;
    return state;
}

// The state is set on the user-interface thread, but the first use may
// come from any thread that opens a movie (two decoders on two threads
// both ask for the folder at once).
std::mutex& StateLock()
{
    static std::mutex lock;
    return lock;
}

CString WithSlash(CString path)
{
    path = PathNormalize(path);
    if (path.IsEmpty() || path[path.GetLength() - 1] != u'/')
        path += u'/';
    return path;
}

CString WithoutSlash(CString path)
{
    path = PathNormalize(path);
    if (path.GetLength() > 1 && path[path.GetLength() - 1] == u'/')
        path.Delete(path.GetLength() - 1);
    return path;
}

CString EnvironmentValue(const char16_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return CString();
    CString value;
    const DWORD written = GetEnvironmentVariableW(name, value.GetBufferSetLength(static_cast<int>(size)), size);
    value.ReleaseBuffer(written < size ? static_cast<int>(written) : 0);
    return value;
}

bool FolderExists(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Deletes what the open folder holds, entry by entry, without following a
// link anywhere: links and files are unlinked, folders are opened relative
// to their parent with O_NOFOLLOW.
bool EmptyFolderAt(int folderFd)
{
    DIR* listing = fdopendir(folderFd);
    if (listing == nullptr) {
        close(folderFd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (fstatat(dirfd(listing), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int child = openat(dirfd(listing), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !EmptyFolderAt(child) || unlinkat(dirfd(listing), name.c_str(), AT_REMOVEDIR) != 0)
                ok = false;
        } else if (unlinkat(dirfd(listing), name.c_str(), 0) != 0)
            ok = false;
    }
    closedir(listing);
    return ok;
}

} // namespace

void EnsureWorkFolder()
{
    std::lock_guard guard(StateLock());
    CWorkFolderState& state = State();
    if (!state.folder.IsEmpty())
        return;
    state.folder = EnvironmentValue(u"TEMP");
    if (state.folder.IsEmpty())
        state.folder = EnvironmentValue(u"TMP");
    if (state.folder.IsEmpty()) {
        // Never a root nor a folder others write to: a fresh folder of the
        // user's own (mode 0700) in the temporary folder.
        char16_t buffer[MAX_PATH + 1] {};
        const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
        std::string pattern;
        if (length > 0 && length <= MAX_PATH && WidePathToNative(CString(buffer) + u"DVD_Work-XXXXXX", pattern)
            && mkdtemp(pattern.data()) != nullptr) {
            std::u16string wide;
            if (Utf8ToUtf16(pattern, wide)) {
                state.madeDefault = CString(wide.c_str());
                state.folder = state.madeDefault + u"/";
            } else {
                rmdir(pattern.c_str());
            }
        }
    }
}

const CString& GetWorkFolder() { return State().folder; }
const CString& GetWorkBase() { return State().base; }

void SetWorkFolder(const CString& baseIn, BOOL deleteTree, BOOL computeOnly, BOOL randomSuffix)
{
    std::lock_guard guard(StateLock());
    CWorkFolderState& state = State();
    const CString base = WithSlash(baseIn);
    CString folder;
    bool make = false;
    if (randomSuffix) {
        state.base = base;
        folder = base + u"DVD_Temp-" + MakeRandomFolderTag();
        make = true;
    } else {
        // The folder made earlier is kept, unless it has gone since (an
        // old build's output cleared with it): then it is made again.
        if (state.created && PathFolder(WithoutSlash(state.folder)) == base && FolderExists(WithoutSlash(state.folder)))
            return;
        state.base = base;
        folder = base + u"DVD_Temp";
        if (computeOnly) {
            state.folder = folder + u"/";
            return;
        }
        state.created = true;
        if (FolderExists(folder)) {
            if (deleteTree)
                DeleteFolderTree(folder);
            else
                RemoveDirectoryW(folder); // only when empty
        }
        if (!CreateDirectoryW(folder, nullptr)) {
            folder += u"-" + MakeRandomFolderTag();
            make = true;
        }
    }
    if (make) {
        if (CreateDirectoryW(folder, nullptr))
            state.created = true;
        else {
            folder = base + u"DVD_Temp";
            state.created = false;
        }
    }
    state.folder = folder + u"/";
}

BOOL CleanupWorkFolder()
{
    std::lock_guard guard(StateLock());
    CWorkFolderState& state = State();
    const bool deleteFiles = g_bDeleteWorkFiles.load() != FALSE;
    if (state.created) {
        if (deleteFiles)
            DeleteFolderTree(state.folder);
        else
            RemoveDirectoryW(WithoutSlash(state.folder));
        state.created = false;
    }
    if (!state.madeDefault.IsEmpty()) {
        if (deleteFiles)
            DeleteFolderTree(state.madeDefault);
        else
            RemoveDirectoryW(state.madeDefault); // only when empty
        // The next link makes a fresh one.
        if (state.folder == state.madeDefault + u"/")
            state.folder.Empty();
        state.madeDefault.Empty();
    }
    // Only the image this program built, in the folder it was built in.
    if (deleteFiles && !state.base.IsEmpty() && g_bImageBuilt.load() && !state.imageFolder.IsEmpty()) {
        DeleteFolderTree(PathJoin(state.imageFolder, u"VIDEO_TS"));
        DeleteFolderTree(PathJoin(state.imageFolder, u"AUDIO_TS"));
    }
    return TRUE;
}

BOOL DeleteFolderTree(const CString& path)
{
    std::string native;
    if (!WidePathToNative(WithoutSlash(path), native))
        return FALSE;
    if (native.empty() || native == "/")
        return FALSE;
    struct stat st {};
    if (lstat(native.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? TRUE : FALSE;
    if (!S_ISDIR(st.st_mode))
        return FALSE; // not a folder (a link to one is not followed)
    if (rmdir(native.c_str()) == 0)
        return TRUE;
    const int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return FALSE;
    EmptyFolderAt(fd);
    return rmdir(native.c_str()) == 0 ? TRUE : FALSE;
}

CString MakeRandomFolderTag()
{
    CrtSrand(GetTickCount());
    CrtRand();
    const int a = CrtRand();
    const int b = CrtRand();
    CString tag;
    tag.Format(u"%04x%04x", b, a);
    return tag;
}

CString MakeWorkFilePath(const CHostContent& content)
{
    const CString& name = content.m_info.m_strFileName;
    bool bare = !name.IsEmpty() && name != u"." && name != u"..";
    for (int i = 0; bare && i < name.GetLength(); ++i) {
        const char16_t c = name[i];
        bare = c >= 0x20 && c != 0x7F && c != u'/' && c != u'\\';
    }
    if (!bare) {
        SetLastError(ERROR_INVALID_NAME);
        return CString();
    }
    CString folder = State().folder;
    if (folder.IsEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND); // no folder could be made
        return CString();
    }
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != u'/' && folder[folder.GetLength() - 1] != u'\\')
        folder += u'/'; // TEMP as it stood, before SetWorkFolder
    const CString path = folder + name;
    if (path.GetLength() > kMaxWorkFilePath) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return CString();
    }
    return path;
}

void MarkImageBuilt(const CString& imageFolder)
{
    std::lock_guard guard(StateLock());
    State().imageFolder = WithoutSlash(imageFolder);
    g_bImageBuilt = TRUE;
}

void ResetWorkFolderState()
{
    std::lock_guard guard(StateLock());
    State() = CWorkFolderState {};
    g_bDeleteWorkFiles = FALSE;
    g_bImageBuilt = FALSE;
}
