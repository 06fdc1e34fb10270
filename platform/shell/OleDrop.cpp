/*
 * Carries OLE drags between a source and the drop targets registered per window. A drag from the
 * display comes in through OleDragFromDisplay or OleDragEvent, which keep one shared drag state
 * under a lock; a drag from the program runs in DoDragDrop's message loop with a CDragLoop of its
 * own. Both find the target by walking up from the window at the point and call it on that
 * window's thread. Data travels in an STGMEDIUM, read through COleDataObject and offered by
 * CDragData or by COleDataSource's cache. COleDropTarget registers a CSite that turns raw calls
 * into handler calls.
 */
#include "platform/shell/OleDrop.h"

#include "platform/com/UnknownImpl.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/CView.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Messages.h"
#include "platform/ui/RegisteredMessages.h"
#include "platform/ui/Windows.h"
#include "platform/ui/WindowObject.h"

#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace {

// Moveable blocks: the handle is the block, known to the table while it lives.
struct CGlobalBlock {
    std::vector<BYTE> bytes;
};

// Guards the table and the size and address of a block's bytes, but not the bytes themselves once
// GlobalLock has handed out the pointer. The lock and the table are allocated and not destroyed,
// so they still work for code that runs while the program exits.
std::mutex& GlobalBlockLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}
std::set<HGLOBAL>& GlobalBlocks()
{
    static auto* blocks = new std::set<HGLOBAL>;
    return *blocks;
}

// Windows and the drop targets registered for them, each with a reference.
std::mutex& TargetLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}
// Read and changed under TargetLock. The map holds raw pointers, so the reference is counted by
// hand: RegisterDragDrop adds it and RevokeDragDrop gives it back.
std::map<HWND, IDropTarget*>& Targets()
{
    static auto* targets = new std::map<HWND, IDropTarget*>;
    return *targets;
}

// Finishes a CF_HDROP handle when the medium is given back.
class CDropRelease final : public CUnknownImpl<IUnknown> {
public:
    explicit CDropRelease(HDROP drop)
        : m_drop(drop)
    {
    }
    // Runs on the last Release, which is how ReleaseStgMedium ends the drop without knowing what
    // kind of handle it is.
    ~CDropRelease() override { DragFinish(m_drop); }

private:
    HDROP m_drop;
};

// What every GetData does first: the medium emptied, the format asked for.
HRESULT StartGetData(IDataObject& data, const FORMATETC* format, STGMEDIUM* medium)
{
    // The medium is emptied before the format is checked, so after a refused format the caller
    // holds an empty medium, which ReleaseStgMedium accepts. A null format is left to QueryGetData
    // to refuse.
    if (medium == nullptr)
        return E_INVALIDARG;
    *medium = STGMEDIUM {};
    return data.QueryGetData(format);
}

// A copy of a whole block; null when there is none to copy.
HGLOBAL CopyBlock(HGLOBAL block)
{
    const size_t size = GlobalSize(block);
    const void* from = GlobalLock(block);
    // GlobalLock answers null for a handle that is not in the table, so such a handle ends here.
    if (from == nullptr)
        return nullptr;
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (copy != nullptr && size != 0)
        std::memcpy(GlobalLock(copy), from, size);
    GlobalUnlock(copy);
    GlobalUnlock(block);
    return copy;
}

// What a drag carries, offered as CF_HDROP and CF_UNICODETEXT.
class CDragData final : public CUnknownImpl<IDataObject> {
public:
    CDragData(std::vector<std::u16string> files, std::u16string text)
        : m_files(std::move(files))
        , m_text(std::move(text))
    {
    }

    HRESULT QueryGetData(const FORMATETC* format) override
    {
        if (format == nullptr)
            return E_INVALIDARG;
        // tymed is a set of bits: a caller that names several media is served as long as the
        // global block is among them.
        if ((format->tymed & TYMED_HGLOBAL) == 0)
            return DV_E_FORMATETC;
        // An empty list or text counts as a format the drag lacks, so a target is not offered a
        // drop of nothing.
        if (format->cfFormat == CF_HDROP && !m_files.empty())
            return S_OK;
        if (format->cfFormat == CF_UNICODETEXT && !m_text.empty())
            return S_OK;
        return DV_E_FORMATETC;
    }
    HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) override
    {
        const HRESULT available = StartGetData(*this, format, medium);
        if (available != S_OK)
            return available;
        medium->tymed = TYMED_HGLOBAL;
        if (format->cfFormat == CF_HDROP) {
            const HDROP drop = MakeFileDrop(m_files, m_point, TRUE);
            medium->hGlobal = drop;
            // The medium takes over the reference that Detach lets go. With pUnkForRelease set,
            // the receiver must give the handle back through it and not through GlobalFree.
            medium->pUnkForRelease = MakeComObject<CDropRelease>(drop).Detach();
            return S_OK;
        }
        // One more unit for the terminator, which c_str supplies to the copy: "hi" takes (2 + 1) *
        // 2 = 6 bytes.
        const size_t bytes = (m_text.size() + 1) * sizeof(char16_t);
        medium->hGlobal = GlobalAlloc(GMEM_MOVEABLE, bytes);
        if (medium->hGlobal == nullptr)
            return E_OUTOFMEMORY;
        std::memcpy(GlobalLock(medium->hGlobal), m_text.c_str(), bytes);
        GlobalUnlock(medium->hGlobal);
        return S_OK;
    }

    // A display's protocol may know the data only at the drop: a step that
    // brings files or text replaces what the drag carried so far.
    void Update(const std::vector<std::u16string>& files, const std::u16string& text)
    {
        // An empty argument means nothing new, not cleared: a step that comes without files keeps
        // the list from an earlier step.
        if (!files.empty())
            m_files = files;
        if (!text.empty())
            m_text = text;
    }

    // Where the files land, in the target window's client coordinates.
    POINT m_point {};

