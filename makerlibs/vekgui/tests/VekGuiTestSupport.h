/*
 * Supplies what skin tests need: resource scripts compiled at run time, skins loaded through the
 * selector's COM objects, a dialog bound to the scripted controls, and contrast arithmetic on
 * pixels. The resources must be registered before a dialog is created, because a dialog finds its
 * template by number. Applying a skin changes the look of the whole process, not of one dialog.
 * The dialog forwards its start and its timers to callbacks a test sets, and records scrolling and
 * number changes for the test to read afterwards.
 */
#pragma once
// What the dialog library's tests share: the shipped skins applied through
// the real VekGuiSelector, a test dialog holding one of each control, and
// reading a window's pixels.

#include "makerlibs/vekgui/VekGuiDialog.h"
#include "makerlibs/vekgui/VekGuiEditCtrlEx.h"
#include "makerlibs/vekguiselector/VekGuiSelector.h"
#include "platform/com/ComPtr.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <initializer_list>
#include <string>
#include <vector>

namespace vekgui_test {

// Has to equal the number that RegisterTestResources defines for IDD_ALL, or Create finds no
// template.
constexpr UINT kAllControls = 200;
// The script below repeats these ids as plain numbers, so a changed id must be changed in both
// places.
constexpr int kButton = 1001, kEdit = 1002, kLabel = 1003, kGroup = 1004, kCombo = 1005, kList = 1006,
              kProgress = 1007, kTab = 1008, kSlider = 1009, kScroll = 1010, kColour = 1011, kNumber = 1012,
              kCheck = 1013;

inline constexpr char kScript[] = R"(IDD_ALL DIALOGEX 0, 0, 300, 200
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Skinned"
FONT 8, "MS Shell Dlg", 400, 0, 0x1
BEGIN
    PUSHBUTTON      "Press", 1001, 7, 7, 60, 14
    EDITTEXT        1002, 7, 25, 60, 14, ES_AUTOHSCROLL
    LTEXT           "Label", 1003, 7, 43, 60, 8
    GROUPBOX        "Group", 1004, 80, 7, 100, 50
    COMBOBOX        1005, 7, 55, 60, 60, CBS_DROPDOWNLIST | WS_VSCROLL
    CONTROL         "", 1006, "SysListView32", LVS_REPORT | WS_BORDER, 190, 7, 100, 60
    CONTROL         "", 1007, "msctls_progress32", PBS_SMOOTH, 7, 75, 100, 10
    CONTROL         "", 1008, "SysTabControl32", 0, 120, 70, 100, 50
    CONTROL         "", 1009, "msctls_trackbar32", 0, 7, 95, 100, 20
    SCROLLBAR       1010, 7, 120, 100, 10
    LTEXT           "Colour", 1011, 7, 135, 60, 10
    EDITTEXT        1012, 7, 150, 60, 14, ES_AUTOHSCROLL
    AUTOCHECKBOX    "Check", 1013, 120, 130, 60, 10
END
)";

// A menu like the connection tree's context menu: a popup with a separator.
constexpr UINT kTestMenu = 420;
// The separator takes a position like any other item, so the popup has four items and "&Delete" is
// at index 2.
inline constexpr char kMenuScript[] = R"(
420 MENU
BEGIN
    POPUP "Tree"
    BEGIN
        MENUITEM "&Create new connection", 32793
        MENUITEM SEPARATOR
        MENUITEM "&Delete",  32794
        MENUITEM "&Modify",  32796
    END
END
)";

inline void RegisterTestResources()
{
    // The template is named IDD_ALL in kScript; this line turns the name into 200, the value of
    // kAllControls.
    std::string script = "#define IDD_ALL 200\n";
    script += kScript;
    // Static, so the pointer passed in the table below stays valid after this function returns.
    static const std::string kept = script;
    const CEmbeddedScript scripts[] = { { "vekgui", kept.c_str(), kept.size() } };
    std::string error;
    // A fatal failure leaves only this function; called from a fixture's SetUp, it also keeps
    // gtest from running the test body.
    ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
}

