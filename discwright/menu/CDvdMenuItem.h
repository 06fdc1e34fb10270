#pragma once
// One element of a menu page: a text, a picture (an image file or a frame
// of a title), a title or chapter button, a sub-button or a navigation
// button. It carries its place, its content, its own font and text
// effects, its frame, its state flags and four cached images. Setters only
// mark the images that must be made again; they are made when asked for.
//
// The item's record (tag 0x1200) is its snapshot for undo, the item
// dialog's Cancel and the editor's resume state, so it is read as outside
// input: a damaged one throws CPinoException 11502 before anything changes.

#include "discwright/menu/CDvdMenuFontInfo.h"
#include "discwright/menu/CItemTextLayout.h"
#include "discwright/menu/CMenuItemImage.h"
#include "discwright/menu/CTextEffectParam.h"
#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"
#include "platform/gdi/CFont.h"

#include <memory>
#include <optional>
#include <vector>

class CBlobStream;
class CPinoDocModel;
class CTextEffectRenderer;
class IDvdMenuItemDocument;
class IPinoDocModel;

constexpr DWORD MENU_ITEM_RECORD_TAG = 0x1200;

// Item flags.
constexpr DWORD MENU_ITEM_SELECTED = 0x1;
constexpr DWORD MENU_ITEM_HOT = 0x2;
constexpr DWORD MENU_ITEM_OVERLAPS = 0x4;
constexpr DWORD MENU_ITEM_VISIBLE = 0x100;
constexpr DWORD MENU_ITEM_FIXED = 0x200;
constexpr DWORD MENU_ITEM_SELECTABLE = 0x400;
constexpr DWORD MENU_ITEM_NEW_FLAGS = MENU_ITEM_VISIBLE | MENU_ITEM_SELECTABLE;

// Kinds.
constexpr int MENU_ITEM_TEXT = 0;
constexpr int MENU_ITEM_PICTURE = 1;

// Roles.
constexpr int MENU_ROLE_FREE = 0; // free item, fixed item or label
constexpr int MENU_ROLE_BUTTON = 1;
constexpr int MENU_ROLE_SUB_BUTTON = 2;
constexpr int MENU_ROLE_PREVIOUS = 3;
constexpr int MENU_ROLE_NEXT = 4;
constexpr int MENU_ROLE_TOP = 5;
constexpr int MENU_ROLE_UP = 6;

// Indexes: otherwise the title or chapter number plus MENU_INDEX_FIRST.
constexpr int MENU_INDEX_FREE = 1;
constexpr int MENU_INDEX_FIXED = 2;
constexpr int MENU_INDEX_FIRST = 3;

// Which cached image.
enum MenuItemImageIndex { MENU_IMAGE_COMPOSED = 0, MENU_IMAGE_BODY = 1, MENU_IMAGE_FRAME = 2, MENU_IMAGE_MASK = 3 };

// Moves (never resizes) the rectangle into the bounds: down, up, right,
// left, in that order, so a rectangle larger than the bounds ends on their
// bottom and right edges. Sums wrap as the rectangle calls do.
void MoveRectInside(RECT& rect, const RECT& bounds);

class CDvdMenuItem {
public:
    explicit CDvdMenuItem(IDvdMenuItemDocument* document);
    ~CDvdMenuItem();
    CDvdMenuItem(const CDvdMenuItem&) = delete;
    CDvdMenuItem& operator=(const CDvdMenuItem&) = delete;

    // A full reset also empties both rectangles and the index.
    void Reset(BOOL full);
    // Nothing for a null source. A full copy takes the rectangles, the
    // index and the source's composed, body and frame images (which the
    // source loses); otherwise those three images are marked here.
    void CopyFrom(CDvdMenuItem* source, BOOL full);

    // Geometry.
    void SetRect(const RECT& rect);
    const RECT& GetRect() const { return m_rect; }
    void SetBodyRect(const RECT& rect) { m_rcBody = rect; }
    const RECT& GetBodyRect() const { return m_rcBody; }
    const RECT& GetFrameBodyRect() const { return m_rcFrameBody; }
    void SetFrameBodyRect(const RECT& rect) { m_rcFrameBody = rect; }
    // The canvas keeps the rectangles at the start of a drag.
    void SaveRects()
    {
        m_rcSaved = m_rect;
        m_rcSavedBody = m_rcBody;
    }
    const RECT& GetSavedRect() const { return m_rcSaved; }
    const RECT& GetSavedBodyRect() const { return m_rcSavedBody; }
    void SetSavedRects(const RECT& rect, const RECT& body)
    {
        m_rcSaved = rect;
        m_rcSavedBody = body;
    }
    // Puts the saved rectangles back; TRUE when either changed.
    BOOL RestoreSavedRects();

