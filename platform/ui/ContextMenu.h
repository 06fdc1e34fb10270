#pragma once
// Where WM_CONTEXTMENU comes from. DefWindowProcW sends it to the window
// itself after its right button is released there (the point on the
// screen), and for Shift+F10 or the menu key (lParam (-1, -1)); a child
// that leaves the request unhandled hands it to its parent unchanged, so the
// nearest window with a menu for it answers. Controls that tell their parent
// of a right click first (the list view's NM_RCLICK) send it only when the
// parent did not take the click.

#include "platform/ui/WindowTypes.h"

// lParam of a request from the keyboard.
constexpr LPARAM kContextMenuFromKeyboard = static_cast<LPARAM>(static_cast<DWORD>(0xFFFFFFFF));

// True when it is a message of the context menu's, with its answer.
bool DefaultContextMenuMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& answer);
