/*
 * Runs libburn for the rest of Scribewell: it counts sessions, lists real drives, describes their
 * media, erases, and writes one image as a single track. Erases and writes are started in libburn
 * and then polled by FollowDrive, which passes the progress to the caller's report function until
 * the drive is idle. During a write, libburn's threads pull the image through a callback source,
 * so the source, the libburn objects and the thread watch must stay alive until the writer thread
 * has ended. A CLibburnSession must live while drives are used. Failures gather libburn's queued
 * messages into a CImageError.
 */
#include "makerlibs/scribewell/CLibburn.h"

#include <libburn/libburn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace burn;

namespace {

// How often a running drive operation is looked at (and the callback called).
constexpr auto kPollPeriod = std::chrono::milliseconds(100);

// Guards g_sessions and the calls that start and finish libburn. A function-local static is built
// at first use, so no session can come before it.
std::mutex& StartLock()
{
    static std::mutex lock;
    return lock;
}
// Sessions that hold libburn running, touched only under StartLock. The step from 0 to 1 starts
// the library and the step back to 0 finishes it.
int g_sessions = 0;

// Copies at most size - 1 characters and ends them with a zero byte: with a size of 4, "ABCDEF"
// becomes "ABC". The size must be at least 1, since size - 1 would wrap at 0.
void CopyText(char* to, size_t size, const char* from)
{
    const size_t n = strnlen(from, size - 1);
    std::memcpy(to, from, n);
    to[n] = 0;
}

// The image as a libburn source: libburn pulls the sectors on its own thread.
struct CImageSource {
    CDvdVideoImage* image { nullptr };
    off_t size { 0 };
    // Set on a libburn thread and read by WriteImageTrack, hence atomic. It tells a failed read of
    // the image from a failure of the drive.
    std::atomic<bool> failed { false };
    std::mutex lock;
    std::set<pid_t> readers; // the threads that pulled sectors
};

// libburn's read callback: the number of bytes, 0 at the end of the image, -1 on failure. The
// reason of a failure stays in the image's LastError, where WriteImageTrack fetches it.
int ReadImage(burn_source* source, unsigned char* buffer, int size)
{
    auto* data = static_cast<CImageSource*>(source->data);
    {
        const std::lock_guard<std::mutex> guard(data->lock);
        // The set keeps one entry per thread however often it pulls; CWriterWatch::WaitForEnd uses
        // it to tell a fifo's thread from the writer.
        data->readers.insert(gettid());
    }
    const long n = data->image->Read(buffer, static_cast<size_t>(size));
    if (n < 0) {
        data->failed = true;
        return -1;
    }
    return static_cast<int>(n);
}
off_t ImageSize(burn_source* source) { return static_cast<CImageSource*>(source->data)->size; }
int SetImageSize(burn_source* source, off_t size)
{
    static_cast<CImageSource*>(source->data)->size = size;
    return 1;
}
void FreeImageSource(burn_source*) { } // the data lives with the write
int CancelImage(burn_source*) { return 1; }

// The pieces of one write, freed in the order libburn wants.
struct CWriteJob {
    burn_drive_info* grabbed { nullptr };
    burn_drive* drive { nullptr };
    burn_write_opts* options { nullptr };
    burn_disc* disc { nullptr };
    burn_session* session { nullptr };
    burn_track* track { nullptr };
    burn_source* source { nullptr };
    burn_source* fifo { nullptr };