private:
    std::vector<std::u16string> m_files;
    std::u16string m_text;
};

// The drag in progress: the window whose target was told of it.
struct CDragState {
    // The three fields are set together on entering a window and reset together at the end. A null
    // target therefore means that no window has been entered, which OleDragEvent and
    // OleDragFromDisplay both test.
    HWND window { nullptr };
    CComPtr<IDropTarget> target;
    CComPtr<CDragData> data;
};
CDragState& Drag()
{
    static auto* drag = new CDragState;
    return *drag;
}
// Held by OleDragEvent for a whole step, the calls to the target included, so steps from different
// threads do not mix. The mutex is not recursive: code that holds it must not call OleDragEvent.
std::mutex& DragLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

// The window at the point with a target, or the nearest parent with one.
HWND TargetWindowAt(POINT screen, CComPtr<IDropTarget>& target)
{
    for (HWND hwnd = WindowFromPoint(screen); hwnd != nullptr;) {
        {
            // Taken anew for each window on the way up, so it is not held during the window calls
            // below.
            const std::lock_guard lock(TargetLock());
            const auto found = Targets().find(hwnd);
            if (found != Targets().end()) {
                // The smart pointer takes its reference while the lock is held, so a
                // RevokeDragDrop on another thread cannot free the target between the lookup and
                // its use.
                target = found->second;
                return hwnd;
            }
        }
        // The walk ends at the first window that is not a child. For a popup, GetParent would give
        // the owner, and a drop on a dialog would then land in the window behind it.
        if ((GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) == 0)
            break;
        hwnd = GetParent(hwnd);
    }
    return nullptr;
}

// Runs `call` on the thread of `hwnd`: at once on that thread, else as a
// sent call that thread handles in its next message call (bounded, so a
// thread that never looks at its queue does not hold the display).
void OnThreadOf(HWND hwnd, const std::function<void()>& call)
{
    // Stays 0 when the window is not found, for instance because it has been destroyed. No queue
    // is looked up then, and the function returns without running the call.
    DWORD threadId = 0;
    std::shared_ptr<CMessageQueue> queue;
    {
        std::lock_guard lock(WindowLock());
        if (const CWindowObject* window = FindLocalWindow(hwnd))
            threadId = window->threadId;
        if (threadId != 0 && threadId != GetCurrentThreadId())
            queue = FindThreadQueue(threadId);
    }
    // Must run directly: a call queued to this same thread would not be handled while the thread
    // sits in the wait below.
    if (threadId == GetCurrentThreadId()) {
        call();
        return;
    }
    if (!queue || !queue->IsAlive())
        return;
    // Shared between this function and the queued call, since the wait may give up first: a call
    // that runs late still has a promise to fulfil.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    auto sent = std::make_shared<CSentMessage>();
    sent->call = [call, done] {
        call();
        done->set_value();
        return LRESULT { 0 };
    };
    {
        std::lock_guard lock(WindowLock());
        queue->QueueSent(std::move(sent));
    }
    // Returns when the call has run or after five seconds, whichever comes first, and the caller
    // is not told which. Results must therefore have a sensible value before the call is queued.
    finished.wait_for(std::chrono::seconds(5));
}

void EndDrag(CDragState& drag)
{
    if (drag.target) {
        // Captured by value, so the queued call holds its own reference and the target outlives
        // the reset of the drag state below.
        CComPtr<IDropTarget> target = drag.target;
        OnThreadOf(drag.window, [target] { target->DragLeave(); });
    }
    // Done even when there was no target, so the next step over a target starts as an entry with a
    // new data object.
    drag = CDragState {};
}

} // namespace

