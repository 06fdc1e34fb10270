/*
 * Drives libdvdnav through a DVD-Video folder without a viewer, and builds a search of the menus
 * on top. One walk opens the disc afresh, answers events until something such as a playing title
 * or a menu with no button left to press ends it, and closes the disc again. The search keeps no
 * disc open between steps: it holds ways, lists of buttons from first play, and repeats a whole
 * walk for each way one button longer. The last still's `pressed` links the two: 0 marks a menu
 * where the walk halted and the search can go on.
 */
#include "makerlibs/calvex/walk/DvdWalk.h"

#include <dvdnav/dvdnav.h>

#include <algorithm>
#include <cstdint>
#include <deque>

namespace {

CDvdWalkStill StillOf(dvdnav_t* nav)
{
    CDvdWalkStill still;
    still.vmg = dvdnav_is_domain_vmgm(nav) != 0;
    int32_t title = 0, part = 0;
    if (!still.vmg && dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK)
        still.titleSet = title;
    if (const pci_t* pci = dvdnav_get_current_nav_pci(nav)) {
        still.buttons = pci->hli.hl_gi.btn_ns;
        still.groups = pci->hli.hl_gi.btngr_ns;
        // The button table has 36 entries, so a larger count on the disc must not index past it.
        for (int i = 0; i < still.buttons && i < 36; ++i) {
            const btni_t& b = pci->hli.btnit[i];
            still.rects.push_back(CDvdWalkButton { static_cast<int>(b.x_start), static_cast<int>(b.y_start),
                static_cast<int>(b.x_end), static_cast<int>(b.y_end) });
            // The commands are raw bytes that may hold zeros, hence the explicit length.
            // ReachFromMenus recognises a menu by them.
            still.commands.append(reinterpret_cast<const char*>(b.cmd.bytes), sizeof b.cmd.bytes);
        }
    }
    return still;
}

// The button a player going on to a chapter would take; 1 when none does.
int ButtonLeadingOn(const pci_t* pci, bool vmg)
{
    if (pci == nullptr)
        return 1;
    const int count = std::min<int>(pci->hli.hl_gi.btn_ns, 36);
    int chosen = 0;
    // A title menu may need two passes, so that a chapter-menu button wins over an earlier title
    // button: title, title, chapter menu gives 3. In a title set's menu only the first pass can
    // match, and each match replaces the one before: chapter, chapter, other gives 2.
    for (int pass = 0; pass < 2 && chosen == 0; ++pass) {
        for (int i = 0; i < count; ++i) {
            const uint8_t* c = pci->hli.btnit[i].cmd.bytes;
            const bool chapterMenu = c[0] == 0x30 && c[1] == 0x06 && (c[5] & 0x0F) == 7;
            const bool title = c[0] == 0x30 && c[1] == 0x02;
            const bool chapter = c[0] == 0x30 && c[1] == 0x05;
            if (vmg && ((pass == 0 && chapterMenu) || (pass == 1 && title)) && chosen == 0)
                chosen = i + 1;
            else if (!vmg && pass == 0 && chapter)
                chosen = i + 1; // the last one
        }
    }
    return chosen != 0 ? chosen : 1;
}

std::string Describe(const CDvdWalkStill& still)
{
    std::string text = still.vmg ? "the title menu" : "a chapter menu";
    text += " (" + std::to_string(still.buttons) + " button" + (still.buttons == 1 ? "" : "s") + ")";
    return text;
}

} // namespace

