/*
 * Carries a build from the checked model to a finished VIDEO_TS folder. VOBs are written ahead of
 * the information files, because those files record the sector counts and cell layouts that
 * writing the VOBs produces. A callback that refuses to go on raises the same exception type as a
 * build fault; it unwinds through the folder guards and ends as the status Build returns. Locks on
 * the output folder and on the work folder keep builds running side by side from clearing away one
 * another's work.
 */
#include "makerlibs/calvex/CDiscBuilder.h"

#include "makerlibs/calvex/CIfoWriter.h"
#include "makerlibs/calvex/CSectorFiles.h"
#include "makerlibs/calvex/CVobWriter.h"
#include "platform/base/WinError.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <new>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// At 2048 bytes a sector this is 1,073,739,776 bytes, one sector short of 1 GiB.
constexpr DWORD kSectorsPerVobFile = 524287; // below 1 GiB
// Title VOB names end in one digit, _1 to _9; _0 is taken by the menu VOB and the information
// file.
constexpr size_t kTitleVobFiles = 9;
// The work folders beside the target: ".VIDEO_TS.xxxxxx" while writing,
// ".VIDEO_TS.old.xxxxxx" for the VIDEO_TS being replaced.
constexpr const char* kWorkPrefix = ".VIDEO_TS.";
// Begins with kWorkPrefix as well, so the sweep for stale folders finds both kinds with one test.
constexpr const char* kOldPrefix = ".VIDEO_TS.old.";

std::string TwoDigits(DWORD n)
{
    // Two is the least width, not the most: 7 gives "07" and 12 gives "12".
    char text[8];
    std::snprintf(text, sizeof text, "%02u", n);
    return text;
}

// Removes a folder this build made, whatever it holds.
class CFolderGuard {
public:
    explicit CFolderGuard(std::string path) : m_path(std::move(path)) {}
    ~CFolderGuard()
    {
        // An empty path means there is nothing to remove. The error_code overload reports a failed
        // removal instead of throwing, since an exception leaving a destructor would end the
        // program.
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    CFolderGuard(const CFolderGuard&) = delete;
    CFolderGuard& operator=(const CFolderGuard&) = delete;
    void Release() { m_path.clear(); }

private:
    std::string m_path;
};

// mkdir fails on a name that exists, so success means this call made the folder. A clash is tried
// again with a new suffix, up to 100 times; other errors end the build at once.
std::string MakeFolderBeside(const std::string& folder, const char* prefix)
{
    // Made with mkdir rather than mkdtemp, so that the finished VIDEO_TS has
    // the modes any new folder gets (mkdtemp keeps it to its owner).
    static std::atomic<unsigned> counter { 0 };
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        // The counter times an odd constant differs in its low 24 bits from one call to the next,
        // so suffixes vary even where random_device repeats a value.
        std::snprintf(suffix, sizeof suffix, "%06x", (entropy() ^ (counter++ * 2654435761u)) & 0xFFFFFF);
        const std::string path = folder + "/" + prefix + suffix;
        if (mkdir(path.c_str(), 0777) == 0)
            return path;
        if (errno != EEXIST)
            ThrowFileError(errno);
    }
    ThrowFileError(EEXIST);
}

// An exclusive lock (flock) on a folder for as long as it lives; the
// folder's descriptor is opened without following a link.
class CFolderLock {
public:
    // Waits for the lock, or with `tryOnly` takes it only when it is free.
    CFolderLock(const std::string& path, bool tryOnly)
    {
        // The lock belongs to this opening of the folder, not to the process, so two builds within
        // one process exclude each other too. The system drops it when a killed build's descriptor
        // closes, and O_CLOEXEC keeps a program started meanwhile from holding it on.
        m_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | (tryOnly ? LOCK_NB : 0)) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~CFolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd { -1 };
};

// Work folders of ours left by a build that was killed: named as ours,
// a folder (not a link) of this user, and locked by no running build.
// Called with the output folder locked, so that no build is between
// making its work folder and locking it.
void RemoveStaleWorkFolders(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    // Paths are collected first and removed after closedir, so that the folder does not change
    // under readdir.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(kWorkPrefix, 0) != 0)
            continue;
        const std::string path = folder + "/" + name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        // A running build holds this lock, so the attempt fails and its folder stays. The lock
        // ends with the loop pass; the caller's lock on the output folder covers the time until
        // removal.
        const CFolderLock lock(path, true);
        if (lock.Held())
            stale.push_back(path);
    }
    ::closedir(dir);
    for (const std::string& path : stale) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

