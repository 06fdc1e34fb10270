/*
 * Puts the right product name into texts and menu items, going by an edition code that is probed
 * until it is non-zero and then kept in one unlocked byte.
 */
#include "ingest/cardtake/CardtakeEdition.h"

#include "makerlibs/vekgui/VekGuiMenu.h"
#include "skinlib/KavelEdition.h"

namespace {

// Only the user-interface thread asks.
BYTE g_editionCode = 0;

} // namespace

BYTE GetEditionCode()
{
    if (g_editionCode != 0)
        return g_editionCode;
    BYTE probed = 0;
    if (FAILED(GetKavelEdition(&probed)))
        return g_editionCode;
    // A probe of 0x14 is kept as 4, while 0x10 becomes 0 and so counts as unknown.
    g_editionCode = static_cast<BYTE>(probed & 0x0F);
    return g_editionCode;
}

bool ApplyBrandRule(CString& text)
{
    if (GetEditionCode() != KAVEL_EDITION_BRELLIN)
        return false;
    text.Replace(u"Kavel", HostProductName(KAVEL_EDITION_BRELLIN));
    return true;
}

void ApplyBrandRule(CVekGuiMenu& menu, UINT id)
{
    CString text = menu.GetMenuString(id, MF_BYCOMMAND);
    if (text.IsEmpty() || !ApplyBrandRule(text))
        return;
    // ModifyMenu replaces the item's flags as well, so without these bits a greyed or checked item
    // would lose that state.
    const UINT state = menu.GetMenuState(id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    menu.ModifyMenu(id, MF_BYCOMMAND | MF_STRING | state, id, text.GetString());
}

void ResetEditionCodeCache() { g_editionCode = 0; }