// The shipped skins of the "common" category, read from the Skin folder
// beside the test program; Apply makes one the process's look.
class CShippedSkins {
public:
    // The skins of the categories named (every program's "common" ones,
    // Serverlink's "SERVERLINK" one).
    explicit CShippedSkins(std::initializer_list<const char16_t*> categories = { u"common" })
    {
        // A function-local static registers the module once per process, however many of these
        // objects are made, and before LoadLibraryW asks for it by name.
        static const HMODULE registered = RegisterVekGuiSelectorModule();
        (void)registered;
        const HMODULE module = LoadLibraryW(kVekGuiSelectorModuleName);
        const auto getClassObject = EntryAs<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
        // Two factories are involved: the class object is asked for another IClassFactory, and
        // that second one makes both the selector and the skin sets, told apart by interface id.
        CComPtr<IClassFactory> classObject, factory;
        EXPECT_EQ(getClassObject(CLSID_VekGuiSelector, IID_IClassFactory, classObject.ReceiveVoid()), S_OK);
        EXPECT_EQ(classObject->CreateInstance(nullptr, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IVekGuiSelector, m_selector.ReceiveVoid()), S_OK);
        m_selector.QueryInterface(m_control.ReceiveAddress());
        for (const char16_t* category : categories) {
            // Each category gets a skin set of its own, read from the same folder, and all of them
            // are added to the one control.
            CComPtr<IVekGuiSkinSet> set;
            EXPECT_EQ(factory->CreateInstance(nullptr, IID_IVekGuiSkinSet, set.ReceiveVoid()), S_OK);
            set->SetCategory(category);
            const std::u16string folder = GetProgramFolder() + u"/Skin";
            EXPECT_EQ(set->LoadFolder(folder.c_str()), S_OK);
            EXPECT_EQ(m_control->AddSkinSet(set), S_OK);
        }
    }
    // The assertion ends only this method; the calling test runs on after a failed Apply.
    void Apply(const char16_t* name) { ASSERT_EQ(m_control->ApplySkin(name, 0, 0, 0), S_OK); }

private:
    CComPtr<IVekGuiSelector> m_selector;
    CComPtr<IVekGuiSkinControl> m_control;
};

// One of each control, bound by DDX_Control.
class CAllControlsDialog : public CVekGuiDialog {
public:
    explicit CAllControlsDialog(CWnd* parent = nullptr)
        : CVekGuiDialog(kAllControls, parent)
    {
    }