HGLOBAL GlobalAlloc(UINT /*flags*/, size_t bytes)
{
    // The handle is the address of this object and not of the bytes, so it stays the same when
    // GlobalReAlloc moves them.
    auto* block = new (std::nothrow) CGlobalBlock;
    if (block == nullptr)
        return nullptr;
    try {
        // The bytes start as zero whatever the flags say. A failed allocation here frees the block
        // again, before the table has heard of it.
        block->bytes.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        delete block;
        return nullptr;
    }
    const std::lock_guard lock(GlobalBlockLock());
    GlobalBlocks().insert(block);
    return block;
}

void* GlobalLock(HGLOBAL block)
{
    const std::lock_guard lock(GlobalBlockLock());
    // The table is asked before the cast, so a handle that is no live block gives null and is not
    // dereferenced.
    if (GlobalBlocks().count(block) == 0)
        return nullptr;
    return static_cast<CGlobalBlock*>(block)->bytes.data();
}

// Locks are not counted, so there is nothing to undo. FALSE is also what Windows answers when the
// last lock goes.
BOOL GlobalUnlock(HGLOBAL /*block*/) { return FALSE; }

size_t GlobalSize(HGLOBAL block)
{
    const std::lock_guard lock(GlobalBlockLock());
    return GlobalBlocks().count(block) != 0 ? static_cast<CGlobalBlock*>(block)->bytes.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL block)
{
    {
        const std::lock_guard lock(GlobalBlockLock());
        // Removal under the lock decides who frees: when two threads free the same block, one
        // erases it and deletes it, the other finds nothing and gets the handle back.
        if (GlobalBlocks().erase(block) == 0)
            return block;
    }
    delete static_cast<CGlobalBlock*>(block);
    return nullptr;
}

void ReleaseStgMedium(STGMEDIUM* medium)
{
    if (medium == nullptr)
        return;
    if (medium->pUnkForRelease != nullptr)
        medium->pUnkForRelease->Release();
    else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal != nullptr)
        GlobalFree(medium->hGlobal);
    *medium = STGMEDIUM {};
}

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target)
{
    if (target == nullptr)
        return E_INVALIDARG;
    if (!IsWindow(hwnd))
        return DRAGDROP_E_INVALIDHWND;
    const std::lock_guard lock(TargetLock());
    // emplace leaves an existing entry alone, so a second registration fails without disturbing
    // the first target and without taking a reference.
    if (!Targets().emplace(hwnd, target).second)
        return DRAGDROP_E_ALREADYREGISTERED;
    // Still under the lock, so no RevokeDragDrop can give back a reference that has not been taken
    // yet.
    target->AddRef();
    return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd)
{
    IDropTarget* target = nullptr;
    {
        const std::lock_guard lock(TargetLock());
        const auto found = Targets().find(hwnd);
        if (found == Targets().end())
            return DRAGDROP_E_NOTREGISTERED;
        target = found->second;
        Targets().erase(found);
    }
    // Outside the lock, because this may be the last reference, and the target's destructor may
    // come back to the registration calls, which take the same lock.
    target->Release();
    return S_OK;
}

bool HasOleDropTargetAt(POINT screen)
{
    CComPtr<IDropTarget> target;
    return TargetWindowAt(screen, target) != nullptr;
}

DROPEFFECT OleDragEvent(FileDragStep step, POINT screen, const std::vector<std::u16string>& files,
    const std::u16string& text, DROPEFFECT allowed)
{
    const std::lock_guard lock(DragLock());
    CDragState& drag = Drag();
    if (step == FileDragStep::Leave) {
        EndDrag(drag);
        return DROPEFFECT_NONE;
    }
    CComPtr<IDropTarget> target;
    const HWND window = TargetWindowAt(screen, target);
    // Covers both moving to another target and moving off all of them (window is null then). The
    // old target hears DragLeave before the new one hears DragEnter.
    if (window != drag.window)
        EndDrag(drag);
    if (window == nullptr)
        return DROPEFFECT_NONE;
    // EndDrag above has cleared the state if the window changed, so a null target marks the first
    // step over this window.
    const bool entering = !drag.target;
    if (entering) {
        drag.window = window;
        drag.target = target;
        drag.data = MakeComObject<CDragData>(files, text);
    }
    // Before the target is called, so that a target reading the data in this very step sees what
    // the step brought.
    drag.data->Update(files, text);
    drag.data->m_point = screen;
    ScreenToClient(window, &drag.data->m_point);
    DWORD effect = allowed;
    CComPtr<CDragData> data = drag.data;
    // A drop that arrives as the first step over a window still sends DragEnter first. On a window
    // already entered, a drop sends Drop alone, and other steps send DragOver.
    OnThreadOf(window, [&] {
        if (entering)
            target->DragEnter(data, MK_LBUTTON, screen, &effect);
        if (step == FileDragStep::Drop)
            target->Drop(data, 0, screen, &effect);
        else if (!entering)
            target->DragOver(MK_LBUTTON, screen, &effect);
    });
    // Drop ends the drag for the target, so the state is cleared here without the DragLeave that
    // EndDrag would send.
    if (step == FileDragStep::Drop)
        drag = CDragState {};
    // An effect that was not allowed is masked out: with copy (1) allowed, a target that answers
    // move (2) gives 2 & 1 = 0, no effect.
    return effect & allowed;
}