    // Runs on every way out of WriteImageTrack, so a write given up during its set-up frees just
    // the pieces it had made. The drive goes last because the options refer to it. Only a drive
    // grabbed for this write is released; one passed in by the caller stays grabbed.
    ~CWriteJob()
    {
        if (fifo != nullptr)
            burn_source_free(fifo);
        if (source != nullptr)
            burn_source_free(source);
        if (track != nullptr)
            burn_track_free(track);
        if (session != nullptr)
            burn_session_free(session);
        if (disc != nullptr)
            burn_disc_free(disc);
        if (options != nullptr)
            burn_write_opts_free(options);
        if (grabbed != nullptr) {
            burn_drive_release(grabbed[0].drive, 0);
            burn_drive_info_free(grabbed);
        }
    }
};

// Empties libburn's message queue into the error, the chosen message following the given text
// after a space. Returns the result, so that callers can fail in one statement.
DWORD Fail(CImageError& error, DWORD result, const std::string& text)
{
    int osError = 0;
    const std::string message = TakeLibburnMessage(&osError);
    error = { result, osError, message.empty() ? text : text + " " + message };
    return result;
}

// Waits for a drive operation that has been started, reporting as it goes;
// the first FALSE answer cancels it when `cancellable`.
bool FollowDrive(burn_drive* drive, const std::function<bool(burn_drive_status, const burn_progress&)>& report,
    bool cancellable)
{
    // Remembers the cancel, so that libburn is told once even if the report goes on answering
    // false.
    bool stopped = false;
    for (;;) {
        burn_progress progress {};
        const burn_drive_status status = burn_drive_get_status(drive, &progress);
        // Idle is the only way out: after a cancel, too, the loop polls on until the drive has
        // stopped.
        if (status == BURN_DRIVE_IDLE)
            break;
        if (!report(status, progress) && cancellable && !stopped) {
            burn_drive_cancel(drive);
            stopped = true;
        }
        std::this_thread::sleep_for(kPollPeriod);
    }
    return stopped;
}

// The threads of this process.
std::set<pid_t> ProcessThreads()
{
    std::set<pid_t> threads;
    DIR* listing = opendir("/proc/self/task");
    if (listing == nullptr)
        return threads;
    while (const dirent* entry = readdir(listing))
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
            threads.insert(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
    closedir(listing);
    return threads;
}

// The kernel ends the name in comm with a newline and fgets keeps it, which is why CWriterWatch
// adds one to the name it looks for. Empty when the thread is already gone.
std::string ThreadName(pid_t thread)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", static_cast<int>(thread));
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return {};
    char name[32] = {};
    const bool read = std::fgets(name, sizeof name, file) != nullptr;
    std::fclose(file);
    return read ? name : "";
}

bool ThreadExists(pid_t thread)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d", static_cast<int>(thread));
    struct stat info {};
    return ::stat(path, &info) == 0;
}

// libburn writes on a detached thread of its own and marks the drive idle
// before that thread is done with the library's records (after a failed
// write it even sleeps first), so an idle drive is no sign that the drive,
// the write's objects or the library may go. The writer is found as the
// thread that burn_disc_write starts: it takes the name of the thread that
// starts it, which is given a name of its own for the call. Its end is
// waited for by its entry in /proc.
class CWriterWatch {
public:
    // Must be built on the thread that will call burn_disc_write, and before that call, because it
    // renames the calling thread.
    CWriterWatch()
    {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        m_oldName = name;
        static std::atomic<unsigned> counter { 0 };
        // Linux allows a thread name 15 characters and a zero byte. "sw-write-" takes 9 and the
        // remainder holds the number to 5 digits: counter 123456 gives "sw-write-23456", 14
        // characters.
        std::snprintf(name, sizeof name, "sw-write-%u", (counter++ % 100000u));
        m_name = std::string(name) + "\n";
        pthread_setname_np(pthread_self(), name);
        // The set includes the calling thread, which now bears the new name itself and must not be
        // taken for the writer.
        m_before = ProcessThreads();
    }
    ~CWriterWatch() { pthread_setname_np(pthread_self(), m_oldName.c_str()); }
    CWriterWatch(const CWriterWatch&) = delete;
    CWriterWatch& operator=(const CWriterWatch&) = delete;

    // Right after burn_disc_write: the threads it started.
    void Started()
    {
        for (const pid_t thread : ProcessThreads())
            if (m_before.count(thread) == 0 && ThreadName(thread) == m_name)
                m_started.insert(thread);
        pthread_setname_np(pthread_self(), m_oldName.c_str());
    }
    bool WriterStarted() const { return !m_started.empty(); }

