// The hand-over of the menu model to the DVD-Video author: the titles, the
// play options, and a DVD menu page per menu page with its buttons from
// the canvas and its highlight colours from the style.

#include "discwright/engine/CDvdvAuthor.h"
#include "discwright/engine/CDvdvMenuPage.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/menu/CDvdMenuModel.h"

namespace {

constexpr size_t kMaxMenuPages = 99;

// Entry 3s + n of the table is colour set n's colour of state s.
std::array<DWORD, 16> ColourTable(const CDvdMenuStyle* style)
{
    std::array<DWORD, 16> table {};
    if (style == nullptr)
        return table;
    for (int set = 0; set < 3; ++set) {
        const CDvdMenuColorSet& colours = style->m_colorSets[set];
        table[1 + set] = colours.m_crNormal;
        table[4 + set] = colours.m_crSelected;
        table[7 + set] = colours.m_crActivated;
    }
    return table;
}

// The normal, selected and activated records: per sub-picture value 0 to
// 3 the table entries 3s + 1, 0, 3s + 2, 3s + 3 and their contrasts.
std::array<DvdvMenuColours, 3> HighlightColours(const CDvdMenuStyle* style)
{
    std::array<DvdvMenuColours, 3> records {};
    if (style == nullptr)
        return records;
    for (DWORD state = 0; state < 3; ++state) {
        const auto contrast = [&](int set) {
            const CDvdMenuColorSet& colours = style->m_colorSets[set];
            const LONG value = state == 0 ? colours.m_nNormalContrast
                : state == 1              ? colours.m_nSelectedContrast
                                          : colours.m_nActivatedContrast;
            return static_cast<DWORD>(value) & 0xFF;
        };
        const DWORD base = 3 * state;
        records[state].colour = (base + 1) | ((base + 2) << 16) | ((base + 3) << 24);
        records[state].contrast = contrast(0) | (contrast(1) << 16) | (contrast(2) << 24);
    }
    return records;
}

} // namespace

BOOL CDvdMenuModel::BuildDvdVideo(CDvdvAuthor& author) const
{
    author.m_pMenuDocument = m_pDocument != nullptr ? m_pDocument->GetDiscDocument() : nullptr;
    author.m_bFirstPlay = m_nFirstPlay != 0 ? TRUE : FALSE;
    author.m_nAfterLastTitle = m_nNextPlay != 0 ? static_cast<DWORD>(m_nLastPlay) : 0;
    const CDvdMenuStyle* style = m_pStyle.get();
    const std::array<DWORD, 16> table = ColourTable(style);
    const std::array<DvdvMenuColours, 3> colours = HighlightColours(style);
    const bool menus = style != nullptr && m_bEnableMenu;
    IDvdMenuCanvas* canvas = m_pCanvas.get();

    // Fills a menu with the pages of title `title` (-1: the title menu).
    const auto fillMenu = [&](CDvdvMenu& menu, int title, int pages) {
        menu.m_palette = table;
        for (int j = 0; j < pages && menu.m_pages.size() < kMaxMenuPages; ++j) {
            auto page = std::make_unique<CDvdvMenuPage>(&menu);
            CDvdvMenuPage* made = page.get();
            menu.m_pages.push_back(std::move(page));
            if (canvas == nullptr || !canvas->BuildDvdButtons(made, title, j))
                return false;
            made->m_colours = colours;
        }
        return true;
    };

    for (int i = 0; i < GetTitleCount(); ++i) {
        const CDvdMenuTitleInfo& info = *m_titles[static_cast<size_t>(i)];
        CDvdvTitle* title = author.AddTitle(info.GetSourceModel());
        title->m_bPlayNext = m_nNextPlay != 0 ? TRUE : FALSE;
        if (menus && info.HasChapterMenu() && !fillMenu(title->m_vtsMenu, i, info.GetChapterMenuPageCount()))
            return FALSE;
    }
    if (menus && (m_bEnableTitleMenu || GetTitleCount() >= 2)
        && !fillMenu(author.m_vmgMenu, -1, GetTitleMenuPageCount()))
        return FALSE;
    return TRUE;
}