CNavOutcome NavigateDisc(const std::filesystem::path& folder, const std::vector<int>& buttons, bool followTitle)
{
    CNavOutcome outcome;
    dvdnav_t* nav = nullptr;
    if (dvdnav_open(&nav, folder.string().c_str()) != DVDNAV_STATUS_OK) {
        outcome.error = true;
        outcome.message = "dvdnav_open failed";
        return outcome;
    }
    dvdnav_set_PGC_positioning_flag(nav, 1);
    dvdnav_menu_language_select(nav, const_cast<char*>("en"));
    outcome.log.push_back("first play");
    size_t pressed = 0;
    bool playing = false;
    std::vector<uint8_t> block(DVD_VIDEO_LB_LEN);
    // The bound ends the walk on a disc that loops without coming to a title or a menu; the
    // outcome then carries no error.
    for (int i = 0; i < 200000; ++i) {
        int32_t event = 0, length = 0;
        uint8_t* data = block.data();
        if (dvdnav_get_next_block(nav, data, &event, &length) != DVDNAV_STATUS_OK) {
            outcome.error = true;
            // The text is copied into the outcome before dvdnav_close frees the handle it belongs
            // to.
            outcome.message = dvdnav_err_to_string(nav);
            break;
        }
        if (event == DVDNAV_STILL_FRAME) {
            CDvdWalkStill still = StillOf(nav);
            if (playing) {
                outcome.after = CDvdWalkAfter::Menu;
                outcome.afterVmg = still.vmg;
                outcome.log.push_back("after the title: " + Describe(still));
                break;
            }
            outcome.stillsInMenus.push_back(still.vmg ? 0 : 1);
            if (pressed < buttons.size()) {
                pci_t* pci = dvdnav_get_current_nav_pci(nav);
                still.pressed = buttons[pressed++];
                // Settled before the still is stored, so the outcome shows the button really
                // taken, and not 0, for a menu the walk tried to leave.
                if (still.pressed == 0)
                    still.pressed = ButtonLeadingOn(pci, still.vmg);
                outcome.log.push_back(Describe(still) + ": button " + std::to_string(still.pressed));
                outcome.stills.push_back(still);
                if (dvdnav_button_select_and_activate(nav, pci, still.pressed) != DVDNAV_STATUS_OK) {
                    outcome.error = true;
                    outcome.message = "button activation failed";
                    break;
                }
            } else {
                // `pressed` stays 0 on this still, which tells ReachFromMenus that the walk ended
                // at this menu.
                outcome.log.push_back(Describe(still) + ": no button left to press");
                outcome.stills.push_back(still);
                break;
            }
        } else if (event == DVDNAV_WAIT) {
            // libdvdnav repeats this event until it is told to go on.
            dvdnav_wait_skip(nav);
        } else if (event == DVDNAV_NAV_PACKET && dvdnav_is_domain_vts(nav)) {
            // A navigation packet in the title domain is the sign that a title plays, since menus
            // have domains of their own.
            int32_t title = 0, part = 0;
            dvdnav_current_title_info(nav, &title, &part);
            if (playing) {
                // Only a change of title counts here. Chapters passing by within the same title
                // are ignored, so `part` stays the chapter first entered.
                if (title != outcome.title) {
                    outcome.after = CDvdWalkAfter::OtherTitle;
                    outcome.afterTitle = title;
                    outcome.log.push_back("after the title: title " + std::to_string(title) + " plays");
                    break;
                }
                continue;
            }
            outcome.title = title;
            outcome.part = part;
            outcome.log.push_back("title " + std::to_string(title) + ", chapter " + std::to_string(part) + " plays");
            if (!followTitle)
                break;
            playing = true;
        } else if (event == DVDNAV_STOP) {
            if (playing)
                outcome.after = CDvdWalkAfter::Stop;
            outcome.log.push_back("stop");
            break;
        }
    }
    dvdnav_close(nav);
    return outcome;
}

CDiscReach ReachFromMenus(const std::filesystem::path& folder, int menuLimit)
{
    CDiscReach reach;
    // A title set's menus jump within their own title set, so two chapter
    // menus can hold the same commands: such a menu is known by the title
    // menu's button that led into its title set.
    const auto keyOf = [](const CNavOutcome& outcome) {
        const CDvdWalkStill& still = outcome.stills.back();
        std::string key = still.commands;
        if (!still.vmg) {
            // The search runs backwards from the still before the last, to the title menu most
            // recently left. If button 3 was pressed there, the key becomes that menu's commands,
            // ":3:" and this menu's own commands.
            const auto entry = std::find_if(outcome.stills.rbegin() + 1, outcome.stills.rend(),
                [](const CDvdWalkStill& s) { return s.vmg; });
            if (entry != outcome.stills.rend())
                key = entry->commands + ":" + std::to_string(entry->pressed) + ":" + key;
        }
        return std::string(still.vmg ? "vmg:" : "vts:") + key;
    };
    std::set<std::string> seen;
    std::deque<std::pair<std::vector<int>, int>> menus; // the way to a menu and its buttons
    const auto arrive = [&](const std::vector<int>& way, const CNavOutcome& outcome) {
        ++reach.presses;
        if (outcome.error) {
            reach.error = true;
            reach.message = outcome.message;
            return;
        }
        if (outcome.title > 0) {
            reach.chapters.insert({ outcome.title, outcome.part });
            return;
        }
        // A button other than 0 on the last still means the walk left that menu but met neither a
        // title nor another menu.
        if (outcome.stills.empty() || outcome.stills.back().pressed != 0)
            return; // the disc stopped
        const CDvdWalkStill& still = outcome.stills.back();
        // The insertion comes before the limit test, so a new menu beyond `menuLimit` is still
        // counted, but its buttons are not tried.
        if (seen.insert(keyOf(outcome)).second && static_cast<int>(seen.size()) <= menuLimit)
            menus.emplace_back(way, still.buttons);
    };
    arrive({}, NavigateDisc(folder, {}));
    while (!menus.empty() && !reach.error) {
        // This is a copy, since the entry is popped at once and `arrive` adds to the queue while
        // the way is in use.
        const auto [way, buttons] = menus.front();
        menus.pop_front();
        // Buttons count from 1, as 0 would make NavigateDisc choose for itself. A menu reached by
        // button 2 and holding three buttons gives the ways 2 1, 2 2 and 2 3.
        for (int button = 1; button <= buttons && !reach.error; ++button) {
            std::vector<int> next = way;
            next.push_back(button);
            arrive(next, NavigateDisc(folder, next));
        }
    }
    reach.menus = static_cast<int>(seen.size());
    return reach;
}
