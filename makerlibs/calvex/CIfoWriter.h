#pragma once
// The information files: VIDEO_TS.IFO with the first-play PGC, the title
// search pointers, the title menu's PGC unit table, the title-set attribute
// table and the menu's cell and VOBU address maps; and each VTS_nn_0.IFO
// with its part-of-title table, PGC table, menu PGC unit table, time maps
// and address maps. Every address comes from the VOB layouts the writers
// left in the tree; the BUP files are copies.

#include "makerlibs/calvex/CalvexModel.h"

#include <vector>

// What the disc holds beside VIDEO_TS.IFO, for the title search pointers:
// the title sets follow VIDEO_TS in this order.
struct CDiscLayout {
    DWORD vmgMenuSectors { 0 };
    std::vector<DWORD> titleSetSectors; // per title set: both IFO copies and the VOBs
};

// Throws CBuildStop with DVDV_E_SEQUENCE when the tree cannot be written
// (a title without cells, a cell the VOB lacks).
std::vector<BYTE> BuildVtsIfo(const CVtsModel& vts, DWORD menuSectors, DWORD titleSectors);
std::vector<BYTE> BuildVmgIfo(const CInstanceModel& instance, const CDiscLayout& disc,
    const std::vector<std::vector<BYTE>>& titleSetIfos);

// Checks what the writers need before any file is made.
void CheckTree(const CInstanceModel& instance);