// True when an OLE target took the step, with its answer in `answer`. False leaves `answer`
// untouched and lets the step go on to the plain file drop.
bool OleDragFromDisplay(FileDragStep step, POINT screen, const std::vector<std::u16string>& files, BOOL& answer)
{
    bool inDrag = false;
    {
        // Let go before the calls below, which take the same lock.
        const std::lock_guard lock(DragLock());
        inDrag = static_cast<bool>(Drag().target);
    }
    if (step == FileDragStep::Leave) {
        if (!inDrag)
            return false;
        OleDragEvent(step, screen, files);
        answer = FALSE;
        return true;
    }
    if (!HasOleDropTargetAt(screen)) {
        // The pointer has moved from a window with a target to a place without one: the old target
        // is told, and the step itself still counts as not taken.
        if (inDrag)
            OleDragEvent(FileDragStep::Leave, screen, files);
        return false;
    }
    answer = OleDragEvent(step, screen, files) != DROPEFFECT_NONE ? TRUE : FALSE;
    return true;
}

// COleDataObject

void COleDataObject::Attach(IDataObject* data, BOOL autoRelease)
{
    // Gives up the former object first, under its own auto-release setting, before that setting is
    // overwritten.
    Release();
    m_lpDataObject = data;
    m_bAutoRelease = autoRelease;
}

IDataObject* COleDataObject::Detach()
{
    IDataObject* data = m_lpDataObject;
    // Forgotten without a Release: the reference, if the wrapper had one, passes to the caller.
    m_lpDataObject = nullptr;
    return data;
}

void COleDataObject::Release()
{
    if (m_lpDataObject != nullptr && m_bAutoRelease)
        m_lpDataObject->Release();
    m_lpDataObject = nullptr;
}

IDataObject* COleDataObject::GetIDataObject(BOOL addRef) const
{
    if (addRef && m_lpDataObject != nullptr)
        m_lpDataObject->AddRef();
    return m_lpDataObject;
}

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT format) const
{
    FORMATETC wanted;
    wanted.cfFormat = format;
    return m_lpDataObject != nullptr && m_lpDataObject->QueryGetData(&wanted) == S_OK ? TRUE : FALSE;
}

BOOL COleDataObject::GetData(CLIPFORMAT format, STGMEDIUM* medium) const
{
    FORMATETC wanted;
    wanted.cfFormat = format;
    return m_lpDataObject != nullptr && m_lpDataObject->GetData(&wanted, medium) == S_OK ? TRUE : FALSE;
}

std::vector<std::u16string> COleDataObject::GetFileList() const
{
    std::vector<std::u16string> files;
    STGMEDIUM medium;
    if (!GetData(CF_HDROP, &medium))
        return files;
    const auto drop = static_cast<HDROP>(medium.hGlobal);
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // Asked without a buffer, the call gives the length without the terminator. For a path of
        // 4 units the string gets 4 and the next call is told 5, the fifth being the string's own
        // terminator.
        std::u16string path(DragQueryFileW(drop, i, nullptr, 0), u'\0');
        DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
        files.push_back(std::move(path));
    }
    ReleaseStgMedium(&medium);
    return files;
}

std::u16string COleDataObject::GetText() const
{
    STGMEDIUM medium;
    if (!GetData(CF_UNICODETEXT, &medium))
        return {};
    const auto* text = static_cast<const char16_t*>(GlobalLock(medium.hGlobal));
    const size_t limit = GlobalSize(medium.hGlobal) / sizeof(char16_t);
    std::u16string result;
    // Ends at the first null or at the end of the block, so text without a terminator is not read
    // past its memory. A 6-byte block gives a limit of 3 units.
    for (size_t i = 0; text != nullptr && i < limit && text[i] != 0; ++i)
        result.push_back(text[i]);
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return result;
}

// COleDropTarget: the IDropTarget registered for the window turns each call
// into the handler with the window's object, a data object wrapper and the
// point in client coordinates.

class COleDropTarget::CSite final : public CUnknownImpl<IDropTarget> {
public:
    explicit CSite(COleDropTarget* owner)
        : m_pOwner(owner)
    {
    }
    // Called when the owner lets go of the site. A drag in progress may still hold a reference,
    // and its later calls then find no owner and answer no effect.
    void Forget() { m_pOwner = nullptr; }

