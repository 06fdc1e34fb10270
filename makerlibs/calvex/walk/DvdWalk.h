#pragma once
// A walk of a DVD-Video folder with libdvdnav, as a player goes: from first
// play, at every still menu the next button of a list is selected and
// activated, until a title's chapter plays; on request the title is then
// played to its end to see where the disc goes next. The tests of the
// writer, the engine and the menus share it, and the walk program prints
// it.

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct CDvdWalkButton {
    int left { 0 };
    int top { 0 };
    int right { 0 };
    int bottom { 0 };
};

// A still menu met on the way.
struct CDvdWalkStill {
    bool vmg { false };       // the title menu's domain; else a title set's menu
    int titleSet { 0 };       // the title set of a VTS menu
    int buttons { 0 };        // of the first button group
    int groups { 0 };
    std::vector<CDvdWalkButton> rects; // the first group's buttons
    std::string commands;     // the first group's button commands, 8 bytes each
    int pressed { 0 };        // the button activated, 0 when the walk ran out
};

// What followed the title, when the walk was asked to play it out.
enum class CDvdWalkAfter { NotFollowed, Menu, Stop, OtherTitle };

struct CNavOutcome {
    std::vector<int> stillsInMenus;    // per still menu met: 0 in the VMG, 1 in a title set
    std::vector<CDvdWalkStill> stills;
    int title { 0 };
    int part { 0 };
    bool error { false };
    std::string message;
    CDvdWalkAfter after { CDvdWalkAfter::NotFollowed };
    bool afterVmg { false };           // the menu after the title was the title menu
    int afterTitle { 0 };              // the title that played next
    std::vector<std::string> log;      // one line per step, for people
};

// `buttons` names the button to activate at each still menu, 1-based; 0
// lets the walk choose one that leads on: in the title menu the first
// that opens a chapter menu (else the first that plays a title), in a
// chapter menu the last that plays a chapter.
CNavOutcome NavigateDisc(const std::filesystem::path& folder, const std::vector<int>& buttons,
    bool followTitle = false);

// Every title and chapter a viewer reaches from the menus. Breadth first
// from first play, each button of each still menu met is pressed in turn;
// a menu is known by its domain and buttons' commands (a title set's menu
// also by the title menu's button that led there), so the pages' previous
// and next buttons lead back to menus already seen.
struct CDiscReach {
    std::set<std::pair<int, int>> chapters; // (title, chapter) played
    int menus { 0 };                        // distinct still menus met
    int presses { 0 };
    bool error { false };
    std::string message;
};
CDiscReach ReachFromMenus(const std::filesystem::path& folder, int menuLimit = 400);
