#pragma once
// The controls the window layer registers: "Button", "Static", "Edit",
// "ComboBox", "ListBox", "ScrollBar", "msctls_progress32",
// "msctls_trackbar32" and the common controls (tab, tooltip, list view,
// header, tree view, "ToolbarWindow32", "msctls_statusbar32"). Each holds its state and notifies its parent
// (WM_COMMAND, WM_HSCROLL / WM_VSCROLL, WM_DRAWITEM) as on Windows.

#include "platform/ui/Button.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Notify.h"
#include "platform/ui/Progress.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/Static.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TabCtrl.h"
#include "platform/ui/ToolBar.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/TrackBar.h"
#include "platform/ui/TreeView.h"
#include "platform/ui/WindowTypes.h"

// WM_GETDLGCODE answers.
constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;

// Registers the classes once per process; dialogs call it themselves. False
// when one of the names is taken by a class of someone else's.
BOOL RegisterControlClasses();
// The common controls' way to ask for the same.
inline void InitCommonControls() { RegisterControlClasses(); }