    HRESULT DragEnter(IDataObject* data, DWORD keyState, POINT screen, DWORD* effect) override
    {
        // Kept until the leave or the drop, because DragOver brings no data object and its handler
        // still gets one.
        m_data = data;
        return Call(effect, [&](CWnd* wnd, COleDataObject* object, CPoint point) {
            return m_pOwner->OnDragEnter(wnd, object, keyState, point);
        }, screen);
    }
    HRESULT DragOver(DWORD keyState, POINT screen, DWORD* effect) override
    {
        return Call(effect, [&](CWnd* wnd, COleDataObject* object, CPoint point) {
            return m_pOwner->OnDragOver(wnd, object, keyState, point);
        }, screen);
    }
    HRESULT DragLeave() override
    {
        if (m_pOwner != nullptr)
            m_pOwner->OnDragLeave(CWnd::FromHandle(m_pOwner->m_hWnd));
        m_data.Release();
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD /*keyState*/, POINT screen, DWORD* effect) override
    {
        m_data = data;
        // Read before Call, which overwrites *effect with the result.
        const DROPEFFECT allowed = effect != nullptr ? *effect : DROPEFFECT_NONE;
        const HRESULT result = Call(effect, [&](CWnd* wnd, COleDataObject* object, CPoint point) {
            // Copy is preferred where it is allowed: copy and move (3) give copy (1), while move
            // alone (2) stays move.
            const DROPEFFECT defaultEffect = (allowed & DROPEFFECT_COPY) != 0 ? DROPEFFECT_COPY : allowed;
            DROPEFFECT chosen = m_pOwner->OnDropEx(wnd, object, defaultEffect, allowed, point);
            // The answer -1 means that OnDropEx did not handle the drop. OnDrop answers just yes
            // or no, so a yes is reported as the default effect.
            if (chosen == static_cast<DROPEFFECT>(-1))
                chosen = m_pOwner->OnDrop(wnd, object, defaultEffect, point) ? defaultEffect : DROPEFFECT_NONE;
            return chosen;
        }, screen);
        m_data.Release();
        return result;
    }

private:
    template <class Handler>
    HRESULT Call(DWORD* effect, Handler handler, POINT screen)
    {
        if (effect == nullptr)
            return E_INVALIDARG;
        if (m_pOwner == nullptr) {
            *effect = DROPEFFECT_NONE;
            return S_OK;
        }
        COleDataObject object;
        // Attached without auto-release: m_data holds the reference, and the wrapper lives on the
        // stack for this one call. A handler that wants the data longer must take a reference of
        // its own.
        object.Attach(m_data, FALSE);
        CPoint point(screen.x, screen.y);
        ScreenToClient(m_pOwner->m_hWnd, &point);
        *effect = handler(CWnd::FromHandle(m_pOwner->m_hWnd), &object, point) & *effect;
        return S_OK;
    }

    COleDropTarget* m_pOwner;
    CComPtr<IDataObject> m_data;
};

COleDropTarget::COleDropTarget() = default;

COleDropTarget::~COleDropTarget() { Revoke(); }

BOOL COleDropTarget::Register(CWnd* wnd)
{
    // One object serves one window at a time; Revoke must come before it can be registered again.
    if (wnd == nullptr || m_hWnd != nullptr)
        return FALSE;
    CComPtr<CSite> site = MakeComObject<CSite>(this);
    if (RegisterDragDrop(wnd->GetSafeHwnd(), site) != S_OK) {
        site->Forget();
        return FALSE;
    }
    m_hWnd = wnd->GetSafeHwnd();
    // The reference of `site` moves to m_pSite, beside the one the table took. Revoke gives back
    // both.
    m_pSite = site.Detach();
    return TRUE;
}

void COleDropTarget::Revoke()
{
    if (m_pSite == nullptr)
        return;
    // The order matters: out of the table first, so no new drag finds the site, then cut from its
    // owner, and the reference last, as the site may be gone after it.
    RevokeDragDrop(m_hWnd);
    m_pSite->Forget();
    m_pSite->Release();
    m_pSite = nullptr;
    m_hWnd = nullptr;
}

// A view's own handlers answer for it.
namespace {
CView* AsView(CWnd* wnd) { return wnd != nullptr && wnd->IsKindOf(RUNTIME_CLASS(CView)) ? static_cast<CView*>(wnd) : nullptr; }
} // namespace

DROPEFFECT COleDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point)
{
    CView* view = AsView(wnd);
    return view != nullptr ? view->OnDragEnter(data, keyState, point) : DROPEFFECT_NONE;
}

DROPEFFECT COleDropTarget::OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point)
{
    CView* view = AsView(wnd);
    return view != nullptr ? view->OnDragOver(data, keyState, point) : DROPEFFECT_NONE;
}

BOOL COleDropTarget::OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point)
{
    CView* view = AsView(wnd);
    return view != nullptr ? view->OnDrop(data, effect, point) : FALSE;
}

