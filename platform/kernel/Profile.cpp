#include "platform/kernel/Profile.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Paths.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr size_t kMaxCachedFiles = 32;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::u16string Folded(std::u16string_view s)
{
    std::u16string out(s);
    for (auto& c : out)
        c = ToLowerChar(c);
    return out;
}

// One line of the file, kept byte for byte so that everything a write does
// not touch is written back as it was.
struct CIniLine {
    std::string raw;
    std::u16string key; // folded; empty when the line holds no key
    size_t valueStart { 0 };
};

struct CIniSection {
    std::string header; // empty for the lines before the first section
    bool matchable { false };
    std::vector<CIniLine> lines;
    std::unordered_map<std::u16string, size_t> keys; // first line of each key
};

class CIniDocument {
public:
    static CIniDocument Parse(std::string_view bytes);
    std::string Serialize() const;
    // The value of the key, trimmed and unquoted; false when missing.
    bool Find(std::u16string_view section, std::u16string_view key, std::u16string& value) const;
    // The names of the sections, in file order, each once (the first spelling).
    std::vector<std::u16string> SectionNames() const;
    void Set(const std::string& section, std::u16string_view foldedSection, const std::string& key,
        std::u16string_view foldedKey, const std::string& value);

private:
    void AddLine(std::string raw);

    bool m_bom { false };
    std::string m_eol { "\r\n" };
    std::vector<CIniSection> m_sections { CIniSection {} };
    std::unordered_map<std::u16string, size_t> m_index; // first section of each name
};

void CIniDocument::AddLine(std::string raw)
{
    const std::string_view text = TrimBlanks(raw);
    std::u16string decoded;
    const bool valid = Utf8ToUtf16(text, decoded);
    if (!text.empty() && text.front() == '[') {
        CIniSection section;
        section.header = std::move(raw);
        std::string_view name = text.substr(1);
        if (const size_t close = name.find(']'); close != std::string_view::npos)
            name = name.substr(0, close);
        std::u16string wide;
        // A header that is not valid text still opens a section, so that
        // its keys are never taken for those of the section before it.
        section.matchable = valid && Utf8ToUtf16(TrimBlanks(name), wide);
        if (section.matchable)
            m_index.emplace(Folded(wide), m_sections.size());
        m_sections.push_back(std::move(section));
        return;
    }
    CIniLine line;
    const size_t eq = raw.find('=');
    if (valid && !text.empty() && text.front() != ';' && eq != std::string::npos) {
        std::u16string wideKey;
        const std::string_view keyText = TrimBlanks(std::string_view(raw).substr(0, eq));
        if (!keyText.empty() && Utf8ToUtf16(keyText, wideKey)) {
            line.key = Folded(wideKey);
            line.valueStart = eq + 1;
        }
    }
    CIniSection& current = m_sections.back();
    if (!line.key.empty())
        current.keys.emplace(line.key, current.lines.size());
    line.raw = std::move(raw);
    current.lines.push_back(std::move(line));
}

CIniDocument CIniDocument::Parse(std::string_view bytes)
{
    CIniDocument doc;
    if (bytes.starts_with(kUtf8Bom)) {
        doc.m_bom = true;
        bytes.remove_prefix(kUtf8Bom.size());
    }
    if (const size_t lf = bytes.find('\n'); lf != std::string_view::npos && (lf == 0 || bytes[lf - 1] != '\r'))
        doc.m_eol = "\n";
    while (!bytes.empty()) {
        size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        doc.AddLine(std::string(line));
    }
    return doc;
}

std::string CIniDocument::Serialize() const
{
    size_t total = m_bom ? kUtf8Bom.size() : 0;
    for (const auto& section : m_sections) {
        total += section.header.size() + m_eol.size();
        for (const auto& line : section.lines)
            total += line.raw.size() + m_eol.size();
    }
    std::string out;
    out.reserve(total);
    if (m_bom)
        out += kUtf8Bom;
    for (size_t i = 0; i < m_sections.size(); ++i) {
        if (i != 0)
            out.append(m_sections[i].header).append(m_eol);
        for (const auto& line : m_sections[i].lines)
            out.append(line.raw).append(m_eol);
    }
    return out;
}

bool CIniDocument::Find(std::u16string_view section, std::u16string_view key, std::u16string& value) const
{
    const auto s = m_index.find(Folded(section));
    if (s == m_index.end())
        return false;
    const CIniSection& sec = m_sections[s->second];
    const auto k = sec.keys.find(Folded(key));
    if (k == sec.keys.end())
        return false;
    const CIniLine& line = sec.lines[k->second];
    std::string_view text = TrimBlanks(std::string_view(line.raw).substr(line.valueStart));
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    return Utf8ToUtf16(text, value);
}

