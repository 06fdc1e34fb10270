#pragma once
// The screen's pixels per 10 mm, horizontally and vertically, which the main
// dialog's aspect fitting reads; 0 until InitScreenScale has run.

extern int g_nScreenScaleX;
extern int g_nScreenScaleY;

// Reads the scale from the screen's context in 0.1 mm units; nothing
// happens without a screen context.
void InitScreenScale();
