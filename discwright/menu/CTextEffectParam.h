#pragma once
// The effect parameters every menu text carries: a filled body (one colour,
// a gradient of up to six, or a texture picture), an edge, a shadow and an
// emboss, with their binary record. Angles are degrees stored with the sign
// opposite to the style and project keys.
//
// Colour counts of 1 or less mean one colour, 2 to 6 a gradient of the
// first that many colours; a count above 6 is taken as 6 wherever one is
// read, and UsedColors gives the count to paint with.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"
#include "platform/gdi/CImage.h"

#include <memory>

class CBlobStream;

constexpr int TEXT_EFFECT_COLOR_COUNT = 6;

// What a layer was last painted with, kept between renders. The brush
// object itself belongs to the text renderer.
enum EffectBrushKind : LONG { EFFECT_BRUSH_NONE = 0, EFFECT_BRUSH_SOLID = 1, EFFECT_BRUSH_GRADIENT = 2, EFFECT_BRUSH_TEXTURE = 3 };
struct CEffectBrushHolder {
    LONG nKind { EFFECT_BRUSH_NONE };
    DWORD dwSolidArgb { 0 };
    void Release() { nKind = EFFECT_BRUSH_NONE; }
};

// The colours of one layer.
struct CTextEffectColors {
    LONG nColorCount { 0 };
    COLORREF colors[TEXT_EFFECT_COLOR_COUNT] {};
    float fGradientAngle { 0.0F };
    LONG nOpacity { 255 };

    // 1 for one colour, else 2..6.
    int UsedColors() const;
};

class CTextEffectParam {
public:
    CTextEffectParam() = default;
    // Copies as CopyFrom does: the brushes and loaded textures stay behind.
    CTextEffectParam(const CTextEffectParam& source);
    CTextEffectParam& operator=(const CTextEffectParam& source);
    ~CTextEffectParam() = default;

    // Every field but the brush holders. A texture path that differs from
    // this one's drops this one's loaded picture, so that it loads again.
    void CopyFrom(const CTextEffectParam& source);

    void SetFillTexturePath(const CString& path);
    void SetEdgeTexturePath(const CString& path);

    // The effect record. A null stream gives its size only; else it is
    // sized, allocated and stored (the record's bytes, or 0 when the
    // allocation failed).
    DWORD SaveToBlob(CBlobStream* stream) const;
    // From the stream's start. A damaged record throws CPinoException 11502
    // and leaves these parameters as they were. A colour block of another
    // length than 24 bytes is skipped (those colours stay).
    void LoadFromBlob(CBlobStream* stream);

    static LONG ClampColorCount(LONG count) { return count > TEXT_EFFECT_COLOR_COUNT ? TEXT_EFFECT_COLOR_COUNT : count; }

    // Fill.
    CTextEffectColors m_fill;
    CString m_strFillTexture;
    std::unique_ptr<CImage> m_pFillTexture;
    CEffectBrushHolder m_fillBrush;
    // Edge.
    LONG m_bEdge { 0 };
    LONG m_nEdgeHardWidth { 0 };
    LONG m_nEdgeSoftWidth { 0 };
    CTextEffectColors m_edge;
    CString m_strEdgeTexture;
    std::unique_ptr<CImage> m_pEdgeTexture;
    CEffectBrushHolder m_edgeBrush;
    // Shadow (no texture).
    LONG m_bShadow { 0 };
    LONG m_nShadowHardWidth { 0 };
    LONG m_nShadowSoftWidth { 0 };
    CTextEffectColors m_shadow;
    LONG m_nShadowDistance { 0 };
    float m_fShadowDirection { 0.0F };
    CEffectBrushHolder m_shadowBrush;
    // Emboss.
    LONG m_bEmboss { 0 };
    LONG m_nEmbossInOut { 0 };
    LONG m_nEmbossWidth { 2 };
    LONG m_nEmbossHeight { 3 };
    LONG m_nLightX { 1 };
    LONG m_nLightY { 2 };
    LONG m_nLightZ { -3 };
    // Kept, copied and stored, never read.
    LONG m_reserved[4] {};
};