// The backup holds the same bytes, which is why the sector sums count an information file twice.
void WriteIfoPair(const std::string& folder, const std::string& stem, const std::vector<BYTE>& bytes)
{
    WriteNewFile(folder + "/" + stem + ".IFO", bytes);
    WriteNewFile(folder + "/" + stem + ".BUP", bytes);
}

} // namespace

CDiscBuilder::CDiscBuilder(CInstanceModel& instance, DvdvProgressCallback callback, void* user)
    : m_instance(instance), m_callback(callback), m_user(user)
{
}

void CDiscBuilder::Report(DWORD step, DWORD title, DWORD total, DWORD value)
{
    if (m_callback == nullptr)
        return;
    DvdvProgress progress;
    progress.user = m_user;
    progress.step = step;
    progress.title = title;
    progress.total = total;
    progress.value = value;
    // A zero from the callback asks for a stop.
    if (!m_callback(&progress))
        throw CBuildStop { DVDV_S_PROGRESS_STOPPED };
}

DWORD CDiscBuilder::Build(const std::string& outputFolder)
{
    try {
        // Later code takes the front of title and PGC lists without testing them, so this has to
        // come first.
        CheckTree(m_instance);
        std::error_code error;
        std::filesystem::create_directories(outputFolder, error);
        if (error)
            return Win32ErrorFromErrno(error.value());
        std::string work;
        // Declared before the guard and so destroyed after it: the folder of a failed build is
        // removed while still locked.
        std::unique_ptr<CFolderLock> workLock;
        {
            // Held for this block only, so that other builds can start in the same output folder
            // during the long writing.
            const CFolderLock output(outputFolder, false);
            RemoveStaleWorkFolders(outputFolder);
            work = MakeFolderBeside(outputFolder, kWorkPrefix);
            workLock = std::make_unique<CFolderLock>(work, false);
        }
        CFolderGuard guard(work);
        BuildAll(work);

        // Locked again for the swap, because the folder for the replaced VIDEO_TS has no lock of
        // its own and another build's sweep would take it for a leftover.
        const CFolderLock output(outputFolder, false);
        const std::string target = outputFolder + "/VIDEO_TS";
        std::string old;
        struct stat status {};
        if (lstat(target.c_str(), &status) == 0) {
            // rename cannot replace a folder that has files in it, so the present VIDEO_TS first
            // moves aside.
            old = MakeFolderBeside(outputFolder, kOldPrefix);
            if (std::rename(target.c_str(), (old + "/VIDEO_TS").c_str()) != 0)
                ThrowFileError(errno);
        }
        // Destroyed before the output lock is let go. With nothing replaced, the path is empty and
        // the guard does nothing.
        CFolderGuard oldGuard(old);
        if (std::rename(work.c_str(), target.c_str()) != 0)
            ThrowFileError(errno);
        guard.Release();
        const std::string audio = outputFolder + "/AUDIO_TS";
        if (::mkdir(audio.c_str(), 0755) != 0 && errno != EEXIST)
            ThrowFileError(errno);
        return DVDV_OK;
    } catch (const CBuildStop& stop) {
        return stop.status;
    } catch (const std::bad_alloc&) {
        return DVDV_E_TOO_LARGE;
    } catch (const std::exception&) {
        return DVDV_E_FAILED;
    }
}

DWORD CDiscBuilder::WriteMenuVobs(CMenuModel& menu, const std::string& path, DWORD titleSet)
{
    if (menu.vobs.empty())
        return 0;
    const DWORD vobStep = titleSet == 0 ? DVDV_STEP_TITLE_MENU_VOB : DVDV_STEP_CHAPTER_MENU_VOB;
    const DWORD navStep = titleSet == 0 ? DVDV_STEP_TITLE_MENU_NAV : DVDV_STEP_CHAPTER_MENU_NAV;
    // The name ignores the file index because the limit is one file: a domain's menu VOBs share
    // it.
    CSectorFiles files([path](size_t) { return path; }, kSectorsPerVobFile, 1);
    // Writers are kept after Write, since FinishVobs goes back to each of them once the last VOB
    // is down.
    std::vector<std::unique_ptr<CVobWriter>> writers;
    for (auto& vob : menu.vobs) {
        Report(vobStep, titleSet, 0, 0);
        writers.push_back(std::make_unique<CVobWriter>(*vob, files, [](LONGLONG) {}));
        writers.back()->Write();
    }
    return FinishVobs(writers, files, navStep, titleSet);
}

