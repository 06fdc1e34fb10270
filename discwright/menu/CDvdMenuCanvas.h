#pragma once
// The page canvas: the menu editor document's current page drawn through
// the Direct3D page renderer, one texture per item, with the editor's
// grid, guides, selection frames and caret, or the page caption while the
// page is only previewed. For the disc build it renders a page into a
// 720-pixel-wide 24-bit bitmap, through the renderer or by the software
// composite.
//
// The canvas lock (re-entrant) is held while a page is drawn or rendered,
// so the device and the current page are never used by two threads at
// once. Nothing done under it waits for the user-interface thread: the
// build thread renders while that thread waits in the build dialog.

#include "discwright/common/DvdMenuChanges.h"
#include "discwright/menu/CDvdMenuFontInfo.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/CDxGraphic.h"
#include "discwright/menu/IDvdMenuModelDocument.h"
#include "platform/gdi/Bitmaps.h"
#include "platform/kernel/CriticalSection.h"
#include "platform/ui/Input.h"

#include <bitset>

class CDvdMenuDocument;
class CDvdMenuModel;
class IDvdMenuCanvasOwner;

// "Title Menu"
constexpr UINT IDS_TITLE_MENU_CAPTION = 11831;
// "Chapter Menu(Title %d)"
constexpr UINT IDS_CHAPTER_MENU_CAPTION = 11834;

// Display modes of a page bitmap.
constexpr int MENU_DISPLAY_NORMAL = 1;
constexpr int MENU_DISPLAY_LETTERBOX = 2;
constexpr int MENU_DISPLAY_PAN_SCAN = 3;

// Posted to the main dialog (WM_DVDMENU_SNAPSHOT) after a drag changed the
// page, so that it records an undo snapshot; wParam is the reason.
constexpr WPARAM MENU_SNAPSHOT_MOVED = 1;
constexpr WPARAM MENU_SNAPSHOT_RESIZED = 2;

// Change codes the canvas sends while editing.
constexpr int MENU_CHANGE_GEOMETRY = 17;
constexpr int MENU_CHANGE_SELECTION = 11;

class CDvdMenuCanvas final : public IDvdMenuCanvas {
public:
    static constexpr int kFrameSlot = 100;
    static constexpr int kVerticalLineSlot = 195;
    static constexpr int kHorizontalLineSlot = 196;
    static constexpr int kSafeAreaZoom = 0xEB85;
    static constexpr int kCaptionNone = 0;
    static constexpr int kCaptionTitleMenu = 1;
    static constexpr int kCaptionChapterMenu = 2;

    explicit CDvdMenuCanvas(CDvdMenuModel* model);
    ~CDvdMenuCanvas() override;
    CDvdMenuCanvas(const CDvdMenuCanvas&) = delete;
    CDvdMenuCanvas& operator=(const CDvdMenuCanvas&) = delete;

    void SetDocument(CDvdMenuDocument* document) { m_pDocument = document; }
    CDvdMenuDocument* GetDocument() const { return m_pDocument; }

    // The device on the window; FALSE when it cannot be made.
    BOOL Create(IDvdMenuCanvasOwner* owner, HWND window);
    BOOL Redraw();
    // FALSE when an item or its image is missing.
    BOOL DrawPage(BOOL forOutput);
    // Slots are never shared: element e of the page (its items, then the
    // caption) has slot e + 2 below the frame slot and e + 3 above it, up
    // to the grid's slots; -1 beyond.
    static int SlotOf(int element);
    BOOL UploadItemTexture(int slot, CMenuItemImage* image, BOOL bordered, BOOL mask);
    void ReloadPageTextures() override { ReloadPageTextures(FALSE); }
    BOOL ReloadPageTextures(BOOL buttonsAsMasks);
    void DrawGrid();
    void DrawSelectionFrame(const RECT& rect, DWORD flags);
    void DrawCaret(const RECT& rect);
    void UpdateCaption();
    // The current page's items blended into 32-bit BGRA pixels.
    BOOL ComposeItemImages(BYTE* destination, SIZE destinationSize, SIZE pageSize, int pitch, BOOL buttonsOnly);
    // A 720 × |lines| 24-bit top-down bitmap of the page that the caller
    // owns, or null. A Direct3D capture with nothing but black gives null
    // (the caller then asks for the software composite); a page with items
    // beyond the slots, or a back buffer smaller than the rendering, is
    // composed in software.
    HBITMAP RenderPageBitmap(int title, int page, int lines, int displayMode, BOOL buttonsOnly, BOOL software);
    // The buttons of page (title, page) in display pixels, for each display
    // mode (full, and letterbox on 16:9), with their commands and
    // neighbours; FALSE without a menu page or for a page that does not
    // exist.
    BOOL BuildDvdButtons(CDvdvMenuPage* menuPage, int title, int page) override;
    // The command word of a button item: its kind and 1-based target.
    DWORD DvdButtonCommand(const CDvdMenuItem& item, BOOL titleMenu) const;