DROPEFFECT COleDropTarget::OnDropEx(CWnd* wnd, COleDataObject* data, DROPEFFECT defaultEffect, DROPEFFECT list,
    CPoint point)
{
    CView* view = AsView(wnd);
    return view != nullptr ? view->OnDropEx(data, defaultEffect, list, point) : static_cast<DROPEFFECT>(-1);
}

void COleDropTarget::OnDragLeave(CWnd* wnd)
{
    if (CView* view = AsView(wnd))
        view->OnDragLeave();
}

// The drag-image helper of this layer: the desktop draws the drag feedback,
// so it keeps no picture and answers every call.
namespace {

class CDragDropHelper final : public CUnknownImpl<IDropTargetHelper> {
public:
    HRESULT DragEnter(HWND, IDataObject*, POINT*, DWORD) override { return S_OK; }
    HRESULT DragLeave() override { return S_OK; }
    HRESULT DragOver(POINT*, DWORD) override { return S_OK; }
    HRESULT Drop(IDataObject*, POINT*, DWORD) override { return S_OK; }
    HRESULT Show(BOOL) override { return S_OK; }
};

// Registers the class while the program's globals are set up; the comma expression is there to
// give the constant a value. The temporary pointer holds the new object until QueryInterface has
// added the caller's reference.
[[maybe_unused]] const bool g_helperRegistered = (RegisterComClass(CLSID_DragDropHelper, [](REFIID iid, void** out) {
    return MakeComObject<CDragDropHelper>()->QueryInterface(iid, out);
}), true);

} // namespace

// Drags that start in the program.

CLIPFORMAT RegisterClipboardFormatW(LPCWSTR name)
{
    // Formats and messages share the numbers past 0xC000, as they do on the
    // system this layer stands in for.
    return static_cast<CLIPFORMAT>(RegisterWindowMessageW(name));
}

HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, UINT /*flags*/)
{
    const std::lock_guard lock(GlobalBlockLock());
    if (GlobalBlocks().count(block) == 0)
        return nullptr;
    try {
        // The handle stays valid, but the bytes may move: a pointer from an earlier GlobalLock
        // must be fetched again. Growing from 4 to 8 bytes keeps the first 4 and adds 4 zeros.
        static_cast<CGlobalBlock*>(block)->bytes.resize(bytes, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return block;
}

HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT format, FORMATETC* formatEtc) const
{
    FORMATETC wanted = formatEtc != nullptr ? *formatEtc : FORMATETC {};
    // The caller's aspect and index are kept, but the format and the medium are set here, as the
    // result has to be a global block.
    wanted.cfFormat = format;
    wanted.tymed = TYMED_HGLOBAL;
    STGMEDIUM medium;
    if (m_lpDataObject == nullptr || m_lpDataObject->GetData(&wanted, &medium) != S_OK)
        return nullptr;
    // No release object means that the receiver owns the block, so it is passed on as it is,
    // without a copy and without ReleaseStgMedium.
    if (medium.tymed == TYMED_HGLOBAL && medium.pUnkForRelease == nullptr)
        return medium.hGlobal; // the caller's now
    // Owned elsewhere: a copy of the caller's own.
    const HGLOBAL copy = medium.tymed == TYMED_HGLOBAL ? CopyBlock(medium.hGlobal) : nullptr;
    ReleaseStgMedium(&medium);
    return copy;
}

namespace {

// The source the data source's drag runs with when it is given none.
class CDefaultDropSource final : public CUnknownImpl<IDropSource> {
public:
    explicit CDefaultDropSource(DWORD button)
        : m_button(button)
    {
    }
    HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) override
    {
        // Escape is looked at first, so it cancels even when the button comes up at the same
        // moment.
        if (escapePressed)
            return DRAGDROP_S_CANCEL;
        if ((keyState & m_button) == 0)
            return DRAGDROP_S_DROP;
        return S_OK;
    }
    HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    DWORD m_button;
};

// The buttons and keys of a drag's key state, from GetKeyState (as of the
// last input taken) or GetAsyncKeyState (as of the last event).
DWORD KeyStateOf(SHORT (*keyState)(int))
{
    DWORD state = 0;
    const std::pair<int, DWORD> keys[] = {
        { VK_LBUTTON, MK_LBUTTON },
        { VK_RBUTTON, MK_RBUTTON },
        { VK_MBUTTON, MK_MBUTTON },
        { VK_SHIFT, MK_SHIFT },
        { VK_CONTROL, MK_CONTROL },
    };
    for (const auto& [key, bit] : keys)
        if (keyState(key) < 0)
            state |= bit;
    return state;
}
DWORD KeyStateNow() { return KeyStateOf(GetKeyState); }
DWORD KeyStateFromAsync() { return KeyStateOf(GetAsyncKeyState); }

bool IsPointerMessage(UINT message) { return message >= WM_MOUSEMOVE && message <= WM_MOUSEHWHEEL; }

thread_local bool g_dragRunning = false; // one drag at a time on a thread

// The drag loop's side: the target under the pointer, told of each step.
class CDragLoop {
public:
    CDragLoop(IDataObject* data, IDropSource* source, DWORD allowed)
        : m_data(data)
        , m_source(source)
        , m_allowed(allowed)
    {
    }

    // Enter, leave or over for the pointer at `screen`.
    void Step(POINT screen, DWORD keyState)
    {
        // A change of window sends the leave first and clears m_target, so the same window gives
        // DragOver and a new one DragEnter. Off all targets the effect is none, and the source is
        // still asked for its feedback.
        CComPtr<IDropTarget> target;
        const HWND window = TargetWindowAt(screen, target);
        if (window != m_window)
            Leave();
        DWORD effect = DROPEFFECT_NONE;
        if (window != nullptr) {
            effect = m_allowed;
            const bool entering = !m_target;
            m_window = window;
            m_target = target;
            OnThreadOf(window, [&] {
                if (entering)
                    target->DragEnter(m_data, keyState, screen, &effect);
                else
                    target->DragOver(keyState, screen, &effect);
            });
            effect &= m_allowed;
        }
        m_effect = effect;
        if (m_source->GiveFeedback(effect) == DRAGDROP_S_USEDEFAULTCURSORS)
            SetCursor(LoadCursorW(nullptr, effect == DROPEFFECT_NONE ? IDC_NO : IDC_ARROW));
    }
    void Leave()
    {
        if (m_target) {
            CComPtr<IDropTarget> target = m_target;
            OnThreadOf(m_window, [target] { target->DragLeave(); });
        }
        // The lambda above has a reference of its own, so clearing the member does not take the
        // target away from a call that is still to run.
        m_target.Release();
        m_window = nullptr;
        m_effect = DROPEFFECT_NONE;
    }
    DROPEFFECT Drop(POINT screen, DWORD keyState)
    {
        // A drop where the last step found no effect is a leave.
        if (!m_target || m_effect == DROPEFFECT_NONE) {
            Leave();
            return DROPEFFECT_NONE;
        }
        // Starts again from all the allowed effects, not from the last step's answer: the target
        // makes its final choice in Drop.
        DWORD effect = m_allowed;
        CComPtr<IDropTarget> target = m_target;
        OnThreadOf(m_window, [&] { target->Drop(m_data, keyState, screen, &effect); });
        m_target.Release();
        m_window = nullptr;
        return effect & m_allowed;
    }

private:
    // Not counted here: the loop object lives inside DoDragDrop, whose caller keeps the data and
    // the source alive for the call.
    IDataObject* m_data;
    IDropSource* m_source;
    DWORD m_allowed;
    HWND m_window { nullptr };
    CComPtr<IDropTarget> m_target;
    DROPEFFECT m_effect { DROPEFFECT_NONE };
};

// The window the drag's pointer messages come to: the one that has them
// already, else the focus or active window of this thread, else the one
// under the pointer.
HWND DragCaptureWindow(POINT at)
{
    // A window of another thread is passed over, since its messages would go to that thread's
    // queue and the drag loop would not see them.
    for (const HWND candidate : { GetCapture(), GetFocus(), GetActiveWindow(), WindowFromPoint(at) })
        if (candidate != nullptr && IsWindow(candidate)
            && GetWindowThreadProcessId(candidate, nullptr) == GetCurrentThreadId())
            return candidate;
    return nullptr;
}

} // namespace

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect)
{
    if (data == nullptr || source == nullptr || effect == nullptr)
        return E_INVALIDARG;
    *effect = DROPEFFECT_NONE;
    if (g_dragRunning)
        return E_UNEXPECTED;
    g_dragRunning = true;
    POINT at {};
    GetCursorPos(&at);
    const HWND capture = DragCaptureWindow(at);
    if (capture != nullptr)
        SetCapture(capture);
    CDragLoop loop(data, source, allowed);
    DWORD keys = KeyStateNow();
    // Done before the first message, so a target already under the pointer hears of the drag
    // without a movement.
    loop.Step(at, keys);
    // Stands unless the source asks for the drop, so a quit and a failure code from the source
    // both end as a cancel.
    HRESULT outcome = DRAGDROP_S_CANCEL;
    for (;;) {
        MSG msg;
        bool escape = false;
        bool moved = false;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Input that went to no window of ours: the buttons' state
            // says whether the drag goes on.
            if (source->QueryContinueDrag(FALSE, KeyStateFromAsync()) == S_OK) {
                WaitMessage();
                continue;
            }
            GetCursorPos(&at);
            keys = KeyStateFromAsync();
        } else if (msg.message == WM_QUIT) {
            // Posted again, because this loop has taken the message out of the queue and the
            // program's own loop still has to see it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            loop.Leave();
            break;
        } else if (IsPointerMessage(msg.message)) {
            // Position and key state belong to the message just taken, not to the present moment,
            // so a quick release is dropped where it happened.
            at = msg.pt;
            keys = KeyStateNow();
            moved = true;
        } else if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_SYSKEYDOWN
            || msg.message == WM_SYSKEYUP) {
            escape = msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE;
            const DWORD now = KeyStateNow();
            // Pressing Ctrl changes the state and gives the target a new step without a move. The
            // repeats of a held Ctrl leave it the same and are skipped.
            moved = now != keys;
            keys = now;
            if (!escape && !moved)
                continue;
        } else {
            // Other messages go to their windows as usual, so painting and timers go on during the
            // drag.
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            continue;
        }
        const HRESULT go = source->QueryContinueDrag(escape ? TRUE : FALSE, keys);
        if (go == DRAGDROP_S_DROP) {
            *effect = loop.Drop(at, keys);
            outcome = DRAGDROP_S_DROP;
            break;
        }
        if (go != S_OK) {
            loop.Leave();
            break;
        }
        if (moved)
            loop.Step(at, keys);
    }
    // Released only if it is still the window set above; a handler may have moved the capture
    // elsewhere meanwhile.
    if (capture != nullptr && GetCapture() == capture)
        ReleaseCapture();
    g_dragRunning = false;
    return outcome;
}

