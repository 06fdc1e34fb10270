#pragma once
// The plain types of the GDI+ subset: statuses, colours, rectangles,
// points, pixel formats and the modes the brushes and surfaces take.
// Colours are 32-bit ARGB, not premultiplied: alpha in the top byte, blue
// in the low byte, as 32-bit DIB pixels lie in memory.

#include "platform/base/WinTypes.h"

namespace Gdiplus {

using REAL = float;
using ARGB = DWORD;
using PixelFormat = INT;

enum Status : INT {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
};

// Only 32-bit ARGB surfaces exist here.
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;

enum CompositingMode : INT {
    CompositingModeSourceOver = 0,
    CompositingModeSourceCopy = 1,
};

enum WrapMode : INT {
    WrapModeTile = 0,
    WrapModeTileFlipX = 1,
    WrapModeTileFlipY = 2,
    WrapModeTileFlipXY = 3,
    WrapModeClamp = 4,
};

enum MatrixOrder : INT {
    MatrixOrderPrepend = 0,
    MatrixOrderAppend = 1,
};

enum BrushType : INT {
    BrushTypeSolidColor = 0,
    BrushTypeHatchFill = 1,
    BrushTypeTextureFill = 2,
    BrushTypePathGradient = 3,
    BrushTypeLinearGradient = 4,
};

class Color {
public:
    static constexpr INT AlphaShift = 24;
    static constexpr INT RedShift = 16;
    static constexpr INT GreenShift = 8;
    static constexpr INT BlueShift = 0;

    constexpr Color() = default;
    constexpr Color(BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(255, r, g, b)) { }
    constexpr Color(BYTE a, BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(a, r, g, b)) { }
    constexpr explicit Color(ARGB argb) : m_argb(argb) { }

    static constexpr ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b)
    {
        return static_cast<ARGB>(a) << AlphaShift | static_cast<ARGB>(r) << RedShift
            | static_cast<ARGB>(g) << GreenShift | static_cast<ARGB>(b) << BlueShift;
    }

    constexpr ARGB GetValue() const { return m_argb; }
    constexpr void SetValue(ARGB argb) { m_argb = argb; }
    constexpr BYTE GetA() const { return static_cast<BYTE>(m_argb >> AlphaShift); }
    constexpr BYTE GetR() const { return static_cast<BYTE>(m_argb >> RedShift); }
    constexpr BYTE GetG() const { return static_cast<BYTE>(m_argb >> GreenShift); }
    constexpr BYTE GetB() const { return static_cast<BYTE>(m_argb >> BlueShift); }

private:
    ARGB m_argb { 0xFF000000 };
};

struct Rect {
    INT X { 0 };
    INT Y { 0 };
    INT Width { 0 };
    INT Height { 0 };
};

struct RectF {
    REAL X { 0 };
    REAL Y { 0 };
    REAL Width { 0 };
    REAL Height { 0 };
};

struct PointF {
    REAL X { 0 };
    REAL Y { 0 };
};

} // namespace Gdiplus
