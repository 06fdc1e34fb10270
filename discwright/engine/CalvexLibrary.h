#pragma once
// Calvex's entries, bound by name through the module table, and the one
// rule for its statuses: 0, DVDV_S_PROGRESS_STOPPED and DVDV_S_READ_STOPPED
// are successes; any other status is thrown as a COsException at once.

#include "makerlibs/calvex/Calvex.h"
#include "platform/base/WinTypes.h"

class CCalvexLibrary {
public:
    CCalvexLibrary() = default;
    CCalvexLibrary(const CCalvexLibrary&) = delete;
    CCalvexLibrary& operator=(const CCalvexLibrary&) = delete;
    ~CCalvexLibrary();

    // Once; throws COsException when the module or an entry is missing.
    void Load();
    bool IsLoaded() const { return m_hModule != nullptr; }

    PfnDvdvInitialize Initialize { nullptr };
    PfnDvdvTerminate Terminate { nullptr };
    PfnDvdvCreateMenu CreateMenu { nullptr };
    PfnDvdvVtsCreateMenu VtsCreateMenu { nullptr };
    PfnDvdvMenuAddMenuLu MenuAddMenuLu { nullptr };
    PfnDvdvMenuLuAddMenuUnit MenuLuAddMenuUnit { nullptr };
    PfnDvdvMenuUnitAddPgc MenuUnitAddPgc { nullptr };
    PfnDvdvPgcGetPgcn PgcGetPgcn { nullptr };
    PfnDvdvAddVts AddVts { nullptr };
    PfnDvdvVtsAddTitle VtsAddTitle { nullptr };
    PfnDvdvTitleAddPgc TitleAddPgc { nullptr };
    PfnDvdvPgcAddPrograms PgcAddPrograms { nullptr };
    PfnDvdvPgcSetNvCmd PgcSetNvCmd { nullptr };
    PfnDvdvSetFirstPlayCmd SetFirstPlayCmd { nullptr };
    PfnDvdvVtsAddVob VtsAddVob { nullptr };
    PfnDvdvMenuAddVob MenuAddVob { nullptr };
    PfnDvdvVobSetCellPosition VobSetCellPosition { nullptr };
    PfnDvdvVobSetVideoStream VobSetVideoStream { nullptr };
    PfnDvdvVobAddAudioStream VobAddAudioStream { nullptr };
    PfnDvdvVobSetSystemStream VobSetSystemStream { nullptr };
    PfnDvdvVobAddSubPictureStream VobAddSubPictureStream { nullptr };
    PfnDvdvVobAddHighlightInfo VobAddHighlightInfo { nullptr };
    PfnDvdvPgcSetColorPalette PgcSetColorPalette { nullptr };
    PfnDvdvPgcAddProgram PgcAddProgram { nullptr };
    PfnDvdvPgAddCellInfo PgAddCellInfo { nullptr };
    PfnDvdvCellSetStillTime CellSetStillTime { nullptr };
    PfnDvdvPgcSetSpstCtl PgcSetSpstCtl { nullptr };
    PfnDvdvBuild Build { nullptr };

private:
    HMODULE m_hModule { nullptr };
};

// True for the two success statuses that mean "stopped", not "done".
constexpr bool IsCalvexStopStatus(DWORD status)
{
    return status == DVDV_S_PROGRESS_STOPPED || status == DVDV_S_READ_STOPPED;
}

// Gives the status back when it is a success; throws COsException else.
DWORD CheckCalvex(DWORD status);