void CIniDocument::Set(const std::string& section, std::u16string_view foldedSection, const std::string& key,
    std::u16string_view foldedKey, const std::string& value)
{
    auto s = m_index.find(std::u16string(foldedSection));
    if (s == m_index.end()) {
        CIniSection& last = m_sections.back();
        const bool fileEmpty = m_sections.size() == 1 && last.lines.empty();
        if (!fileEmpty && !(last.lines.empty() ? last.header.empty() : TrimBlanks(last.lines.back().raw).empty()))
            last.lines.push_back(CIniLine {});
        CIniSection added;
        added.header = "[" + section + "]";
        added.matchable = true;
        m_sections.push_back(std::move(added));
        s = m_index.emplace(std::u16string(foldedSection), m_sections.size() - 1).first;
    }
    CIniSection& sec = m_sections[s->second];
    if (const auto k = sec.keys.find(std::u16string(foldedKey)); k != sec.keys.end()) {
        CIniLine& line = sec.lines[k->second];
        line.raw.resize(line.valueStart);
        line.raw += value;
        return;
    }
    // A new key goes after the last line of substance in its section, ahead
    // of the blank lines that part it from the next one.
    size_t pos = sec.lines.size();
    while (pos > 0 && TrimBlanks(sec.lines[pos - 1].raw).empty())
        --pos;
    CIniLine line;
    line.raw = key + "=" + value;
    line.key = std::u16string(foldedKey);
    line.valueStart = key.size() + 1;
    sec.lines.insert(sec.lines.begin() + static_cast<std::ptrdiff_t>(pos), std::move(line));
    sec.keys.emplace(std::u16string(foldedKey), pos);
}

// What a file was when it was parsed: a rename, a rewrite or a touch changes it.
struct CFileIdentity {
    dev_t dev { 0 };
    ino_t ino { 0 };
    off_t size { 0 };
    timespec mtime {};
    timespec ctime {};

    static CFileIdentity Of(const struct stat& st)
    {
        return CFileIdentity { st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim };
    }
    bool operator==(const CFileIdentity& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec
            && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// A parsed file. The descriptor stays open while the entry lives: the inode
// it pins cannot be given to a later file, so an equal identity always means
// the very file that was parsed.
struct CCachedFile {
    CIniDocument doc;
    CFileIdentity identity;
    int fd { -1 };

    CCachedFile() = default;
    CCachedFile(const CCachedFile&) = delete;
    CCachedFile& operator=(const CCachedFile&) = delete;
    ~CCachedFile()
    {
        if (fd >= 0)
            close(fd);
    }
};

enum class LoadResult { Loaded, Missing, Failed };
std::vector<std::u16string> CIniDocument::SectionNames() const
{
    std::vector<std::u16string> names;
    for (size_t i = 1; i < m_sections.size(); ++i) {
        std::string_view name = TrimBlanks(m_sections[i].header).substr(1);
        if (const size_t close = name.find(']'); close != std::string_view::npos)
            name = name.substr(0, close);
        std::u16string wide;
        if (!m_sections[i].matchable || !Utf8ToUtf16(TrimBlanks(name), wide))
            continue;
        const auto first = m_index.find(Folded(wide));
        if (first != m_index.end() && first->second == i)
            names.push_back(std::move(wide));
    }
    return names;
}

// Parsed files by path, checked against the file on every call. Nothing is
// held back: a write reaches the file before its call returns.
class CProfileCache {
public:
    static CProfileCache& Instance()
    {
        // Never destroyed, so that nothing runs at exit (a forked child's
        // exit included).
        static CProfileCache& cache = *new CProfileCache;
        return cache;
    }

    std::mutex& Lock() { return m_mutex; }

    // With the lock held. Missing: the file does not exist (a fresh, empty
    // document is returned). Failed: it cannot be read; last error set.
    LoadResult Load(const std::string& path, CCachedFile*& file);
    // Puts the document on disk in place of the file; on failure the file is
    // as it was, the entry is dropped and the last error set.
    bool Store(const std::string& path, CCachedFile& file);
    bool SyncWritten();

private:
    CProfileCache()
    {
        // A fork while another thread holds the lock would leave the child's
        // copy of it held for ever.
        pthread_atfork([] { Instance().m_mutex.lock(); }, [] { Instance().m_mutex.unlock(); },
            [] { Instance().m_mutex.unlock(); });
    }

    std::map<std::string, std::unique_ptr<CCachedFile>> m_files;
    std::set<std::string> m_unsynced;
    std::mutex m_mutex;
};

// Made while the program starts, before any thread can fork: a child forked
// while another thread was still making it would find it half made.
[[maybe_unused]] const bool g_cacheMade = (CProfileCache::Instance(), true);

bool ReadAll(int fd, std::string& bytes)
{
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(chunk, static_cast<size_t>(n));
    }
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

LoadResult CProfileCache::Load(const std::string& path, CCachedFile*& file)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        m_files.erase(path);
        if (errno != ENOENT && errno != ENOTDIR) {
            SetLastError(Win32ErrorFromErrno(errno));
            return LoadResult::Failed;
        }
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        auto fresh = std::make_unique<CCachedFile>();
        file = fresh.get();
        m_files[path] = std::move(fresh);
        return LoadResult::Missing;
    }
    if (S_ISDIR(st.st_mode)) {
        m_files.erase(path);
        SetLastError(ERROR_ACCESS_DENIED);
        return LoadResult::Failed;
    }
    auto it = m_files.find(path);
    if (it != m_files.end() && it->second->fd >= 0 && it->second->identity == CFileIdentity::Of(st)) {
        file = it->second.get();
        return LoadResult::Loaded;
    }

