#pragma once
// NM_CUSTOMDRAW: a control asks its parent at stages of its painting
// whether it wants to draw with it. The list view (ListView.h) sends the
// whole paint's pre-paint stage; a parent that answers CDRF_NOTIFYITEMDRAW
// is asked again before each item is drawn, and one that answers that with
// CDRF_NOTIFYPOSTPAINT once more after it, with the paint's context (the
// item's drawing already in it) and the item's bounds.

#include "platform/ui/Notify.h"

constexpr UINT NM_CUSTOMDRAW = NM_FIRST - 12;

constexpr DWORD CDDS_PREPAINT = 0x00000001;
constexpr DWORD CDDS_POSTPAINT = 0x00000002;
constexpr DWORD CDDS_ITEM = 0x00010000;
constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
constexpr DWORD CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;

constexpr LRESULT CDRF_DODEFAULT = 0x00000000;
constexpr LRESULT CDRF_SKIPDEFAULT = 0x00000004;
constexpr LRESULT CDRF_NOTIFYPOSTPAINT = 0x00000010;
constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x00000020;

struct NMCUSTOMDRAW {
    NMHDR hdr;
    DWORD dwDrawStage { 0 };
    HDC hdc { nullptr };
    RECT rc {};
    DWORD_PTR dwItemSpec { 0 }; // the item's index
    UINT uItemState { 0 };
    LPARAM lItemlParam { 0 };   // the item's data
};
using LPNMCUSTOMDRAW = NMCUSTOMDRAW*;

// The list view's record: its colours for the item's texts.
struct NMLVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText { 0 };
    COLORREF clrTextBk { 0 };
    int iSubItem { 0 };
};
using LPNMLVCUSTOMDRAW = NMLVCUSTOMDRAW*;
