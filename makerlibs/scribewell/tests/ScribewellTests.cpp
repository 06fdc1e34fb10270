// Scribewell's calls against file drives: the records, media and speeds
// they declare, and real burns of VIDEO_TS folders through libburn's
// "stdio:" drives, read back with libdvdread, isoinfo and udfinfo.
#include "makerlibs/scribewell/Scribewell.h"
#include "makerlibs/scribewell/tests/ScribewellTestSupport.h"

#include "platform/kernel/Modules.h"
#include "platform/testing/SmallVolume.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

// Every report of a run: stage, done, total, and the thread it came on.
struct CProgressLog {
    // Held while a report is added, since reports come from another thread. Tests read the fields
    // without it, after the call that reports has returned.
    std::mutex lock;
    // Each record is copied, so the log does not depend on how long the reported data lives.
    std::vector<std::pair<DWORD, DrProgress>> reports;
    std::set<std::thread::id> threads;
    // Reports without a record are counted and not followed; a burn is expected to leave this at
    // 0.
    int nullData { 0 };
    DWORD stopAtStage { 0xFFFFFFFF }; // answer FALSE from the first report of this stage on

    // Matches the library's callback signature; the context is the log the test passed along with
    // it.
    static BOOL OnProgress(DWORD stage, void* data, void* context)
    {
        auto* self = static_cast<CProgressLog*>(context);
        const std::lock_guard<std::mutex> guard(self->lock);
        self->threads.insert(std::this_thread::get_id());
        if (data == nullptr) {
            ++self->nullData;
            return TRUE;
        }
        self->reports.emplace_back(stage, *static_cast<DrProgress*>(data));
        // Compares by order, not equality: once the chosen stage is reached, later stages are
        // answered FALSE too. The default lies above the stage numbers, so such a log lets
        // everything run.
        return stage >= self->stopAtStage ? FALSE : TRUE;
    }
    // Takes no lock, so call it only when no report can still arrive.
    bool Saw(DWORD stage)
    {
        return std::any_of(reports.begin(), reports.end(), [stage](const auto& r) { return r.first == stage; });
    }
};

// Gives each test its own folder, registry store and library session. Settings have to be declared
// before DR_Initialize, and the session has to end before the store goes.
class ScribewellTest : public testing::Test {
protected:
    void SetUp() override { m_store = std::make_unique<CScribewellStore>(m_temp.Path()); }
    void TearDown() override
    {
        // Comes first because dropping the store unsets the registry variable. Tests that end the
        // library themselves reach this as a second call, so its result is not checked.
        DR_Terminate();
        m_store.reset();
    }

    // One file drive 0 at "disc.img"; returns a recorder on it.
    DRHANDLE OpenFileDrive(DWORD mediumType = DR_MEDIUM_DVD_R, ULONGLONG capacity = 0)
    {
        m_store->Declare(0, { Disc().string(), mediumType, capacity, "", "" });
        // The ASSERT forms need a function that returns void, so failures here are only noted and
        // the handle is returned in any case.
        EXPECT_EQ(DR_Initialize(), DR_RESULT_SUCCESS);
        const DRHANDLE recorder = DR_OpenRecHandle(0);
        EXPECT_NE(recorder, 0u);
        return recorder;
    }
    // Only names the path. Most tests start without the file, which the drive treats as a blank
    // medium.
    std::filesystem::path Disc() const { return m_temp.Path() / "disc.img"; }
    // Handle 0 asks for errors that belong to no recorder, such as a failed DR_OpenRecHandle.
    std::string Description(DRHANDLE recorder)
    {
        DrErrorRecord error;
        DR_GetLastError(recorder, &error);
        return error.recorded ? error.description : "";
    }

    // Declared before the store, so the folder outlives the registry database inside it.
    CTempDir m_temp;
    std::unique_ptr<CScribewellStore> m_store;
};

