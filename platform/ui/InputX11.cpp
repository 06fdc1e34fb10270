// The X11 back end's input: pointer and key events as the layer's input
// records, the pointer's grab and cursors, the input method's preedit, the
// focus a window manager gives, and files dropped on our windows (XDND).
#include "platform/ui/DisplayBackendX11.h"

#include "platform/base/TextConv.h"
#include "platform/gdi/Icons.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Imm.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Messages.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowMetrics.h"
#include "platform/ui/WindowObject.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowTree.h"
#include "platform/ui/X11DropLists.h"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrender.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

// The cursor font's shape for a standard cursor.
unsigned CursorShapeOf(WORD id)
{
    // The IDC_ numbers are written out because the IDC_ names are pointers and cannot be case
    // labels. Id 0, which a program's own cursor has, takes the default and so becomes the arrow.
    switch (id) {
    case 32513: return XC_xterm;               // IDC_IBEAM
    case 32514: return XC_watch;               // IDC_WAIT
    case 32515: return XC_crosshair;           // IDC_CROSS
    case 32516: return XC_sb_up_arrow;         // IDC_UPARROW
    case 32642: return XC_bottom_right_corner; // IDC_SIZENWSE
    case 32643: return XC_bottom_left_corner;  // IDC_SIZENESW
    case 32644: return XC_sb_h_double_arrow;   // IDC_SIZEWE
    case 32645: return XC_sb_v_double_arrow;   // IDC_SIZENS
    case 32646: return XC_fleur;               // IDC_SIZEALL
    case 32648: return XC_X_cursor;            // IDC_NO
    case 32649: return XC_hand2;               // IDC_HAND
    case 32650: return XC_watch;               // IDC_APPSTARTING
    case 32651: return XC_question_arrow;      // IDC_HELP
    default: return XC_left_ptr;               // IDC_ARROW and the rest
    }
}

// A program's cursor as an ARGB cursor of the server (RENDER); 0 when it
// cannot be made.
Cursor MakeProgramCursor(Display* display, Window root, HCURSOR handle)
{
    HICON picture = nullptr;
    POINT hot {};
    LONG width = 0, height = 0;
    std::vector<std::uint32_t> argb;
    // A standard cursor or no cursor has no picture, so it leaves here with 0 and the caller falls
    // back to a font shape.
    if (!GetCursorPicture(handle, &picture, &hot) || !IconArgb(picture, width, height, argb))
        return 0;
    XRenderPictFormat* format = XRenderFindStandardFormat(display, PictStandardARGB32);
    if (format == nullptr)
        return 0;
    // RENDER takes premultiplied alpha.
    for (std::uint32_t& p : argb) {
        // Adding 127 before the division rounds to the nearest value. For 0x80FF6400 the alpha is
        // 128, so red 255 becomes 128, green 100 becomes 50 and blue stays 0, giving 0x80803200.
        const std::uint32_t a = p >> 24;
        const auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        p = (a << 24) | (scale((p >> 16) & 0xFF) << 16) | (scale((p >> 8) & 0xFF) << 8) | scale(p & 0xFF);
    }
    const auto w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);
    const Pixmap pixmap = XCreatePixmap(display, root, w, h, 32);
    // The image borrows the memory of `argb` without copying it, w * 4 bytes to a row, so the
    // vector must stay alive and unchanged until XPutImage has run.
    XImage* image = XCreateImage(display, nullptr, 32, ZPixmap, 0, reinterpret_cast<char*>(argb.data()), w, h, 32,
        static_cast<int>(w * 4));
    Cursor cursor = 0;
    if (image != nullptr) {
        const GC gc = XCreateGC(display, pixmap, 0, nullptr);
        XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, w, h);
        XFreeGC(display, gc);
        // XDestroyImage would also free the pixel data, which belongs to the vector; clearing the
        // pointer first prevents a double free.
        image->data = nullptr; // ours
        XDestroyImage(image);
        const Picture source = XRenderCreatePicture(display, pixmap, format, 0, nullptr);
        // The server refuses a hot spot outside the picture, so it is held to the last column and
        // row: x = 40 in a picture 32 wide becomes 31.
        cursor = XRenderCreateCursor(display, source, static_cast<unsigned>(std::clamp<LONG>(hot.x, 0, width - 1)),
            static_cast<unsigned>(std::clamp<LONG>(hot.y, 0, height - 1)));
        XRenderFreePicture(display, source);
    }
    // The server keeps the finished cursor independently of the picture and pixmap it was made
    // from, so both are released whether or not the cursor was made.
    XFreePixmap(display, pixmap);
    return cursor;
}

