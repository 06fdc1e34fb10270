/*
 * Shows a modal colour picker with a grid of swatches, three number fields and a preview, its
 * controls laid out in code. CreateColorSelect checks the flags and hands out an object whose
 * ColorDialog call runs a new CColorDialog and writes the caller's colour only on OK. While the
 * dialog runs, m_colour is the single shared state: Proc turns swatch clicks and field edits into
 * a new value, held to the range the flags allow, and ShowColour has the controls repainted from
 * it.
 */
#include "makerlibs/vekexdlg/VekExDlg.h"

#include "makerlibs/vekgui/VekGuiLook.h"
#include "platform/base/Rects.h"
#include "platform/com/UnknownImpl.h"
#include "platform/kernel/Locales.h"
#include "platform/kernel/Modules.h"
#include "platform/ui/CommonDialogWindow.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace {

// The rightmost controls end at 117 + 50 = 167 and 89 + 78 = 167, which leaves 9 to the edge.
constexpr short kWidth = 176;
// The whole window, caption included.
constexpr short kHeight = 164;
// Also the length of the hue table and the divisor of the grey steps. A larger count without more
// hues would leave zero entries, which are black.
constexpr int kColumns = 8;

// The dialog's texts in English and Japanese, as the thread's UI language
// prefers.
struct CTexts {
    // Filled by position in the two tables below, so a new text has to go into the same place in
    // each.
    LPCWSTR caption, basic, red, green, blue, ok, cancel;
};
constexpr CTexts kEnglish { u"Color", u"&Basic colors:", u"&Red:", u"&Green:", u"Bl&ue:", u"OK", u"Cancel" };
constexpr CTexts kJapanese { u"色の設定", u"基本色(&B):", u"赤(&R):", u"緑(&G):", u"青(&U):", u"OK", u"キャンセル" };

const CTexts& Texts()
{
    return PRIMARYLANGID(GetThreadUILanguage()) == PRIMARYLANGID(LANG_JAPANESE_JP) ? kJapanese : kEnglish;
}

// Eight hues, each light, full and dark, and eight greys from white to black.
COLORREF Swatch(int index)
{
    static constexpr std::array<COLORREF, kColumns> kHues { RGB(255, 0, 0), RGB(255, 128, 0), RGB(255, 255, 0),
        RGB(0, 255, 0), RGB(0, 255, 255), RGB(0, 0, 255), RGB(128, 0, 255), RGB(255, 0, 255) };
    // Index 10, for example, is row 1, column 2: full yellow. The index is not checked here;
    // callers keep it in range.
    const int row = index / kColumns, column = index % kColumns;
    if (row == 3) {
        // Column 0 gives 255, column 1 gives 255 * 6 / 7 = 218 and column 7 gives 0.
        const int level = 255 * (kColumns - 1 - column) / (kColumns - 1);
        return RGB(level, level, level);
    }
    const COLORREF hue = kHues[static_cast<size_t>(column)];
    // Row 0 goes halfway to white and row 2 halfway to black: a channel of 128 becomes 191, 128 or
    // 64.
    const auto mix = [row](int channel) { return row == 0 ? (channel + 255) / 2 : row == 1 ? channel : channel / 2; };
    return RGB(mix(GetRValue(hue)), mix(GetGValue(hue)), mix(GetBValue(hue)));
}

class CColorSelect;

// One showing of the dialog.
class CColorDialog {
public:
    // The starting colour is held to the range at once, so OK without a change can still return
    // another colour: with video levels, white comes back as 235 in each channel.
    CColorDialog(DWORD flags, COLORREF colour)
        : m_flags(flags)
        , m_colour(Held(colour))
    {
    }

    bool Run(int swatch, int x, int y, HWND owner);
    COLORREF Colour() const { return m_colour; }

private:
    static INT_PTR Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND Item(int id) const { return ::GetDlgItem(m_window, id); }
    int Low() const { return (m_flags & VEKCOLORSELECT_VIDEOLEVELS) != 0 ? 16 : 0; }
    int High() const { return (m_flags & VEKCOLORSELECT_VIDEOLEVELS) != 0 ? 235 : 255; }
    COLORREF Held(COLORREF colour) const
    {
        const auto hold = [this](int channel) { return static_cast<BYTE>(std::clamp(channel, Low(), High())); };
        return RGB(hold(GetRValue(colour)), hold(GetGValue(colour)), hold(GetBValue(colour)));
    }
    // Swatches are held to the same range as m_colour; otherwise comparing the two would miss
    // matches under video levels.
    COLORREF ShownSwatch(int index) const { return Held(Swatch(index)); }
    void ShowColour(bool fields);
    void FieldChanged();
    void Draw(const DRAWITEMSTRUCT& item) const;
    void End(bool chosen);

    // Has to stay declared before m_colour: members are initialised in order of declaration, and
    // Held reads the flags to compute the starting colour.
    DWORD m_flags;
    COLORREF m_colour;
    int m_selected { -1 };
    HWND m_window { nullptr };
    CCommonDialogModality m_modality;
    bool m_settingFields { false };
    bool m_chosen { false };
};

