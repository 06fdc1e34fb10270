#pragma once
// One menu page on the disc: a VOB in its menu domain with a still MPEG-2
// background (the page's rendering, encoded by the still encoder Pressa3),
// one sub-picture stream per display mode carrying the buttons as a 2-bit
// picture, and the highlight information (rectangles, neighbours, colours,
// commands). The page feeds Calvex through read callbacks while the disc
// is built; the menu document renders it.

#include "discwright/engine/CDvdvMenu.h"
#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

class CDvdvMenuPage;
class CException;
struct MveFrame;
struct MveHandle;

// Kinds of a button's command word (upper 16 bits; the lower 16 bits are
// the 1-based target number).
constexpr DWORD DVDV_BUTTON_NEXT_PAGE = 0x01000000;
constexpr DWORD DVDV_BUTTON_PREVIOUS_PAGE = 0x02000000;
constexpr DWORD DVDV_BUTTON_FIRST_PAGE = 0x03000000;
constexpr DWORD DVDV_BUTTON_PLAY_TITLE = 0x10000000;   // title menu only
constexpr DWORD DVDV_BUTTON_PLAY_CHAPTER = 0x20000000; // a title's chapter menu only
constexpr DWORD DVDV_BUTTON_TITLE_MENU = 0x80000000;
constexpr DWORD DVDV_BUTTON_CHAPTER_MENU = 0x90000000;

// Buttons a page's highlight holds, as DVD-Video allows them: one group of
// up to 36, or two groups (16:9: the wide and the letterbox display) of
// up to 18 each.
constexpr size_t kDvdvMaxPageButtons = 36;
constexpr size_t kDvdvMaxGroupButtons = 18;

class CDvdvMenuButton {
public:
    CDvdvMenuButton(CDvdvMenuPage* owner, const RECT& rect, DWORD command)
        : m_pOwner(owner)
        , m_rect(rect)
        , m_dwCommand(command)
    {
    }
    virtual ~CDvdvMenuButton() = default;

    // The command the word stands for in the title menu (`vmg`) or in a
    // title's menu; all zero for an unknown kind or one of the other domain.
    static DvdvCommand CommandOf(DWORD word, BOOL vmg);

    CDvdvMenuPage* m_pOwner;
    RECT m_rect; // display pixels
    // Neighbours, 1-based within the page; 0 none.
    BYTE m_nUp { 0 };
    BYTE m_nDown { 0 };
    BYTE m_nLeft { 0 };
    BYTE m_nRight { 0 };
    BOOL m_bAutoAction { FALSE };
    DWORD m_dwCommand;
};

// A colour scheme: a palette index and a contrast (0-15) per sub-picture
// pixel value, value 0 in the low byte.
struct DvdvMenuColours {
    DWORD colour { 0 };
    DWORD contrast { 0 };
};

// RGB (studio range, BT.601) of the page's background into the still
// encoder's planes; the source is 24-bit blue, green, red with `pitch`
// bytes a row.
void ConvertBgrToYuv420(const BYTE* source, int pitch, int width, int height, const MveFrame& frame);

// A button-layer pixel as its 2-bit value: white 0, green 1, blue 2, red
// 3, other colours the nearest of these (ties to the lower value).
BYTE ButtonLayerValue(BYTE red, BYTE green, BYTE blue);

// The still encoder library, bound once per process on first use.
class CVideoEncoderDll {
public:
    static CVideoEncoderDll& Instance();
    CVideoEncoderDll() = default;
    CVideoEncoderDll(const CVideoEncoderDll&) = delete;
    CVideoEncoderDll& operator=(const CVideoEncoderDll&) = delete;
    virtual ~CVideoEncoderDll();

    // TRUE when the module and its three entries are there; FALSE with
    // what the loader said in `failure` otherwise.
    BOOL Load(CString& failure);
    // Lets the module go (the next use loads it again).
    void Free();

    std::mutex m_lock;
    HMODULE m_hModule { nullptr };
    FARPROC m_pfnInitialize { nullptr };
    FARPROC m_pfnEncode { nullptr };
    FARPROC m_pfnDeinitialize { nullptr };
};

class CDvdvMenuPage : public IDvdvMenuPage {
public:
    // A sub-picture stream of the page: one display mode's button layer.
    struct CSubPictureContext {
        LONG displayMode { DVDV_DISPLAY_4_3 };
        BOOL sent { FALSE };
        std::vector<BYTE> picture;
        CDvdvMenuPage* page { nullptr };
    };

    explicit CDvdvMenuPage(CDvdvMenu* owner);
    ~CDvdvMenuPage() override;

    DVDVHANDLE CreateVob(CDvdvMenu& owner, DVDVHANDLE menu) override;
    // One ring per group: up and left the previous button, down and right
    // the next.
    void SetButtonNeighbours();

    CDvdvMenu* GetMenu() const { return m_pOwner; }
    CDvdvAuthor* GetAuthor() const;
    // The page's title set (the title menu's: the first title's) is NTSC.
    BOOL IsNtsc() const;
    BOOL IsWide() const;
    int GetLines() const { return IsNtsc() ? 480 : 576; }
    // The page's title in the author's list (-1 for the title menu) and its
    // place in its menu.
    int GetTitleIndex() const;
    int GetPageIndex() const;
    // "title menu page 1", "chapter menu page 2 of title 3", for messages.
    CString Describe() const;

    void FillHighlightInfo(DvdvHighlightInfo& highlight) const;
    // The page's background as one coded picture; FALSE (the reason kept
    // for the build) when it cannot be had.
    BOOL EncodeStill();
    // The page rendered for the mode, by the device and then in software;
    // null when neither gives a bitmap.
    HBITMAP RenderPage(int displayMode, BOOL buttonsOnly) const;
    // The button layer of the mode: lines 2 on, four pixels a byte.
    BOOL MakeButtonLayer(CSubPictureContext& context, DWORD& width, DWORD& lines) const;

    static BOOL ReadStill(DvdvReadRecord* record);
    static BOOL ReadSubPicture(DvdvSubPictureReadRecord* record);
    static BOOL OnEncoderFrame(MveHandle* handle, MveFrame* frame);

    CDvdvMenu* m_pOwner;
    BYTE m_nButtonOffset { 0 };
    BYTE m_nForceSelected { 1 };
    BYTE m_nForceActivated { 0 };
    int m_nNumericSelectable { -1 }; // -1: all
    // Normal, selected, activated.
    std::array<DvdvMenuColours, 3> m_colours { DvdvMenuColours { 0x0000000F, 0x0F0F0000 },
        DvdvMenuColours { 0x0000000B, 0x0F0F000F }, DvdvMenuColours { 0x00000009, 0x0F0F000F } };
    std::vector<std::unique_ptr<CDvdvMenuButton>> m_buttons;
    BOOL m_bStillSent { FALSE };
    std::vector<BYTE> m_still;
    BOOL m_bFrameDelivered { FALSE };
    std::vector<std::unique_ptr<CSubPictureContext>> m_subPictures;

private:
    void Fail(const CString& reason) const;
    int Groups() const { return IsWide() ? 2 : 1; }
};
