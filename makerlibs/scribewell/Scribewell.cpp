/*
 * Implements the DR_ functions through which programs list drives, open recorders, erase media and
 * burn a VIDEO_TS folder, for real drives through libburn and for file drives set up in the
 * registry. The state is one CLibrary behind one lock: DR_Initialize fills its drive list, and
 * DR_OpenRecHandle ties a handle to one of the drives. Calls that work on a handle hold a
 * COperation, which keeps other calls off that recorder while the lock itself is free. Erases and
 * burns run on a thread of their own while the caller waits. Failures are kept in error records,
 * which DR_GetLastError hands out.
 */
#include "makerlibs/scribewell/Scribewell.h"

#include "makerlibs/scribewell/CDvdVideoImage.h"
#include "makerlibs/scribewell/CLibburn.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Registry.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 2295104 sectors of 2048 bytes are 4,700,372,992 bytes.
constexpr ULONGLONG kDefaultCapacity = 2295104ull * kImageSectorSize; // a single-layer DVD-R
constexpr DWORD kDefaultSpeed = 11080;                                 // 8x

// One drive of the list: a real one (through libburn) or a file drive.
struct CDrive {
    DriveInfoRecord info;
    // Null marks a file drive; the code that treats the two kinds differently tests this pointer.
    // It belongs to the library's session and must not be used after that has ended.
    burn_drive* real { nullptr };
    std::string path;
    // This and the next two fields are set up for file drives only. A real drive is asked for its
    // medium, space and speeds at each call.
    DWORD mediumType { DR_MEDIUM_DVD_R };
    ULONGLONG capacity { kDefaultCapacity };
    std::vector<DWORD> speeds;
};

// An open handle's state. busy is guarded by the library's lock; grabbed is changed by the call
// that holds the recorder through a COperation, or before the handle is given out.
struct CRecorder {
    std::shared_ptr<CDrive> drive;
    bool grabbed { false };
    bool busy { false };
    DrErrorRecord lastError;
};

// The state shared by all calls. lock guards the fields and is not held while a drive works; idle
// is signalled whenever running drops, for DR_Terminate to wait on.
struct CLibrary {
    std::mutex lock;
    std::condition_variable idle;
    int initCount { 0 };
    int running { 0 };
    std::unique_ptr<CLibburnSession> session;
    std::vector<std::shared_ptr<CDrive>> drives;
    std::map<DRHANDLE, std::shared_ptr<CRecorder>> recorders;
    DRHANDLE nextHandle { 1 };
    DrErrorRecord lastError;
};

CLibrary& Library()
{
    static CLibrary library;
    return library;
}

// code holds the low byte of the result, then the low 16 bits of the system error, high byte
// first: error 28 gives 0 and 28. snprintf cuts a description that is too long and still ends it
// with a zero byte.
void FillError(DrErrorRecord& record, DWORD result, int osError, const std::string& text)
{
    record = DrErrorRecord {};
    record.recorded = 1;
    record.code[0] = static_cast<BYTE>(result);
    record.code[1] = static_cast<BYTE>((osError >> 8) & 0xFF);
    record.code[2] = static_cast<BYTE>(osError & 0xFF);
    record.result = result;
    std::snprintf(record.description, sizeof record.description, "%s", text.c_str());
}

// Records a failure for the recorder (when there is one) and the library;
// the caller holds the library's lock.
DWORD RecordLocked(CRecorder* recorder, DWORD result, int osError, const std::string& text)
{
    CLibrary& library = Library();
    FillError(library.lastError, result, osError, text);
    if (recorder != nullptr)
        recorder->lastError = library.lastError;
    return result;
}

// For callers that do not hold the library's lock. The mutex is not recursive, so code already
// under the lock must use RecordLocked.
DWORD Record(CRecorder* recorder, DWORD result, int osError, const std::string& text)
{
    const std::lock_guard<std::mutex> guard(Library().lock);
    return RecordLocked(recorder, result, osError, text);
}

