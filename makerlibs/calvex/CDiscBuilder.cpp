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

#include <sys/stat.h>

namespace {

constexpr DWORD kSectorsPerVobFile = 524287; // below 1 GiB
constexpr size_t kTitleVobFiles = 9;

std::string TwoDigits(DWORD n)
{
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

std::string MakeFolderBeside(const std::string& folder, const char* prefix)
{
    // Made with mkdir rather than mkdtemp, so that the finished VIDEO_TS has
    // the modes any new folder gets (mkdtemp keeps it to its owner).
    static std::atomic<unsigned> counter { 0 };
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06x", (entropy() ^ (counter++ * 2654435761u)) & 0xFFFFFF);
        const std::string path = folder + "/" + prefix + suffix;
        if (mkdir(path.c_str(), 0777) == 0)
            return path;
        if (errno != EEXIST)
            ThrowFileError(errno);
    }
    ThrowFileError(EEXIST);
}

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
    if (!m_callback(&progress))
        throw CBuildStop { DVDV_S_PROGRESS_STOPPED };
}

DWORD CDiscBuilder::Build(const std::string& outputFolder)
{
    try {
        CheckTree(m_instance);
        std::error_code error;
        std::filesystem::create_directories(outputFolder, error);
        if (error)
            return Win32ErrorFromErrno(error.value());
        const std::string work = MakeFolderBeside(outputFolder, ".VIDEO_TS.");
        CFolderGuard guard(work);
        BuildAll(work);

        const std::string target = outputFolder + "/VIDEO_TS";
        std::string old;
        struct stat status {};
        if (lstat(target.c_str(), &status) == 0) {
            old = MakeFolderBeside(outputFolder, ".VIDEO_TS.old.");
            if (std::rename(target.c_str(), (old + "/VIDEO_TS").c_str()) != 0)
                ThrowFileError(errno);
        }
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
    CSectorFiles files([path](size_t) { return path; }, kSectorsPerVobFile, 1);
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
        titleSetSectors.push_back(static_cast<DWORD>(titleSetIfos.back().size() / kSectorBytes * 2) + menuSectors + titleSectors);
        Report(DVDV_STEP_TITLE_IFO, vts->number, 0, 0);
    }

    CDiscLayout disc;
    disc.vmgMenuSectors = vmgMenuSectors;
    disc.titleSetSectors = std::move(titleSetSectors);
    WriteIfoPair(folder, "VIDEO_TS", BuildVmgIfo(m_instance, disc, titleSetIfos));
    Report(DVDV_STEP_VMG_IFO, 0, 0, 0);
}
