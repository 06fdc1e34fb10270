#pragma once
// OLE drops: a window registers a drop target (RegisterDragDrop, or MFC's
// COleDropTarget::Register) and is told of a drag across it step by step,
// with a data object that offers the dragged file list (CF_HDROP) and text
// (CF_UNICODETEXT).
//
// A display back end (its drag-and-drop protocol) and tests hand a drag to
// OleDragEvent. The target is that of the window under the pointer, or of
// the nearest of its parents that has one; where none has, the drag goes on
// to the file drop of DragDrop.h (WM_DROPFILES).
//
// CLSID_DragDropHelper is a class of this layer that shows no drag image
// (the desktop draws its own drag feedback); tests may register a double
// under that id.

#include "platform/com/ComRuntime.h"
#include "platform/com/Unknown.h"
#include "platform/shell/DragDrop.h"
#include "platform/ui/CWnd.h"

#include <string>
#include <vector>

using CLIPFORMAT = WORD;
using DROPEFFECT = DWORD;
using HGLOBAL = void*;

constexpr CLIPFORMAT CF_UNICODETEXT = 13;
constexpr CLIPFORMAT CF_HDROP = 15;

constexpr DROPEFFECT DROPEFFECT_NONE = 0;
constexpr DROPEFFECT DROPEFFECT_COPY = 1;
constexpr DROPEFFECT DROPEFFECT_MOVE = 2;
constexpr DROPEFFECT DROPEFFECT_LINK = 4;

constexpr DWORD TYMED_HGLOBAL = 1;
constexpr DWORD DVASPECT_CONTENT = 1;

struct FORMATETC {
    CLIPFORMAT cfFormat { 0 };
    void* ptd { nullptr };
    DWORD dwAspect { DVASPECT_CONTENT };
    LONG lindex { -1 };
    DWORD tymed { TYMED_HGLOBAL };
};

// What GetData hands over; ReleaseStgMedium gives it back.
struct STGMEDIUM {
    DWORD tymed { 0 };
    HGLOBAL hGlobal { nullptr };
    IUnknown* pUnkForRelease { nullptr };
};

// Moveable memory blocks, as the data object's text comes in.
constexpr UINT GMEM_MOVEABLE = 0x0002;
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
size_t GlobalSize(HGLOBAL block);
// Null when freed; the block otherwise (a handle that is no block).
HGLOBAL GlobalFree(HGLOBAL block);
// Through pUnkForRelease when it is set, else frees the block.
void ReleaseStgMedium(STGMEDIUM* medium);

inline constexpr IID IID_IDataObject { 0x0000010E, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
inline constexpr IID IID_IDropTarget { 0x00000122, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
inline constexpr CLSID CLSID_DragDropHelper { 0x4657278A, 0x411B, 0x11D2, { 0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0 } };
inline constexpr IID IID_IDropTargetHelper { 0x4657278B, 0x411B, 0x11D2, { 0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0 } };

// The formats a drag carries. Only the calls a drop target reads.
struct IDataObject : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IDataObject;
    // CF_HDROP: an HDROP (read with DragQueryFileW) that ReleaseStgMedium
    // finishes; CF_UNICODETEXT: a block of the terminated text.
    // DV_E_FORMATETC for a format the drag lacks.
    virtual HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(const FORMATETC* format) = 0;
};

struct IDropTarget : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IDropTarget;
    // The point is on the screen; *effect holds the allowed effects on the
    // way in and the chosen one on the way out.
    virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINT screen, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINT screen, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINT screen, DWORD* effect) = 0;
};

// What shows the drag image over a target window.
struct IDropTargetHelper : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IDropTargetHelper;
    virtual HRESULT DragEnter(HWND target, IDataObject* data, POINT* point, DWORD effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT DragOver(POINT* point, DWORD effect) = 0;
    virtual HRESULT Drop(IDataObject* data, POINT* point, DWORD effect) = 0;
    virtual HRESULT Show(BOOL show) = 0;
};

// DRAGDROP_E_ALREADYREGISTERED for a window that has a target already,
// DRAGDROP_E_INVALIDHWND for no window, E_INVALIDARG for no target. The
// window keeps a reference until RevokeDragDrop.
constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100);
constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101);
constexpr HRESULT DRAGDROP_E_INVALIDHWND = static_cast<HRESULT>(0x80040102);
constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064);
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
HRESULT RevokeDragDrop(HWND hwnd);

