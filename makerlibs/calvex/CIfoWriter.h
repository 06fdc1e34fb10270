#pragma once
// The information files: VIDEO_TS.IFO with the first-play PGC, the title
// search pointers, the title menu's PGC unit table, the title-set attribute
// table and the menu's cell and VOBU address maps; and each VTS_nn_0.IFO
// with its part-of-title table, PGC table, menu PGC unit table, time maps
// and address maps. Every address comes from the VOB layouts the writers
// left in the tree; the BUP files are copies.

#include "makerlibs/calvex/CalvexModel.h"

#include <vector>

// Where the title sets lie on the disc, VIDEO_TS first, for the title search
// pointers.
struct CDiscLayout {
    DWORD vmgMenuSectors { 0 };
    std::vector<DWORD> titleSetStart; // per title set
};

// Throws CBuildStop with DVDV_E_SEQUENCE when the tree cannot be written
// (a title without cells, a cell the VOB lacks).
std::vector<BYTE> BuildVtsIfo(const CVtsModel& vts, DWORD menuSectors, DWORD titleSectors);
std::vector<BYTE> BuildVmgIfo(const CInstanceModel& instance, const CDiscLayout& disc,
    const std::vector<std::vector<BYTE>>& titleSetIfos);

// The menu attributes to write: the record, or when it is all zero what
// the menu's VOBs (or else the disc's titles) show.
DvdvMenuAttributes EffectiveMenuAttributes(const CMenuModel& menu, const CInstanceModel& instance);

// Checks what the writers need before any file is made.
void CheckTree(const CInstanceModel& instance);