// Declares drives 0, 1, 2 and 4, then compares what the library reports with the declared values,
// or with the defaults where nothing was declared.
TEST_F(ScribewellTest, FileDrivesReportWhatTheSettingsDeclare)
{
    const auto second = m_temp.Path() / "second.img";
    WriteWholeFile(second, "");
    m_store->Declare(0, { Disc().string(), DR_MEDIUM_DVD_R_DL, 8547991552ull, "11080, 5540", "" });
    // Capacity 0 and empty speeds are left undeclared, so the expected 2295104 sectors and the
    // single speed 11080 are the library's defaults.
    m_store->Declare(1, { second.string(), DR_MEDIUM_DVD_PLUS_RW, 0, "", "Rewriter" });
    const auto folder = m_temp.Path() / "folder.img";
    std::filesystem::create_directory(folder);
    m_store->Declare(2, { folder.string(), DR_MEDIUM_DVD_R, 0, "", "" });
    m_store->Declare(4, { (m_temp.Path() / "after-a-gap.img").string(), DR_MEDIUM_DVD_R, 0, "", "" });
    ASSERT_EQ(DR_Initialize(), DR_RESULT_SUCCESS);
    ASSERT_EQ(DR_GetDriveCount(), 3u); // numbering stops at the first missing drive

    struct Expected {
        const char* product;
        DWORD medium;
        bool erasable;
        ULONGLONG capacity;
        std::vector<DWORD> speeds;
    };
    const Expected expected[] = {
        { "DVD image file", DR_MEDIUM_DVD_R_DL, false, 8547991552ull, { 11080, 5540 } },
        { "Rewriter", DR_MEDIUM_DVD_PLUS_RW, true, 2295104ull * 2048, { 11080 } },
    };
    // Covers the two drives with a medium; drive 2, whose path is a folder, is looked at on its
    // own at the end.
    for (DWORD i = 0; i < 2; ++i) {
        DriveInfoRecord info;
        ASSERT_EQ(DR_GetDriveInfo(i, &info), DR_RESULT_SUCCESS);
        EXPECT_EQ(info.driveLetter, 0);
        EXPECT_EQ(info.hostAdapter, 0xFF);
        EXPECT_EQ(info.unit, i);
        EXPECT_STREQ(info.vendor, "FILE");
        EXPECT_STREQ(info.product, expected[i].product);
        // All four bits of the mask have to be set; a test for nonzero would pass with one.
        EXPECT_EQ(info.capabilities & 0x360, 0x360u);
        EXPECT_NE(info.capabilities & expected[i].medium, 0u);

        const DRHANDLE recorder = DR_OpenRecHandle(i);
        ASSERT_NE(recorder, 0u);
        EXPECT_TRUE(DR_TestReady(recorder));
        DiscInfoRecord disc;
        ASSERT_EQ(DR_GetDiscInfo(recorder, &disc), DR_RESULT_SUCCESS);
        EXPECT_EQ(disc.mediumType, expected[i].medium);
        EXPECT_EQ(disc.blank, 1u); // a missing file and an empty one are both blank
        EXPECT_EQ(disc.erasable != 0, expected[i].erasable);
        EXPECT_EQ(DiscCapacity(disc), expected[i].capacity);
        EXPECT_EQ(disc.freeSectors, expected[i].capacity / 2048);

        DWORD speeds[10];
        // Filled with a nonzero value, so that the 0 which ends the list can only come from the
        // call.
        std::fill(std::begin(speeds), std::end(speeds), 0xDEADBEEF);
        ASSERT_EQ(DR_GetWriteSpeedCaps(recorder, speeds, sizeof speeds), DR_RESULT_SUCCESS);
        // Takes the speeds up to the first 0. If none was written, the filler would stay in the
        // list and the comparison would fail.
        std::vector<DWORD> listed(speeds, std::find(speeds, speeds + 10, 0u));
        EXPECT_EQ(listed, expected[i].speeds);
        // Room for one DWORD gets the first speed without the closing 0, and the call still
        // succeeds.
        DWORD one = 0;
        ASSERT_EQ(DR_GetWriteSpeedCaps(recorder, &one, 4), DR_RESULT_SUCCESS); // no room for the end
        EXPECT_EQ(one, expected[i].speeds[0]);
        EXPECT_EQ(DR_EjectMedia(recorder), DR_RESULT_SUCCESS);
        EXPECT_EQ(DR_CloseRecHandle(recorder), DR_RESULT_SUCCESS);
    }

    // A file that holds data is a medium that is not blank; a folder is none.
    WriteWholeFile(Disc(), std::string(4096, 'x'));
    // The library is not started again after the file was filled, so the new state has to be
    // picked up from the file itself.
    const DRHANDLE recorder = DR_OpenRecHandle(0);
    DiscInfoRecord disc;
    ASSERT_EQ(DR_GetDiscInfo(recorder, &disc), DR_RESULT_SUCCESS);
    EXPECT_EQ(disc.blank, 0u);
    // 4096 bytes fill two sectors, and exactly those two are missing from the free ones.
    EXPECT_EQ(disc.usedSectors, 2u);
    EXPECT_EQ(disc.freeSectors, 8547991552ull / 2048 - 2);
    DR_CloseRecHandle(recorder);
    // A drive without a medium still opens. The record still holds the values of drive 0, so the
    // call has to overwrite them.
    const DRHANDLE none = DR_OpenRecHandle(2);
    EXPECT_FALSE(DR_TestReady(none));
    ASSERT_EQ(DR_GetDiscInfo(none, &disc), DR_RESULT_SUCCESS);
    EXPECT_EQ(disc.mediumType, DR_MEDIUM_NONE);
    EXPECT_EQ(DiscCapacity(disc), 0u);
}