bool CColorDialog::Run(int swatch, int x, int y, HWND owner)
{
    const CTexts& t = Texts();
    std::vector<CDialogControlLayout> layout;
    layout.push_back({ u"Static", t.basic, IDC_STATIC, SS_LEFT, 7, 7, 120, 8 });
    for (int i = 0; i < kVekColorSwatchCount; ++i) {
        // The ids run on from kVekColorSwatchFirst, so Draw and Proc get the index back by
        // subtraction. Index 10 lands at x 7 + 2 * 20 = 47, y 18 + 14 = 32.
        layout.push_back({ u"Button", u"", kVekColorSwatchFirst + i, BS_OWNERDRAW | WS_TABSTOP,
            static_cast<short>(7 + (i % kColumns) * 20), static_cast<short>(18 + (i / kColumns) * 14), 18, 12 });
    }
    const DWORD field = ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP
        | ((m_flags & VEKCOLORSELECT_SWATCHESONLY) != 0 ? ES_READONLY : 0);
    const std::array<std::pair<LPCWSTR, int>, 3> fields { { { t.red, kVekColorRed }, { t.green, kVekColorGreen },
        { t.blue, kVekColorBlue } } };
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto top = static_cast<short>(80 + i * 16);
        layout.push_back({ u"Static", fields[i].first, IDC_STATIC, SS_LEFT, 7, static_cast<short>(top + 2), 36, 8 });
        layout.push_back({ u"Edit", u"", fields[i].second, field, 45, top, 30, 12 });
    }
    layout.push_back({ u"Static", u"", kVekColorPreview, SS_OWNERDRAW, 89, 80, 78, 44 });
    layout.push_back({ u"Button", t.ok, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 63, 130, 50, 14 });
    layout.push_back({ u"Button", t.cancel, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 117, 130, 50, 14 });

    // The owner may be a child control; the window to disable is the top-level one that holds it.
    const HWND top = owner != nullptr ? TopLevelWindowOf(owner) : nullptr;
    m_window = CreateCommonDialogWindow(kVekColorDialogClass, t.caption, kWidth, kHeight, top, &CColorDialog::Proc,
        this, layout);
    if (m_window == nullptr)
        return false;
    // Three digits still allow up to 999; FieldChanged cuts such values to 255.
    for (const int id : { kVekColorRed, kVekColorGreen, kVekColorBlue })
        SendMessageW(Item(id), EM_LIMITTEXT, 3, 0);
    VekGuiSkinWindow(m_window);

    // A valid swatch number only sets the mark; the colour still comes from the caller. Without
    // one, the first swatch of the same colour is marked, if there is one.
    if (swatch >= 0 && swatch < kVekColorSwatchCount) {
        m_selected = swatch;
    } else {
        for (int i = 0; i < kVekColorSwatchCount && m_selected < 0; ++i)
            m_selected = ShownSwatch(i) == m_colour ? i : -1;
    }
    ShowColour(true);
    // The position 0, 0 stands for centred, so a caller cannot ask for exactly that corner.
    if (x == 0 && y == 0)
        CentreCommonDialog(m_window, top);
    else
        SetWindowPos(m_window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_modality.DisableOwner(top);
    ::ShowWindow(m_window, SW_SHOWNORMAL);
    SetFocus(Item(m_selected >= 0 ? kVekColorSwatchFirst + m_selected : IDOK));
    RunDialogMessageLoop(m_window, [this] { return m_modality.Ended(); });
    // Done before the window is destroyed: with its owner still disabled, Windows would activate
    // some other window instead.
    m_modality.EnableOwner();
    if (IsWindow(m_window))
        ::DestroyWindow(m_window);
    m_window = nullptr;
    return m_chosen;
}

// The fields are rewritten only when the colour did not come from them. Rewriting while the user
// types would replace the text being edited.
void CColorDialog::ShowColour(bool fields)
{
    if (fields) {
        // Setting a field's text sends EN_CHANGE at once. Without this flag FieldChanged would run
        // after the first field and mix the new red with the old green and blue.
        m_settingFields = true;
        SetDlgItemInt(m_window, kVekColorRed, GetRValue(m_colour), FALSE);
        SetDlgItemInt(m_window, kVekColorGreen, GetGValue(m_colour), FALSE);
        SetDlgItemInt(m_window, kVekColorBlue, GetBValue(m_colour), FALSE);
        m_settingFields = false;
    }
    InvalidateRect(Item(kVekColorPreview), nullptr, TRUE);
    // All swatches are redrawn because the mark may have left one and moved to another.
    for (int i = 0; i < kVekColorSwatchCount; ++i)
        InvalidateRect(Item(kVekColorSwatchFirst + i), nullptr, TRUE);
}