    m_files.erase(path);
    auto parsed = std::make_unique<CCachedFile>();
    parsed->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string bytes;
    if (parsed->fd < 0 || fstat(parsed->fd, &st) != 0 || !ReadAll(parsed->fd, bytes)) {
        SetLastError(Win32ErrorFromErrno(errno));
        return LoadResult::Failed;
    }
    if (m_files.size() >= kMaxCachedFiles)
        m_files.clear();
    parsed->doc = CIniDocument::Parse(bytes);
    parsed->identity = CFileIdentity::Of(st);
    file = parsed.get();
    m_files[path] = std::move(parsed);
    return LoadResult::Loaded;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

DWORD StoreError(int err)
{
    return err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(err);
}

// Writes the document beside the file and renames it into place.
bool CProfileCache::Store(const std::string& path, CCachedFile& file)
{
    const std::string bytes = file.doc.Serialize();
    struct stat old {};
    const bool existed = stat(path.c_str(), &old) == 0;

    static thread_local std::mt19937_64 random { std::random_device {}() };
    const size_t slash = path.rfind('/');
    const std::string prefix = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1) + ".";
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = prefix + base + "." + std::to_string(random() % 1000000000ULL) + ".tmp";
        fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int err = errno;
        m_files.erase(path);
        SetLastError(StoreError(err));
        return false;
    }
    struct stat now {};
    bool ok = WriteAll(fd, bytes) && (!existed || fchmod(fd, old.st_mode & 07777) == 0)
        && rename(temp.c_str(), path.c_str()) == 0 && fstat(fd, &now) == 0;
    const int err = errno;
    if (!ok) {
        close(fd);
        unlink(temp.c_str());
        m_files.erase(path);
        SetLastError(StoreError(err));
        return false;
    }
    // The written file is the parsed one from now on.
    if (file.fd >= 0)
        close(file.fd);
    file.fd = fd;
    file.identity = CFileIdentity::Of(now);
    m_unsynced.insert(path);
    return true;
}

bool CProfileCache::SyncWritten()
{
    bool ok = true;
    std::set<std::string> folders;
    for (const auto& path : m_unsynced) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue; // gone since: nothing left to make durable
        ok = fsync(fd) == 0 && ok;
        close(fd);
        folders.insert(FolderOf(path));
    }
    for (const auto& folder : folders) {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
    }
    m_unsynced.clear();
    return ok;
}

// Keeps the writers of every process out of the file's folder while one of
// them reads, changes and replaces a file there. flock goes with the open
// folder, so a writer that dies frees it.
class CFolderLock {
public:
    explicit CFolderLock(const std::string& folder)
    {
        m_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0) {
            m_error = StoreError(errno);
            return;
        }
        while (flock(m_fd, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            // A file system without locks: the write goes on unguarded.
            if (errno != ENOLCK && errno != EOPNOTSUPP)
                m_error = Win32ErrorFromErrno(errno);
            break;
        }
    }
    ~CFolderLock()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    DWORD Error() const { return m_error; }

private:
    int m_fd { -1 };
    DWORD m_error { ERROR_SUCCESS };
};

} // namespace

