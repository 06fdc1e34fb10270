#pragma once
// One of a style's three highlight colour sets: the colours of a button
// that is shown, selected and activated, each with its contrast (0..15, as
// in DVD-Video sub-picture highlights). Colours are kept as read: 24-bit
// values with red in the low byte.

#include "platform/base/WinTypes.h"

class CDvdMenuColorSet {
public:
    COLORREF m_crNormal { 0xFFFFFF };
    COLORREF m_crSelected { 0x00FFFF };
    COLORREF m_crActivated { 0x0000FF };
    LONG m_nNormalContrast { 0 };
    LONG m_nSelectedContrast { 15 };
    LONG m_nActivatedContrast { 15 };

    friend bool operator==(const CDvdMenuColorSet&, const CDvdMenuColorSet&) = default;
};