// A field holding a number sets its channel, held to the range; anything
// else (an empty field while the user retypes it) leaves the colour.
void CColorDialog::FieldChanged()
{
    if (m_settingFields)
        return;
    int channels[3] = { GetRValue(m_colour), GetGValue(m_colour), GetBValue(m_colour) };
    const int ids[3] = { kVekColorRed, kVekColorGreen, kVekColorBlue };
    for (int i = 0; i < 3; ++i) {
        BOOL number = FALSE;
        const UINT value = GetDlgItemInt(m_window, ids[i], &number, FALSE);
        if (number)
            channels[i] = static_cast<int>(std::min<UINT>(value, 255));
    }
    // With video levels, a typed 5 gives a channel of 16 while the field goes on showing 5.
    m_colour = Held(RGB(channels[0], channels[1], channels[2]));
    // The mark goes once the colour differs from its swatch. Typing a swatch's exact colour later
    // does not bring it back.
    if (m_selected >= 0 && ShownSwatch(m_selected) != m_colour)
        m_selected = -1;
    ShowColour(false);
}

void CColorDialog::Draw(const DRAWITEMSTRUCT& item) const
{
    const bool preview = item.CtlID == static_cast<UINT>(kVekColorPreview);
    const int index = static_cast<int>(item.CtlID) - kVekColorSwatchFirst;
    const COLORREF colour = preview ? m_colour : ShownSwatch(index);
    RECT r = item.rcItem;
    const HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    const HBRUSH fill = CreateSolidBrush(colour);
    // Each frame is one pixel wide and the rectangle shrinks after it, so the fill covers what is
    // left: one pixel in normally, three for the chosen swatch.
    FrameRect(item.hDC, &r, black);
    InflateRect(&r, -1, -1);
    if (!preview && index == m_selected) {
        // The chosen swatch: a white ring inside its black frame.
        const HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        FrameRect(item.hDC, &r, white);
        InflateRect(&r, -1, -1);
        FrameRect(item.hDC, &r, black);
        InflateRect(&r, -1, -1);
        DeleteObject(white);
    }
    FillRect(item.hDC, &r, fill);
    if (!preview && (item.itemState & ODS_FOCUS) != 0) {
        RECT focus = item.rcItem;
        InflateRect(&focus, -4, -4);
        DrawFocusRect(item.hDC, &focus);
    }
    DeleteObject(fill);
    DeleteObject(black);
}

void CColorDialog::End(bool chosen)
{
    // The first answer stands; a later click cannot turn OK into Cancel or the reverse.
    if (m_modality.Ended())
        return;
    m_chosen = chosen;
    m_modality.End(m_window);
}

INT_PTR CColorDialog::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages that arrive before the object's pointer is stored in the window find null here and
    // are left unhandled.
    auto* self = reinterpret_cast<CColorDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    if (self == nullptr)
        return FALSE;
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const WORD code = HIWORD(wParam);
        if (id >= kVekColorSwatchFirst && id < kVekColorSwatchFirst + kVekColorSwatchCount && code == BN_CLICKED) {
            self->m_selected = id - kVekColorSwatchFirst;
            self->m_colour = self->ShownSwatch(self->m_selected);
            self->ShowColour(true);
        } else if ((id == kVekColorRed || id == kVekColorGreen || id == kVekColorBlue) && code == EN_CHANGE) {
            self->FieldChanged();
        } else if (id == IDOK && code == BN_CLICKED) {
            self->End(true);
        } else if (id == IDCANCEL && code == BN_CLICKED) {
            self->End(false);
        } else {
            return FALSE;
        }
        break;
    }
    case WM_DRAWITEM:
        self->Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        // A dialog procedure passes a message's result through this slot; its own return value
        // only says whether the message was handled.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
        return TRUE;
    default:
        return FALSE;
    }
    SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
    return TRUE;
}

class CColorSelect : public CUnknownImpl<IVekColorSelect> {
public:
    explicit CColorSelect(DWORD flags)
        : m_flags(flags)
    {
    }

    // Returns 0 for a null colour, a window that could not be made and a cancelled dialog alike,
    // leaving the caller's colour as it was in each case.
    int ColorDialog(COLORREF* color, int swatch, int x, int y, HWND owner) override
    {
        if (color == nullptr)
            return 0;
        CColorDialog dialog(m_flags, *color);
        if (!dialog.Run(swatch, x, y, owner))
            return 0;
        *color = dialog.Colour();
        return IDOK;
    }

private:
    DWORD m_flags;
};

} // namespace

HRESULT CreateColorSelect(IVekColorSelect** selector, DWORD flags)
{
    if (selector == nullptr)
        return E_POINTER;
    *selector = nullptr;
    // Unknown flag bits are refused, and the caller's pointer has already been cleared by then.
    if ((flags & ~(VEKCOLORSELECT_VIDEOLEVELS | VEKCOLORSELECT_SWATCHESONLY)) != 0)
        return E_INVALIDARG;
    *selector = MakeComObject<CColorSelect>(flags).Detach();
    return S_OK;
}

// Gives the full-range colour, not held to video levels. An index out of range gives 0, which is
// also the black at the end of the greys.
COLORREF VekColorSwatch(int index) { return index >= 0 && index < kVekColorSwatchCount ? Swatch(index) : 0; }
