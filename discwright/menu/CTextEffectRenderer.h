#pragma once
// The renderer of one text's effects: it turns the text's image into the
// one-bit mask of the title-effect library, fills the library's records
// from the text's CTextEffectParam, has the library build the text's
// layers, paints them with the layer colours (a solid colour, a gradient
// or a texture through GDI+ brushes) and has the library mix them into one
// 32-bit image with alpha. The library is loaded by name at run time and
// stays loaded while any renderer lives.

#include "discwright/menu/CTextEffectParam.h"
#include "makerlibs/vektitleeffect/VekTitleEffect.h"
#include "platform/base/WinTypes.h"

#include <memory>

class CImage;
namespace Gdiplus {
class Brush;
}

class CTextEffectRenderer {
public:
    CTextEffectRenderer();
    ~CTextEffectRenderer();
    CTextEffectRenderer(const CTextEffectRenderer&) = delete;
    CTextEffectRenderer& operator=(const CTextEffectRenderer&) = delete;

    // The mask of a text image: a pixel is set when the first byte of the
    // pixel is not zero (`pixelSize` bytes each, 1 to 4). FALSE for another
    // pixel size, a negative size or missing pixels.
    static BOOL SetSourceMask(CTextEffectRenderer* renderer, const BYTE* pixels, int bytesPerRow, SIZE size,
        int pixelSize);
    // The library's records from the parameters, which the renderer copies
    // (loading the fill's and edge's texture pictures); cached brushes are
    // dropped.
    static BOOL Prepare(const CTextEffectParam* param, CTextEffectRenderer* renderer);
    // Builds, paints and mixes the layers. The pixels stay the renderer's
    // until the next Render or its destruction; the rectangle is relative to
    // the mask (edges and shadows may lie left of or above it). Without the
    // library, or when it gives no raster or no element: null pixels, size
    // 0 × 0, an empty rectangle, row size 0 and FALSE. An element without
    // an image gives the same results and TRUE.
    static BOOL Render(CTextEffectRenderer* renderer, BYTE** pixels, SIZE* size, RECT* rect, int* bytesPerRow);
    // Frees the last Render's pixels and layers and the source mask, once
    // the caller has copied what it needs: an item keeps its renderer for
    // its life, and a page of labels would otherwise hold several raster
    // layers per label. The next Render needs a new source mask.
    static void ReleaseResults(CTextEffectRenderer* renderer);

    // A layer's brush, into the holder the parameters keep (its kind and
    // solid colour) and the brush object beside it: a texture brush when
    // there is a texture picture (one that did not load gives a brush that
    // paints nothing), else a solid colour (count 1 or less) or a gradient
    // over the layer's image (2 to 6 colours, the opacity as their alpha).
    // FALSE for a missing holder or colour list, and for a solid or
    // gradient layer whose image is missing or not 32 bits.
    static BOOL BuildLayerBrush(CEffectBrushHolder* holder, std::unique_ptr<Gdiplus::Brush>* brush,
        const VekLayer* layer, int colourCount, const COLORREF* colours, float gradientAngle, int opacity,
        const CImage* texture);
    // Overwrites every pixel of the layer's image: the solid colour with
    // alpha 255 (the opacity word carries the transparency), or a
    // source-copy fill with the brush (a texture stays in place relative to
    // the text). FALSE for a holder without a kind or a brush that cannot
    // paint (the image then stays as it was).
    static BOOL PaintLayer(const CEffectBrushHolder* holder, Gdiplus::Brush* brush, VekLayer* layer);

    // Renderers alive now.
    static int LivingCount();

    // The library's records and raster, as handed to and from it (for tests).
    const VekSourceMask& SourceMask() const { return m_mask; }
    const VekRaster* Raster() const { return m_pRaster; }
    const VekEffectRoot& Root() const { return m_root; }
    const CTextEffectParam& Param() const { return m_param; }

private:
    void FreeResults();

    VekRaster* m_pRaster { nullptr };
    VekElement* m_pElement { nullptr };
    std::unique_ptr<BYTE[]> m_maskBits;
    VekSourceMask m_mask;
    VekEffectRoot m_root;
    CTextEffectParam m_param;
    VekBodyRecord m_body;
    VekEdgeRecord m_edge;
    VekShadowRecord m_shadow;
    VekEmbossRecord m_emboss;
    // The brush objects of the fill, edge and shadow holders.
    std::unique_ptr<Gdiplus::Brush> m_pFillBrush;
    std::unique_ptr<Gdiplus::Brush> m_pEdgeBrush;
    std::unique_ptr<Gdiplus::Brush> m_pShadowBrush;
};

// Loads "VekTitleEffect.dll" by name when it is not loaded yet and looks up
// its four entries; FALSE when it does not load or an entry is missing
// (then no entry is used). Shared by every renderer, under one lock.
bool LoadTextEffectLibrary();
