#pragma once
// A message box as a window: a modal popup with the text and the buttons of
// its type, its owner disabled while it is up. Headless, the user's press
// is the answer given: it is clicked as soon as the box's loop runs. On a
// display the user answers (a click, Enter, Esc, Tab or a button's letter),
// unless `answerNow` says a test has already given the answer.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

// Returns the id of the button pressed (the answer). `decorate`, when
// given, sees the box before it shows.
int RunMessageBoxWindow(HWND owner, const CString& text, const CString& caption, UINT flags, int answer,
    void (*decorate)(HWND box) = nullptr, bool answerNow = true);
