#pragma once
// The disc's menu domains: the VMG menu (the title menu and the program
// chains that start and chain the titles) and one VTS menu per title (root
// and chapter menus). Each holds its menu pages and builds its language
// unit, menu units, program chains and navigation commands in Calvex.
//
// The pages and the menu document are reached through narrow interfaces:
// the menu engine renders and encodes them.

#include "makerlibs/calvex/Calvex.h"
#include "platform/base/WinTypes.h"

#include <array>
#include <memory>
#include <vector>

class CCalvexLibrary;
class CDvdvAuthor;
class CDvdvMenu;
class CDvdvTitle;

// An 8-byte command of the DVD-Video virtual machine.
using DvdvCommand = std::array<BYTE, DVDV_COMMAND_BYTES>;

// The commands one after the other, as the builder takes a command table.
std::vector<BYTE> DvdvCommandBytes(const std::vector<DvdvCommand>& commands);

// One menu page: it creates its VOB (still, sub-pictures, highlights) in
// the menu when the menu builds its program chain.
class IDvdvMenuPage {
public:
    virtual ~IDvdvMenuPage() = default;
    virtual DVDVHANDLE CreateVob(CDvdvMenu& owner, DVDVHANDLE menu) = 0;
};

// What the author needs of the menu editor document.
class IDvdvMenuDocument {
public:
    virtual ~IDvdvMenuDocument() = default;
    virtual BOOL IsWide() const = 0; // the menus are 16:9
    // A page of the title menu (title -1) or of title `title`'s chapter
    // menu as a 720 x |lines| 24-bit top-down bitmap for the display mode
    // (2 letterbox, 3 pan-scan, others full), its buttons alone in white,
    // green, blue and red when asked; the caller deletes it. Null when it
    // cannot be rendered (the caller may ask again in software).
    virtual HBITMAP RenderPageBitmap(int title, int page, int lines, int displayMode, BOOL buttonsOnly,
        BOOL software) = 0;
};

// The 16 standard VGA colours, red in the low byte.
constexpr std::array<DWORD, 16> kDvdvDefaultPalette = { 0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
    0x808000, 0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF };

// Y, Cb and Cr (BT.601, studio range, each truncated) of an RGB colour.
std::array<BYTE, 3> DvdvYCbCrOf(BYTE red, BYTE green, BYTE blue);
// An RGB colour (red in the low byte) as the Y, Cr, Cb, 0 of a PGC palette.
std::array<BYTE, 4> DvdvPaletteEntry(DWORD rgb);

class CDvdvMenu {
public:
    CDvdvMenu() = default;
    CDvdvMenu(const CDvdvMenu&) = delete;
    CDvdvMenu& operator=(const CDvdvMenu&) = delete;
    virtual ~CDvdvMenu() = default;

    virtual BOOL IsVmg() const = 0;
    virtual BOOL IsNtsc() const = 0;
    virtual void Build(DVDVHANDLE menu) = 0;
    virtual CDvdvAuthor* GetAuthor() const = 0;

    // One menu PGC from the pages: the palette, then program n and its one
    // cell, an endless still, for page n.
    void BuildMenuPgc(DVDVHANDLE menu, DVDVHANDLE pgc);
    // The 22 words, when the author has a menu document; all 0 otherwise.
    void FillMenuAttributes(DvdvMenuAttributes& attributes) const;

    // Owned; at most 99.
    std::vector<std::unique_ptr<IDvdvMenuPage>> m_pages;
    std::array<DWORD, 16> m_palette = kDvdvDefaultPalette;

protected:
    CCalvexLibrary& Library() const;
    // A new menu unit of the type with one PGC; the unit too when asked for.
    DVDVHANDLE AddPgc(DVDVHANDLE languageUnit, DWORD menuType, DVDVHANDLE* unitOut = nullptr) const;
    void SetPreCommands(DVDVHANDLE pgc, const std::vector<DvdvCommand>& commands) const;
    BOOL IsWide() const;
    // The frame period of movie 0 of a title's model is 3003 (29.97
    // frames/s); also TRUE without a title, model or movie.
    static BOOL IsNtscTitle(const CDvdvTitle* title);
};

class CDvdvVmgMenu : public CDvdvMenu {
public:
    explicit CDvdvVmgMenu(CDvdvAuthor* owner) : m_pOwner(owner) { }

    BOOL IsVmg() const override { return TRUE; }
    BOOL IsNtsc() const override;
    void Build(DVDVHANDLE menu) override;
    CDvdvAuthor* GetAuthor() const override { return m_pOwner; }

    // The title chain's test-and-jump pairs for titles [from, to): GPRM1 =
    // i, then JumpTT i + 1 when GPRM0 equals it.
    static std::vector<DvdvCommand> TitlePairs(int from, int to);
    // What follows the last title: 0 the title menu, 1 title 1, 2 exit.
    static DvdvCommand EndCommand(DWORD afterLastTitle);

private:
    CDvdvAuthor* m_pOwner { nullptr };
};

class CDvdvVtsMenu : public CDvdvMenu {
public:
    explicit CDvdvVtsMenu(CDvdvTitle* owner) : m_pOwner(owner) { }

    BOOL IsVmg() const override { return FALSE; }
    BOOL IsNtsc() const override;
    void Build(DVDVHANDLE menu) override;
    CDvdvAuthor* GetAuthor() const override;

private:
    CDvdvTitle* m_pOwner { nullptr };
};

// The navigation commands the author and the menus write.
namespace DvdvCommands {
constexpr DvdvCommand kFirstPlay { 0x30, 0x06, 0x00, 0x02, 0x00, 0xC0, 0x00, 0x00 };     // JumpSS VMGM PGC 2
constexpr DvdvCommand kTitleNumberToGprm0 { 0x61, 0x00, 0x00, 0x00, 0x00, 0x84, 0x00, 0x00 }; // GPRM0 = SPRM4
constexpr DvdvCommand kCallTitleChain { 0x30, 0x08, 0x00, 0x03, 0x01, 0xC0, 0x00, 0x00 }; // CallSS VMGM PGC 3, resume cell 1
constexpr DvdvCommand kCallTitleMenu { 0x30, 0x08, 0x00, 0x00, 0x01, 0x42, 0x00, 0x00 }; // CallSS VMGM title menu
constexpr DvdvCommand kJumpVts1RootMenu { 0x30, 0x06, 0x00, 0x01, 0x01, 0x83, 0x00, 0x00 };
constexpr DvdvCommand kJumpTitleChain { 0x30, 0x06, 0x00, 0x03, 0x00, 0xC0, 0x00, 0x01 };
constexpr DvdvCommand kJumpTitleMenu { 0x30, 0x06, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00 };
constexpr DvdvCommand kJumpTitle1 { 0x30, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00 };
constexpr DvdvCommand kExit { 0x30, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };
constexpr DvdvCommand kJumpChapterMenu { 0x30, 0x06, 0x00, 0x01, 0x00, 0x87, 0x00, 0x00 };
constexpr DvdvCommand kPlayVtsTitle1 { 0x30, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00 };
} // namespace DvdvCommands