    // Content.
    void SetText(const CString& text);
    CString GetText() const { return m_strText; }
    void SetAutoText(const CString& text) { m_strAutoText = text; }
    CString GetAutoText() const { return m_strAutoText; }
    // A copy of the description (none for null). With colour the effect's
    // fill becomes one colour, the font's text colour.
    void SetFont(const CDvdMenuFontInfo* font, BOOL withColour);
    CDvdMenuFontInfo* GetFont() const { return m_pFont.get(); }
    // FALSE for null parameters.
    BOOL SetEffectParam(const CTextEffectParam* param);
    CTextEffectParam* GetEffectParam() const { return m_pEffect.get(); }
    CTextEffectRenderer* GetEffectRenderer() const { return m_pRenderer.get(); }
    void SetPictureFile(const CString& path, BOOL makePicture);
    CString GetPictureFile() const { return m_strPictureFile; }
    void SetUseImageFile(BOOL use) { m_bUseImageFile = use; }
    BOOL GetUseImageFile() const { return m_bUseImageFile; }
    // Links a source model (not owned): the thumbnail becomes automatic and
    // the item a picture item (a text item for null).
    void SetLinkedSource(IPinoDocModel* model);
    IPinoDocModel* GetLinkedSource() const { return m_pLinkedSource; }
    void SetTitleSource(IPinoDocModel* model) { m_pTitleSource = model; }
    // Where the item points at `from` (linked or title source), it points
    // at `to` instead, nothing else changing; the images made from it go
    // stale. For a source that is read again or goes away.
    void ReplaceSource(const IPinoDocModel* from, IPinoDocModel* to);
    IPinoDocModel* GetTitleSource() const { return m_pTitleSource; }
    // Carried by copies and records; the item never owns a source.
    BOOL GetSourceOwned() const { return m_bSourceOwned; }
    void SetKeepAspect(BOOL keep) { m_bKeepAspect = keep; }
    BOOL GetKeepAspect() const { return m_bKeepAspect; }

    // Frame.
    void SetFrameFile(const CString& path);
    CString GetFrameFile() const { return m_strFrameFile; }
    void SetFrameStyle(int style);
    int GetFrameStyle() const { return m_nFrameStyle; }
    BOOL HasFrame() const { return m_nFrameStyle != 0 || !m_strFrameFile.IsEmpty(); }

    void SetZoom(int percent);
    int GetZoom() const { return m_nZoom; }
    void SetKind(int kind);
    int GetKind() const { return m_nKind; }
    void SetRole(int role) { m_nRole = role; }
    int GetRole() const { return m_nRole; }
    void SetIndex(int index) { m_nIndex = index; }
    int GetIndex() const { return m_nIndex; }
    int GetReserved() const { return m_nReserved; }
    DWORD GetFlags() const { return m_dwFlags; }
    void SetFlags(DWORD flags) { m_dwFlags = flags; }
    void SetVisible(BOOL on);
    BOOL IsVisible() const { return (m_dwFlags & MENU_ITEM_VISIBLE) != 0; }
    void SetAlignment(int horizontal, int vertical)
    {
        m_nAlign = horizontal;
        m_nVAlign = vertical;
    }
    int GetAlignment() const { return m_nAlign; }
    int GetVAlignment() const { return m_nVAlign; }
    BOOL GetImageChanged() const { return m_bImageChanged; }
    void SetImageChanged(BOOL changed) { m_bImageChanged = changed; }
    IDvdMenuItemDocument* GetDocument() const { return m_pDocument; }
    void SetDocument(IDvdMenuItemDocument* document) { m_pDocument = document; }
    // The label link decides the menu kind of the automatic thumbnail
    // itself: TRUE for the title menu.
    void SetMenuKindOverride(BOOL set, BOOL titleMenu)
    {
        m_bMenuKindOverrideSet = set;
        m_bMenuKindOverride = titleMenu;
    }

    // In-place editing: the caret's character index (-1 while the text is
    // not edited) and whether it stands after that character.
    int GetCaretIndex() const { return m_nCaretIndex; }
    BOOL GetCaretAfter() const { return m_bCaretAfter; }
    void SetCaret(int index, BOOL after)
    {
        m_nCaretIndex = index;
        m_bCaretAfter = after;
    }

