#include "discwright/engine/CalvexLibrary.h"

#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/MakerLibraries.h"
#include "platform/kernel/Modules.h"

#include <array>

CCalvexLibrary::~CCalvexLibrary()
{
    if (m_hModule != nullptr)
        FreeLibrary(m_hModule);
}

void CCalvexLibrary::Load()
{
    if (m_hModule != nullptr)
        return;
    std::array<FARPROC, CALVEX_ENTRY_COUNT> entries {};
    m_hModule = LoadMakerEntries(kCalvexModuleName, kCalvexEntryNames, entries, MAKERLIB_PROGRAM_FOLDER);
    Initialize = MakerEntryAs<PfnDvdvInitialize>(entries[CALVEX_INITIALIZE]);
    Terminate = MakerEntryAs<PfnDvdvTerminate>(entries[CALVEX_TERMINATE]);
    CreateMenu = MakerEntryAs<PfnDvdvCreateMenu>(entries[CALVEX_CREATE_MENU]);
    VtsCreateMenu = MakerEntryAs<PfnDvdvVtsCreateMenu>(entries[CALVEX_VTS_CREATE_MENU]);
    MenuAddMenuLu = MakerEntryAs<PfnDvdvMenuAddMenuLu>(entries[CALVEX_MENU_ADD_MENU_LU]);
    MenuLuAddMenuUnit = MakerEntryAs<PfnDvdvMenuLuAddMenuUnit>(entries[CALVEX_MENU_LU_ADD_MENU_UNIT]);
    MenuUnitAddPgc = MakerEntryAs<PfnDvdvMenuUnitAddPgc>(entries[CALVEX_MENU_UNIT_ADD_PGC]);
    PgcGetPgcn = MakerEntryAs<PfnDvdvPgcGetPgcn>(entries[CALVEX_PGC_GET_PGCN]);
    AddVts = MakerEntryAs<PfnDvdvAddVts>(entries[CALVEX_ADD_VTS]);
    VtsAddTitle = MakerEntryAs<PfnDvdvVtsAddTitle>(entries[CALVEX_VTS_ADD_TITLE]);
    TitleAddPgc = MakerEntryAs<PfnDvdvTitleAddPgc>(entries[CALVEX_TITLE_ADD_PGC]);
    PgcAddPrograms = MakerEntryAs<PfnDvdvPgcAddPrograms>(entries[CALVEX_PGC_ADD_PROGRAMS]);
    PgcSetNvCmd = MakerEntryAs<PfnDvdvPgcSetNvCmd>(entries[CALVEX_PGC_SET_NV_CMD]);
    SetFirstPlayCmd = MakerEntryAs<PfnDvdvSetFirstPlayCmd>(entries[CALVEX_SET_FIRST_PLAY_CMD]);
    VtsAddVob = MakerEntryAs<PfnDvdvVtsAddVob>(entries[CALVEX_VTS_ADD_VOB]);
    MenuAddVob = MakerEntryAs<PfnDvdvMenuAddVob>(entries[CALVEX_MENU_ADD_VOB]);
    VobSetCellPosition = MakerEntryAs<PfnDvdvVobSetCellPosition>(entries[CALVEX_VOB_SET_CELL_POSITION]);
    VobSetVideoStream = MakerEntryAs<PfnDvdvVobSetVideoStream>(entries[CALVEX_VOB_SET_VIDEO_STREAM]);
    VobAddAudioStream = MakerEntryAs<PfnDvdvVobAddAudioStream>(entries[CALVEX_VOB_ADD_AUDIO_STREAM]);
    VobSetSystemStream = MakerEntryAs<PfnDvdvVobSetSystemStream>(entries[CALVEX_VOB_SET_SYSTEM_STREAM]);
    VobAddSubPictureStream = MakerEntryAs<PfnDvdvVobAddSubPictureStream>(entries[CALVEX_VOB_ADD_SUB_PICTURE_STREAM]);
    VobAddHighlightInfo = MakerEntryAs<PfnDvdvVobAddHighlightInfo>(entries[CALVEX_VOB_ADD_HIGHLIGHT_INFO]);
    PgcSetColorPalette = MakerEntryAs<PfnDvdvPgcSetColorPalette>(entries[CALVEX_PGC_SET_COLOR_PALETTE]);
    PgcAddProgram = MakerEntryAs<PfnDvdvPgcAddProgram>(entries[CALVEX_PGC_ADD_PROGRAM]);
    PgAddCellInfo = MakerEntryAs<PfnDvdvPgAddCellInfo>(entries[CALVEX_PG_ADD_CELL_INFO]);
    CellSetStillTime = MakerEntryAs<PfnDvdvCellSetStillTime>(entries[CALVEX_CELL_SET_STILL_TIME]);
    PgcSetSpstCtl = MakerEntryAs<PfnDvdvPgcSetSpstCtl>(entries[CALVEX_PGC_SET_SPST_CTL]);
    Build = MakerEntryAs<PfnDvdvBuild>(entries[CALVEX_BUILD]);
}

DWORD CheckCalvex(DWORD status)
{
    if (status != DVDV_OK && !IsCalvexStopStatus(status))
        ThrowOsException(status);
    return status;
}