    void Lock() { m_lock.Lock(); }
    void Unlock() { m_lock.Unlock(); }
    CDvdMenuItem& GetCaptionItem() { return m_caption; }

    // Editing with mouse and keyboard; points are in window coordinates.
    // OnLButtonDown answers -1 when it took nothing (no document, editing
    // not allowed), else 0. A drag is cancelled from outside through
    // OnRButtonDown with `select` FALSE.
    int OnLButtonDown(POINT point, BOOL itemPanelVisible);
    void OnMouseMove(POINT point, BOOL redraw);
    void OnLButtonUp(POINT point);
    void OnRButtonDown(POINT point, BOOL select);
    BOOL OnKeyDown(WPARAM key, LPARAM keyData);
    // TRUE when it chose a cursor; `offset` is the cursor's hot spot from
    // the pointer.
    BOOL OnSetCursor(POINT point, POINT* offset);
    BOOL CycleSelection(int steps);
    void MoveSelection(POINT offset);
    void ResizeSelection(int handle, POINT offset);
    // The handle (keypad numbering, 5 the body) of the item under a page
    // point; 0 when none.
    int HandleAt(POINT point) const;
    static int HitTestHandle(const RECT& rect, POINT point);
    // The offset that puts a coordinate on the nearest grid or guide line
    // within 10 page pixels; kNoSnap when none.
    int SnapToGuides(BOOL horizontal, int coordinate) const;
    POINT WindowToPage(POINT point) const;

    static constexpr int kNoSnap = 0x10000;
    static constexpr int kMoveDeadZone = 6;
    static constexpr int kSnapDistance = 10;
    enum CursorIndex { kCursorMove, kCursorSizeWE, kCursorSizeNS, kCursorSizeNESW, kCursorSizeNWSE, kCursorText };
    static constexpr WORD kCursorIds[6] = { 491, 489, 490, 494, 493, 492 };
    HCURSOR m_cursors[6] {};
    // The resource number of the cursor OnSetCursor chose last; 0 before.
    WORD m_nCursorShown { 0 };

private:
    BOOL Editable() const;
    // The item whose edges are the guides; null without guides.
    const CDvdMenuItem* GuideItem() const;
    int FindPreferredItem(POINT point, BOOL inner) const;
    // The smallest snap of the selection's edges that `edges` names
    // (1 left, 2 right, 4 top, 8 bottom) after the offset.
    POINT SnapSelection(POINT offset, int edges) const;
    void ClearDrag();
    void AnnounceSelection();
    void AnnounceSingle(int index);
    void AnnounceGeometry();

public:

    CDvdMenuModel* m_pModel;
    CDxGraphic m_renderer;
    IDvdMenuCanvasOwner* m_pOwner { nullptr };
    CCriticalSection m_lock;
    CDvdMenuDocument* m_pDocument { nullptr };
    BOOL m_bPageShown { FALSE };
    BOOL m_bSafeAreaZoom { FALSE };
    BOOL m_bPreview { FALSE };
    int m_nGrid { 0 };
    BOOL m_bDragActive { FALSE };
    POINT m_ptStart {};
    POINT m_ptAnchor {};
    RECT m_rcBand {};
    BOOL m_bBandMode { FALSE };
    BOOL m_bMoveMode { FALSE };
    POINT m_ptLastOffset {};
    int m_nResizeHandle { 0 };
    int m_nAnchorItem { 0 };
    std::bitset<CDxGraphic::kSlotCount> m_borderedSlots;
    int m_nTextEditItem { -1 };
    BOOL m_bCaretShown { FALSE };
    CDvdMenuItem m_caption;
    CDvdMenuFontInfo m_captionFont;
    int m_nCaptionKind { kCaptionNone };
    int m_nCaptionSlot { -1 };

    // An item's place in page pixels: its body rectangle moved to the
    // item, or the item's rectangle when it has no body rectangle.
    static RECT ItemBodyRect(const CDvdMenuItem& item);
    // Page pixels to the pixels of a rendering of `to`, rounded: the page
    // bitmaps are drawn at these rectangles and the DVD buttons cover them.
    static RECT ScaleToOutput(const RECT& rect, SIZE from, SIZE to);

private:
    // Where an item is drawn, in page pixels; `fitAlways` fits a
    // keep-aspect picture even when it has a frame file.
    static RECT DrawRect(const CDvdMenuItem& item, BOOL fitAlways);
    // Page to device pixels and back, by the renderer's four sizes.
    double DeviceScaleX() const;
    double DeviceScaleY() const;
    // A texture filled from a function of its pixel; drawn unscaled.
    template <class F>
    bool FillTexture(int slot, int width, int height, F pixel);
    template <class F>
    void DrawGenerated(int slot, int x, int y, int width, int height, F pixel);
    // The page's buttons, blended into 32-bit pixels or captured; null for
    // no bitmap.
    HBITMAP CopyToBitmap(const BYTE* pixels, int pitch, int bitsPerPixel, SIZE rendered, int lines, int margin,
        int offset, BOOL buttonsOnly) const;
};