DWORD CDiscBuilder::WriteTitleVobs(CVtsModel& vts, const std::string& folder)
{
    const std::string stem = folder + "/VTS_" + TwoDigits(vts.number) + "_";
    CSectorFiles files([stem](size_t index) { return stem + std::to_string(index + 1) + ".VOB"; },
        kSectorsPerVobFile, kTitleVobFiles);
    std::vector<std::unique_ptr<CVobWriter>> writers;
    // Pictures of the VOBs already finished, so that progress runs on across VOBs: after one of
    // 300 pictures, the next reports 300 plus its own count.
    LONGLONG before = 0;
    for (auto& vob : vts.vobs) {
        writers.push_back(std::make_unique<CVobWriter>(*vob, files, [this, &vts, before](LONGLONG pictures) {
            Report(DVDV_STEP_TITLE_VOB, vts.number, 0, static_cast<DWORD>(before + pictures));
        }));
        writers.back()->Write();
        before += vob->layout.pictures;
        Report(DVDV_STEP_TITLE_VOB, vts.number, 0, static_cast<DWORD>(before));
    }
    return FinishVobs(writers, files, DVDV_STEP_TITLE_NAV, vts.number);
}

DWORD CDiscBuilder::FinishVobs(std::vector<std::unique_ptr<CVobWriter>>& writers, CSectorFiles& files,
    DWORD navStep, DWORD title)
{
    for (size_t i = 0; i < writers.size(); ++i) {
        // Each writer gets an equal share of the 100: with four writers, the second at 50 percent
        // reports (100 + 50) / 4 = 37.
        writers[i]->UpdateNavigation([&](DWORD percent) {
            Report(navStep, title, 100, static_cast<DWORD>((i * 100 + percent) / writers.size()));
        });
    }
    files.Close();
    return files.Count();
}

void CDiscBuilder::BuildAll(const std::string& folder)
{
    DWORD vmgMenuSectors = 0;
    if (m_instance.vmgMenu != nullptr)
        vmgMenuSectors = WriteMenuVobs(*m_instance.vmgMenu, folder + "/VIDEO_TS.VOB", 0);

    // Kept until the end, because the disc's information file copies attributes out of them.
    std::vector<std::vector<BYTE>> titleSetIfos;
    std::vector<DWORD> titleSetSectors;
    for (auto& vts : m_instance.titleSets) {
        const std::string stem = "VTS_" + TwoDigits(vts->number) + "_0";
        DWORD menuSectors = 0;
        if (vts->menu != nullptr)
            menuSectors = WriteMenuVobs(*vts->menu, folder + "/" + stem + ".VOB", vts->number);
        const DWORD titleSectors = WriteTitleVobs(*vts, folder);
        titleSetIfos.push_back(BuildVtsIfo(*vts, menuSectors, titleSectors));
        WriteIfoPair(folder, stem, titleSetIfos.back());
        // Information file and backup, then menu and title VOBs: 6 sectors of IFO, 100 of menus
        // and 5000 of titles make 12 + 100 + 5000 = 5112.
        titleSetSectors.push_back(static_cast<DWORD>(titleSetIfos.back().size() / kSectorBytes * 2) + menuSectors + titleSectors);
        Report(DVDV_STEP_TITLE_IFO, vts->number, 0, 0);
    }

    CDiscLayout disc;
    disc.vmgMenuSectors = vmgMenuSectors;
    disc.titleSetSectors = std::move(titleSetSectors);
    WriteIfoPair(folder, "VIDEO_TS", BuildVmgIfo(m_instance, disc, titleSetIfos));
    Report(DVDV_STEP_VMG_IFO, 0, 0, 0);
}