struct CProfileBatchState {
    std::string path; // as the calls name it, and where it really is
    std::string resolved;
    CCachedFile file;
    DWORD error { ERROR_SUCCESS };
};

namespace {

// The batch of this thread, if one is open.
thread_local CProfileBatchState* t_batch = nullptr;

bool InBatch(const std::string& path) { return t_batch != nullptr && (path == t_batch->path || path == t_batch->resolved); }

// Whether a write to the file may go through.
DWORD CheckWritable(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        // Read-only, as Windows keeps it, even for a user the system would
        // let through.
        return S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    }
    if (errno != ENOENT)
        return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno);
    const std::string folder = FolderOf(path);
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return ERROR_PATH_NOT_FOUND;
    return access(folder.c_str(), W_OK) == 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

bool HasLineBreak(std::u16string_view s) { return s.find_first_of(u"\r\n") != std::u16string_view::npos; }

// Where the file really is, so that a write through a link replaces the
// link's target and not the link.
std::string ResolveLink(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return path;
    std::string resolved(real);
    std::free(real);
    return resolved;
}

} // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
    LPCWSTR fileName)
{
    if (buffer == nullptr || size == 0)
        return 0;
    buffer[0] = 0;
    if (section == nullptr || key == nullptr || fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }

    std::u16string value;
    bool found = false;
    std::string path;
    if (WidePathToNative(fileName, path)) {
        if (InBatch(path)) {
            found = t_batch->file.doc.Find(section, key, value);
        } else {
            CProfileCache& cache = CProfileCache::Instance();
            std::lock_guard lock(cache.Lock());
            CCachedFile* file = nullptr;
            if (cache.Load(path, file) == LoadResult::Loaded)
                found = file->doc.Find(section, key, value);
        }
    }
    if (!found) {
        value = defaultValue != nullptr ? defaultValue : u"";
        while (!value.empty() && (value.back() == u' ' || value.back() == u'\t'))
            value.pop_back();
    }

    size_t count = value.size();
    if (count > size - 1) {
        count = size - 1;
        SetLastError(ERROR_MORE_DATA);
    } else if (found) {
        SetLastError(ERROR_SUCCESS);
    }
    value.copy(buffer, count);
    buffer[count] = 0;
    return static_cast<DWORD>(count);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName)
{
    char16_t text[64];
    // Missing and empty both come back as no characters: both give the default.
    const DWORD n = GetPrivateProfileStringW(section, key, u"", text, 64, fileName);
    if (n == 0)
        return static_cast<UINT>(defaultValue);

    const char16_t* p = text;
    bool negative = false;
    if (*p == u'+' || *p == u'-') {
        negative = *p == u'-';
        ++p;
    }
    std::uint32_t result = 0;
    if (!negative && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
        for (p += 2;; ++p) {
            const char16_t c = ToLowerChar(*p);
            if (c >= u'0' && c <= u'9')
                result = result * 16 + (c - u'0');
            else if (c >= u'a' && c <= u'f')
                result = result * 16 + (c - u'a' + 10);
            else
                break;
        }
    } else {
        for (; *p >= u'0' && *p <= u'9'; ++p)
            result = result * 10 + static_cast<std::uint32_t>(*p - u'0');
    }
    return negative ? 0u - result : result;
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName)
{
    CProfileCache& cache = CProfileCache::Instance();
    if (section == nullptr && key == nullptr && value == nullptr) {
        // Every write is in its file already; this one waits for the disk.
        std::lock_guard lock(cache.Lock());
        return cache.SyncWritten() ? TRUE : FALSE;
    }
    if (section == nullptr || key == nullptr || value == nullptr || fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string_view sectionText(section);
    const std::u16string_view keyText(key);
    const std::u16string_view valueText(value);
    // Anything that would read back as another line, another key or another
    // section is refused rather than written.
    std::u16string trimmedKey(keyText);
    while (!trimmedKey.empty() && (trimmedKey.front() == u' ' || trimmedKey.front() == u'\t'))
        trimmedKey.erase(0, 1);
    if (HasLineBreak(sectionText) || HasLineBreak(keyText) || HasLineBreak(valueText)
        || sectionText.find(u']') != std::u16string_view::npos || keyText.find(u'=') != std::u16string_view::npos
        || trimmedKey.empty() || trimmedKey.front() == u'[' || trimmedKey.front() == u';') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    std::string path, sectionUtf8, keyUtf8, valueUtf8;
    if (!WidePathToNative(fileName, path) || !Utf16ToUtf8(sectionText, sectionUtf8)
        || !Utf16ToUtf8(keyText, keyUtf8) || !Utf16ToUtf8(valueText, valueUtf8)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return FALSE;
    }
    path = ResolveLink(path);
    std::u16string foldedSection(sectionText), foldedKey(trimmedKey);
    while (!foldedKey.empty() && (foldedKey.back() == u' ' || foldedKey.back() == u'\t'))
        foldedKey.pop_back();
    for (auto& c : foldedSection)
        c = ToLowerChar(c);
    for (auto& c : foldedKey)
        c = ToLowerChar(c);
    if (InBatch(path)) {
        t_batch->file.doc.Set(sectionUtf8, foldedSection, keyUtf8, foldedKey, valueUtf8);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }

    std::lock_guard lock(cache.Lock());
    if (const DWORD error = CheckWritable(path); error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    const CFolderLock folderLock(FolderOf(path));
    if (folderLock.Error() != ERROR_SUCCESS) {
        SetLastError(folderLock.Error());
        return FALSE;
    }
    // Read again under the lock when another process changed the file.
    CCachedFile* file = nullptr;
    if (cache.Load(path, file) == LoadResult::Failed)
        return FALSE;
    file->doc.Set(sectionUtf8, foldedSection, keyUtf8, foldedKey, valueUtf8);
    if (!cache.Store(path, *file))
        return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

CProfileBatch::CProfileBatch(LPCWSTR fileName)
{
    auto state = std::make_unique<CProfileBatchState>();
    if (t_batch != nullptr) {
        state->error = ERROR_INVALID_FUNCTION; // one batch at a time
    } else if (fileName == nullptr || !WidePathToNative(fileName, state->path)) {
        state->error = fileName == nullptr ? ERROR_INVALID_PARAMETER : ERROR_NO_UNICODE_TRANSLATION;
    } else {
        state->resolved = ResolveLink(state->path);
        CProfileCache& cache = CProfileCache::Instance();
        std::lock_guard lock(cache.Lock());
        CCachedFile* file = nullptr;
        const LoadResult result = cache.Load(state->resolved, file);
        if (result == LoadResult::Failed)
            state->error = GetLastError();
        else
            state->file.doc = file->doc;
    }
    if (state->error == ERROR_SUCCESS) {
        m_state = state.release();
        t_batch = m_state;
    } else {
        m_error = state->error;
    }
}

CProfileBatch::~CProfileBatch()
{
    if (m_state != nullptr && t_batch == m_state)
        t_batch = nullptr;
    delete m_state;
}

BOOL CProfileBatch::Commit()
{
    if (m_state == nullptr) {
        SetLastError(m_error);
        return FALSE;
    }
    std::unique_ptr<CProfileBatchState> state(m_state);
    m_state = nullptr;
    t_batch = nullptr;
    CProfileCache& cache = CProfileCache::Instance();
    std::lock_guard lock(cache.Lock());
    if (const DWORD error = CheckWritable(state->resolved); error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    const CFolderLock folderLock(FolderOf(state->resolved));
    if (folderLock.Error() != ERROR_SUCCESS) {
        SetLastError(folderLock.Error());
        return FALSE;
    }
    if (!cache.Store(state->resolved, state->file))
        return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR fileName)
{
    if (buffer == nullptr || size == 0)
        return 0;
    buffer[0] = 0;
    if (size >= 2)
        buffer[1] = 0;
    std::string path;
    if (fileName == nullptr || !WidePathToNative(fileName, path))
        return 0;
    std::vector<std::u16string> names;
    if (InBatch(path)) {
        names = t_batch->file.doc.SectionNames();
    } else {
        CProfileCache& cache = CProfileCache::Instance();
        std::lock_guard lock(cache.Lock());
        CCachedFile* file = nullptr;
        if (cache.Load(path, file) == LoadResult::Loaded)
            names = file->doc.SectionNames();
    }
    if (size < 2)
        return 0;
    // Whole names only, then the list's closing zero.
    DWORD used = 0;
    for (const std::u16string& name : names) {
        if (used + name.size() + 2 > size) {
            buffer[used] = 0;
            return size - 2;
        }
        name.copy(buffer + used, name.size());
        used += static_cast<DWORD>(name.size());
        buffer[used++] = 0;
    }
    buffer[used] = 0;
    return used;
}
