/*
 * Runs an edit control's window procedure. The text itself is kept by DefWindowProcW as the
 * window's text, while a CEditState per window holds the selection, scroll, limit and flags. Keys,
 * mouse presses and characters arrive in EditWindowProc and end in either MoveCaret or
 * ReplaceSelection, and both finish in FollowCaret, which clamps the selection, scrolls and moves
 * the system caret. CMeasure turns text indexes into pixels and back from a copy of the text, so
 * it has to be built anew after each edit.
 */
#include "platform/ui/Edit.h"

#include "platform/ui/ControlPaint.h"
#include "platform/ui/Focus.h"
#include "platform/base/CString.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Caret.h"
#include "platform/ui/DefaultPaint.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Fonts.h"
#include "platform/gdi/Text.h"
#include "platform/ui/WindowDC.h"
#include "platform/ui/WindowPlacement.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>

namespace {

constexpr std::size_t DefaultLimit = 32767;

// The selection runs between the anchor and the caret, either way round.
struct CEditState {
    std::size_t limit { DefaultLimit };
    // Both are indexes in UTF-16 units, from 0 to the text's length. The text is stored apart from
    // them, so FollowCaret, ReplaceSelection and EM_GETSEL clamp them to its current length before
    // use.
    std::size_t anchor { 0 };
    std::size_t caret { 0 };
    LONG scroll { 0 }; // single line: pixels scrolled off to the left
    // Set by ReplaceSelection, cleared by WM_SETTEXT, and written either way by EM_SETMODIFY.
    bool modified { false };
    // Zero means the text is shown and measured as it is.
    char16_t passwordChar { 0 };