// The preedit callbacks. A text comes as wide characters or in the
// locale's multi-byte encoding; one that does not decode changes nothing.
bool DecodePreedit(const XIMText* text, std::u32string& out)
{
    // A null text is how an input method asks for a pure deletion. It succeeds with an empty
    // result, so OnPreeditDraw still removes the characters it was told to.
    out.clear();
    if (text == nullptr)
        return true;
    constexpr unsigned short kMaxLength = 1024;
    // An overlong text is refused whole, not cut, so the positions in later draw calls are not
    // counted against a half-applied change.
    if (text->length > kMaxLength)
        return false;
    if (text->encoding_is_wchar) {
        if (text->string.wide_char == nullptr)
            return text->length == 0;
        for (unsigned short i = 0; i < text->length; ++i)
            out.push_back(static_cast<char32_t>(text->string.wide_char[i]));
        return true;
    }
    const char* bytes = text->string.multi_byte;
    if (bytes == nullptr)
        return text->length == 0;
    // Each text is decoded from the initial shift state, so nothing carries over from the text
    // before.
    std::mbstate_t state {};
    size_t left = std::strlen(bytes);
    // `length` counts characters while `left` counts bytes, so the loop ends at whichever runs out
    // first. An invalid or incomplete sequence returns false with `out` partly filled, which the
    // caller must then ignore.
    while (left > 0 && out.size() < text->length) {
        wchar_t c = 0;
        const size_t used = std::mbrtowc(&c, bytes, left, &state);
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0)
            return false;
        out.push_back(static_cast<char32_t>(c));
        bytes += used;
        left -= used;
    }
    return true;
}

// The client data is the CPreeditState given to CreatePreeditContext. Nothing is passed on to the
// window yet; the first draw does that.
Bool OnPreeditStart(XIC, XPointer clientData, XPointer)
{
    reinterpret_cast<CPreeditState*>(clientData)->text.Clear();
    return -1; // no limit on the preedit's length
}

// The emptied text is passed on too, so the window's composition is fed an empty preedit when the
// input method finishes or gives up.
void OnPreeditDone(XIM, XPointer clientData, XPointer)
{
    auto* state = reinterpret_cast<CPreeditState*>(clientData);
    state->text.Clear();
    state->display->PreeditChanged(*state);
}

// Applies one edit from the input method: `chg_length` characters from `chg_first` are replaced by
// the new text. Decoding comes first, so a text that fails leaves the stored preedit as it was.
// Both numbers count characters, which fits a string with one char32_t for each.
void OnPreeditDraw(XIM, XPointer clientData, XPointer callData)
{
    auto* state = reinterpret_cast<CPreeditState*>(clientData);
    const auto* draw = reinterpret_cast<const XIMPreeditDrawCallbackStruct*>(callData);
    if (draw == nullptr)
        return;
    std::u32string inserted;
    if (!DecodePreedit(draw->text, inserted))
        return;
    std::vector<unsigned long> feedback;
    // The feedback array has one entry per character, so copying stops at the shorter of the
    // announced length and the characters really decoded.
    if (draw->text != nullptr && draw->text->feedback != nullptr)
        feedback.assign(draw->text->feedback, draw->text->feedback + std::min<size_t>(draw->text->length, inserted.size()));
    state->text.Change(draw->chg_first, draw->chg_length, inserted, feedback);
    state->display->PreeditChanged(*state);
}

// Caret moves within the preedit change nothing here; the function fills the caret slot among the
// callbacks of the XIMPreeditCallbacks style.
void OnPreeditCaret(XIM, XPointer, XPointer) { }