// COleDataSource: the cache is the data object; the source holds a
// reference to it, and a reader that keeps the object keeps the blocks.

class COleDataSource::CCache final : public CUnknownImpl<IDataObject> {
public:
    // Runs when the last reference goes, which may be a reader's, after the COleDataSource itself
    // is gone.
    ~CCache() override { Empty(); }

    void Put(CLIPFORMAT format, HGLOBAL block)
    {
        const auto found = m_blocks.find(format);
        if (found != m_blocks.end()) {
            // Caching the same block again must not free it, or the map would keep a dead handle.
            if (found->second != block)
                GlobalFree(found->second);
            found->second = block;
        } else {
            m_blocks.emplace(format, block);
        }
    }
    void Empty()
    {
        for (const auto& [format, block] : m_blocks)
            GlobalFree(block);
        m_blocks.clear();
    }

    HRESULT QueryGetData(const FORMATETC* format) override
    {
        if (format == nullptr)
            return E_INVALIDARG;
        if ((format->tymed & TYMED_HGLOBAL) == 0 || m_blocks.count(format->cfFormat) == 0)
            return DV_E_FORMATETC;
        return S_OK;
    }
    HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) override
    {
        const HRESULT available = StartGetData(*this, format, medium);
        if (available != S_OK)
            return available;
        // A copy, with no release object set, so the reader's ReleaseStgMedium frees the copy and
        // the cached block stays for the next reader.
        HGLOBAL copy = CopyBlock(m_blocks.at(format->cfFormat));
        if (copy == nullptr)
            return E_OUTOFMEMORY;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = copy;
        return S_OK;
    }

private:
    std::map<CLIPFORMAT, HGLOBAL> m_blocks;
};

COleDataSource::COleDataSource()
    : m_pCache(MakeComObject<CCache>().Detach())
{
}

COleDataSource::~COleDataSource() { m_pCache->Release(); }

void COleDataSource::CacheGlobalData(CLIPFORMAT format, HGLOBAL block, FORMATETC* /*formatEtc*/)
{
    // A null block is ignored: it neither clears the format nor replaces what is cached there.
    if (block != nullptr)
        m_pCache->Put(format, block);
}

void COleDataSource::Empty() { m_pCache->Empty(); }

IDataObject* COleDataSource::GetIDataObject(BOOL addRef)
{
    if (addRef)
        m_pCache->AddRef();
    return m_pCache;
}

DROPEFFECT COleDataSource::DoDragDrop(DWORD effects, const RECT* /*startDrag*/, IDropSource* source)
{
    CComPtr<IDropSource> chosen = source;
    if (!chosen) {
        // The right button is chosen when it is down and the left is not. With both down, or
        // neither, the left one decides.
        const DWORD button = GetAsyncKeyState(VK_RBUTTON) < 0 && GetAsyncKeyState(VK_LBUTTON) >= 0 ? MK_RBUTTON : MK_LBUTTON;
        chosen = MakeComObject<CDefaultDropSource>(button);
    }
    DWORD effect = DROPEFFECT_NONE;
    // The global function, named with :: because the member of the same name hides it. Anything
    // but a drop, a failure included, is reported as no effect.
    if (::DoDragDrop(m_pCache, chosen, effects, &effect) != DRAGDROP_S_DROP)
        return DROPEFFECT_NONE;
    return effect;
}