    // Rendering. The item's current image, rebuilt where dirty in the order
    // frame, body, composed; null for an item that is neither text nor
    // picture or when rendering failed.
    CMenuItemImage* GetRenderedImage();
    // After GetRenderedImage: the composed (1), body (2) or frame (3) image,
    // else what GetRenderedImage gave.
    CMenuItemImage* GetImage(int which);
    // The item's body drawn into the caller's image, the cache untouched.
    BOOL Render(CMenuItemImage& image);
    // The text at four times the item's size through the item's effects.
    // TRUE with nothing drawn for an item without a font of its own.
    BOOL RenderText(CMenuItemImage& image, const CString& text);
    // Draws the text cell by cell, laid out in the rectangle; a negative
    // alignment is the item's own. An automatic size is written back to the
    // font description (a quarter of the size found).
    void DrawItemText(HDC dc, const CString& text, CDvdMenuFontInfo* font, COLORREF colour, int horizontal,
        int vertical, const RECT& rect);
    // An image file (or its name in the style's folder), or the source's
    // thumbnail frame unless `isFrame`; zoomed about the centre. A picture
    // that cannot be loaded leaves a 16 × 16 transparent placeholder (TRUE);
    // a frame the source cannot deliver gives FALSE. `atShownSize` keeps the
    // source's frame at the size the page shows it, not the movie's.
    BOOL RenderPicture(CMenuItemImage* image, const CString& path, int zoom, BOOL isFrame, BOOL atShownSize = FALSE);
    // The frame file's "_Body" picture; its alpha bounds become the frame
    // body rectangle (empty when it does not load).
    BOOL LoadFrameBodyMask(CMenuItemImage& mask, const CString& frameFile);
    // The raised bevel of a frame style in the system colours.
    BOOL RenderFrameStyle(CMenuItemImage& frame);
    // The body placed inside the frame: inside the mask's body area for a
    // frame picture, under the bevel for a frame style.
    BOOL ComposeImage(CMenuItemImage& composed, CMenuItemImage& body, CMenuItemImage& frame, const RECT& frameBody,
        CMenuItemImage& mask);

    // Lays the text out into the item's layout with the item's fonts and
    // returns the size used; a size below 1 searches the largest that fits
    // (0 when none does, the layout then unchanged). Alignments: 0 centre,
    // 1 left (top), 2 right (bottom).
    int LayoutText(HDC dc, const CString& text, const CDvdMenuFontInfo& font, int horizontal, int vertical,
        int size, const RECT& rect);

    // In-place editing, in page coordinates; the caret comes from the last
    // rendering's layout.
    BOOL PlaceCaretAt(int x, int y);
    // The caret line in item coordinates; FALSE while not editing.
    BOOL GetCaretRect(RECT& rect) const;
    BOOL OnEditKey(WPARAM key, BOOL isCharacter);
    BOOL InputCompositionText(const char16_t* text, int count, const BYTE* attributes, BOOL commit);
    void ClearComposition();
    BOOL EndTextEdit();
    int GetCompositionLength() const { return m_nCompositionLength; }

    CMenuItemImage& GetCachedImage(MenuItemImageIndex which) { return m_images[which]; }
    const CMenuItemImage& GetCachedImage(MenuItemImageIndex which) const { return m_images[which]; }
    CItemTextLayout& GetTextLayout() { return m_layout; }
    CFont& GetItemFontObject() { return m_itemFont; }
    CFont& GetFallbackFontObject() { return m_fallbackFont; }

    // The frame a picture button shows: the stored one, or, when that is
    // automatic (-1), the middle of the title or of the item's chapter. 0
    // for an item that is no picture button of a title or chapter.
    LONG GetThumbnailFrame() const;
    LONG GetStoredThumbnailFrame() const { return m_nThumbnailFrame; }
    // The automatic frame is stored as -1, so it stays automatic.
    void SetThumbnailFrame(LONG frame);
    // A chosen frame of an editor timeline becomes relative to its in point.
    void MakeThumbnailFrameRelative();

    // Shrinks the rectangle, centred, to the picture's aspect ratio (with
    // pixel aspect, the page's pixel shape too).
    void FitRectToPicture(RECT& rect, BOOL pixelAspect, BOOL ignoreFrame) const;
    // The hit and overlap test; a rectangle of no width or height is one
    // pixel wide or high, so (x, y, x, y) tests a point.
    BOOL IntersectsRect(BOOL growWhenSelected, BOOL shrink, LONG left, LONG top, LONG right, LONG bottom) const;