// Runs every call that takes a recorder with handles that do not stand for one. Each has to answer
// DR_RESULT_NO_DRIVE and leave an error that can be read.
TEST_F(ScribewellTest, UnknownRecordersAndDrivesFailCleanly)
{
    const DRHANDLE recorder = OpenFileDrive();
    DR_CloseRecHandle(recorder);
    // Three kinds of bad handle: zero, one that was good until it was closed, and one never given
    // out.
    for (const DRHANDLE bad : { DRHANDLE { 0 }, recorder, DRHANDLE { 0xFFFFFFFF } }) {
        DiscInfoRecord disc;
        // A value no call would give, to show that the record is cleared on failure too.
        disc.mediumType = 77;
        DWORD speeds[10] = {};
        DWORD needed = 0, free = 0;
        const BurnParams params;
        EXPECT_FALSE(DR_TestReady(bad));
        EXPECT_EQ(DR_GetDiscInfo(bad, &disc), DR_RESULT_NO_DRIVE);
        EXPECT_EQ(disc.mediumType, 0u);
        EXPECT_EQ(DR_GetWriteSpeedCaps(bad, speeds, sizeof speeds), DR_RESULT_NO_DRIVE);
        EXPECT_EQ(DR_EraseDisc(bad, 1, nullptr, nullptr), DR_RESULT_NO_DRIVE);
        EXPECT_EQ(DR_EjectMedia(bad), DR_RESULT_NO_DRIVE);
        EXPECT_EQ(DR_CloseRecHandle(bad), DR_RESULT_NO_DRIVE);
        // "/" is a folder that exists, so the refusal can only be about the recorder.
        EXPECT_EQ(DR_CheckVideoTsFolderSize(bad, "/", &needed, &free), DR_RESULT_NO_DRIVE);
        EXPECT_EQ(DR_BurnVideoTsFolder(bad, &params, "/", "DVD", nullptr, nullptr), DR_RESULT_NO_DRIVE);
        DrErrorRecord error;
        EXPECT_EQ(DR_GetLastError(bad, &error), DR_RESULT_NO_DRIVE);
        EXPECT_EQ(error.recorded, 1);
        EXPECT_EQ(error.code[0], DR_RESULT_NO_DRIVE);
        EXPECT_NE(std::string(error.description).find("not known"), std::string::npos);
    }
    DriveInfoRecord info;
    EXPECT_EQ(DR_GetDriveInfo(1, &info), DR_RESULT_NO_DRIVE);
    EXPECT_EQ(DR_OpenRecHandle(1), 0u);
    // The failed open gave no handle to ask with, so its text is found under 0.
    EXPECT_NE(Description(0).find("no drive 1"), std::string::npos);
}