// One step of a drag of `files` (native paths, UTF-16) and `text` (either
// may be empty) with the pointer at `screen` and the allowed effects
// `allowed`: the effect the target chose, DROPEFFECT_NONE where there is
// none. Leave ends the drag (the point is not read).
DROPEFFECT OleDragEvent(FileDragStep step, POINT screen, const std::vector<std::u16string>& files,
    const std::u16string& text = {}, DROPEFFECT allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
// True when a window at the point has a drop target registered.
bool HasOleDropTargetAt(POINT screen);

// MFC's wrapper of a data object, as a drop target's handlers get it.
class COleDataObject {
public:
    COleDataObject() = default;
    ~COleDataObject() { Release(); }
    COleDataObject(const COleDataObject&) = delete;
    COleDataObject& operator=(const COleDataObject&) = delete;

    void Attach(IDataObject* data, BOOL autoRelease = TRUE);
    IDataObject* Detach();
    void Release();
    IDataObject* GetIDataObject(BOOL addRef) const;
    BOOL IsDataAvailable(CLIPFORMAT format) const;
    BOOL GetData(CLIPFORMAT format, STGMEDIUM* medium) const;
    // The block under `format` as the caller's own (it frees it with
    // GlobalFree); null when the data has none.
    HGLOBAL GetGlobalData(CLIPFORMAT format, FORMATETC* formatEtc = nullptr) const;

    // The dragged paths, and the text; empty when the drag has none.
    std::vector<std::u16string> GetFileList() const;
    std::u16string GetText() const;

private:
    IDataObject* m_lpDataObject { nullptr };
    BOOL m_bAutoRelease { TRUE };
};

// MFC's drop target: a window registers one and overrides the handlers. The
// points the handlers get are in the window's client coordinates. By
// default a view's own handlers answer (CView::OnDragEnter and the rest);
// for any other window nothing is taken: OnDragEnter and OnDragOver answer
// DROPEFFECT_NONE, OnDrop FALSE, and OnDropEx -1 (then OnDrop is called).
class COleDropTarget {
public:
    COleDropTarget();
    virtual ~COleDropTarget();
    COleDropTarget(const COleDropTarget&) = delete;
    COleDropTarget& operator=(const COleDropTarget&) = delete;

    // FALSE when the window has a target already (or is none).
    BOOL Register(CWnd* wnd);
    void Revoke();

    virtual DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
    virtual DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
    virtual BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point);
    virtual DROPEFFECT OnDropEx(CWnd* wnd, COleDataObject* data, DROPEFFECT defaultEffect, DROPEFFECT list,
        CPoint point);
    virtual void OnDragLeave(CWnd* wnd);

private:
    class CSite;
    friend class CSite;
    HWND m_hWnd { nullptr };
    CSite* m_pSite { nullptr }; // the IDropTarget registered for the window
};

// Drags that start in the program.
//
// Clipboard formats registered by name: one number per name (case apart)
// for the user's session, from the same table as registered messages;
// 0 for an empty or over-long name.
CLIPFORMAT RegisterClipboardFormatW(LPCWSTR name);

// A moveable block made `bytes` long (kept bytes stay, new ones are 0);
// null when it cannot be (the block is then as it was).
HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, UINT flags);

// The target's answer while the list beneath it scrolls.
constexpr DROPEFFECT DROPEFFECT_SCROLL = 0x80000000;

constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;

inline constexpr IID IID_IDropSource { 0x00000121, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };

// What decides, step by step, whether a drag goes on, and what it shows.
struct IDropSource : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IDropSource;
    // S_OK to go on, DRAGDROP_S_DROP to drop, DRAGDROP_S_CANCEL to stop.
    virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
    // DRAGDROP_S_USEDEFAULTCURSORS lets the loop show the effect.
    virtual HRESULT GiveFeedback(DWORD effect) = 0;
};

// Runs a drag of `data` from this thread until it ends: the pointer is
// captured (grabbed on a display), and each move and each change of Ctrl or
// Shift goes to the drop target of the window under the pointer (as for
// drags from the display) with the key state and the allowed effects. The
// source's QueryContinueDrag ends it. On a drop *effect is what the target
// chose; on a cancel the target is told of the leave and *effect is none.
// Over no window of this process there is no target. The cursor is IDC_NO
// while no effect is offered and the arrow otherwise, unless the source
// sets its own. DRAGDROP_S_DROP or DRAGDROP_S_CANCEL; E_INVALIDARG for a
// null argument; E_UNEXPECTED while this thread runs a drag already.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect);

// MFC's data source: blocks cached under their formats, offered through
// the data object it makes, and the drag of them. The blocks are the
// source's from CacheGlobalData on and are freed with it; a reader of the
// data object gets a copy of its own.
class COleDataSource {
public:
    COleDataSource();
    virtual ~COleDataSource();
    COleDataSource(const COleDataSource&) = delete;
    COleDataSource& operator=(const COleDataSource&) = delete;

    // A block cached again under the same format replaces the first.
    void CacheGlobalData(CLIPFORMAT format, HGLOBAL block, FORMATETC* formatEtc = nullptr);
    void Empty();
    // The data object of the cache (with a reference when addRef is set).
    IDataObject* GetIDataObject(BOOL addRef);
    // The drag, with the default source unless one is given: the left or
    // right button (the one down at the start) dropping on its release,
    // Escape cancelling. It starts at once (`startDrag` is not waited
    // out: callers start it past the drag distance). The effect the target
    // chose, DROPEFFECT_NONE when cancelled.
    DROPEFFECT DoDragDrop(DWORD effects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK,
        const RECT* startDrag = nullptr, IDropSource* source = nullptr);

private:
    class CCache;
    CCache* m_pCache;
};