// One call's hold on a recorder: the recorder is busy until it ends, and
// DR_Terminate waits for it.
class COperation {
public:
    // Looks the handle up and marks its recorder busy in one step under the lock, so two calls
    // cannot both get it. On failure m_recorder stays empty and Result tells why; callers must
    // test the object before they use Recorder or Drive.
    explicit COperation(DRHANDLE handle)
    {
        CLibrary& library = Library();
        const std::lock_guard<std::mutex> guard(library.lock);
        const auto found = library.recorders.find(handle);
        if (found == library.recorders.end()) {
            m_result = RecordLocked(nullptr, DR_RESULT_NO_DRIVE, 0, "The recorder handle is not known.");
            return;
        }
        // This is also what a progress callback meets when it calls back with the handle that is
        // being erased or burned.
        if (found->second->busy) {
            m_result = RecordLocked(found->second.get(), DR_RESULT_BUSY, 0, "The recorder is busy with another operation.");
            return;
        }
        // The shared pointer keeps the recorder alive even after DR_CloseRecHandle has taken it
        // out of the map.
        m_recorder = found->second;
        m_recorder->busy = true;
        ++library.running;
    }
    ~COperation()
    {
        if (!m_recorder)
            return;
        CLibrary& library = Library();
        const std::lock_guard<std::mutex> guard(library.lock);
        m_recorder->busy = false;
        --library.running;
        // Signalled under the lock, after the count has dropped, so that DR_Terminate cannot miss
        // the change.
        library.idle.notify_all();
    }
    COperation(const COperation&) = delete;
    COperation& operator=(const COperation&) = delete;

    explicit operator bool() const { return m_recorder != nullptr; }
    DWORD Result() const { return m_result; }
    CRecorder& Recorder() const { return *m_recorder; }
    CDrive& Drive() const { return *m_recorder->drive; }

private:
    std::shared_ptr<CRecorder> m_recorder;
    DWORD m_result { DR_RESULT_SUCCESS };
};