    std::size_t Start() const { return std::min(anchor, caret); }
    std::size_t End() const { return std::max(anchor, caret); }
    void Collapse(std::size_t at) { anchor = caret = at; }
};

// One table for the whole process, built on the first call, with the state looked up by window
// handle.
CControlStates<CEditState>& States()
{
    static CControlStates<CEditState> states;
    return states;
}

std::u16string TextOf(HWND hwnd)
{
    // Asks DefWindowProcW directly for the length and then the text, so neither message comes back
    // through EditWindowProc. The size passed is one more than the length because WM_GETTEXT
    // counts the terminator, which lands on the string's own.
    std::u16string text(static_cast<std::size_t>(DefWindowProcW(hwnd, WM_GETTEXTLENGTH, 0, 0)), u'\0');
    DefWindowProcW(hwnd, WM_GETTEXT, text.size() + 1, reinterpret_cast<LPARAM>(text.data()));
    return text;
}

bool AllDigits(std::u16string_view text)
{
    // True for empty text, which is what lets Backspace and Delete, both inserting u"", pass the
    // ES_NUMBER check.
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

bool IsMultiLine(HWND hwnd) { return (StyleOf(hwnd) & ES_MULTILINE) != 0; }

// Measures the text as the field draws it: in its font, password
// characters in place of a password's.
class CMeasure {
public:
    // Copies the text and holds a DC with the field's font selected until destruction. Text set
    // later is not seen by this object.
    CMeasure(HWND hwnd, const CEditState& state)
        : m_hwnd(hwnd)
        , m_text(TextOf(hwnd))
    {
        // One password character per UTF-16 unit keeps indexes into m_shown and m_text the same.
        // Widths come from m_shown, line breaks from m_text.
        if (state.passwordChar != 0)
            m_shown.assign(m_text.size(), state.passwordChar);
        else
            m_shown = m_text;
        m_dc = GetDC(hwnd);
        m_old = SelectObject(m_dc, WindowFont(hwnd));
        TEXTMETRICW metrics;
        m_line = GetTextMetricsW(m_dc, &metrics) ? metrics.tmHeight : 13;
        GetClientRect(hwnd, &m_client);
    }
    ~CMeasure()
    {
        // The old font goes back before the DC is released, so the window's font is not left
        // selected in it.
        SelectObject(m_dc, m_old);
        ReleaseDC(m_hwnd, m_dc);
    }
    CMeasure(const CMeasure&) = delete;
    CMeasure& operator=(const CMeasure&) = delete;

    const std::u16string& Text() const { return m_text; }
    LONG Line() const { return m_line; }
    // One pixel is left free at each side, which is where the 1 added in PosOf and taken off in
    // CharAt comes from. At least 1, even for an empty client area.
    LONG Width() const { return std::max<LONG>(m_client.right - 2, 1); }
    // The top of a single line, centred as the field draws it.
    LONG Top() const { return std::max<LONG>((m_client.bottom - m_line) / 2, 0); }
    // A single line that fits sits where ES_CENTER or ES_RIGHT put it.
    LONG Indent() const
    {
        // The low two bits hold the alignment. With a width of 98 and text 40 wide, room is 58:
        // ES_CENTER indents by 29, ES_RIGHT by 58. Text wider than the field gives a negative
        // room, which becomes 0 so that its start stays at the left.
        const DWORD align = StyleOf(m_hwnd) & 3;
        if (IsMultiLine(m_hwnd) || align == ES_LEFT)
            return 0;
        const LONG room = Width() - Extent(0, m_text.size());
        return std::max<LONG>(align == ES_CENTER ? room / 2 : room, 0);
    }
    LONG Extent(std::size_t from, std::size_t to) const
    {
        SIZE size {};
        if (to > from)
            GetTextExtentPoint32W(m_dc, m_shown.c_str() + from, static_cast<int>(to - from), &size);
        return size.cx;
    }
    std::size_t LineStart(std::size_t at) const
    {
        // The search starts before `at`, because a newline at `at` itself ends the line holding
        // it. In "ab\r\ncd" index 3 is the '\n': LineStart(3) is 0 and LineStart(4) is 4. The test
        // for 0 keeps at - 1 from wrapping round.
        const std::size_t newline = at == 0 ? std::u16string::npos : m_text.rfind(u'\n', at - 1);
        return newline == std::u16string::npos ? 0 : newline + 1;
    }
    // Where the line holding `at` ends, before its "\r\n".
    std::size_t LineEnd(std::size_t at) const
    {
        std::size_t end = m_text.find(u'\n', at);
        end = end == std::u16string::npos ? m_text.size() : end;
        // In "ab\r\ncd" LineEnd(0) finds the '\n' at 3 and steps back over the '\r' to 2.
        // LineEnd(4) finds none and gives 6, the text's size; there a final '\r' is kept, as no
        // '\n' follows it.
        return end > LineStart(at) && m_text[end - 1] == u'\r' && end != m_text.size() ? end - 1 : end;
    }
    // The caret's place for `at` in client coordinates (a multi-line field
    // counts lines by their breaks; it does not wrap them).
    POINT PosOf(std::size_t at, LONG scroll) const
    {
        at = std::min(at, m_text.size());
        if (!IsMultiLine(m_hwnd))
            return POINT { 1 + Indent() + Extent(0, at) - scroll, Top() };
        const std::size_t start = LineStart(at);
        const LONG line = static_cast<LONG>(std::count(m_text.begin(), m_text.begin() + static_cast<std::ptrdiff_t>(start), u'\n'));
        return POINT { 1 + Extent(start, std::min(at, LineEnd(start))), 1 + line * m_line };
    }
    // The character boundary nearest a point.
    std::size_t CharAt(POINT p, LONG scroll) const
    {
        std::size_t from = 0;
        std::size_t to = m_text.size();
        LONG x = p.x - 1;
        if (IsMultiLine(m_hwnd)) {
            const LONG wanted = std::max<LONG>((p.y - 1) / m_line, 0);
            for (LONG line = 0; line < wanted; ++line) {
                const std::size_t next = m_text.find(u'\n', from);
                if (next == std::u16string::npos)
                    break;
                from = next + 1;
            }
            to = LineEnd(from);
        } else {
            // Undoes what PosOf adds for a single line, so that x is measured from the text's
            // start. Both must change together.
            x += scroll - Indent();
        }
        // The widths grow with each character: the first boundary at or past
        // the point, or the one before it when that is nearer.
        std::size_t low = from;
        std::size_t high = to;
        // With characters 10 wide and x = 14 in a text of three, the search ends at low = 2 (width
        // 20). Boundary 1 is 4 away and boundary 2 is 6 away, so 1 is returned; a tie also goes to
        // the left one.
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (Extent(from, mid) < x)
                low = mid + 1;
            else
                high = mid;
        }
        if (low > from && std::abs(Extent(from, low - 1) - x) <= std::abs(Extent(from, low) - x))
            return low - 1;
        return low;
    }

private:
    HWND m_hwnd;
    std::u16string m_text;
    std::u16string m_shown;
    HDC m_dc { nullptr };
    HGDIOBJ m_old { nullptr };
    LONG m_line { 13 };
    RECT m_client {};
};

// With ES_AUTOHSCROLL the line scrolls to keep the caret in view; the
// focused field's caret moves to its place.
void FollowCaret(HWND hwnd, CEditState& state)
{
    const CMeasure measure(hwnd, state);
    // The clamp comes first, since Extent reads the text up to the caret and would run past the
    // end if the text had become shorter.
    state.caret = std::min(state.caret, measure.Text().size());
    state.anchor = std::min(state.anchor, measure.Text().size());
    if (!IsMultiLine(hwnd)) {
        LONG scroll = 0;
        if (StyleOf(hwnd) & ES_AUTOHSCROLL) {
            const LONG x = measure.Extent(0, state.caret);
            const LONG total = measure.Extent(0, measure.Text().size());
            // The old scroll is first pulled back to what the text still needs, so deleting at the
            // end brings hidden text into view again. The extra pixel leaves room for the caret
            // after the last character.
            scroll = std::clamp<LONG>(state.scroll, 0, std::max<LONG>(total - measure.Width() + 1, 0));
            if (x < scroll)
                scroll = x;
            else if (x - scroll > measure.Width() - 1)
                scroll = x - measure.Width() + 1;
        }
        if (scroll != state.scroll) {
            state.scroll = scroll;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
    }
    // The caret belongs to the thread and not to this window, so an unfocused field must not move
    // it. The position uses the scroll just stored.
    if (GetFocus() == hwnd) {
        const POINT at = measure.PosOf(state.caret, state.scroll);
        SetCaretPos(at.x, at.y);
    }
}

// Inserts `inserted` in place of the selection the way typing does: cut
// to the limit, cased by the style; false when ES_NUMBER refuses it.
bool ReplaceSelection(HWND hwnd, CEditState& state, std::u16string inserted)
{
    const DWORD style = StyleOf(hwnd);
    // Tested on the whole string before anything is cut or changed, so a refused insertion leaves
    // text and selection as they were.
    if ((style & ES_NUMBER) && !AllDigits(inserted))
        return false;
    if (style & (ES_UPPERCASE | ES_LOWERCASE)) {
        for (char16_t& c : inserted)
            c = static_cast<char16_t>((style & ES_UPPERCASE) ? std::towupper(c) : std::towlower(c));
    }
    std::u16string text = TextOf(hwnd);
    const std::size_t start = std::min(state.Start(), text.size());
    const std::size_t end = std::min(state.End(), text.size());
    // The selected text is about to go, so it does not count against the limit. With a limit of
    // 10, 8 characters and 3 of them selected, kept is 5 and room is 5: inserting 7 keeps the
    // first 5 and sends EN_MAXTEXT. If the text already exceeds the limit, room is 0 rather than a
    // wrapped difference.
    const std::size_t kept = text.size() - (end - start);
    const std::size_t room = state.limit > kept ? state.limit - kept : 0;
    const bool cut = inserted.size() > room;
    if (cut)
        inserted.resize(room);
    // Nothing to insert and nothing selected means no change, so no modified flag and no
    // EN_CHANGE; EN_MAXTEXT can still follow when the limit cut everything.
    if (!inserted.empty() || end > start) {
        text.replace(start, end - start, inserted);
        // Goes straight to DefWindowProcW. Sent to the window, WM_SETTEXT would reach this
        // control's own handler, which resets the caret, scroll and modified flag.
        DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        state.Collapse(start + inserted.size());
        state.modified = true;
        InvalidateRect(hwnd, nullptr, TRUE);
        FollowCaret(hwnd, state);
        // The notifications come after text, caret and scroll are settled, so a parent that
        // queries the field from its handler gets the new values.
        NotifyParent(hwnd, EN_UPDATE);
        NotifyParent(hwnd, EN_CHANGE);
    }
    if (cut)
        NotifyParent(hwnd, EN_MAXTEXT);
    return true;
}

// One character step, "\r\n" taken as one.
std::size_t StepBack(const std::u16string& text, std::size_t at)
{
    if (at == 0)
        return 0;
    // In "ab\r\ncd" a step back from 4 gives 2, and StepOn from 2 gives 4, so the caret does not
    // stop inside a pair.
    return at >= 2 && text[at - 1] == u'\n' && text[at - 2] == u'\r' ? at - 2 : at - 1;
}
std::size_t StepOn(const std::u16string& text, std::size_t at)
{
    if (at >= text.size())
        return text.size();
    return text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n' ? at + 2 : at + 1;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Ctrl with the arrows: to the start of the word before, or of the next one.
std::size_t WordBack(const std::u16string& text, std::size_t at)
{
    // Skips blanks first, then the word: in "one two" 7 goes to 4, and 4 goes to 0. WordOn takes
    // the two in the other order, so 0 goes to 4.
    while (at > 0 && IsBlank(text[at - 1]))
        --at;
    while (at > 0 && !IsBlank(text[at - 1]))
        --at;
    return at;
}
std::size_t WordOn(const std::u16string& text, std::size_t at)
{
    while (at < text.size() && !IsBlank(text[at]))
        ++at;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    return at;
}

// The caret goes to `to`; with Shift the anchor stays, so the selection grows.
void MoveCaret(HWND hwnd, CEditState& state, std::size_t to, bool extend)
{
    // Nothing to do if the caret is already there, unless a selection has to be dropped: then the
    // anchor still moves and the field is repainted.
    if (to == state.caret && (extend || state.anchor == state.caret))
        return;
    state.caret = to;
    if (!extend)
        state.anchor = to;
    InvalidateRect(hwnd, nullptr, TRUE);
    FollowCaret(hwnd, state);
}

void HandleKey(HWND hwnd, CEditState& state, WPARAM key)
{
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const CMeasure measure(hwnd, state);
    const std::u16string& text = measure.Text();
    const bool multiLine = IsMultiLine(hwnd);
    const bool selected = state.anchor != state.caret;
    std::size_t to = state.caret;
    switch (key) {
    case VK_LEFT:
        if (GetKeyState(VK_CONTROL) < 0)
            to = WordBack(text, state.caret);
        else
            to = selected && !shift ? state.Start() : StepBack(text, state.caret);
        break;
    case VK_RIGHT:
        if (GetKeyState(VK_CONTROL) < 0)
            to = WordOn(text, state.caret);
        else
            to = selected && !shift ? state.End() : StepOn(text, state.caret);
        break;
    case VK_UP:
    case VK_DOWN:
        if (!multiLine) {
            to = key == VK_UP ? StepBack(text, state.caret) : StepOn(text, state.caret);
        } else {
            // Moves by pixels: the caret's point is shifted by one line height and CharAt picks
            // the nearest boundary there. Scroll is 0 in both calls, as multi-line positions do
            // not use it. The first line is at y = 1, so a smaller y means there is no line above;
            // below the last line CharAt stays on it.
            POINT at = measure.PosOf(state.caret, 0);
            at.y += key == VK_UP ? -measure.Line() : measure.Line();
            if (at.y < 1)
                return;
            to = measure.CharAt(at, 0);
        }
        break;
    case VK_HOME:
        to = multiLine ? measure.LineStart(state.caret) : 0;
        break;
    case VK_END:
        to = multiLine ? measure.LineEnd(state.caret) : text.size();
        break;
    case VK_DELETE:
        // Shift+Delete would cut to the clipboard, which this layer lacks:
        // it deletes nothing.
        if ((StyleOf(hwnd) & ES_READONLY) || shift)
            return;
        // With no selection the caret steps on while the anchor stays, which selects the next
        // character or "\r\n" for ReplaceSelection to remove. At the end of the text the selection
        // stays empty and nothing changes.
        if (!selected)
            state.caret = StepOn(text, state.caret);
        ReplaceSelection(hwnd, state, u"");
        return;
    default:
        return;
    }
    MoveCaret(hwnd, state, to, shift);
}

// The caret while the field has the focus: its line's height, one pixel wide.
void MakeCaret(HWND hwnd, CEditState& state)
{
    // The temporary gives back its DC at the end of this statement. The caret must exist before
    // FollowCaret places it, and a new caret is hidden until ShowCaret.
    const LONG line = CMeasure(hwnd, state).Line();
    CreateCaret(hwnd, nullptr, 1, line);
    FollowCaret(hwnd, state);
    ShowCaret(hwnd);
}

} // namespace

LRESULT EditWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        const auto state = States().Get(hwnd);
        PaintEdit(hwnd, state->Start(), state->End(), GetFocus() == hwnd, state->scroll);
        return 0;
    }
    // The last message a window gets, so no later case needs the state.
    case WM_NCDESTROY:
        States().Drop(hwnd);
        break;
    case WM_SETTEXT: {
        // The new text is stored first, because FollowCaret below measures what the window then
        // holds.
        const LRESULT done = DefWindowProcW(hwnd, message, wParam, lParam);
        const auto state = States().Get(hwnd);
        state->Collapse(0);
        state->scroll = 0;
        state->modified = false;
        InvalidateRect(hwnd, nullptr, TRUE);
        FollowCaret(hwnd, *state);
        if (!(StyleOf(hwnd) & ES_MULTILINE)) {
            NotifyParent(hwnd, EN_UPDATE);
            NotifyParent(hwnd, EN_CHANGE);
        }
        return done;
    }
    case EM_GETSEL: {
        const auto state = States().Get(hwnd);
        const std::size_t size = TextOf(hwnd).size();
        const DWORD start = static_cast<DWORD>(std::min(state->Start(), size));
        const DWORD end = static_cast<DWORD>(std::min(state->End(), size));
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = start;
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = end;
        // The packed result has 16 bits for each end. A selection from 3 to 70000 returns -1,
        // while the two DWORDs still receive 3 and 70000.
        return start > 0xFFFF || end > 0xFFFF ? -1 : static_cast<LRESULT>(MAKELONG(static_cast<WORD>(start), static_cast<WORD>(end)));
    }
    case EM_SETSEL: {
        const auto state = States().Get(hwnd);
        const std::size_t size = TextOf(hwnd).size();
        const auto at = [size](LONG_PTR v) { return v < 0 ? size : std::min(static_cast<std::size_t>(v), size); };
        // The casts through int make a 32-bit -1 negative even when it arrives as 0xFFFFFFFF in a
        // 64-bit parameter. In a text of 5, (0, -1) selects everything with the caret at 5, and
        // (4, 1) puts the anchor at 4 and the caret at 1.
        const LONG_PTR start = static_cast<LONG_PTR>(static_cast<int>(wParam));
        const LONG_PTR end = static_cast<LONG_PTR>(static_cast<int>(lParam));
        if (start == -1) { // no selection: the caret stays where it is
            state->Collapse(std::min(state->caret, size));
        } else {
            // The caret goes to the end given, as a selection made that way.
            state->anchor = at(start);
            state->caret = at(end);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        FollowCaret(hwnd, *state);
        return 0;
    }
    case EM_SCROLLCARET:
        FollowCaret(hwnd, *States().Get(hwnd));
        return TRUE;
    case EM_REPLACESEL:
        ReplaceSelection(hwnd, *States().Get(hwnd), lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"");
        return 0;
    case EM_LIMITTEXT: {
        const bool multiline = StyleOf(hwnd) & ES_MULTILINE;
        // A limit below the current length cuts nothing here; it only leaves ReplaceSelection
        // without room.
        States().Get(hwnd)->limit = wParam != 0 ? static_cast<std::size_t>(wParam) : multiline ? 0xFFFFFFFFu : 0x7FFFFFFEu;
        return 0;
    }
    case EM_GETLIMITTEXT:
        return static_cast<LRESULT>(States().Get(hwnd)->limit);
    case EM_SETREADONLY: {
        const DWORD style = StyleOf(hwnd);
        // Read-only lives in the window style alone, where WM_CHAR and the Delete key test it each
        // time.
        SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(wParam ? style | ES_READONLY : style & ~ES_READONLY));
        return TRUE;
    }
    case EM_GETMODIFY:
        return States().Get(hwnd)->modified;
    case EM_SETMODIFY:
        States().Get(hwnd)->modified = wParam != 0;
        return 0;
    case EM_CANUNDO:
        return FALSE;
    case EM_SETPASSWORDCHAR:
        States().Get(hwnd)->passwordChar = static_cast<char16_t>(wParam);
        return 0;
    case EM_GETPASSWORDCHAR:
        return States().Get(hwnd)->passwordChar;
    case EM_GETLINECOUNT: {
        const std::u16string text = TextOf(hwnd);
        // Empty text is one line, and a break at the end opens another: "a\r\n" gives 2.
        return 1 + static_cast<LRESULT>(std::count(text.begin(), text.end(), u'\n'));
    }
    case WM_CHAR: {
        if (StyleOf(hwnd) & ES_READONLY)
            return 0;
        const auto state = States().Get(hwnd);
        const char16_t c = static_cast<char16_t>(wParam);
        if (c == u'\b') {
            // The mirror of Delete in HandleKey: the caret steps back, the anchor stays, and the
            // character between them is removed.
            if (state->anchor == state->caret)
                state->caret = StepBack(TextOf(hwnd), state->caret);
            ReplaceSelection(hwnd, *state, u"");
        } else if (c >= u' ' || (c == u'\r' && (StyleOf(hwnd) & ES_MULTILINE))) {
            ReplaceSelection(hwnd, *state, c == u'\r' ? std::u16string(u"\r\n") : std::u16string(1, c));
        }
        return 0;
    }
    case WM_KEYDOWN:
        HandleKey(hwnd, *States().Get(hwnd), wParam);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // A press puts the caret (Shift: the selection's end) at the
        // character nearest it; dragging with the capture selects.
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        const auto state = States().Get(hwnd);
        const POINT p = MousePoint(lParam);
        const CMeasure measure(hwnd, *state);
        const std::size_t at = measure.CharAt(p, state->scroll);
        if (message == WM_LBUTTONDBLCLK && !(wParam & MK_SHIFT)) {
            // A double click selects the word under it.
            const std::u16string& text = measure.Text();
            std::size_t start = at;
            std::size_t end = at;
            // Grows both ways to the nearest blank: in "one two" a double click at 5 selects 4 to
            // 7.
            while (start > 0 && !IsBlank(text[start - 1]))
                --start;
            while (end < text.size() && !IsBlank(text[end]))
                ++end;
            state->anchor = start;
            MoveCaret(hwnd, *state, end, true);
            return 0;
        }
        MoveCaret(hwnd, *state, at, (wParam & MK_SHIFT) != 0);
        // The capture keeps mouse moves coming when the pointer leaves the window, and
        // WM_MOUSEMOVE takes it as the sign that a drag is under way. A point beyond the edge
        // gives a character out of view, which FollowCaret then scrolls to with ES_AUTOHSCROLL.
        SetCapture(hwnd);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (GetCapture() == hwnd) {
            const auto state = States().Get(hwnd);
            const POINT p = MousePoint(lParam);
            MoveCaret(hwnd, *state, CMeasure(hwnd, *state).CharAt(p, state->scroll), true);
        }
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == hwnd)
            ReleaseCapture();
        return 0;
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT && reinterpret_cast<HWND>(wParam) == hwnd) {
            SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
            return TRUE;
        }
        break;
    case WM_SETFOCUS:
        // Relies on SetFocus recording the new focus before it sends this message; otherwise
        // FollowCaret would not place the caret.
        MakeCaret(hwnd, *States().Get(hwnd));
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyParent(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        // A thread has one caret, so it is given up here, before the window next in focus makes
        // its own.
        DestroyCaret();
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyParent(hwnd, EN_KILLFOCUS);
        return 0;
    case EM_POSFROMCHAR: {
        const auto state = States().Get(hwnd);
        const CMeasure measure(hwnd, *state);
        // An index equal to the length is valid and gives the place after the last character. Text
        // scrolled off to the left has a negative x, so callers must read the words as signed: -5
        // comes back as 0xFFFB.
        if (wParam > measure.Text().size())
            return -1;
        const POINT at = measure.PosOf(wParam, state->scroll);
        return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
    }
    case EM_CHARFROMPOS: {
        const auto state = States().Get(hwnd);
        const POINT p = MousePoint(lParam);
        const CMeasure measure(hwnd, *state);
        const std::size_t at = measure.CharAt(p, state->scroll);
        const LRESULT line = static_cast<LRESULT>(std::count(measure.Text().begin(), measure.Text().begin() + static_cast<std::ptrdiff_t>(at), u'\n'));
        return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(at), static_cast<WORD>(line)));
    }
    case WM_GETDLGCODE: {
        // Enter is the field's own in a multi-line edit with ES_WANTRETURN;
        // Tab, Escape and the rest stay the dialog's.
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        // The message is null when the dialog asks in general rather than about one key, so it is
        // tested before use.
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        if (msg && (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) && msg->wParam == VK_RETURN
            && (StyleOf(hwnd) & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN))
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
