/*
 * Loads the Calvex module at run time and binds its named entries to typed function pointers,
 * which are then called straight through the object. Load has to succeed before a pointer is used,
 * as all start out null, and the pointers are good only while the object lives, because its
 * destructor releases the module. CheckCalvex needs no object: it takes a status and either
 * returns it or throws.
 */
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
    // A repeated call stops here, so the single FreeLibrary in the destructor stays matched to a
    // single load.
    if (m_hModule != nullptr)
        return;
    std::array<FARPROC, CALVEX_ENTRY_COUNT> entries {};
    // When this throws, m_hModule is left null, so IsLoaded stays false and Load can be tried
    // again.
    m_hModule = LoadMakerEntries(kCalvexModuleName, kCalvexEntryNames, entries, MAKERLIB_PROGRAM_FOLDER);
    // The index has to name the same entry as the pointer type: the cast would accept a mismatch
    // without complaint, and the call would go wrong.
    Initialize = EntryAs<PfnDvdvInitialize>(entries[CALVEX_INITIALIZE]);
    Terminate = EntryAs<PfnDvdvTerminate>(entries[CALVEX_TERMINATE]);
    CreateMenu = EntryAs<PfnDvdvCreateMenu>(entries[CALVEX_CREATE_MENU]);
    VtsCreateMenu = EntryAs<PfnDvdvVtsCreateMenu>(entries[CALVEX_VTS_CREATE_MENU]);
    MenuAddMenuLu = EntryAs<PfnDvdvMenuAddMenuLu>(entries[CALVEX_MENU_ADD_MENU_LU]);
    MenuLuAddMenuUnit = EntryAs<PfnDvdvMenuLuAddMenuUnit>(entries[CALVEX_MENU_LU_ADD_MENU_UNIT]);
    MenuUnitAddPgc = EntryAs<PfnDvdvMenuUnitAddPgc>(entries[CALVEX_MENU_UNIT_ADD_PGC]);
    PgcGetPgcn = EntryAs<PfnDvdvPgcGetPgcn>(entries[CALVEX_PGC_GET_PGCN]);
    AddVts = EntryAs<PfnDvdvAddVts>(entries[CALVEX_ADD_VTS]);
    VtsAddTitle = EntryAs<PfnDvdvVtsAddTitle>(entries[CALVEX_VTS_ADD_TITLE]);
    TitleAddPgc = EntryAs<PfnDvdvTitleAddPgc>(entries[CALVEX_TITLE_ADD_PGC]);
    PgcAddPrograms = EntryAs<PfnDvdvPgcAddPrograms>(entries[CALVEX_PGC_ADD_PROGRAMS]);
    PgcSetNvCmd = EntryAs<PfnDvdvPgcSetNvCmd>(entries[CALVEX_PGC_SET_NV_CMD]);
    SetFirstPlayCmd = EntryAs<PfnDvdvSetFirstPlayCmd>(entries[CALVEX_SET_FIRST_PLAY_CMD]);
    VtsAddVob = EntryAs<PfnDvdvVtsAddVob>(entries[CALVEX_VTS_ADD_VOB]);
    MenuAddVob = EntryAs<PfnDvdvMenuAddVob>(entries[CALVEX_MENU_ADD_VOB]);
    VobSetCellPosition = EntryAs<PfnDvdvVobSetCellPosition>(entries[CALVEX_VOB_SET_CELL_POSITION]);
    VobSetVideoStream = EntryAs<PfnDvdvVobSetVideoStream>(entries[CALVEX_VOB_SET_VIDEO_STREAM]);
    VobAddAudioStream = EntryAs<PfnDvdvVobAddAudioStream>(entries[CALVEX_VOB_ADD_AUDIO_STREAM]);
    VobSetSystemStream = EntryAs<PfnDvdvVobSetSystemStream>(entries[CALVEX_VOB_SET_SYSTEM_STREAM]);
    VobAddSubPictureStream = EntryAs<PfnDvdvVobAddSubPictureStream>(entries[CALVEX_VOB_ADD_SUB_PICTURE_STREAM]);
    VobAddHighlightInfo = EntryAs<PfnDvdvVobAddHighlightInfo>(entries[CALVEX_VOB_ADD_HIGHLIGHT_INFO]);
    PgcSetColorPalette = EntryAs<PfnDvdvPgcSetColorPalette>(entries[CALVEX_PGC_SET_COLOR_PALETTE]);
    PgcAddProgram = EntryAs<PfnDvdvPgcAddProgram>(entries[CALVEX_PGC_ADD_PROGRAM]);
    PgAddCellInfo = EntryAs<PfnDvdvPgAddCellInfo>(entries[CALVEX_PG_ADD_CELL_INFO]);
    CellSetStillTime = EntryAs<PfnDvdvCellSetStillTime>(entries[CALVEX_CELL_SET_STILL_TIME]);
    PgcSetSpstCtl = EntryAs<PfnDvdvPgcSetSpstCtl>(entries[CALVEX_PGC_SET_SPST_CTL]);
    Build = EntryAs<PfnDvdvBuild>(entries[CALVEX_BUILD]);
}

DWORD CheckCalvex(DWORD status)
{
    // Stop statuses pass through, so a caller that needs finished work must look at the returned
    // value too.
    if (status != DVDV_OK && !IsCalvexStopStatus(status))
        ThrowOsException(status);
    return status;
}