    // Waits until the writer has ended. A thread that only pulled the
    // image's sectors (a fifo between the image and the drive, which the
    // writer started at once) is not waited for: it ends when the fifo is
    // freed.
    void WaitForEnd(const std::set<pid_t>& readers, bool writerReads) const
    {
        // A fifo's thread pulls the image and ends only when the fifo is freed, which happens
        // after this call, so waiting for it would never end. Without a fifo the writer itself is
        // among the readers, and writerReads keeps it from being skipped.
        for (const pid_t thread : m_started) {
            if (!writerReads && readers.count(thread) != 0)
                continue;
            while (ThreadExists(thread))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    std::string m_oldName;
    std::string m_name;
    std::set<pid_t> m_before;
    std::set<pid_t> m_started;
};

} // namespace

// Only the first session starts libburn. If that fails, nothing is counted and m_started stays
// false, which turns the destructor into a no-op.
CLibburnSession::CLibburnSession()
{
    const std::lock_guard<std::mutex> guard(StartLock());
    if (g_sessions == 0) {
        if (burn_initialize() == 0)
            return;
        // Messages are queued for the error record, never printed: the
        // programs write no log.
        burn_msgs_set_severities(const_cast<char*>("SORRY"), const_cast<char*>("NEVER"),
            const_cast<char*>("Scribewell: "));
    }
    ++g_sessions;
    m_started = true;
}

CLibburnSession::~CLibburnSession()
{
    if (!m_started)
        return;
    // The scan list is given back while libburn still runs; the drive pointers from ScanRealDrives
    // end with it.
    if (m_scanned != nullptr)
        burn_drive_info_free(m_scanned);
    const std::lock_guard<std::mutex> guard(StartLock());
    if (--g_sessions == 0)
        burn_finish();
}

const std::vector<CLibburnSession::CRealDrive>& CLibburnSession::ScanRealDrives()
{
    // A successful scan leaves m_scanned set, so later calls return the same list. A failed one
    // leaves it null, and the next call scans again.
    if (!m_started || m_scanned != nullptr)
        return m_real;
    unsigned int count = 0;
    int done = 0;
    // 0 means that the scan is still running, so the call is repeated until it answers with
    // another number.
    while ((done = burn_drive_scan(&m_scanned, &count)) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (done < 0) {
        m_scanned = nullptr;
        return m_real;
    }
    for (unsigned int i = 0; i < count; ++i) {
        const burn_drive_info& found = m_scanned[i];
        CRealDrive drive;
        drive.drive = found.drive;
        CopyText(drive.info.vendor, sizeof drive.info.vendor, found.vendor);
        CopyText(drive.info.product, sizeof drive.info.product, found.product);
        CopyText(drive.info.revision, sizeof drive.info.revision, found.revision);
        char address[BURN_DRIVE_ADR_LEN] = {};
        int bus = 0, host = 0, channel = 0, target = 0, lun = 0;
        // The address is filled in only when both calls succeed; otherwise the record keeps its
        // initial values.
        if (burn_drive_d_get_adr(found.drive, address) > 0
            && burn_drive_obtain_scsi_adr(address, &bus, &host, &channel, &target, &lun) == 1) {
            drive.info.hostAdapter = static_cast<BYTE>(host);
            drive.info.target = static_cast<BYTE>(target);
            drive.info.unit = static_cast<BYTE>(lun);
        }
        int profiles[64] = {};
        char current[64] = {};
        int profileCount = 0;
        if (burn_drive_get_all_profiles(found.drive, &profileCount, profiles, current) == 1)
            for (int p = 0; p < profileCount && p < 64; ++p)
                drive.info.capabilities |= MediumTypeOfProfile(profiles[p]);
        if (found.write_dvdr)
            drive.info.capabilities |= DR_MEDIUM_DVD_R;
        m_real.push_back(drive);
    }
    return m_real;
}

std::string TakeLibburnMessage(int* osError)
{
    std::string last, cause;
    int code = 0, messageError = 0, causeError = 0;
    char severity[80] = {};
    std::string text(BURN_MSGS_MESSAGE_LEN, '\0');
    // Messages come oldest first. If one with errno 28 is followed by "Burn run failed" without an
    // errno, last becomes the second but cause keeps the first, and the first is returned with the
    // system's text for 28.
    while (burn_msgs_obtain(const_cast<char*>("SORRY"), &code, text.data(), &messageError, severity) == 1) {
        last = text.c_str();
        if (messageError != 0) {
            cause = last;
            causeError = messageError;
        }
    }
    if (osError != nullptr)
        *osError = causeError;
    return causeError != 0 ? cause + " (" + std::strerror(causeError) + ")" : last;
}

// Takes an MMC profile number. Variants of one medium share a type, such as 0x13 and 0x14 for
// DVD-RW. A number not listed gives DR_MEDIUM_NONE, which the DR_ functions treat as no medium in
// the drive.
DWORD MediumTypeOfProfile(int profile)
{
    switch (profile) {
    case 0x08: return DR_MEDIUM_CD_ROM;
    case 0x09: return DR_MEDIUM_CD_R;
    case 0x0A: return DR_MEDIUM_CD_RW;
    case 0x10: return DR_MEDIUM_DVD_ROM;
    case 0x11: return DR_MEDIUM_DVD_R;
    case 0x12: return DR_MEDIUM_DVD_RAM;
    case 0x13:
    case 0x14: return DR_MEDIUM_DVD_RW;
    case 0x15:
    case 0x16: return DR_MEDIUM_DVD_R_DL;
    case 0x1A: return DR_MEDIUM_DVD_PLUS_RW;
    case 0x1B: return DR_MEDIUM_DVD_PLUS_R;
    case 0x2B: return DR_MEDIUM_DVD_PLUS_R_DL;
    default: return DR_MEDIUM_NONE;
    }
}

bool GrabRealDrive(burn_drive* drive) { return burn_drive_grab(drive, 0) == 1; }

void ReleaseRealDrive(burn_drive* drive, bool eject) { burn_drive_release(drive, eject ? 1 : 0); }

void ReadRealMedium(burn_drive* drive, DiscInfoRecord& info)
{
    info = DiscInfoRecord {};
    const burn_disc_status status = burn_disc_get_status(drive);
    if (status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE && status != BURN_DISC_FULL)
        return;
    int profile = 0;
    char name[80] = {};
    burn_disc_get_profile(drive, &profile, name);
    info.mediumType = MediumTypeOfProfile(profile);
    info.profile = static_cast<DWORD>(profile);
    info.blank = status == BURN_DISC_BLANK;
    info.erasable = burn_disc_erasable(drive) != 0;
    const off_t space = std::max<off_t>(burn_disc_available_space(drive, nullptr), 0);
    info.freeSectors = static_cast<DWORD>(space / kImageSectorSize);
    int start = 0, end = 0;
    DWORD total = info.freeSectors;
    // On a full medium with no free space, start 0 and end 999 give a total of 1000, all of it
    // used. Taking the larger value keeps the total from falling below the free sectors, so the
    // subtraction below cannot wrap.
    if (burn_drive_get_start_end_lba(drive, &start, &end, 0) == 1 && end > start)
        total = std::max<DWORD>(total, static_cast<DWORD>(end - start + 1));
    info.usedSectors = total - info.freeSectors;
    info.capacityUnits = total;
    info.unitSize = kImageSectorSize;
}

std::vector<DWORD> RealWriteSpeeds(burn_drive* drive)
{
    std::vector<DWORD> speeds;
    burn_speed_descriptor* list = nullptr;
    if (burn_drive_get_speedlist(drive, &list) == 1) {
        for (const burn_speed_descriptor* d = list; d != nullptr; d = d->next)
            if (d->write_speed > 0 && d->source == 2)
                speeds.push_back(static_cast<DWORD>(d->write_speed));
        burn_drive_free_speedlist(&list);
    }
    // Without a usable entry in the list, the drive's single write speed stands in for it.
    if (speeds.empty() && burn_drive_get_write_speed(drive) > 0)
        speeds.push_back(static_cast<DWORD>(burn_drive_get_write_speed(drive)));
    // Fastest first. Sorting also puts equal speeds side by side, which std::unique needs: 5540,
    // 11080, 5540 becomes 11080, 5540.
    std::sort(speeds.begin(), speeds.end(), std::greater<DWORD>());
    speeds.erase(std::unique(speeds.begin(), speeds.end()), speeds.end());
    return speeds;
}

// Expects a grabbed drive. A blank medium succeeds at once without a report. The report can stop
// the work only at DR_STAGE_ERASE_START; its later answers are ignored.
DWORD EraseRealMedium(burn_drive* drive, bool fast, const CStageReport& report, CImageError& error)
{
    const burn_disc_status status = burn_disc_get_status(drive);
    if (status == BURN_DISC_BLANK)
        return DR_RESULT_SUCCESS;
    if (status != BURN_DISC_FULL && status != BURN_DISC_APPENDABLE)
        return Fail(error, DR_RESULT_BAD_MEDIUM, "There is no medium to erase.");
    if (!burn_disc_erasable(drive))
        return Fail(error, DR_RESULT_BAD_MEDIUM, "The medium cannot be erased.");
    if (!report(DR_STAGE_ERASE_START, 0, 0))
        return DR_RESULT_STOPPED;
    // Drops older messages, so that a failure below is not explained by an earlier operation.
    TakeLibburnMessage();
    burn_disc_erase(drive, fast ? 1 : 0);
    // The drive erases on its own; it cannot be stopped half-way.
    FollowDrive(drive, [&](burn_drive_status, const burn_progress& p) {
        return report(DR_STAGE_ERASING, static_cast<DWORD>(std::max(p.sector, 0)), static_cast<DWORD>(std::max(p.sectors, 0)));
    }, false);
    // burn_disc_erase returns nothing, so the medium's status afterwards decides whether it
    // worked.
    if (burn_disc_get_status(drive) != BURN_DISC_BLANK)
        return Fail(error, DR_RESULT_WRITE_ERROR, "The medium was not erased.");
    report(DR_STAGE_ERASING, 0x10000, 0x10000);
    return DR_RESULT_SUCCESS;
}

DWORD WriteImageTrack(burn_drive* drive, const std::string& address, CDvdVideoImage& image, const BurnParams& params,
    const CStageReport& report, CImageError& error)
{
    TakeLibburnMessage();
    // Declared first, so that it outlives every libburn object that reads from it.
    CImageSource data;
    CWriteJob job;
    if (!address.empty()) {
        std::string text = address;
        if (burn_drive_scan_and_grab(&job.grabbed, text.data(), 0) != 1) {
            // Cleared so that CWriteJob does not release a drive that was never grabbed.
            job.grabbed = nullptr;
            return Fail(error, DR_RESULT_NO_DRIVE, "The drive " + address + " cannot be opened.");
        }
        drive = job.grabbed[0].drive;
    }
    data.image = &image;
    data.size = static_cast<off_t>(image.ByteCount());
    // libburn releases this struct with free() when its count reaches 0, so it must come from
    // calloc, not new. The count of 1 set below belongs to job; the fifo or the track adds its
    // own.
    job.source = static_cast<burn_source*>(std::calloc(1, sizeof(burn_source)));
    if (job.source == nullptr)
        return Fail(error, DR_RESULT_FAILED, "Out of memory.");
    job.source->refcount = 1;
    // A null read together with version 1 tells libburn to use read_xt and cancel.
    job.source->read = nullptr;
    job.source->get_size = ImageSize;
    job.source->set_size = SetImageSize;
    job.source->free_data = FreeImageSource;
    job.source->data = &data;
    job.source->version = 1;
    job.source->read_xt = ReadImage;
    job.source->cancel = CancelImage;
    // A real drive gets 8 MiB between the files and itself, so that a slow
    // read does not starve it. A file drive reads straight from the image:
    // the fifo's hand-over paces the write at a quarter of the disk's speed.
    const bool fileDrive = !address.empty();
    if (!fileDrive)
        job.fifo = burn_fifo_source_new(job.source, 32 * 1024, 256, 0);
    job.options = burn_write_opts_new(drive);
    job.disc = burn_disc_create();
    job.session = burn_session_create();
    job.track = burn_track_create();
    if ((!fileDrive && job.fifo == nullptr) || job.options == nullptr || job.disc == nullptr || job.session == nullptr
        || job.track == nullptr)
        return Fail(error, DR_RESULT_FAILED, "The write cannot be set up.");
    burn_disc_add_session(job.disc, job.session, BURN_POS_END);
    burn_track_define_data(job.track, 0, 0, 1, BURN_MODE1);
    if (burn_track_set_source(job.track, fileDrive ? job.source : job.fifo) != BURN_SOURCE_OK)
        return Fail(error, DR_RESULT_FAILED, "The write cannot be set up.");
    burn_session_add_track(job.session, job.track, BURN_POS_END);
    burn_write_opts_set_perform_opc(job.options, 0);
    burn_write_opts_set_multi(job.options, 0);
    burn_write_opts_set_underrun_proof(job.options, 1);
    // A file drive is a file in the page cache like any other: one fsync
    // at the end, not one every 16 MB.
    if (fileDrive)
        burn_write_opts_set_stdio_fsync(job.options, 1);
    // A test write that the drive refuses must end here, because going on would write the medium
    // for real. For a real write the answer does not matter.
    if (burn_write_opts_set_simulate(job.options, params.testWrite != 0 ? 1 : 0) != 1 && params.testWrite != 0)
        return Fail(error, DR_RESULT_BAD_MEDIUM, "The drive cannot test-write this medium.");
    char reasons[BURN_REASONS_LEN] = {};
    if (burn_write_opts_auto_write_type(job.options, job.disc, reasons, 0) == BURN_WRITE_NONE)
        return Fail(error, DR_RESULT_BAD_MEDIUM, std::string("The medium cannot be written: ") + reasons);
    burn_drive_set_speed(drive, 0, params.writeSpeed == DR_SPEED_MAX ? 0 : static_cast<int>(params.writeSpeed));

    const DWORD total = image.SectorCount();
    CWriterWatch writer;
    burn_disc_write(job.options, job.disc);
    writer.Started();
    if (!writer.WriterStarted())
        return Fail(error, DR_RESULT_WRITE_ERROR, "The write did not start.");
    const bool stopped = FollowDrive(drive, [&](burn_drive_status status, const burn_progress& p) {
        switch (status) {
        case BURN_DRIVE_WRITING_LEADIN:
        case BURN_DRIVE_WRITING_PREGAP:
            return report(DR_STAGE_LEAD_IN, 0, total);
        case BURN_DRIVE_WRITING:
        case BURN_DRIVE_WRITING_SYNC:
            // Negative sectors count as 0 and anything past the image as total, so done stays
            // within 0 to total.
            return report(DR_STAGE_WRITING, std::min<DWORD>(static_cast<DWORD>(std::max(p.sector, 0)), total), total);
        case BURN_DRIVE_CLOSING_TRACK:
        case BURN_DRIVE_CLOSING_SESSION:
        case BURN_DRIVE_WRITING_LEADOUT:
            return report(DR_STAGE_CLOSING, total, total);
        default:
            return report(DR_STAGE_PREPARING, 0, total);
        }
    }, true);
    {
        std::set<pid_t> readers;
        {
            const std::lock_guard<std::mutex> guard(data.lock);
            readers = data.readers;
        }
        // Must come before every return below: they destroy job and data, which the writer may
        // still use although the drive is idle.
        writer.WaitForEnd(readers, fileDrive);
    }
    // The order of these tests matters. A stop comes first, so a cancelled write is not reported
    // as a failed one. A failed read comes next, because it spoils the write as well and the image
    // knows the cause.
    if (stopped)
        return DR_RESULT_STOPPED;
    if (data.failed) {
        error = image.LastError();
        return error.result;
    }
    if (!burn_drive_wrote_well(drive))
        return Fail(error, DR_RESULT_WRITE_ERROR, "The write failed.");
    report(DR_STAGE_WRITING, total, total);
    report(DR_STAGE_CLOSING, total, total);
    return DR_RESULT_SUCCESS;
}