// Settings.
class CKey {
public:
    // A key that cannot be opened leaves m_key null; Number and Text then answer with their
    // fallback, so callers need no test of their own.
    CKey(HKEY parent, const std::string& path)
    {
        if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~CKey()
    {
        if (m_key != nullptr)
            RegCloseKey(m_key);
    }
    CKey(const CKey&) = delete;
    CKey& operator=(const CKey&) = delete;
    explicit operator bool() const { return m_key != nullptr; }

    // Accepts a DWORD of 4 bytes or a QWORD of 8; a value of another type or size gives the
    // fallback. The 4 bytes are copied into the low half of a zeroed value, which relies on a
    // little-endian machine.
    ULONGLONG Number(const char* name, ULONGLONG fallback) const
    {
        BYTE data[8] = {};
        DWORD type = 0, size = sizeof data;
        if (m_key == nullptr || RegQueryValueExA(m_key, name, nullptr, &type, data, &size) != ERROR_SUCCESS)
            return fallback;
        ULONGLONG value = 0;
        if (type == REG_DWORD && size == 4)
            std::memcpy(&value, data, 4);
        else if (type == REG_QWORD && size == 8)
            std::memcpy(&value, data, 8);
        else
            return fallback;
        return value;
    }
    std::string Text(const char* name, const std::string& fallback) const
    {
        DWORD type = 0, size = 0;
        // The first query asks only for type and size, the second fetches the text into a buffer
        // of that size.
        if (m_key == nullptr || RegQueryValueExA(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS
            || type != REG_SZ)
            return fallback;
        std::string text(size, '\0');
        if (RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
            return fallback;
        // The stored size may count the closing zero byte, so the text is cut at the first zero.
        text.resize(std::strlen(text.c_str()));
        return text;
    }

private:
    HKEY m_key { nullptr };
};

std::string KeyPath()
{
    std::string path;
    // Narrows each UTF-16 unit to one byte, which keeps the key's name intact only while it is
    // plain ASCII.
    for (const char16_t* c = kScribewellKey; *c != 0; ++c)
        path += static_cast<char>(*c);
    return path;
}

// "11080, 5540": speeds in kB/s; anything that is not a positive number
// drops the list.
std::vector<DWORD> ParseSpeeds(const std::string& text)
{
    std::vector<DWORD> speeds;
    size_t at = 0;
    while (at < text.size()) {
        // Without another comma, find gives npos and min turns it into the end of the text. In
        // "11080, 5540" the items end at 5 and 11, and at then becomes 12, which ends the loop.
        const size_t end = std::min(text.find(',', at), text.size());
        std::string item = text.substr(at, end - at);
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        char* stop = nullptr;
        errno = 0;
        const unsigned long long value = item.empty() ? 0 : std::strtoull(item.c_str(), &stop, 10);
        // *stop must be the closing zero, so "8x" is refused, as is an empty item between two
        // commas. A comma at the very end is accepted, because the loop ends before another item
        // is taken.
        if (item.empty() || *stop != 0 || errno != 0 || value == 0 || value >= DR_SPEED_MAX)
            return {};
        speeds.push_back(static_cast<DWORD>(value));
        at = end + 1;
    }
    std::sort(speeds.begin(), speeds.end(), std::greater<DWORD>());
    speeds.erase(std::unique(speeds.begin(), speeds.end()), speeds.end());
    return speeds;
}

// The file drives "FileDrives\0", "FileDrives\1", ... up to the first
// missing one. A drive whose path is not absolute is left out.
std::vector<std::shared_ptr<CDrive>> ReadFileDrives()
{
    std::vector<std::shared_ptr<CDrive>> drives;
    for (int n = 0; n < 100; ++n) {
        // Numbers must run on from 0: with keys 0, 1 and 3, drive 3 is not read. At most 100 keys,
        // 0 to 99, are looked at.
        const CKey key(HKEY_CURRENT_USER, KeyPath() + "\\FileDrives\\" + std::to_string(n));
        if (!key)
            break;
        auto drive = std::make_shared<CDrive>();
        drive->path = key.Text("Path", "");
        std::replace(drive->path.begin(), drive->path.end(), '\\', '/');
        // Unlike a missing key, a bad path only skips its own number. LookAtFile relies on the
        // leading slash when it looks for the folder.
        if (drive->path.empty() || drive->path[0] != '/')
            continue;
        drive->mediumType = static_cast<DWORD>(key.Number("MediumType", DR_MEDIUM_DVD_R));
        drive->capacity = key.Number("Capacity", kDefaultCapacity);
        drive->speeds = ParseSpeeds(key.Text("Speeds", ""));
        if (drive->speeds.empty())
            drive->speeds = { kDefaultSpeed };
        DriveInfoRecord& info = drive->info;
        std::snprintf(info.vendor, sizeof info.vendor, "%s", key.Text("Vendor", "FILE").c_str());
        std::snprintf(info.product, sizeof info.product, "%s", key.Text("Product", "DVD image file").c_str());
        std::snprintf(info.revision, sizeof info.revision, "%s", key.Text("Revision", "1.0").c_str());
        info.hostAdapter = 0xFF;
        info.target = 0;
        // The key's number, not the place in the drive list: the two differ when real drives come
        // first or a key was skipped.
        info.unit = static_cast<BYTE>(n);
        info.capabilities = DR_MEDIUM_DVD_R | DR_MEDIUM_DVD_RW | DR_MEDIUM_DVD_PLUS_R | DR_MEDIUM_DVD_PLUS_RW
            | drive->mediumType;
        drives.push_back(drive);
    }
    return drives;
}

// A file drive holds its medium while its path is a regular file or can
// become one; the medium is blank while the file is empty or missing.
struct CFileMedium {
    bool present { false };
    ULONGLONG size { 0 };
    int osError { 0 };
};
// Something at the path that is not a regular file, such as a folder, counts as no medium.
CFileMedium LookAtFile(const CDrive& drive)
{
    CFileMedium medium;
    struct stat info {};
    if (::stat(drive.path.c_str(), &info) == 0) {
        medium.present = S_ISREG(info.st_mode);
        medium.size = static_cast<ULONGLONG>(info.st_size);
        return medium;
    }
    medium.osError = errno;
    const size_t slash = drive.path.find_last_of('/');
    // For "/disc.iso" the only slash is at 0, and an empty folder name would not be found, so the
    // root is named outright.
    const std::string folder = slash == 0 ? "/" : drive.path.substr(0, slash);
    medium.present = errno == ENOENT && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return medium;
}

void FileDiscInfo(const CDrive& drive, DiscInfoRecord& info)
{
    info = DiscInfoRecord {};
    const CFileMedium medium = LookAtFile(drive);
    if (!medium.present)
        return;
    const DWORD capacity = static_cast<DWORD>(std::min<ULONGLONG>(drive.capacity / kImageSectorSize, 0xFFFFFFFF));
    // Rounds up, as a started sector is used: 2049 bytes take 2 sectors. The limit at capacity
    // keeps the free sectors below from wrapping when the file is larger than the drive's set
    // capacity.
    const DWORD used = static_cast<DWORD>(std::min<ULONGLONG>((medium.size + kImageSectorSize - 1) / kImageSectorSize, capacity));
    info.mediumType = drive.mediumType;
    info.blank = medium.size == 0;
    info.erasable = (drive.mediumType & DR_MEDIUM_REWRITABLE_DVD) != 0;
    info.profile = 0xFFFF;
    info.usedSectors = used;
    info.freeSectors = capacity - used;
    info.capacityUnits = capacity;
    info.unitSize = kImageSectorSize;
}

// The medium of the recorder's drive; a real drive that was ejected is
// taken again when a medium is back.
void DiscInfoOf(CRecorder& recorder, DiscInfoRecord& info)
{
    CDrive& drive = *recorder.drive;
    if (drive.real == nullptr) {
        FileDiscInfo(drive, info);
        return;
    }
    info = DiscInfoRecord {};
    // If the drive cannot be grabbed, the record stays as initialised, which callers read as no
    // medium; the next call tries again.
    if (!recorder.grabbed)
        recorder.grabbed = GrabRealDrive(drive.real);
    if (recorder.grabbed)
        ReadRealMedium(drive.real, info);
}

// Runs `work` on a thread of Scribewell's own, where the callback is called.
template <class Work>
DWORD RunOnOwnThread(Work work)
{
    // The join makes it valid for work to hold references to the caller's variables, and lets
    // result and errors be read afterwards without a lock. CWriterWatch renames this thread rather
    // than the program's own.
    DWORD result = DR_RESULT_FAILED;
    std::thread thread([&] { result = work(); });
    thread.join();
    return result;
}

// Wraps the C callback. A missing callback answers true, so the work is never stopped; otherwise
// FALSE is the only answer that stops it.
CStageReport ReportTo(DrProgressCallback callback, void* context)
{
    return [callback, context](DWORD stage, DWORD done, DWORD total) {
        DrProgress progress { done, total };
        return callback == nullptr || callback(stage, &progress, context) != FALSE;
    };
}

DWORD EraseFile(const CDrive& drive, const CStageReport& report, CImageError& error)
{
    if (!report(DR_STAGE_ERASE_START, 0, 0))
        return DR_RESULT_STOPPED;
    report(DR_STAGE_ERASING, 0, 1);
    // Without O_CREAT a missing file stays missing, and ENOENT counts as success because such a
    // medium is already blank. O_NONBLOCK keeps the open from hanging if the path has become a
    // pipe.
    const int fd = ::open(drive.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno != ENOENT) {
        error = { DR_RESULT_WRITE_ERROR, errno, "The file " + drive.path + " cannot be emptied: " + std::strerror(errno) };
        return error.result;
    }
    if (fd >= 0)
        ::close(fd);
    report(DR_STAGE_ERASING, 1, 1);
    return DR_RESULT_SUCCESS;
}

} // namespace

// Calls are counted, and only the first does the work; each needs its own DR_Terminate. The lock
// is held throughout, so other calls wait until the drive list is complete. After a failed start
// the count is back at 0 and the next call tries again.
DWORD DR_Initialize()
{
    CLibrary& library = Library();
    const std::lock_guard<std::mutex> guard(library.lock);
    if (library.initCount++ > 0)
        return DR_RESULT_SUCCESS;
    library.session = std::make_unique<CLibburnSession>();
    if (!library.session->Started()) {
        library.session.reset();
        library.initCount = 0;
        return RecordLocked(nullptr, DR_RESULT_FAILED, 0, "The disc recording library cannot start.");
    }
    // Real drives are scanned unless ScanDrives is 0. They come before the file drives, which
    // settles the indexes used by DR_GetDriveInfo and DR_OpenRecHandle.
    if (CKey(HKEY_CURRENT_USER, KeyPath()).Number("ScanDrives", 1) != 0) {
        for (const CLibburnSession::CRealDrive& real : library.session->ScanRealDrives()) {
            auto drive = std::make_shared<CDrive>();
            drive->info = real.info;
            drive->real = real.drive;
            library.drives.push_back(drive);
        }
    }
    for (auto& drive : ReadFileDrives())
        library.drives.push_back(drive);
    return DR_RESULT_SUCCESS;
}

// Only the call that brings the count to 0 shuts down; a call without a matching DR_Initialize
// does nothing. The last one waits for all operations, so it must not be made from a progress
// callback, whose own operation could then never end.
DWORD DR_Terminate()
{
    CLibrary& library = Library();
    std::unique_lock<std::mutex> guard(library.lock);
    if (library.initCount == 0 || --library.initCount > 0)
        return DR_RESULT_SUCCESS;
    // The wait gives up the lock while it sleeps; without that, the running operations could not
    // end in ~COperation.
    library.idle.wait(guard, [&] { return library.running == 0; });
    // Drives are released first, for handles the program left open, and the session goes last,
    // because the drive pointers belong to its scan.
    for (auto& [handle, recorder] : library.recorders)
        if (recorder->grabbed)
            ReleaseRealDrive(recorder->drive->real, false);
    library.recorders.clear();
    library.drives.clear();
    library.session.reset();
    return DR_RESULT_SUCCESS;
}

DWORD DR_GetDriveCount()
{
    const std::lock_guard<std::mutex> guard(Library().lock);
    return static_cast<DWORD>(Library().drives.size());
}

DWORD DR_GetDriveInfo(DWORD index, DriveInfoRecord* info)
{
    CLibrary& library = Library();
    const std::lock_guard<std::mutex> guard(library.lock);
    if (info == nullptr)
        return RecordLocked(nullptr, DR_RESULT_BAD_PARAMETER, 0, "No drive record was given.");
    if (index >= library.drives.size())
        return RecordLocked(nullptr, DR_RESULT_NO_DRIVE, 0, "There is no drive " + std::to_string(index) + ".");
    *info = library.drives[index]->info;
    return DR_RESULT_SUCCESS;
}

// Returns 0 on failure, with the reason in the library's record: DR_GetLastError with handle 0
// fetches it, since no recorder exists yet.
DRHANDLE DR_OpenRecHandle(DWORD index)
{
    CLibrary& library = Library();
    const std::lock_guard<std::mutex> guard(library.lock);
    if (index >= library.drives.size()) {
        RecordLocked(nullptr, DR_RESULT_NO_DRIVE, 0, "There is no drive " + std::to_string(index) + ".");
        return 0;
    }
    auto recorder = std::make_shared<CRecorder>();
    recorder->drive = library.drives[index];
    if (recorder->drive->real != nullptr) {
        // libburn takes a drive once: one recorder per real drive.
        for (const auto& [handle, other] : library.recorders)
            if (other->drive == recorder->drive) {
                RecordLocked(nullptr, DR_RESULT_BUSY, 0, "The drive is open in another recorder.");
                return 0;
            }
        recorder->grabbed = GrabRealDrive(recorder->drive->real);
        if (!recorder->grabbed) {
            int osError = 0;
            const std::string message = TakeLibburnMessage(&osError);
            RecordLocked(nullptr, DR_RESULT_NO_DRIVE, osError, "The drive cannot be opened. " + message);
            return 0;
        }
    }
    const DRHANDLE handle = library.nextHandle++;
    // 0 means failure to callers, so the counter steps over it when it wraps.
    if (library.nextHandle == 0)
        library.nextHandle = 1;
    library.recorders[handle] = recorder;
    return handle;
}

DWORD DR_CloseRecHandle(DRHANDLE handle)
{
    COperation operation(handle);
    if (!operation)
        return operation.Result();
    {
        CLibrary& library = Library();
        const std::lock_guard<std::mutex> guard(library.lock);
        // Out of the map first, so that no new call can find the handle; the operation still holds
        // the recorder for the release.
        library.recorders.erase(handle);
    }
    // Still inside the operation, so that DR_Terminate waits for the release.
    CRecorder& recorder = operation.Recorder();
    if (recorder.grabbed)
        ReleaseRealDrive(recorder.drive->real, false);
    recorder.grabbed = false;
    return DR_RESULT_SUCCESS;
}

BOOL DR_TestReady(DRHANDLE handle)
{
    COperation operation(handle);
    if (!operation)
        return FALSE;
    // For a real drive that was ejected this also tries to grab it again, so polling here notices
    // a medium that has come back.
    DiscInfoRecord info;
    DiscInfoOf(operation.Recorder(), info);
    return info.mediumType != DR_MEDIUM_NONE ? TRUE : FALSE;
}

DWORD DR_GetDiscInfo(DRHANDLE handle, DiscInfoRecord* info)
{
    // Cleared before the handle is checked, so the caller finds no stale values when the handle is
    // unknown or busy.
    if (info != nullptr)
        *info = DiscInfoRecord {};
    COperation operation(handle);
    if (!operation)
        return operation.Result();
    if (info == nullptr)
        return Record(&operation.Recorder(), DR_RESULT_BAD_PARAMETER, 0, "No disc record was given.");
    DiscInfoOf(operation.Recorder(), *info);
    // An empty drive is a success too; mediumType is then DR_MEDIUM_NONE.
    return DR_RESULT_SUCCESS;
}

DWORD DR_GetWriteSpeedCaps(DRHANDLE handle, DWORD* speeds, DWORD bytes)
{
    COperation operation(handle);
    if (!operation)
        return operation.Result();
    if (speeds == nullptr || bytes < sizeof(DWORD))
        return Record(&operation.Recorder(), DR_RESULT_BAD_PARAMETER, 0, "No room for the speeds was given.");
    CRecorder& recorder = operation.Recorder();
    std::vector<DWORD> list = recorder.drive->speeds;
    if (recorder.drive->real != nullptr) {
        if (!recorder.grabbed)
            recorder.grabbed = GrabRealDrive(recorder.drive->real);
        list = recorder.grabbed ? RealWriteSpeeds(recorder.drive->real) : std::vector<DWORD> {};
    }
    // bytes is the size of the buffer, not a count. With 8 bytes there is room for two speeds: a
    // list of one gives that speed and a closing 0, while a list of two or more fills the buffer
    // with no 0 after it.
    const size_t room = bytes / sizeof(DWORD);
    const size_t count = std::min(list.size(), room);
    std::copy_n(list.begin(), count, speeds);
    if (count < room)
        speeds[count] = 0;
    return DR_RESULT_SUCCESS;
}

DWORD DR_EjectMedia(DRHANDLE handle)
{
    COperation operation(handle);
    if (!operation)
        return operation.Result();
    CRecorder& recorder = operation.Recorder();
    // A file drive's medium is its file: there is nothing to eject.
    if (recorder.drive->real != nullptr && recorder.grabbed) {
        ReleaseRealDrive(recorder.drive->real, true);
        // The release gives the drive up, so later calls must see that it has to be grabbed again.
        recorder.grabbed = false;
    }
    return DR_RESULT_SUCCESS;
}

DWORD DR_EraseDisc(DRHANDLE handle, DWORD fast, DrProgressCallback callback, void* context)
{
    COperation operation(handle);
    if (!operation)
        return operation.Result();
    CRecorder& recorder = operation.Recorder();
    CDrive& drive = operation.Drive();
    DiscInfoRecord info;
    DiscInfoOf(recorder, info);
    if (info.mediumType == DR_MEDIUM_NONE)
        return Record(&recorder, DR_RESULT_BAD_MEDIUM, 0, "There is no medium in the drive.");
    if (!info.erasable)
        return Record(&recorder, DR_RESULT_BAD_MEDIUM, 0, "The medium cannot be erased.");
    CImageError error;
    const CStageReport report = ReportTo(callback, context);
    // error and report are captured by reference, which holds because the call returns only after
    // the thread has ended.
    const DWORD result = RunOnOwnThread([&] {
        return drive.real != nullptr ? EraseRealMedium(drive.real, fast != 0, report, error)
                                     : EraseFile(drive, report, error);
    });
    // A stop was asked for by the callback, so it is returned but not recorded as an error.
    if (result != DR_RESULT_SUCCESS && result != DR_RESULT_STOPPED)
        Record(&recorder, result, error.osError, error.text);
    return result;
}

DWORD DR_CheckVideoTsFolderSize(DRHANDLE handle, LPCSTR folder, DWORD* needed, DWORD* free)
{
    COperation operation(handle);
    if (!operation)
        return operation.Result();
    CRecorder& recorder = operation.Recorder();
    if (folder == nullptr || needed == nullptr || free == nullptr)
        return Record(&recorder, DR_RESULT_BAD_PARAMETER, 0, "The folder or a size was not given.");
    CDvdVideoImage image;
    CImageError error;
    if (!image.Plan(folder, {}, error))
        return Record(&recorder, error.result, error.osError, error.text);
    // The medium is read only after the folder could be planned, so a bad folder is reported
    // first. The two sizes are in sectors and are not compared here; that is left to the caller.
    DiscInfoRecord info;
    DiscInfoOf(recorder, info);
    *needed = image.SectorCount();
    *free = info.freeSectors;
    return DR_RESULT_SUCCESS;
}

DWORD DR_BurnVideoTsFolder(DRHANDLE handle, const BurnParams* params, LPCSTR folder, LPCSTR label,
    DrProgressCallback callback, void* context)
{
    COperation operation(handle);
    if (!operation)
        return operation.Result();
    CRecorder& recorder = operation.Recorder();
    CDrive& drive = operation.Drive();
    if (params == nullptr)
        return Record(&recorder, DR_RESULT_BAD_PARAMETER, 0, "No write parameters were given.");
    if (folder == nullptr)
        return Record(&recorder, DR_RESULT_NO_FILE, 0, "No VIDEO_TS folder was given.");
    const BurnParams parameters = *params;
    const std::string source = folder;
    const std::string volume = label != nullptr ? label : "";
    CImageError error;
    const CStageReport report = ReportTo(callback, context);
    const DWORD result = RunOnOwnThread([&]() -> DWORD {
        // The checks run on the work's thread, so the callback sees DR_STAGE_INITIALIZING before
        // the folder is read and can stop there. Each check sets error itself; it is recorded
        // once, after the thread has ended.
        if (!report(DR_STAGE_INITIALIZING, 0, 0))
            return DR_RESULT_STOPPED;
        CDvdVideoImage image;
        if (!image.Plan(source, volume, error))
            return error.result;
        DiscInfoRecord info;
        DiscInfoOf(recorder, info);
        if (info.mediumType == DR_MEDIUM_NONE) {
            error = { DR_RESULT_BAD_MEDIUM, 0, "There is no medium in the drive." };
            return error.result;
        }
        if ((info.mediumType & DR_MEDIUM_WRITABLE_DVD) == 0) {
            error = { DR_RESULT_BAD_MEDIUM, 0, "The medium is not a writable DVD." };
            return error.result;
        }
        if (!info.blank) {
            error = { DR_RESULT_NOT_BLANK, 0, "The medium is not blank." };
            return error.result;
        }
        // An image of exactly the free size is accepted. On a blank file drive of default
        // capacity, 2295104 sectors pass and 2295105 are refused.
        if (image.SectorCount() > info.freeSectors) {
            error = { DR_RESULT_NO_SPACE, 0, "The image needs " + std::to_string(image.SectorCount())
                + " sectors; the medium offers " + std::to_string(info.freeSectors) + "." };
            return error.result;
        }
        if (!report(DR_STAGE_RESET, 0, 0))
            return DR_RESULT_STOPPED;
        if (drive.real != nullptr)
            return WriteImageTrack(drive.real, {}, image, parameters, report, error);
        // The "stdio:" prefix makes libburn treat the file as a drive, which WriteImageTrack grabs
        // and releases itself. A real drive is already held by the recorder and is passed without
        // an address.
        const DWORD written = WriteImageTrack(nullptr, "stdio:" + drive.path, image, parameters, report, error);
        // libburn names the system's reason (a full or read-only volume)
        // only in one of its messages: a file drive says it as its erase does.
        if (written == DR_RESULT_WRITE_ERROR && error.osError != 0)
            error.text = "The file " + drive.path + " cannot be written: " + std::strerror(error.osError);
        return written;
    });
    if (result != DR_RESULT_SUCCESS && result != DR_RESULT_STOPPED)
        Record(&recorder, result, error.osError, error.text);
    return result;
}

// Takes no COperation, so it also works while the recorder is busy, even from a progress callback.
// An unknown handle still gets the library's latest error, with DR_RESULT_NO_DRIVE as the result.
DWORD DR_GetLastError(DRHANDLE handle, DrErrorRecord* error)
{
    CLibrary& library = Library();
    const std::lock_guard<std::mutex> guard(library.lock);
    if (error == nullptr)
        return DR_RESULT_BAD_PARAMETER;
    const auto found = library.recorders.find(handle);
    *error = found != library.recorders.end() ? found->second->lastError : library.lastError;
    return found != library.recorders.end() ? DR_RESULT_SUCCESS : DR_RESULT_NO_DRIVE;
}

HMODULE RegisterScribewellModule()
{
    // Takes the exported name from kScribewellEntryNames by the entry's number, so the names and
    // the ScribewellEntry values must stay in step.
    const auto entry = [](ScribewellEntry which, auto function) {
        return CModuleExport { kScribewellEntryNames[which], 0, EntryAddress(function) };
    };
    return RegisterModule(CModuleDefinition { kScribewellModuleName, GetProgramFolder(),
        {
            entry(SCRIBEWELL_INITIALIZE, &DR_Initialize),
            entry(SCRIBEWELL_TERMINATE, &DR_Terminate),
            entry(SCRIBEWELL_GET_DRIVE_COUNT, &DR_GetDriveCount),
            entry(SCRIBEWELL_GET_DRIVE_INFO, &DR_GetDriveInfo),
            entry(SCRIBEWELL_OPEN_REC_HANDLE, &DR_OpenRecHandle),
            entry(SCRIBEWELL_CLOSE_REC_HANDLE, &DR_CloseRecHandle),
            entry(SCRIBEWELL_TEST_READY, &DR_TestReady),
            entry(SCRIBEWELL_GET_DISC_INFO, &DR_GetDiscInfo),
            entry(SCRIBEWELL_GET_WRITE_SPEED_CAPS, &DR_GetWriteSpeedCaps),
            entry(SCRIBEWELL_ERASE_DISC, &DR_EraseDisc),
            entry(SCRIBEWELL_EJECT_MEDIA, &DR_EjectMedia),
            entry(SCRIBEWELL_BURN_VIDEO_TS_FOLDER, &DR_BurnVideoTsFolder),
            entry(SCRIBEWELL_CHECK_VIDEO_TS_FOLDER_SIZE, &DR_CheckVideoTsFolderSize),
            entry(SCRIBEWELL_GET_LAST_ERROR, &DR_GetLastError),
        } });
}