// Screen coordinates as SendInput's absolute units (the pixel's middle).
LONG Absolute(int value, LONG extent)
{
    // Aiming at the middle of a pixel keeps rounding from landing on its neighbour. With an extent
    // of 1920, pixel 960 gives 1921 * 65536 / 3840 = 32785, and 32785 * 1920 / 65536 is 960.5,
    // still pixel 960. The 64-bit factors avoid overflow, and an extent of 0 counts as 1 to avoid
    // dividing by zero.
    return static_cast<LONG>(((2LL * value + 1) * 65536) / (2LL * std::max<LONG>(extent, 1)));
}

// Builds one mouse record. Button and wheel records carry the absolute position as well, so a
// press lands where the event happened even if no motion came before it. The time stays 0, so the
// layer stamps the record when SendInput handles it, not with the X event's time.
INPUT MouseInput(DWORD flags, int x, int y, DWORD data = 0)
{
    const RECT screen = ScreenRect();
    INPUT input;
    input.type = INPUT_MOUSE;
    input.mi.dx = Absolute(x, screen.right - screen.left);
    input.mi.dy = Absolute(y, screen.bottom - screen.top);
    input.mi.mouseData = data;
    input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return input;
}

// The virtual key of a key symbol; 0 for one that only types text.
WORD VirtualKeyOf(KeySym symbol)
{
    // Both cases of a letter give the same key, since the virtual key names the key and not the
    // character: XK_a and XK_A both become 'A'.
    if (symbol >= XK_a && symbol <= XK_z)
        return static_cast<WORD>('A' + (symbol - XK_a));
    if (symbol >= XK_A && symbol <= XK_Z)
        return static_cast<WORD>('A' + (symbol - XK_A));
    if (symbol >= XK_0 && symbol <= XK_9)
        return static_cast<WORD>('0' + (symbol - XK_0));
    if (symbol >= XK_F1 && symbol <= XK_F12)
        return static_cast<WORD>(VK_F1 + (symbol - XK_F1));
    struct CPair {
        KeySym symbol;
        WPARAM vk;
    };
    // Keys that differ only by side share one virtual key, as do the two Enter keys.
    // XK_ISO_Left_Tab is what Shift+Tab produces. The codes for up, right and down follow directly
    // after VK_LEFT. A symbol missing here, such as a keypad digit, gives 0 and reaches the window
    // as text.
    static const CPair pairs[] = {
        { XK_BackSpace, VK_BACK }, { XK_Tab, VK_TAB }, { XK_ISO_Left_Tab, VK_TAB }, { XK_Return, VK_RETURN },
        { XK_KP_Enter, VK_RETURN }, { XK_Escape, VK_ESCAPE }, { XK_space, VK_SPACE }, { XK_Prior, VK_PRIOR },
        { XK_Next, VK_NEXT }, { XK_End, VK_END }, { XK_Home, VK_HOME }, { XK_Left, VK_LEFT },
        { XK_Up, VK_LEFT + 1 }, { XK_Right, VK_LEFT + 2 }, { XK_Down, VK_LEFT + 3 }, { XK_Insert, VK_INSERT },
        { XK_Delete, VK_DELETE }, { XK_Shift_L, VK_SHIFT }, { XK_Shift_R, VK_SHIFT }, { XK_Control_L, VK_CONTROL },
        { XK_Control_R, VK_CONTROL }, { XK_Alt_L, VK_MENU }, { XK_Alt_R, VK_MENU },
    };
    for (const CPair& pair : pairs)
        if (pair.symbol == symbol)
            return static_cast<WORD>(pair.vk);
    return 0;
}