    // Binding goes in the order written and stops at the first control the template lacks, leaving
    // the earlier members bound. A test relies on the button coming before the edit.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, kButton, m_button);
        DDX_Control(dx, kEdit, m_edit);
        DDX_Control(dx, kLabel, m_label);
        DDX_Control(dx, kGroup, m_group);
        DDX_Control(dx, kCombo, m_combo);
        DDX_Control(dx, kList, m_list);
        DDX_Control(dx, kProgress, m_progress);
        DDX_Control(dx, kTab, m_tab);
        DDX_Control(dx, kSlider, m_slider);
        DDX_Control(dx, kScroll, m_scroll);
        DDX_Control(dx, kColour, m_colour);
        DDX_Control(dx, kNumber, m_number);
        DDX_Control(dx, kCheck, m_check);
    }
    BOOL OnInitDialog() override
    {
        // The base class goes first, so that onInit sees the dialog after the framework's own
        // initialisation.
        CVekGuiDialog::OnInitDialog();
        if (onInit)
            onInit(*this);
        return TRUE;
    }
    void OnTimer(UINT_PTR id)
    {
        // Calling an empty std::function throws, so a dialog without a callback ignores its
        // timers.
        if (onTimer)
            onTimer(*this, id);
    }
    void OnHScroll(UINT code, UINT position, CScrollBar* bar)
    {
        scrolledBy.push_back(bar);
        CVekGuiDialog::OnHScroll(code, position, bar);
    }
    // The text is read while EN_CHANGE is handled, so the list holds every intermediate value and
    // not just the last.
    void OnNumberChange() { numberChanges.push_back(CWindowText(m_number)); }
    // DefWindowProc answers an unknown message with 0, so 77 proves that this handler was reached.
    LRESULT OnProbe(WPARAM, LPARAM) { return 77; }
    DECLARE_MESSAGE_MAP()

    static CString CWindowText(const CWnd& wnd)
    {
        CString text;
        wnd.GetWindowText(text);
        return text;
    }

    CVekGuiButton m_button;
    CVekGuiEdit m_edit;
    CVekGuiStaticCtrl m_label;
    CVekGuiGroupBox m_group;
    CVekGuiCombo m_combo;
    CVekGuiListCtrl m_list;
    CVekGuiProgressCtrl m_progress;
    CVekGuiTabCtrl m_tab;
    CVekGuiSlider m_slider;
    CVekGuiScrollBar m_scroll;
    CVekGuiColorStaticCtrl m_colour;
    CVekGuiEditCtrlEx m_number;
    CVekGuiButton m_check;

    std::function<void(CAllControlsDialog&)> onInit;
    std::function<void(CAllControlsDialog&, UINT_PTR)> onTimer;
    std::vector<CScrollBar*> scrolledBy;
    std::vector<CString> numberChanges;
};

constexpr UINT WM_TEST_PROBE = WM_APP + 5;

// The map is defined in a header that several source files include; without inline the linker
// would see duplicate definitions.
inline BEGIN_MESSAGE_MAP(CAllControlsDialog, CVekGuiDialog)
    ON_WM_TIMER()
    ON_WM_HSCROLL()
    ON_CONTROL(EN_CHANGE, kNumber, &CAllControlsDialog::OnNumberChange)
    ON_MESSAGE(WM_TEST_PROBE, &CAllControlsDialog::OnProbe)
END_MESSAGE_MAP()

inline COLORREF Hex(unsigned rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// WCAG's relative luminance and contrast ratio.
inline double Luminance(COLORREF c)
{
    // Undoes the sRGB curve for one channel: 0 gives 0 and 255 gives 1. The three weights below
    // add up to 1, so luminance also runs from 0 to 1.
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(GetRValue(c)) + 0.7152 * channel(GetGValue(c)) + 0.0722 * channel(GetBValue(c));
}

// The order of the arguments doesn't matter. Equal colours give 1, black and white give 1.05 /
// 0.05 = 21.
inline double Contrast(COLORREF a, COLORREF b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a rectangle of a picture shows: its ground (the commonest colour),
// the ink that stands out most from it, and how many pixels of ink reach
// 4.5:1 (text a reader can read, not a faint shadow of it). `at` gives a
// pixel of the picture as a COLORREF.
struct CInk {
    COLORREF ground { 0 };
    double contrast { 1 };
    int readable { 0 };
};

// Counts every colour first, since the ground must be known before any contrast can be measured.
// With 80 dark and 20 white pixels the dark one is the ground and `readable` is 20. On a tie the
// lower COLORREF wins, because the map is ordered and the comparison strict. An empty rectangle
// leaves the defaults: contrast 1, nothing readable.
template <class TPixelAt>
CInk InkOf(const RECT& r, TPixelAt at)
{
    std::map<COLORREF, int> counts;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            ++counts[at(x, y)];
    CInk ink;
    int most = 0;
    for (const auto& [color, n] : counts)
        if (n > most) {
            most = n;
            ink.ground = color;
        }
    for (const auto& [color, n] : counts) {
        const double c = Contrast(color, ink.ground);
        ink.contrast = std::max(ink.contrast, c);
        if (c >= 4.5)
            ink.readable += n;
    }
    return ink;
}

} // namespace vekgui_test
