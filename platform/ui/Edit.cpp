#include "platform/ui/Edit.h"

#include "platform/ui/ControlPaint.h"
#include "platform/ui/Focus.h"
#include "platform/base/CString.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Paint.h"

#include <algorithm>
#include <cwctype>

namespace {

constexpr std::size_t DefaultLimit = 32767;

struct CEditState {
    std::size_t limit { DefaultLimit };
    std::size_t selStart { 0 };
    std::size_t selEnd { 0 };
    bool modified { false };
    char16_t passwordChar { 0 };
};

CControlStates<CEditState>& States()
{
    static CControlStates<CEditState> states;
    return states;
}

std::u16string TextOf(HWND hwnd)
{
    std::u16string text(static_cast<std::size_t>(DefWindowProcW(hwnd, WM_GETTEXTLENGTH, 0, 0)), u'\0');
    DefWindowProcW(hwnd, WM_GETTEXT, text.size() + 1, reinterpret_cast<LPARAM>(text.data()));
    return text;
}

bool AllDigits(std::u16string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Inserts `inserted` in place of the selection the way typing does: cut
// to the limit, cased by the style; false when ES_NUMBER refuses it.
bool ReplaceSelection(HWND hwnd, CEditState& state, std::u16string inserted)
{
    const DWORD style = StyleOf(hwnd);
    if ((style & ES_NUMBER) && !AllDigits(inserted))
        return false;
    if (style & (ES_UPPERCASE | ES_LOWERCASE)) {
        for (char16_t& c : inserted)
            c = static_cast<char16_t>((style & ES_UPPERCASE) ? std::towupper(c) : std::towlower(c));
    }
    std::u16string text = TextOf(hwnd);
    const std::size_t start = std::min(state.selStart, text.size());
    const std::size_t end = std::min(state.selEnd, text.size());
    const std::size_t kept = text.size() - (end - start);
    const std::size_t room = state.limit > kept ? state.limit - kept : 0;
    const bool cut = inserted.size() > room;
    if (cut)
        inserted.resize(room);
    if (!inserted.empty() || end > start) {
        text.replace(start, end - start, inserted);
        DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        state.selStart = state.selEnd = start + inserted.size();
        state.modified = true;
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyParent(hwnd, EN_UPDATE);
        NotifyParent(hwnd, EN_CHANGE);
    }
    if (cut)
        NotifyParent(hwnd, EN_MAXTEXT);
    return true;
}

} // namespace

LRESULT EditWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        const auto state = States().Get(hwnd);
        PaintEdit(hwnd, std::min(state->selStart, state->selEnd), std::max(state->selStart, state->selEnd), GetFocus() == hwnd);
        return 0;
    }
    case WM_NCDESTROY:
        States().Drop(hwnd);
        break;
    case WM_SETTEXT: {
        const LRESULT done = DefWindowProcW(hwnd, message, wParam, lParam);
        const auto state = States().Get(hwnd);
        state->selStart = state->selEnd = 0;
        state->modified = false;
        InvalidateRect(hwnd, nullptr, TRUE);
        if (!(StyleOf(hwnd) & ES_MULTILINE)) {
            NotifyParent(hwnd, EN_UPDATE);
            NotifyParent(hwnd, EN_CHANGE);
        }
        return done;
    }
    case EM_GETSEL: {
        const auto state = States().Get(hwnd);
        const std::size_t size = TextOf(hwnd).size();
        const DWORD start = static_cast<DWORD>(std::min(state->selStart, size));
        const DWORD end = static_cast<DWORD>(std::min(state->selEnd, size));
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = start;
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = end;
        return start > 0xFFFF || end > 0xFFFF ? -1 : static_cast<LRESULT>(MAKELONG(static_cast<WORD>(start), static_cast<WORD>(end)));
    }
    case EM_SETSEL: {
        const auto state = States().Get(hwnd);
        const std::size_t size = TextOf(hwnd).size();
        const auto at = [size](LONG_PTR v) { return v < 0 ? size : std::min(static_cast<std::size_t>(v), size); };
        const LONG_PTR start = static_cast<LONG_PTR>(static_cast<int>(wParam));
        const LONG_PTR end = static_cast<LONG_PTR>(static_cast<int>(lParam));
        if (start == -1) { // no selection: the caret stays where it is
            state->selStart = state->selEnd = std::min(state->selEnd, size);
        } else {
            state->selStart = std::min(at(start), at(end));
            state->selEnd = std::max(at(start), at(end));
        }
        return 0;
    }
    case EM_REPLACESEL:
        ReplaceSelection(hwnd, *States().Get(hwnd), lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"");
        return 0;
    case EM_LIMITTEXT: {
        const bool multiline = StyleOf(hwnd) & ES_MULTILINE;
        States().Get(hwnd)->limit = wParam != 0 ? static_cast<std::size_t>(wParam) : multiline ? 0xFFFFFFFFu : 0x7FFFFFFEu;
        return 0;
    }
    case EM_GETLIMITTEXT:
        return static_cast<LRESULT>(States().Get(hwnd)->limit);
    case EM_SETREADONLY: {
        const DWORD style = StyleOf(hwnd);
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
        return 1 + static_cast<LRESULT>(std::count(text.begin(), text.end(), u'\n'));
    }
    case WM_CHAR: {
        if (StyleOf(hwnd) & ES_READONLY)
            return 0;
        const auto state = States().Get(hwnd);
        const char16_t c = static_cast<char16_t>(wParam);
        if (c == u'\b') {
            if (state->selStart == state->selEnd && state->selStart > 0)
                --state->selStart;
            ReplaceSelection(hwnd, *state, u"");
        } else if (c >= u' ' || (c == u'\r' && (StyleOf(hwnd) & ES_MULTILINE))) {
            ReplaceSelection(hwnd, *state, c == u'\r' ? std::u16string(u"\r\n") : std::u16string(1, c));
        }
        return 0;
    }
    case WM_SETFOCUS:
        NotifyParent(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        NotifyParent(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_GETDLGCODE: {
        // Enter is the field's own in a multi-line edit with ES_WANTRETURN;
        // Tab, Escape and the rest stay the dialog's.
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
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