// The shown, enabled top-level window `owner` owns, or null.
HWND EnabledOwnedWindow(HWND owner)
{
    // The callback captures nothing, so the search travels through its LPARAM. It can live on the
    // stack because EnumWindows finishes before this function returns.
    struct CSearch {
        HWND owner;
        HWND found;
    } search { owner, nullptr };
    EnumWindows(
        [](HWND hwnd, LPARAM lParam) {
            auto& s = *reinterpret_cast<CSearch*>(lParam);
            if (GetWindow(hwnd, GW_OWNER) == s.owner && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
                // Returning FALSE ends the enumeration at the first match; only windows owned
                // directly by `owner` are considered.
                s.found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Runs later on the window's own thread, so the window may be gone by then. A disabled window
// never becomes active here: its enabled owned window comes forward instead, or nothing happens
// when there is none. A window already in the foreground is left alone, so repeated focus events
// do no work.
void TakeFocusFromDisplay(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return;
    if (!IsWindowEnabled(hwnd)) {
        if (const HWND owned = EnabledOwnedWindow(hwnd))
            SetForegroundWindow(owned);
        return;
    }
    if (GetForegroundWindow() != hwnd)
        DisplayFocusTaken(hwnd);
}

} // namespace

void CX11Display::Capture(HWND hwnd)
{
    HWND top = nullptr;
    if (hwnd != nullptr) {
        // The window lock is released at the end of this block, before m_lock is taken, so the two
        // are never held together here.
        std::lock_guard lock(WindowLock());
        if (FindLocalWindow(hwnd) != nullptr)
            top = TopLevelAncestor(hwnd);
    }
    std::lock_guard lock(m_lock);
    const auto found = top ? m_windows.find(top) : m_windows.end();
    // X cannot grab the pointer for a window that is not mapped. Such a window, an unknown one and
    // a null `hwnd` all take the other branch, which ends any grab still held.
    if (found != m_windows.end() && found->second->mapped)
        // Every pointer event comes to the capturing window, wherever the
        // pointer is, until the capture ends.
        XGrabPointer(m_display, found->second->xid, False,
            ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask, GrabModeAsync,
            GrabModeAsync, None, None, CurrentTime);
    else
        XUngrabPointer(m_display, CurrentTime);
    // XSync can move waiting events from the connection into Xlib's own queue, where a wait on the
    // connection would not notice them; that is why NudgeIfQueued follows each XSync here.
    XSync(m_display, False);
    NudgeIfQueued();
}

void CX11Display::WarpPointer(POINT screen)
{
    // With no source window and the root as destination, the coordinates are absolute screen
    // positions. The server reports the jump as ordinary pointer events, so it comes back through
    // HandleInput like a real move.
    XWarpPointer(m_display, None, m_root, 0, 0, 0, 0, screen.x, screen.y);
    XSync(m_display, False);
    NudgeIfQueued();
}

void CX11Display::CursorChanged(HCURSOR handle, WORD id, bool hidden)
{
    std::lock_guard lock(m_lock);
    // The cursor is set on the window the pointer was last seen in, as HandleInput recorded it.
    // That window may have been destroyed since, and defining a cursor on a dead id is an X error.
    if (m_pointerWindow == 0 || !m_byXid.contains(m_pointerWindow))
        return;
    Cursor cursor = 0;
    if (!hidden && id == 0 && m_render) {
        // A program's cursors live as long as the program: made once.
        const auto made = m_programCursors.find(handle);
        // A failed attempt is stored as 0 as well, so it is not repeated at each change; the code
        // below then shows the arrow.
        cursor = made != m_programCursors.end() ? made->second
                                                : (m_programCursors[handle] = MakeProgramCursor(m_display, m_root, handle));
    }
    if (cursor == 0 && hidden) {
        if (m_hiddenCursor == 0) {
            // X has no setting for "no cursor", and None would show the parent window's. A single
            // pixel whose mask bit is clear draws nothing; it is made once and kept.
            const char empty = 0;
            const Pixmap blank = XCreateBitmapFromData(m_display, m_root, &empty, 1, 1);
            XColor black {};
            m_hiddenCursor = XCreatePixmapCursor(m_display, blank, blank, &black, &black, 0, 0);
            XFreePixmap(m_display, blank);
        }
        cursor = m_hiddenCursor;
    } else if (cursor == 0) {
        // A standard cursor; a program's that could not be made shows as
        // the arrow.
        const unsigned shape = CursorShapeOf(id);
        // The cache is keyed by font shape, not by id, so IDC_WAIT and IDC_APPSTARTING share one
        // watch cursor. A new entry starts at 0, which marks it as still to be made.
        Cursor& made = m_cursors[shape];
        if (made == 0)
            made = XCreateFontCursor(m_display, shape);
        cursor = made;
    }
    XDefineCursor(m_display, m_pointerWindow, cursor);
    XSync(m_display, False);
    NudgeIfQueued();
}

XIC CX11Display::CreatePreeditContext(Window xid, CPreeditState* state)
{
    // The callbacks receive `state` as a bare pointer, so it must stay at the same address for as
    // long as the context exists.
    XICCallback start { reinterpret_cast<XPointer>(state), &OnPreeditStart };
    XIMCallback done { reinterpret_cast<XPointer>(state), &OnPreeditDone };
    XIMCallback draw { reinterpret_cast<XPointer>(state), &OnPreeditDraw };
    XIMCallback caret { reinterpret_cast<XPointer>(state), &OnPreeditCaret };
    XVaNestedList attributes = XVaCreateNestedList(0, XNPreeditStartCallback, &start, XNPreeditDoneCallback, &done,
        XNPreeditDrawCallback, &draw, XNPreeditCaretCallback, &caret, nullptr);
    if (attributes == nullptr)
        return nullptr;
    // Null comes back when the input method does not offer this style. HandleKey and HandleInput
    // accept a null context and then work without an input method.
    const XIC ic = XCreateIC(m_im, XNInputStyle, XIMPreeditCallbacks | XIMStatusNothing, XNClientWindow, xid,
        XNFocusWindow, xid, XNPreeditAttributes, attributes, nullptr);
    XFree(attributes);
    return ic;
}

void CX11Display::PreeditChanged(const CPreeditState& state)
{
    // On the window's thread, in order with its keys: the composition
    // there, committed text after it as characters.
    OnWindowThread(state.threadId, [hwnd = state.hwnd, text = state.text] {
        // The task holds its own copies of the handle and text, because further draw callbacks may
        // change the state before the window's thread gets here.
        const HIMC context = ImmGetContext(hwnd);
        if (context == nullptr)
            return;
        FeedPreedit(context, text);
        ImmReleaseContext(hwnd, context);
    });
}

// The five values are the message's data words. HandleDnd and HandleDropData put our own target
// window in the first, as XDND requires of replies to the source.
void CX11Display::SendDnd(Window to, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    SendClientMessage(to, to, type, NoEventMask, { l0, l1, l2, l3, l4 });
}

// Carries one drag through its messages: enter opens a session, position asks the handler and
// answers the source, leave closes it, and drop requests the data that HandleDropData receives.
// The handler's first argument is the step: 0 for the first position, 1 for later ones, 2 for
// leave and 3 for the drop with its paths. HandleInput passes every 32-bit client message here,
// and unrelated types fall through without effect.
void CX11Display::HandleDnd(const XClientMessageEvent& message, Window target)
{
    const Atom type = message.message_type;
    const auto source = static_cast<Window>(message.data.l[0]);
    const FileDropHandler handler = GetFileDropHandler();
    if (type == m_xdndEnter) {
        // The version is the top byte of the second word, whose lowest bit says that there are
        // more than three types: 0x05000001 means version 5 with a list. The old session is
        // dropped before the version check, so messages following an unsupported enter find no
        // session and are ignored.
        const long version = (static_cast<unsigned long>(message.data.l[1]) >> 24) & 0xFF;
        m_dnd.reset();
        if (version < 3)
            return;
        CDndSession session;
        session.source = source;
        session.target = target;
        CX11PropertyData typeList;
        unsigned char* data = nullptr;
        if (message.data.l[1] & 1) {
            // More than three types: the list is on the source, bounded.
            Atom listType = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            if (XGetWindowProperty(m_display, source, m_xdndTypeList, 0, 256, False, XA_ATOM, &listType, &format,
                    &count, &after, &data)
                == Success)
                typeList = CX11PropertyData { listType, format, count, data };
        }
        // `typeList` points into `data`, so the property may be freed only after this call.
        session.uriList = DragOffersType(message.data.l, typeList, m_uriList);
        if (data != nullptr)
            XFree(data);
        m_dnd = session;
        return;
    }
    if (!m_dnd || m_dnd->source != source || m_dnd->target != target)
        return;
    if (type == m_xdndPosition) {
        // The screen position is packed with x in the high 16 bits and y in the low ones:
        // 0x01400078 is x = 320, y = 120.
        const auto packed = static_cast<unsigned long>(message.data.l[2]);
        const bool first = !m_dnd->accepted && m_dnd->point.x == 0 && m_dnd->point.y == 0;
        m_dnd->point = POINT { static_cast<LONG>((packed >> 16) & 0xFFFF), static_cast<LONG>(packed & 0xFFFF) };
        // The handler is asked again at every position, so the answer may change as the pointer
        // moves. It is not asked at all when the drag offers no file list.
        m_dnd->accepted = m_dnd->uriList && handler != nullptr
            && handler(first ? 0 : 1, m_dnd->point, std::vector<std::u16string> {}) != FALSE;
        // The empty rectangle in the third and fourth words tells the source to keep sending
        // positions for every move. The action is 0 when the drop would be refused.
        SendDnd(source, m_xdndStatus, static_cast<long>(target), m_dnd->accepted ? 1 : 0, 0, 0,
            m_dnd->accepted ? static_cast<long>(m_xdndActionCopy) : 0);
    } else if (type == m_xdndLeave) {
        if (handler != nullptr)
            handler(2, m_dnd->point, {});
        m_dnd.reset();
    } else if (type == m_xdndDrop) {
        // Taken only while the source still owns the selection it drops.
        if (!m_dnd->accepted || XGetSelectionOwner(m_display, m_xdndSelection) != source) {
            // A refused drop is still answered, because the source waits for this message to end
            // its drag.
            SendDnd(source, m_xdndFinished, static_cast<long>(target), 0, 0, 0, 0);
            m_dnd.reset();
            return;
        }
        // The data arrives later as a SelectionNotify event, and HandleDropData takes it only
        // while this flag is set. The request carries the drop message's own timestamp, so it
        // refers to the selection as it was at the drop.
        m_dnd->dropping = true;
        XConvertSelection(m_display, m_xdndSelection, m_uriList, m_dropData, target,
            static_cast<Time>(message.data.l[2]));
        XFlush(m_display);
    }
}

void CX11Display::HandleDropData(const XSelectionEvent& event)
{
    if (!m_dnd || !m_dnd->dropping || event.requestor != m_dnd->target || event.selection != m_xdndSelection)
        return;
    // The session is closed before the handler runs; the copy still supplies the source, target
    // and point for the final reply.
    const CDndSession session = *m_dnd;
    m_dnd.reset();
    std::vector<std::u16string> paths;
    bool taken = false;
    // The property is None when the source could not convert the data; `taken` then stays false
    // and the source is told so.
    if (event.property == m_dropData) {
        // A list of at most 1 MiB.
        constexpr long kMaxListLongs = (1 << 20) / 4;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length is counted in 32-bit units, so 1 MiB is 262144 of them. Bytes left over mean
        // a larger list, which is refused whole instead of cut. An incremental transfer announces
        // itself with format 32 and fails the format test. The property is deleted once it has
        // been read to the end.
        if (XGetWindowProperty(m_display, session.target, m_dropData, 0, kMaxListLongs, True, AnyPropertyType, &type,
                &format, &count, &after, &data)
                == Success
            && data != nullptr && format == 8 && after == 0) {
            const std::string list(reinterpret_cast<const char*>(data), count);
            const FileDropHandler handler = GetFileDropHandler();
            taken = LocalPathsOf(list, paths) && handler != nullptr && handler(3, session.point, paths) != FALSE;
        }
        if (data != nullptr)
            XFree(data);
    }
    SendDnd(session.source, m_xdndFinished, static_cast<long>(session.target), taken ? 1 : 0,
        taken ? static_cast<long>(m_xdndActionCopy) : 0, 0, 0);
}

// Turns one key event into input records. A symbol with a virtual key becomes a single key record
// and its text is dropped, so pressing "a" sends only key 'A'; text without such a key is sent as
// characters. A release never carries text.
void CX11Display::HandleKey(XKeyEvent& event, HWND, DWORD threadId, XIC ic)
{
    const bool press = event.type == KeyPress;
    // The release half of an auto-repeat pair is dropped: the press that
    // follows comes as a repeat of a key still down.
    if (!press && XEventsQueued(m_display, QueuedAfterReading) > 0) {
        // Both halves of an auto-repeat have the same key code and time. Peeking leaves the press
        // in the queue for its own turn, and the count is checked first because XPeekEvent blocks
        // on an empty queue.
        XEvent next;
        XPeekEvent(m_display, &next);
        if (next.type == KeyPress && next.xkey.keycode == event.keycode && next.xkey.time == event.time)
            return;
    }
    KeySym symbol = NoSymbol;
    std::string text;
    if (press) {
        char buffer[64];
        Status status = 0;
        int length = ic != nullptr ? Xutf8LookupString(ic, &event, buffer, sizeof buffer, &symbol, &status)
                                   : XLookupString(&event, buffer, sizeof buffer, &symbol, nullptr);
        // On overflow `length` is the size needed, and the same event can be looked up again with
        // a buffer that large.
        if (ic != nullptr && status == XBufferOverflow) {
            std::vector<char> big(static_cast<size_t>(length));
            length = Xutf8LookupString(ic, &event, big.data(), length, &symbol, &status);
            text.assign(big.data(), static_cast<size_t>(std::max(length, 0)));
        } else if (length > 0 && (ic == nullptr || status == XLookupChars || status == XLookupBoth)) {
            text.assign(buffer, static_cast<size_t>(length));
        }
        // With XLookupChars only text was returned and the symbol is not meaningful, so it is
        // cleared to force the text path.
        if (ic != nullptr && status == XLookupChars)
            symbol = NoSymbol;
    } else {
        // Input method lookup is defined only for presses, so a release uses the key's unshifted
        // symbol. After Shift+Tab the press gives XK_ISO_Left_Tab and the release XK_Tab, and both
        // map to VK_TAB.
        symbol = XkbKeycodeToKeysym(m_display, static_cast<KeyCode>(event.keycode), 0, 0);
    }
    std::vector<INPUT> inputs;
    if (const WORD vk = VirtualKeyOf(symbol)) {
        INPUT input;
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        // X key codes start at 8, so the offset is removed: key code 38 gives scan code 30.
        input.ki.wScan = static_cast<WORD>(event.keycode > 8 ? event.keycode - 8 : 0);
        input.ki.dwFlags = press ? 0 : KEYEVENTF_KEYUP;
        inputs.push_back(input);
    } else if (press && !text.empty()) {
        // Committed text with no key of its own (an input method's, a dead
        // key's): typed as characters.
        std::u16string units;
        // Each UTF-16 unit gets a press and a release. A character outside the basic plane, such
        // as U+1F600, takes two units and so four records. Text that does not convert sends
        // nothing.
        if (Utf8ToUtf16(text, units))
            for (const char16_t unit : units)
                for (const DWORD flags : { KEYEVENTF_UNICODE, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP }) {
                    INPUT input;
                    input.type = INPUT_KEYBOARD;
                    input.ki.wScan = unit;
                    input.ki.dwFlags = flags;
                    inputs.push_back(input);
                }
    }
    // All records go in one SendInput call, so the units of a committed text are handled in order
    // and together.
    if (!inputs.empty())
        InputOnWindowThread(threadId, QS_KEY, [inputs]() mutable {
            SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        });
}

// Sorts one X event for one of our windows. Work on the window itself is handed to its thread in
// tasks that copy the values they need, since `event` does not outlive this call.
void CX11Display::HandleInput(XEvent& event, HWND hwnd, DWORD threadId, XIC ic, bool popup)
{
    switch (event.type) {
    case MotionNotify:
        {
            // CursorChanged reads the pointer's window under the same lock. The block ends the
            // lock before the input is handed over.
            std::lock_guard lock(m_lock);
            m_pointer = POINT { event.xmotion.x_root, event.xmotion.y_root };
            m_pointerWindow = event.xmotion.window;
        }
        InputOnWindowThread(threadId, QS_MOUSEMOVE, [x = event.xmotion.x_root, y = event.xmotion.y_root] {
            INPUT input = MouseInput(0, x, y);
            SendInput(1, &input, sizeof input);
        });
        break;
    case ButtonPress:
    case ButtonRelease: {
        const bool press = event.type == ButtonPress;
        DWORD flags = 0, data = 0;
        switch (event.xbutton.button) {
        case Button1:
            flags = press ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
            break;
        case Button2:
            flags = press ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
            break;
        case Button3:
            flags = press ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
            break;
        case Button4:
        case Button5:
            // X reports a wheel notch as a press and a release of button 4 or 5. Counting only the
            // press gives one WHEEL_DELTA per notch; a downward notch is -120, stored as
            // 0xFFFFFF88.
            if (!press)
                return;
            flags = MOUSEEVENTF_WHEEL;
            data = static_cast<DWORD>(event.xbutton.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA);
            break;
        default:
            return;
        }
        // A popup does not take the keyboard focus when pressed. The event's time lets the server
        // ignore the request if the focus has moved since.
        if (press && !popup)
            XSetInputFocus(m_display, event.xbutton.window, RevertToParent, event.xbutton.time);
        // The position and button state are stored before the press is queued, so they are already
        // current when the window's thread handles it.
        if (event.xbutton.button == Button1) {
            std::lock_guard lock(m_lock);
            m_pointer = POINT { event.xbutton.x_root, event.xbutton.y_root };
            m_button1Down = press;
        }
        // A press on the frame reaches the layer's move and size loop,
        // which hands the drag to a window manager when there is one.
        InputOnWindowThread(threadId, QS_MOUSEBUTTON, [flags, data, x = event.xbutton.x_root, y = event.xbutton.y_root] {
            INPUT input = MouseInput(flags, x, y, data);
            SendInput(1, &input, sizeof input);
        });
        break;
    }
    // A window can come under a pointer that is not moving, for example when it has just been
    // shown, so entering counts as a move to the same place.
    case EnterNotify:
        {
            std::lock_guard lock(m_lock);
            m_pointerWindow = event.xcrossing.window;
        }
        InputOnWindowThread(threadId, QS_MOUSEMOVE, [x = event.xcrossing.x_root, y = event.xcrossing.y_root] {
            INPUT input = MouseInput(0, x, y);
            SendInput(1, &input, sizeof input);
        });
        break;
    case KeyPress:
    case KeyRelease:
        HandleKey(event.xkey, hwnd, threadId, ic);
        break;
    // The input context follows every focus event, but activation is stricter: changes caused by
    // grabs, by the pointer's position or by a move from a child window are not a real gain of
    // focus.
    case FocusIn:
        if (ic != nullptr)
            XSetICFocus(ic);
        // Focus given by the window manager or another client activates
        // the window; a disabled one passes it to the window it waits on.
        if (event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyPointer
            && event.xfocus.detail != NotifyInferior && !popup)
            OnWindowThread(threadId, [hwnd] { TakeFocusFromDisplay(hwnd); });
        break;
    // The nonlinear details mean that the focus went to a window that is neither above nor below
    // this one; a move within the same window tree does not count as leaving.
    case FocusOut:
        if (ic != nullptr)
            XUnsetICFocus(ic);
        // Focus gone to an unrelated window (another client's, or another
        // of ours, whose FocusIn then takes the foreground back).
        if (event.xfocus.mode == NotifyNormal
            && (event.xfocus.detail == NotifyNonlinear || event.xfocus.detail == NotifyNonlinearVirtual) && !popup)
            OnWindowThread(threadId, [hwnd] { DisplayFocusLeft(hwnd); });
        break;
    case SelectionNotify:
        HandleDropData(event.xselection);
        break;
    case ClientMessage:
        // The data words may be read as longs only when the format is 32.
        if (event.xclient.format == 32)
            HandleDnd(event.xclient, event.xclient.window);
        // The close request is posted as SC_CLOSE, not carried out here, so the window procedure
        // can still ask or refuse.
        if (event.xclient.message_type == m_wmProtocols && event.xclient.format == 32
            && static_cast<Atom>(event.xclient.data.l[0]) == m_wmDelete)
            OnWindowThread(threadId, [hwnd] {
                // A window that waits on a modal one (a message box) is not
                // closed under it: the window it waits on comes forward.
                if (IsWindow(hwnd) && !IsWindowEnabled(hwnd))
                    TakeFocusFromDisplay(hwnd);
                else
                    PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            });
        break;
    default:
        break;
    }
}