// The full path of a burn: ask for the size, write, check the reports, then read the disc back
// with libdvdread, isoinfo and udfinfo. Last, the same recorder is asked to burn again.
TEST_F(ScribewellTest, ABurnWritesTheFolderAsADvdVideoDisc)
{
    const auto videoTs = MakeVideoTs(m_temp.Path());
    const DRHANDLE recorder = OpenFileDrive();
    DWORD needed = 0, free = 0;
    ASSERT_EQ(DR_CheckVideoTsFolderSize(recorder, videoTs.c_str(), &needed, &free), DR_RESULT_SUCCESS);
    EXPECT_EQ(free, 2295104u);
    EXPECT_GT(needed, 257u);

    CProgressLog log;
    // The first value 0 asks for a real write; ATestWriteWritesNothing passes 1. The second is the
    // speed.
    const BurnParams params { 0, 5540 };
    ASSERT_EQ(DR_BurnVideoTsFolder(recorder, &params, videoTs.c_str(), "MY_MOVIE", &CProgressLog::OnProgress, &log),
        DR_RESULT_SUCCESS) << Description(recorder);
    // The size promised by the check before the burn has to be exactly what the burn writes.
    EXPECT_EQ(std::filesystem::file_size(Disc()), ULONGLONG { needed } * 2048);

    // The reports come on Scribewell's own thread, always with a record.
    EXPECT_EQ(log.nullData, 0);
    // Asserted, because the next line reads the first element of the set.
    ASSERT_EQ(log.threads.size(), 1u);
    EXPECT_NE(*log.threads.begin(), std::this_thread::get_id());
    EXPECT_EQ(log.reports.front().first, DR_STAGE_INITIALIZING);
    EXPECT_TRUE(log.Saw(DR_STAGE_RESET));
    EXPECT_TRUE(log.Saw(DR_STAGE_WRITING));
    EXPECT_EQ(log.reports.back().first, DR_STAGE_CLOSING);
    // The last report has to reach the sector count of the size check, so progress ends at the
    // full image.
    EXPECT_EQ(log.reports.back().second.done, needed);
    for (const auto& [stage, progress] : log.reports)
        EXPECT_LE(progress.done, progress.total) << stage;

    // libdvdread reads the same VIDEO_TS back: every file byte for byte
    // and every information file.
    const auto original = ReadFolder(videoTs);
    dvd_reader_t* dvd = DVDOpen(Disc().c_str());
    ASSERT_NE(dvd, nullptr);
    for (const auto& [name, bytes] : original) {
        // VIDEO_TS.* is title 0; for the others the two digits after "VTS_" count, so VTS_01_1.VOB
        // gives 1.
        const int title = name.rfind("VIDEO_TS", 0) == 0 ? 0 : std::stoi(name.substr(4, 2));
        const bool info = name.find(".IFO") != std::string::npos, backup = name.find(".BUP") != std::string::npos;
        // A set's menu is its part 0, while title 0 has its menu in VIDEO_TS.VOB, which has no
        // part number.
        const bool menu = name.find("_0.VOB") != std::string::npos || name == "VIDEO_TS.VOB";
        const dvd_read_domain_t domain = info ? DVD_READ_INFO_FILE
            : backup                          ? DVD_READ_INFO_BACKUP_FILE
            : menu                            ? DVD_READ_MENU_VOBS
                                              : DVD_READ_TITLE_VOBS;
        dvd_file_t* file = DVDOpenFile(dvd, title, domain);
        ASSERT_NE(file, nullptr) << name;
        // libdvdread joins the title parts of a set into one file, so comparing from block 0 fits
        // a title whose video lies in a single part.
        std::string read(bytes.size(), '\0');
        if (info || backup) {
            EXPECT_EQ(DVDReadBytes(file, read.data(), read.size()), static_cast<ssize_t>(read.size())) << name;
        } else {
            // VOBs are read in blocks of 2048 bytes. A size that is no multiple of that would
            // leave the tail of the buffer unread.
            EXPECT_EQ(DVDReadBlocks(file, 0, read.size() / 2048, reinterpret_cast<unsigned char*>(read.data())),
                static_cast<ssize_t>(read.size() / 2048)) << name;
        }
        // Compared as a truth value, so a mismatch does not print whole VOBs.
        EXPECT_TRUE(read == bytes) << name;
        DVDCloseFile(file);
    }
    // Title 0 is the disc's own information, title 1 that of the one title set; both have to
    // parse, not merely match byte for byte.
    for (const int title : { 0, 1 }) {
        ifo_handle_t* ifo = ifoOpen(dvd, title);
        EXPECT_NE(ifo, nullptr) << title;
        if (ifo != nullptr)
            ifoClose(ifo);
    }
    // 32 characters of label and the final zero. The volume set identifier is not asked for.
    char volume[33] = {};
    EXPECT_EQ(DVDUDFVolumeInfo(dvd, volume, sizeof volume, nullptr, 0), 0);
    EXPECT_STREQ(volume, "MY_MOVIE");
    DVDClose(dvd);

    const CIsoListing iso = ListIso(m_temp.Path(), Disc());
    EXPECT_EQ(iso.volumeId, "MY_MOVIE");
    ASSERT_EQ(iso.sizes.size(), original.size());
    for (const auto& [name, bytes] : original)
        EXPECT_EQ(iso.sizes.at(name), bytes.size()) << name;
    EXPECT_EQ(iso.byExtent.front(), "VIDEO_TS.IFO");
    const auto udf = ReadUdfInfo(m_temp.Path(), Disc());
    EXPECT_EQ(udf.at("udfrev"), "1.02");
    EXPECT_EQ(udf.at("lvid"), "MY_MOVIE");

    // Now the medium holds the disc: a second burn is refused.
    DiscInfoRecord disc;
    // Asked through the handle that did the burn, so the change from blank to used has to show
    // without opening the drive again.
    DR_GetDiscInfo(recorder, &disc);
    EXPECT_EQ(disc.blank, 0u);
    EXPECT_EQ(DR_BurnVideoTsFolder(recorder, &params, videoTs.c_str(), "MY_MOVIE", nullptr, nullptr),
        DR_RESULT_NOT_BLANK);
    EXPECT_NE(Description(recorder).find("not blank"), std::string::npos);
}

