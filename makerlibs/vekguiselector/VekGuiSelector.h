#pragma once
// The maker's skin-selector library "VekGuiSelector.dll": COM classes that
// are never registered with COM and are reached through the library's
// DllGetClassObject. Its class object makes a second, module-level class
// factory, and that one makes the selector and the skin sets.
//
// A skin set loads the skins of one category from a skin folder (the file
// form is in docs/makerlib-vekguiselector.md); the selector's skin control
// takes sets and applies one skin by name with a colour offset per
// channel. The applied skin is what the selector answers colours and parts
// from, and what VekGui draws with (VekGuiAppliedSkin).
//
// The interfaces keep only the operations the programs call; each names
// the slot it has in the maker's interface (counting the three of
// IUnknown), as the callers count them.

#include "platform/com/ClassFactory.h"
#include "platform/com/Unknown.h"

#include <memory>

inline constexpr CLSID CLSID_VekGuiSelector { 0x98CBDB5E, 0x66EF, 0x440B, { 0x92, 0x9C, 0xCC, 0x1E, 0xBA, 0x74, 0x75, 0x33 } };
inline constexpr IID IID_IVekGuiSelector { 0x32D1FC25, 0x7E5F, 0x40EB, { 0xB9, 0x6B, 0xFC, 0x9C, 0x62, 0x15, 0x84, 0x3A } };
inline constexpr IID IID_IVekGuiSkinControl { 0x9445BB78, 0x3D43, 0x4953, { 0x98, 0xA9, 0x26, 0x8B, 0xEA, 0x7C, 0x7E, 0x6D } };
inline constexpr IID IID_IVekGuiSkinSet { 0xD31E6422, 0x520E, 0x4BCE, { 0x9C, 0xD9, 0x5E, 0x00, 0xAD, 0x1D, 0x23, 0xC6 } };
// Our own: the callers never ask for it by id.
inline constexpr IID IID_IVekGuiSkinItem { 0xD31E6422, 0x520E, 0x4BCE, { 0x9C, 0xD9, 0x5E, 0x00, 0xAD, 0x1D, 0x23, 0xC7 } };

constexpr const char16_t* kVekGuiSelectorModuleName = u"VekGuiSelector.dll";

// The version the skin library gives its sets.
constexpr DWORD VEKGUI_SKINSET_VERSION = 0x20070904;

// One skin of a set.
struct IVekGuiSkinItem : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekGuiSkinItem;

    // slot 4: the skin's name, valid while the item lives (not an HRESULT).
    virtual LPCWSTR GetName() = 0;
};

// The skins of one folder and category, in the order of their file names.
struct IVekGuiSkinSet : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekGuiSkinSet;

    // slot 3: reads the folder's skins of the set's category (every
    // category when none is set), in place of what the set held. A missing
    // folder is 0x80070003; a damaged skin is left out, not half-read.
    virtual HRESULT LoadFolder(LPCWSTR folder) = 0;
    // slot 4: the number of skins (a count, not an HRESULT).
    virtual ULONG GetCount() = 0;
    // slot 8: the first skin, and the walk starts again from it; S_FALSE
    // and null for an empty set.
    virtual HRESULT GetFirstItem(IVekGuiSkinItem** item) = 0;
    // slot 10: the skin after the one last handed out; S_FALSE and null
    // after the last.
    virtual HRESULT GetNextItem(IVekGuiSkinItem** item) = 0;
    // slot 12: the version of the caller's skin library; kept.
    virtual HRESULT SetVersion(DWORD version) = 0;
    // slot 13: the category of the skins LoadFolder reads (compared
    // exactly); null or empty for every category.
    virtual HRESULT SetCategory(LPCWSTR category) = 0;
};

// The selector: colours and parts of the applied skin.
struct IVekGuiSelector : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekGuiSelector;

    // slot 3: the applied skin's colour `id`, tinted. E_UNEXPECTED before
    // a skin is applied, E_INVALIDARG for a colour the skin lacks; *color
    // is left alone then.
    virtual HRESULT GetColor(LONG id, COLORREF* color) = 0;
    // slot 6: the rectangle of part `id` in its picture. An empty rectangle
    // with E_UNEXPECTED (nothing applied) or E_INVALIDARG (no such part).
    virtual HRESULT GetPartRect(LONG id, RECT* rect) = 0;
    // slot 9: draws part `id`, tinted, into `dc` at x, y, stretched to
    // width by height, with the raster operation (SRCCOPY). The two
    // reserved values are not read.
    virtual HRESULT DrawPart(HDC dc, int x, int y, int width, int height, LONG id, LONG reserved1, LONG reserved2,
        DWORD rop) = 0;
};

// Taken from the selector by QueryInterface.
struct IVekGuiSkinControl : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekGuiSkinControl;

    // slot 3: applies the first skin named `name` among the sets added
    // (in the order added), each channel of its colours and pictures moved
    // by its offset and held to 0..255. E_INVALIDARG for a name no set has
    // (an empty one too); the skin applied before stays then.
    virtual HRESULT ApplySkin(LPCWSTR name, LONG r, LONG g, LONG b) = 0;
    // slot 4: adds a set, with a reference of the selector's own.
    virtual HRESULT AddSkinSet(IVekGuiSkinSet* set) = 0;
};

// What an applied skin shows: its name, tinted colours and parts. VekGui
// draws with the one applied last in the process.
class CVekGuiSkinLook;
std::shared_ptr<const CVekGuiSkinLook> VekGuiAppliedSkin();

// Registers "VekGuiSelector.dll" in the program's folder with its exports
// DllGetClassObject and DllCanUnloadNow.
HMODULE RegisterVekGuiSelectorModule();
// How many of the library's objects (class objects included) are alive.
LONG GetVekGuiSelectorObjectCount();