    // The record's size; with allocate the stream then holds it (0 when it
    // could not be had). Field 16 is 1 when the title source is kept, never
    // an address.
    DWORD SaveToBlob(CBlobStream* stream, BOOL sourceSlot, BOOL withRects, BOOL keepTitleSource,
        BOOL allocate) const;
    // 1 when read, 0 for a record of another tag (nothing changes). A
    // damaged record throws CPinoException 11502 and leaves the item as it
    // was.
    int LoadFromBlob(CBlobStream* stream, int major, int minor);

    // A whole item record read from a stream, not yet applied to an item.
    // Reading it needs the item only for the effect colours that a record
    // may leave out.
    struct ParsedRecord {
        BOOL bSourceSlot { FALSE };
        BOOL bRects { FALSE };
        RECT rect {};
        RECT body {};
        std::vector<BYTE> effectRecord;
        CTextEffectParam effect;
        BOOL bKeepAspect { TRUE };
        CString text;
        std::optional<CString> autoText; // records before 2.2 have none
        std::optional<CDvdMenuFontInfo> font;
        LONG nThumbnailFrame { -1 };
        CString pictureFile;
        BOOL bUseImageFile { FALSE };
        BOOL bSourceOwned { FALSE };
        DWORD dwTitleSource { 0 };
        CString frameFile;
        int nFrameStyle { 0 };
        int nZoom { 100 };
        int nKind { 0 };
        int nRole { 0 };
        int nIndex { 0 };
        int nReserved { 0 };
        DWORD dwFlags { 0 };
        int nAlign { 0 };
        int nVAlign { 0 };
    };
    // Throws 11502 for a damaged record; nullopt for a refused one.
    std::optional<ParsedRecord> ParseRecord(CBlobStream& stream, int major, int minor) const;
    // As LoadFromBlob with a record already read from `stream`.
    void ApplyRecord(const ParsedRecord& record, CBlobStream& stream);

private:
    void MarkImages(bool composed, bool body, bool frame);
    void ReleaseLinkedSource();
    void ClearFrameMask();
    // The linked source, else the title source.
    IPinoDocModel* ThumbnailSource() const;
    // The conditions of an automatic thumbnail; the source as the model.
    CPinoDocModel* ThumbnailModel(IPinoDocModel*& source) const;
    LONG AutomaticThumbnailFrame() const;
    // The caret index plus one when it stands after, at most the length.
    int InsertionPoint(int length) const;
    BOOL CompositionShown() const { return m_nCaretIndex >= 0 && m_nCompositionLength > 0; }

    RECT m_rect {};
    RECT m_rcBody {};
    RECT m_rcFrameBody {};
    RECT m_rcSaved {};
    RECT m_rcSavedBody {};
    CItemTextLayout m_layout;
    CFont m_itemFont;
    CFont m_fallbackFont;
    std::vector<char16_t> m_composition;
    std::vector<BYTE> m_compositionAttributes;
    int m_nCompositionLength { 0 };
    int m_nCaretIndex { -1 };
    BOOL m_bCaretAfter { FALSE };
    std::unique_ptr<CTextEffectParam> m_pEffect;
    std::unique_ptr<CTextEffectRenderer> m_pRenderer;
    BOOL m_bKeepAspect { TRUE };
    CString m_strText;
    CString m_strAutoText;
    std::unique_ptr<CDvdMenuFontInfo> m_pFont;
    LONG m_nThumbnailFrame { -1 };
    CString m_strPictureFile;
    BOOL m_bUseImageFile { FALSE };
    IPinoDocModel* m_pLinkedSource { nullptr };
    IPinoDocModel* m_pTitleSource { nullptr };
    BOOL m_bSourceOwned { FALSE };
    CString m_strFrameFile;
    int m_nFrameStyle { 0 };
    int m_nZoom { 100 };
    int m_nKind { MENU_ITEM_TEXT };
    int m_nRole { 0 };
    int m_nIndex { 0 };
    int m_nReserved { 0 };
    DWORD m_dwFlags { MENU_ITEM_NEW_FLAGS };
    int m_nAlign { 0 };
    int m_nVAlign { 0 };
    BOOL m_bImageChanged { FALSE };
    IDvdMenuItemDocument* m_pDocument { nullptr };
    BOOL m_bMenuKindOverrideSet { FALSE };
    BOOL m_bMenuKindOverride { FALSE };
    CMenuItemImage m_images[4];
};
