#include "platform/kernel/NamedObjects.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/RuntimeFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kMagic = 0x57494E31; // layout version 1
constexpr int kMaxOpeners = 128;
// Long names keep this much of their encoded form, then a hash of the rest.
constexpr std::size_t kMaxEncodedName = 200;

struct COpener {
    std::int32_t pid;
    std::uint32_t handles; // this process's CSharedObjects of the name
    std::uint64_t startTime;
};

struct CHeader {
    std::uint32_t magic; // written last: a header without it was never finished
    std::uint32_t kind;
    std::uint64_t dataSize;
    COpener openers[kMaxOpeners];
    CSharedSyncState sync;
};
static_assert(sizeof(CHeader) <= static_cast<std::size_t>(CSharedObject::kDataOffset));

std::size_t HeaderMapSize()
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (sizeof(CHeader) + page - 1) / page * page;
}

// SUITE_OBJECT_NAMESPACE gives a run its own namespace (tests running side by
// side use the programs' fixed names); only a plain token is taken.
std::string UserPrefix()
{
    std::string prefix = "winobj.";
    if (const char* space = std::getenv("SUITE_OBJECT_NAMESPACE"); space && *space) {
        const std::string_view token(space);
        const bool plain = token.size() <= 64 && std::all_of(token.begin(), token.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        });
        if (plain)
            prefix += std::string(token) + ".";
    }
    return prefix;
}

// A process's start time, which tells it from a later process given the same
// pid; nullopt once it has ended (a zombie has ended).
std::optional<std::uint64_t> ProcessStartTime(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(end + 1));
    std::string state;
    fields >> state;
    if (state == "Z" || state == "X")
        return std::nullopt;
    // Fields 4 to 21 come between the state (3) and the start time (22).
    std::string skipped;
    for (int field = 4; field < 22; ++field)
        fields >> skipped;
    std::uint64_t start = 0;
    if (!(fields >> start))
        return std::nullopt;
    return start;
}

std::uint64_t OwnStartTime()
{
    return ProcessStartTime(getpid()).value_or(0);
}

bool StripPrefix(std::u16string_view& name, std::u16string_view prefix)
{
    if (name.size() < prefix.size() || !EqualsNoCase(name.substr(0, prefix.size()), prefix))
        return false;
    name.remove_prefix(prefix.size());
    return true;
}