// A medium of 300 sectors is refused before the write starts, so no file appears on the drive.
TEST_F(ScribewellTest, AMediumTooSmallGivesBothSizesAndIsLeftBlank)
{
    const auto videoTs = MakeVideoTs(m_temp.Path());
    const DRHANDLE recorder = OpenFileDrive(DR_MEDIUM_DVD_R, 300 * 2048);
    const BurnParams params { 0, DR_SPEED_MAX };
    EXPECT_EQ(DR_BurnVideoTsFolder(recorder, &params, videoTs.c_str(), "DVD", nullptr, nullptr), DR_RESULT_NO_SPACE);
    DWORD needed = 0, free = 0;
    // The size check succeeds though the folder does not fit: it only reports the two numbers, and
    // comparing them is left to the caller.
    ASSERT_EQ(DR_CheckVideoTsFolderSize(recorder, videoTs.c_str(), &needed, &free), DR_RESULT_SUCCESS);
    EXPECT_EQ(free, 300u);
    EXPECT_GT(needed, free);
    // Read after the successful size check, so a call that succeeds must not wipe the recorded
    // refusal.
    EXPECT_NE(Description(recorder).find(std::to_string(needed) + " sectors"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Disc()));
}

// A write that fails on the drive (the volume under a file drive fills up,
// or is read-only) ends with the write error, the system's errno in the
// code bytes and its text with the file's path; nothing of libburn's is
// released while its writer still runs: the recorder closes and the
// library ends, again and again.
TEST_F(ScribewellTest, AWriteTheVolumeRefusesEndsCleanlyWithTheReason)
{
    const auto videoTs = MakeVideoTs(m_temp.Path());
    struct Case {
        bool readOnly;
        // The errno the burn has to hand on, both in the code bytes and in its text.
        int osError;
        int runs; // libburn's writer sleeps half a second after each failure
    };
    // The first case runs out of room on the volume, the second cannot create the file at all.
    for (const Case c : { Case { false, ENOSPC, 20 }, Case { true, EROFS, 5 } }) {
        const CSmallVolume volume(1024);
        if (!volume.IsMounted())
            GTEST_SKIP() << "a small volume cannot be mounted here";
        // Root writes through permission bits: only a read-only mount stops it.
        if (c.readOnly && mount(nullptr, volume.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            GTEST_SKIP() << "the small volume cannot be made read-only here";
        const auto disc = volume.Path() / "disc.img";
        // Points drive 0 at the new volume. It has to come before DR_Initialize below.
        m_store->Declare(0, { disc.string(), DR_MEDIUM_DVD_R, 0, "", "" });
        const std::string reason = "The file " + disc.string() + " cannot be written: " + std::strerror(c.osError);
        for (int run = 0; run < c.runs; ++run) {
            // A failed run can leave part of the image behind, and the drive would then count as
            // not blank. On the read-only volume no file comes into being.
            if (!c.readOnly)
                std::filesystem::remove(disc);
            ASSERT_EQ(DR_Initialize(), DR_RESULT_SUCCESS);
            const DRHANDLE recorder = DR_OpenRecHandle(0);
            ASSERT_NE(recorder, 0u);
            // Once is enough, as folder and volume stay the same. An image of no more than 1 MiB
            // might fit and the expected failure would not come.
            if (run == 0 && !c.readOnly) {
                DWORD needed = 0, free = 0;
                ASSERT_EQ(DR_CheckVideoTsFolderSize(recorder, videoTs.c_str(), &needed, &free), DR_RESULT_SUCCESS);
                ASSERT_GT(ULONGLONG { needed } * 2048, 1024u * 1024u) << "the image must not fit the volume";
            }
            CProgressLog log;
            const BurnParams params { 0, DR_SPEED_MAX };
            EXPECT_EQ(DR_BurnVideoTsFolder(recorder, &params, videoTs.c_str(), "DVD", &CProgressLog::OnProgress, &log),
                DR_RESULT_WRITE_ERROR) << c.osError << " " << run;
            DrErrorRecord error;
            ASSERT_EQ(DR_GetLastError(recorder, &error), DR_RESULT_SUCCESS);
            EXPECT_EQ(error.code[0], DR_RESULT_WRITE_ERROR);
            // The errno is split with the high byte first: ENOSPC, 28 on Linux, is stored as 0 and
            // 28.
            EXPECT_EQ((error.code[1] << 8) | error.code[2], c.osError) << run;
            EXPECT_EQ(std::string(error.description), reason) << run;
            EXPECT_EQ(DR_CloseRecHandle(recorder), DR_RESULT_SUCCESS) << run;
            // Ends the library in each run, so the next one starts from DR_Initialize with nothing
            // carried over.
            EXPECT_EQ(DR_Terminate(), DR_RESULT_SUCCESS) << run;
        }
    }
}

// Answers FALSE from three different stages on. The burn has to end as stopped each time and never
// report that it closes the disc.
TEST_F(ScribewellTest, TheCallbacksFalseStopsTheBurn)
{
    const auto videoTs = MakeVideoTs(m_temp.Path());
    // Stopped while starting, while resetting, and once the drive works.
    for (const DWORD stage : { DR_STAGE_INITIALIZING, DR_STAGE_RESET, DR_STAGE_PREPARING }) {
        // A burn stopped in the round before may have left a file, which would make this medium
        // not blank.
        std::filesystem::remove(Disc());
        const DRHANDLE recorder = OpenFileDrive();
        CProgressLog log;
        log.stopAtStage = stage;
        const BurnParams params { 0, DR_SPEED_MAX };
        EXPECT_EQ(DR_BurnVideoTsFolder(recorder, &params, videoTs.c_str(), "DVD", &CProgressLog::OnProgress, &log),
            DR_RESULT_STOPPED) << stage;
        EXPECT_FALSE(log.Saw(DR_STAGE_CLOSING)) << stage;
        // Before the preparing stage the drive file must not have been touched. From that stage on
        // it may exist, so nothing is claimed about it.
        if (stage < DR_STAGE_PREPARING) {
            EXPECT_FALSE(std::filesystem::exists(Disc())) << stage;
        }
        DR_Terminate();
    }
}

// Runs a burn with the test flag set and compares the drive file's size and times before and
// after.
TEST_F(ScribewellTest, ATestWriteWritesNothing)
{
    const auto videoTs = MakeVideoTs(m_temp.Path());
    // The file has to exist so that its time can be compared, and be empty so that the medium
    // counts as blank.
    WriteWholeFile(Disc(), "");
    struct stat before {};
    ASSERT_EQ(::stat(Disc().c_str(), &before), 0);
    const DRHANDLE recorder = OpenFileDrive();
    CProgressLog log;
    const BurnParams params { 1, DR_SPEED_MAX };
    ASSERT_EQ(DR_BurnVideoTsFolder(recorder, &params, videoTs.c_str(), "DVD", &CProgressLog::OnProgress, &log),
        DR_RESULT_SUCCESS) << Description(recorder);
    // A test write still goes through to the closing stage, as a real burn does.
    EXPECT_TRUE(log.Saw(DR_STAGE_CLOSING));
    struct stat after {};
    ASSERT_EQ(::stat(Disc().c_str(), &after), 0);
    EXPECT_EQ(after.st_size, 0);
    // The size alone would not show a write that was cut back to nothing afterwards; the time,
    // compared down to the nanosecond, does.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// The two rewritable media have to end up blank, while a write-once medium has to be refused with
// its data kept.
TEST_F(ScribewellTest, ErasingEmptiesARewritableFileDrive)
{
    struct Case {
        DWORD medium;
        DWORD result;
    };
    for (const Case c : { Case { DR_MEDIUM_DVD_RW, DR_RESULT_SUCCESS }, Case { DR_MEDIUM_DVD_PLUS_RW, DR_RESULT_SUCCESS },
             Case { DR_MEDIUM_DVD_R, DR_RESULT_BAD_MEDIUM } }) {
        // Filled anew each round, because a successful erase leaves the file empty and the next
        // round would have nothing to erase.
        WriteWholeFile(Disc(), std::string(10000, 'd'));
        const DRHANDLE recorder = OpenFileDrive(c.medium);
        CProgressLog log;
        EXPECT_EQ(DR_EraseDisc(recorder, 1, &CProgressLog::OnProgress, &log), c.result) << c.medium;
        DiscInfoRecord disc;
        DR_GetDiscInfo(recorder, &disc);
        if (c.result == DR_RESULT_SUCCESS) {
            EXPECT_TRUE(log.Saw(DR_STAGE_ERASE_START));
            EXPECT_TRUE(log.Saw(DR_STAGE_ERASING));
            EXPECT_EQ(log.reports.back().second.done, log.reports.back().second.total);
            EXPECT_NE(*log.threads.begin(), std::this_thread::get_id());
            EXPECT_EQ(disc.blank, 1u);
            // Erasing empties the file but does not remove it; file_size would throw if it were
            // gone.
            EXPECT_EQ(std::filesystem::file_size(Disc()), 0u);
        } else {
            // The refusal comes before any work starts, so the callback is not called even once.
            EXPECT_TRUE(log.reports.empty());
            EXPECT_EQ(disc.blank, 0u);
            EXPECT_NE(Description(recorder).find("cannot be erased"), std::string::npos);
        }
        DR_Terminate();
    }
}

// Each refusal has to give its result code twice, as the return value and in the recorder's error
// record, with a text beside it.
TEST_F(ScribewellTest, FoldersThatCannotBeWrittenAreReported)
{
    const DRHANDLE recorder = OpenFileDrive();
    const auto empty = m_temp.Path() / "VIDEO_TS";
    std::filesystem::create_directory(empty);
    const BurnParams params;
    struct Case {
        std::string folder;
        const char* label;
        DWORD result;
    };
    // The last case has two faults, an empty folder and a bad label. Expecting
    // DR_RESULT_BAD_PARAMETER fixes the order: the label is judged before the folder.
    const Case cases[] = {
        { (m_temp.Path() / "missing").string(), "DVD", DR_RESULT_NO_FILE },
        { empty.string(), "DVD", DR_RESULT_NO_FILE },
        { empty.string(), "lower", DR_RESULT_BAD_PARAMETER },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DR_BurnVideoTsFolder(recorder, &params, c.folder.c_str(), c.label, nullptr, nullptr), c.result);
        DrErrorRecord error;
        ASSERT_EQ(DR_GetLastError(recorder, &error), DR_RESULT_SUCCESS);
        EXPECT_EQ(error.recorded, 1);
        EXPECT_EQ(error.result, c.result);
        EXPECT_GT(std::strlen(error.description), 10u);
    }
    // Kept out of the table because there the parameters are given; here their absence is the
    // fault.
    EXPECT_EQ(DR_BurnVideoTsFolder(recorder, nullptr, empty.c_str(), "DVD", nullptr, nullptr), DR_RESULT_BAD_PARAMETER);
}

// Looks the library up the way a host program does, by module name and entry name.
TEST_F(ScribewellTest, TheModuleExportsEveryEntry)
{
    // Registering comes first, so that LoadLibraryW finds the module by name and returns the same
    // handle.
    const HMODULE registered = RegisterScribewellModule();
    const HMODULE module = LoadLibraryW(kScribewellModuleName);
    ASSERT_EQ(module, registered);
    // Goes through the name table up to its count, so an entry added to the table without an
    // export fails here by name.
    for (int i = 0; i < SCRIBEWELL_ENTRY_COUNT; ++i)
        EXPECT_NE(GetProcAddress(module, kScribewellEntryNames[i]), nullptr) << kScribewellEntryNames[i];
    const auto count = EntryAs<PfnDrGetDriveCount>(GetProcAddress(module, "DR_GetDriveCount"));
    // Calling through the pointer shows that it leads to a working function. The count is 0
    // because this test has not called DR_Initialize.
    EXPECT_EQ(count(), 0u);
    FreeLibrary(module);
}

} // namespace
