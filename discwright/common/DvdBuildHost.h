#pragma once
// What the build progress dialog asks of the application's main dialog
// while it runs a disc build. The main dialog implements it; tests put a
// double in its place.

#include "platform/base/WinTypes.h"

class CWnd;

// Sent to the application's main window with the build dialog's window
// handle as WPARAM when the build dialog comes up.
constexpr UINT WM_DVDMENU_BUILD_WINDOW = 0x46E;
// Posted to the build dialog: abort the build.
constexpr UINT WM_DVDMENU_ABORT_BUILD = 0x46F;

class IDvdBuildHost {
public:
    virtual ~IDvdBuildHost() = default;
    // The window the build dialog is owned by; may be null.
    virtual CWnd* GetBuildOwner() = 0;
    // Tells the main window which dialog runs the build (WM_DVDMENU_BUILD_WINDOW).
    virtual void AnnounceBuildWindow(HWND dialog) = 0;
    // With `queueExports` 1: queues the editor's exports of the titles that
    // come from editor timelines, TRUE when there are any to run. With 0,
    // once the exports are done: writes the one-movie projects the build
    // reads.
    virtual BOOL WriteMovieProjectFile(BOOL queueExports) = 0;
    // Asked after WriteMovieProjectFile(0): TRUE when a one-movie project
    // could not be written (the host has said so); the build then ends as
    // failed instead of starting.
    virtual BOOL ProjectFilesFailed() { return FALSE; }
};