// The folder of the user's objects, made if needed; nullopt with the last
// error set when the user has no private runtime folder.
std::optional<std::string> ObjectFolder()
{
    const std::optional<std::filesystem::path> runtime = UserRuntimeFolder();
    if (!runtime) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    const std::filesystem::path folder = *runtime / "suite-objects";
    if (!MakePrivateFolder(folder)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    return folder.string();
}

// The file of an object name, in the objects folder; false with the last
// error set when the name cannot be one.
bool MakeKey(LPCWSTR name, std::string& key)
{
    std::u16string_view rest(name);
    if (rest.size() > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    if (!StripPrefix(rest, u"Global\\"))
        StripPrefix(rest, u"Local\\");
    if (rest.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (rest.find(u'\\') != std::u16string_view::npos) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::string utf8;
    if (!Utf16ToUtf8(rest, utf8)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    std::string encoded;
    for (const unsigned char c : utf8) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
            || c == '-') {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    if (encoded.size() > kMaxEncodedName) {
        std::uint64_t hash = 14695981039346656037ull; // FNV-1a
        for (const unsigned char c : utf8)
            hash = (hash ^ c) * 1099511628211ull;
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
        encoded = encoded.substr(0, kMaxEncodedName - 20) + tail;
    }
    const std::optional<std::string> folder = ObjectFolder();
    if (!folder)
        return false;
    key = *folder + "/" + UserPrefix() + encoded;
    return true;
}

// Serialises opening, creating and removing names among all processes of
// the user. flock goes with the process, so a dead holder frees it.
class CNamespaceLock {
public:
    // The lock file of the folder that holds `key`; no object's file is
    // named like it, since theirs all start with "winobj.".
    explicit CNamespaceLock(const std::string& key)
    {
        // One lock for the user, whatever the namespace: namespaces come and
        // go with test runs and must leave nothing behind.
        const std::string path = key.substr(0, key.rfind('/') + 1) + "lock";
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            SetLastError(Win32ErrorFromErrno(errno));
            return;
        }
        struct stat st {};
        if (fstat(m_fd, &st) != 0 || st.st_uid != geteuid()) {
            SetLastError(ERROR_ACCESS_DENIED);
            Close();
            return;
        }
        while (flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                SetLastError(Win32ErrorFromErrno(errno));
                Close();
                return;
            }
        }
    }
    ~CNamespaceLock() { Close(); }
    CNamespaceLock(const CNamespaceLock&) = delete;
    CNamespaceLock& operator=(const CNamespaceLock&) = delete;

    bool IsHeld() const { return m_fd >= 0; }

private:
    void Close()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }
    int m_fd { -1 };
};

// The CSharedObjects of this process by key. A forked child starts its own:
// the parent's openings are not the child's.
struct CCache {
    std::mutex mutex;
    pid_t pid { 0 };
    std::unordered_map<std::string, std::weak_ptr<CSharedObject>> objects;
};

CCache& Cache()
{
    // Never destroyed: threads still running at exit may close objects.
    static CCache& cache = *std::make_unique<CCache>().release();
    return cache;
}

CHeader& HeaderOf(void* mapping) { return *static_cast<CHeader*>(mapping); }

// Forgets the openers that have died; the number still alive.
int PruneOpeners(CHeader& header)
{
    int alive = 0;
    for (COpener& opener : header.openers) {
        if (opener.pid == 0)
            continue;
        const std::optional<std::uint64_t> start = ProcessStartTime(opener.pid);
        if (start && *start == opener.startTime)
            ++alive;
        else
            opener = COpener {};
    }
    return alive;
}

bool AddOpener(CHeader& header)
{
    const pid_t self = getpid();
    COpener* free = nullptr;
    for (COpener& opener : header.openers) {
        if (opener.pid == self) {
            ++opener.handles;
            return true;
        }
        if (opener.pid == 0 && !free)
            free = &opener;
    }
    if (!free)
        return false;
    *free = COpener { self, 1, OwnStartTime() };
    return true;
}

void RemoveOpener(CHeader& header)
{
    for (COpener& opener : header.openers) {
        if (opener.pid == getpid() && --opener.handles == 0)
            opener = COpener {};
    }
}

long Futex(std::uint32_t* word, int op, std::uint32_t value, const timespec* timeout)
{
    return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

} // namespace

void InitSharedMutex(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

std::shared_ptr<CSharedObject> CSharedObject::Open(
    LPCWSTR name, ESharedKind kind, bool create, ULONGLONG dataSize, const CInit& init, bool& existed)
{
    std::string key;
    if (!MakeKey(name, key))
        return nullptr;
    // Declared before the lock: should this be the last reference, the
    // destructor takes the lock itself.
    std::shared_ptr<CSharedObject> object;
    CCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    if (cache.pid != getpid()) {
        cache.objects.clear();
        cache.pid = getpid();
    }
    const auto it = cache.objects.find(key);
    if (it != cache.objects.end()) {
        object = it->second.lock();
        if (object) {
            if (object->m_kind != kind) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            existed = true;
            return object;
        }
    }
    CNamespaceLock namespaceLock(key);
    if (!namespaceLock.IsHeld())
        return nullptr;
    object = std::make_shared<CSharedObject>(CKey {});
    if (!object->Attach(key, kind, create, dataSize, init, existed))
        return nullptr;
    cache.objects[key] = object;
    return object;
}

bool CSharedObject::Attach(
    const std::string& key, ESharedKind kind, bool create, ULONGLONG dataSize, const CInit& init, bool& existed)
{
    m_key = key;
    m_kind = kind;
    m_pid = getpid();
    const std::string& path = key;
    const auto fail = [this](DWORD error) {
        Detach();
        SetLastError(error);
        return false;
    };

    bool fresh = false;
    m_fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0 && errno == ENOENT) {
        if (!create)
            return fail(ERROR_FILE_NOT_FOUND);
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        fresh = true;
    }
    if (m_fd < 0)
        return fail(errno == EACCES ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(errno));
    struct stat st {};
    if (fstat(m_fd, &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode))
        return fail(ERROR_ACCESS_DENIED);

    const std::size_t headerSize = HeaderMapSize();
    if (!fresh) {
        bool usable = static_cast<std::size_t>(st.st_size) >= headerSize;
        if (usable) {
            m_header = mmap(nullptr, headerSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
            if (m_header == MAP_FAILED) {
                m_header = nullptr;
                return fail(Win32ErrorFromErrno(errno));
            }
            CHeader& header = HeaderOf(m_header);
            usable = __atomic_load_n(&header.magic, __ATOMIC_ACQUIRE) == kMagic && PruneOpeners(header) > 0;
        }
        if (!usable) {
            // Left by processes that are all gone.
            if (!create) {
                unlink(path.c_str());
                return fail(ERROR_FILE_NOT_FOUND);
            }
            fresh = true;
        } else if (HeaderOf(m_header).kind != static_cast<std::uint32_t>(kind)) {
            return fail(ERROR_INVALID_HANDLE);
        }
    }

    if (fresh) {
        if (m_header)
            munmap(m_header, headerSize);
        m_header = nullptr;
        const ULONGLONG total = kind == ESharedKind::FileMapping ? kDataOffset + dataSize : headerSize;
        // Cutting to 0 first drops any stale bytes: the new object reads as zeros.
        if (total > static_cast<ULONGLONG>(LLONG_MAX) || ftruncate(m_fd, 0) != 0
            || ftruncate(m_fd, static_cast<off_t>(total)) != 0)
            return fail(errno == EFBIG || errno == EINVAL ? ERROR_NOT_ENOUGH_MEMORY : Win32ErrorFromErrno(errno));
        m_header = mmap(nullptr, headerSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (m_header == MAP_FAILED) {
            m_header = nullptr;
            return fail(Win32ErrorFromErrno(errno));
        }
        CHeader& header = HeaderOf(m_header);
        header.kind = static_cast<std::uint32_t>(kind);
        header.dataSize = dataSize;
        InitSharedMutex(&header.sync.guard);
        if (init)
            init(header.sync);
    }
    if (!AddOpener(HeaderOf(m_header)))
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    if (fresh)
        __atomic_store_n(&HeaderOf(m_header).magic, kMagic, __ATOMIC_RELEASE);
    existed = !fresh;
    return true;
}

void CSharedObject::Detach()
{
    if (m_header)
        munmap(m_header, HeaderMapSize());
    m_header = nullptr;
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

CSharedObject::~CSharedObject()
{
    // An object inherited through fork belongs to the parent's books.
    if (m_header && m_pid == getpid()) {
        CCache& cache = Cache();
        std::lock_guard lock(cache.mutex);
        const auto it = cache.objects.find(m_key);
        if (it != cache.objects.end() && it->second.expired())
            cache.objects.erase(it);
        CNamespaceLock namespaceLock(m_key);
        if (namespaceLock.IsHeld()) {
            CHeader& header = HeaderOf(m_header);
            RemoveOpener(header);
            if (PruneOpeners(header) == 0) {
                // Only if the name still means this very object.
                struct stat mine {}, named {};
                if (fstat(m_fd, &mine) == 0 && lstat(m_key.c_str(), &named) == 0 && mine.st_ino == named.st_ino
                    && mine.st_dev == named.st_dev)
                    unlink(m_key.c_str());
            }
        }
    }
    Detach();
}

CSharedSyncState& CSharedObject::Sync() { return HeaderOf(m_header).sync; }

ULONGLONG CSharedObject::DataSize() const { return HeaderOf(m_header).dataSize; }

void CSharedObject::LockGuard()
{
    // A process that died inside the few instructions under the guard leaves
    // counters that are still whole numbers; carry on with them.
    if (pthread_mutex_lock(&Sync().guard) == EOWNERDEAD)
        pthread_mutex_consistent(&Sync().guard);
}

void CSharedObject::UnlockGuard() { pthread_mutex_unlock(&Sync().guard); }

std::uint32_t CSharedObject::Generation() { return __atomic_load_n(&Sync().generation, __ATOMIC_SEQ_CST); }

void CSharedObject::Changed()
{
    __atomic_add_fetch(&Sync().generation, 1, __ATOMIC_SEQ_CST);
    Futex(&Sync().generation, FUTEX_WAKE, INT_MAX, nullptr);
}

void CSharedObject::WaitChange(std::uint32_t seen, std::chrono::nanoseconds timeout)
{
    if (timeout < std::chrono::nanoseconds::zero()) {
        Futex(&Sync().generation, FUTEX_WAIT, seen, nullptr);
        return;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec relative { static_cast<time_t>(seconds.count()), static_cast<long>((timeout - seconds).count()) };
    Futex(&Sync().generation, FUTEX_WAIT, seen, &relative);
}
