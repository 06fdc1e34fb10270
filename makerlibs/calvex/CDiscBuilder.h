#pragma once
// Dvdv_Build's work: VIDEO_TS written into a fresh folder beside the
// target, menus first, then each title set's menu VOBs, title VOBs and
// information file, the disc's information file last; the folder takes
// the name VIDEO_TS only when all of it is written.

#include "makerlibs/calvex/CalvexModel.h"

#include <memory>
#include <string>
#include <vector>

class CSectorFiles;
class CVobWriter;

class CDiscBuilder {
public:
    CDiscBuilder(CInstanceModel& instance, DvdvProgressCallback callback, void* user);
    // The status Dvdv_Build returns.
    DWORD Build(const std::string& outputFolder);

private:
    void BuildAll(const std::string& folder);
    DWORD WriteMenuVobs(CMenuModel& menu, const std::string& path, DWORD titleSet);
    DWORD WriteTitleVobs(CVtsModel& vts, const std::string& folder);
    // Fills in the navigation packs of the VOBs written into `files` and
    // closes them; gives the sectors written.
    DWORD FinishVobs(std::vector<std::unique_ptr<CVobWriter>>& writers, CSectorFiles& files, DWORD navStep,
        DWORD title);
    void Report(DWORD step, DWORD title, DWORD total, DWORD value);

    CInstanceModel& m_instance;
    DvdvProgressCallback m_callback;
    void* m_user;
};
