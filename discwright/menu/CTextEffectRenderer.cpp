/*
 * Turns a one-bit mask of a text and its effect parameters into a finished picture, using an
 * effect library loaded at run time and GDI+ brushes. SetSourceMask and Prepare supply the input;
 * Render then has the library make a raster of layers, paints each layer and has the library mix
 * them into one element. The pixels Render hands out lie inside that element, so they last only
 * until the next Render, ReleaseResults or the renderer's end. All renderers share one library
 * link under one lock, and the last renderer to go unloads it.
 */
#include "discwright/menu/CTextEffectRenderer.h"

#include "platform/gdi/CImage.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/kernel/Modules.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// The library link: the handle and entries every renderer shares. Items are
// made on the user-interface thread and rendered on the build thread, so
// loading, unloading and the living count's changes share one lock.
struct CTextEffectLibrary {
    // Guards the module handle and the four entries. It is not recursive, so code holding it must
    // not call Entries.
    std::mutex lock;
    // Changed under the lock, but atomic so that LivingCount can read it without one.
    std::atomic<int> living { 0 };
    HMODULE module { nullptr };
    VekCreateRasterProc createRaster { nullptr };
    VekDestroyRasterProc destroyRaster { nullptr };
    VekMixRasterProc mixRaster { nullptr };
    VekElementFreeProc elementFree { nullptr };
};

CTextEffectLibrary& Library()
{
    // Built on first use, which the language makes safe between threads.
    static CTextEffectLibrary library;
    return library;
}

// With the lock held.
void ForgetEntries(CTextEffectLibrary& library)
{
    // The entries point into the module, so they must not outlive it.
    library.createRaster = nullptr;
    library.destroyRaster = nullptr;
    library.mixRaster = nullptr;
    library.elementFree = nullptr;
}

// The caller holds the lock. The handle is kept even when an entry is missing, so a later call
// looks the entries up again without adding another load reference.
bool LoadLocked(CTextEffectLibrary& library)
{
    if (library.module == nullptr) {
        library.module = LoadLibraryW(kVekTitleEffectModuleName);
        if (library.module == nullptr)
            return false;
    }
    // The four entries are set together or not at all, so this one answers for all of them.
    if (library.createRaster != nullptr)
        return true;
    const FARPROC create = GetProcAddress(library.module, kVekCreateRasterEntry);
    const FARPROC destroy = GetProcAddress(library.module, kVekDestroyRasterEntry);
    const FARPROC mix = GetProcAddress(library.module, kVekMixRasterEntry);
    const FARPROC free = GetProcAddress(library.module, kVekElementFreeEntry);
    if (create == nullptr || destroy == nullptr || mix == nullptr || free == nullptr) {
        ForgetEntries(library);
        return false;
    }
    library.createRaster = EntryAs<VekCreateRasterProc>(create);
    library.destroyRaster = EntryAs<VekDestroyRasterProc>(destroy);
    library.mixRaster = EntryAs<VekMixRasterProc>(mix);
    library.elementFree = EntryAs<VekElementFreeProc>(free);
    return true;
}

// What a render uses of the link, taken under the lock once.
struct CEntries {
    VekCreateRasterProc createRaster { nullptr };
    VekDestroyRasterProc destroyRaster { nullptr };
    VekMixRasterProc mixRaster { nullptr };
    VekElementFreeProc elementFree { nullptr };
};

// Hands out copies so that the library is called without the lock held. They stay valid while the
// calling renderer lives, because it is counted and the module goes only with the last one. With
// `load` FALSE, used for freeing, the library is not loaded just to find nothing to free.
CEntries Entries(bool load)
{
    CTextEffectLibrary& library = Library();
    const std::lock_guard<std::mutex> guard(library.lock);
    if (load && library.createRaster == nullptr)
        LoadLocked(library);
    return { library.createRaster, library.destroyRaster, library.mixRaster, library.elementFree };
}

int ClampOpacity(int opacity)
{
    return std::clamp(opacity, 0, 255);
}

// An RGB value (red in the low byte) as ARGB with the given alpha.
Gdiplus::ARGB ToArgb(COLORREF colour, int alpha)
{
    // The byte order turns round here: red, 0x0000FF as a COLORREF, becomes 0x80FF0000 with alpha
    // 128.
    return Gdiplus::Color::MakeARGB(static_cast<BYTE>(ClampOpacity(alpha)), GetRValue(colour), GetGValue(colour),
        GetBValue(colour));
}

// One layer's share of the parameters, and its brush.
struct CLayerColours {
    // These pointers are borrowed from the renderer and its parameters and are good for one Render
    // call.
    CEffectBrushHolder* holder { nullptr };
    std::unique_ptr<Gdiplus::Brush>* brush { nullptr };
    const CTextEffectColors* colours { nullptr };
    const CImage* texture { nullptr };
};

// Step 3 of rendering: a solid colour stays, and so does a texture brush;
// a gradient spans the layer's size and is built again.
bool NeedsBrush(const CLayerColours& layer)
{
    // A holder without a kind also needs a brush; Prepare releases all three holders, so changed
    // colours are picked up at the next render.
    return !(layer.holder->nKind == EFFECT_BRUSH_SOLID
        || (layer.holder->nKind == EFFECT_BRUSH_TEXTURE && *layer.brush != nullptr));
}

} // namespace

// Only counts the renderer; the library itself is loaded by the first Render or by
// LoadTextEffectLibrary.
CTextEffectRenderer::CTextEffectRenderer()
{
    CTextEffectLibrary& library = Library();
    const std::lock_guard<std::mutex> guard(library.lock);
    library.living.fetch_add(1);
}

CTextEffectRenderer::~CTextEffectRenderer()
{
    // Must come before the lock, since it takes the same lock through Entries, and before the
    // count falls, since the library has to be loaded to free its own objects.
    FreeResults();
    CTextEffectLibrary& library = Library();
    const std::lock_guard<std::mutex> guard(library.lock);
    // fetch_sub gives the count before the change, so 1 means this was the last renderer.
    if (library.living.fetch_sub(1) == 1 && library.module != nullptr) {
        FreeLibrary(library.module);
        library.module = nullptr;
        ForgetEntries(library);
    }
}

int CTextEffectRenderer::LivingCount()
{
    return Library().living.load();
}

// Loads ahead of the first Render. It counts no renderer, so the module still goes when the last
// living renderer does.
bool LoadTextEffectLibrary()
{
    CTextEffectLibrary& library = Library();
    const std::lock_guard<std::mutex> guard(library.lock);
    return LoadLocked(library);
}

// Pixels handed out by Render are invalid from here on. The early return spares renderers without
// results the lock.
void CTextEffectRenderer::FreeResults()
{
    if (m_pElement == nullptr && m_pRaster == nullptr)
        return;
    const CEntries entries = Entries(false);
    // The element was mixed from the raster, so it is freed first.
    if (m_pElement != nullptr && entries.elementFree != nullptr)
        entries.elementFree(m_pElement);
    if (m_pRaster != nullptr && entries.destroyRaster != nullptr)
        entries.destroyRaster(m_pRaster);
    m_pElement = nullptr;
    m_pRaster = nullptr;
}

// Goes further than FreeResults by dropping the source mask too, so SetSourceMask is needed again
// before the next useful Render.
void CTextEffectRenderer::ReleaseResults(CTextEffectRenderer* renderer)
{
    if (renderer == nullptr)
        return;
    renderer->FreeResults();
    renderer->m_maskBits.reset();
    // The mask points into the buffer just released, so the two are reset together.
    renderer->m_mask = VekSourceMask {};
}

// Only the first byte of each source pixel counts, and any value but 0 sets the bit. `bytesPerRow`
// may be negative for a bottom-up picture, with `pixels` at its top row; its magnitude must cover
// a row's pixels, except for a single row, where no step is taken.
BOOL CTextEffectRenderer::SetSourceMask(CTextEffectRenderer* renderer, const BYTE* pixels, int bytesPerRow, SIZE size,
    int pixelSize)
{
    if (renderer == nullptr || pixelSize < 1 || pixelSize > 4 || size.cx < 0 || size.cy < 0
        || (pixels == nullptr && size.cx > 0 && size.cy > 0)
        || (size.cy > 1 && std::abs(static_cast<LONGLONG>(bytesPerRow)) < static_cast<LONGLONG>(size.cx) * pixelSize))
        return FALSE;
    renderer->m_maskBits.reset();
    // Whole 16-pixel groups per row.
    const LONG rowBytes = (size.cx + 15) / 16 * 2;
    // A row 20 pixels wide takes two groups, 4 bytes, so three such rows take 12.
    const size_t total = static_cast<size_t>(rowBytes) * static_cast<size_t>(size.cy);
    // make_unique zeroes the array, so only set bits are written below. At least one byte is
    // allocated, which gives an empty mask a valid pointer as well.
    renderer->m_maskBits = std::make_unique<BYTE[]>(std::max<size_t>(total, 1));
    BYTE* bits = renderer->m_maskBits.get();
    for (LONG y = 0; y < size.cy; ++y) {
        const BYTE* row = pixels + static_cast<LONGLONG>(bytesPerRow) * y;
        // The leftmost pixel is the highest bit: x = 10 falls in byte 1 with 0x80 >> 2 = 0x20.
        for (LONG x = 0; x < size.cx; ++x)
            if (row[static_cast<size_t>(x) * static_cast<size_t>(pixelSize)] != 0)
                bits[static_cast<size_t>(y) * static_cast<size_t>(rowBytes) + static_cast<size_t>(x / 8)]
                    |= static_cast<BYTE>(0x80 >> (x % 8));
    }
    // The mask only borrows the bits; m_maskBits owns them and must stay as long as the mask is in
    // use.
    renderer->m_mask = VekSourceMask { 0, bits, rowBytes, size.cx, size.cy, VEK_MASK_ONE_BIT };
    return TRUE;
}

namespace {

// The shadow has no texture.
CLayerColours LayerColours(CTextEffectParam& p, std::unique_ptr<Gdiplus::Brush>& brush, int which)
{
    // 0 is the body, 1 the edge and anything else the shadow; Render pairs the same numbers with
    // the raster's layers.
    switch (which) {
    case 0:
        return { &p.m_fillBrush, &brush, &p.m_fill, p.m_pFillTexture.get() };
    case 1:
        return { &p.m_edgeBrush, &brush, &p.m_edge, p.m_pEdgeTexture.get() };
    default:
        return { &p.m_shadowBrush, &brush, &p.m_shadow, nullptr };
    }
}

// Loaded as written, without a folder in front. A picture that does not
// load stays, null, so the layer remains a texture layer that paints
// nothing.
void LoadTexture(const CString& path, std::unique_ptr<CImage>& picture)
{
    // A picture already present is kept, so preparing again with the same path does not read the
    // file again. CopyFrom has dropped it if the path changed.
    if (!path.IsEmpty() && picture == nullptr) {
        picture = std::make_unique<CImage>();
        picture->Load(path);
    }
}

} // namespace

// Translates the parameters into the library's structures and keeps a copy, so the caller's object
// is not needed afterwards. The source mask is left alone and the two can be set in either order.
// The structures point at one another inside the renderer, so they are good only while it stays
// where it is.
BOOL CTextEffectRenderer::Prepare(const CTextEffectParam* param, CTextEffectRenderer* renderer)
{
    if (param == nullptr || renderer == nullptr)
        return FALSE;
    CTextEffectRenderer& r = *renderer;
    // 1. The emboss.
    r.m_body.emboss = nullptr;
    if (param->m_bEmboss != 0) {
        // The flag is reversed on the way: a stored 0 becomes 1 here, and any other value 0.
        r.m_emboss.inside = param->m_nEmbossInOut == 0 ? 1 : 0;
        r.m_emboss.width = std::max(param->m_nEmbossWidth, 1);
        r.m_emboss.height = std::max(param->m_nEmbossHeight, 1);
        r.m_emboss.lightX = param->m_nLightX;
        r.m_emboss.lightY = param->m_nLightY;
        r.m_emboss.lightZ = param->m_nLightZ;
        r.m_body.emboss = &r.m_emboss;
    }
    // 2. The edge.
    r.m_body.reserved = 0;
    r.m_edge.reserved = 0;
    // When the edge is off its old widths stay in the structure, but the root then has no pointer
    // to it.
    if (param->m_bEdge != 0) {
        r.m_edge.hardWidth = param->m_nEdgeHardWidth;
        r.m_edge.softWidth = param->m_nEdgeSoftWidth;
    }
    // 3. The shadow: the offset rounds half up, truncating toward zero.
    r.m_shadow.reserved0 = 0;
    if (param->m_bShadow != 0) {
        r.m_shadow.reserved1 = 0;
        r.m_shadow.hardWidth = param->m_nShadowHardWidth;
        r.m_shadow.softWidth = param->m_nShadowSoftWidth;
        std::fill(std::begin(r.m_shadow.reserved2), std::end(r.m_shadow.reserved2), 0);
        // Degrees to radians. Distance 10 at 60 degrees gives 5.5 and 9.16, stored as 5 and 9; an
        // offset of -10 becomes -9.5 and is stored as -9.
        const float direction = param->m_fShadowDirection * 0.017453292f;
        const float distance = static_cast<float>(param->m_nShadowDistance);
        r.m_shadow.offsetX = static_cast<LONG>(distance * std::cos(direction) + 0.5f);
        r.m_shadow.offsetY = static_cast<LONG>(distance * std::sin(direction) + 0.5f);
    }
    // 4. The parameters.
    r.m_param.CopyFrom(*param);
    // 5. The texture pictures.
    LoadTexture(r.m_param.m_strFillTexture, r.m_param.m_pFillTexture);
    LoadTexture(r.m_param.m_strEdgeTexture, r.m_param.m_pEdgeTexture);
    // 6. The cached brushes.
    r.m_param.m_fillBrush.Release();
    r.m_param.m_edgeBrush.Release();
    r.m_param.m_shadowBrush.Release();
    // CopyFrom leaves the brush holders as they were, and NeedsBrush skips a layer marked solid.
    // Without this step a layer would go on being painted in its former colour.
    r.m_pFillBrush.reset();
    r.m_pEdgeBrush.reset();
    r.m_pShadowBrush.reset();
    // 7. The root.
    r.m_root.body = &r.m_body;
    // A null pointer is how a layer is switched off; the body is always present.
    r.m_root.edge = param->m_bEdge != 0 ? &r.m_edge : nullptr;
    r.m_root.shadow = param->m_bShadow != 0 ? &r.m_shadow : nullptr;
    return TRUE;
}

// The outputs are zeroed before any work, so a failure after the argument check leaves no stale
// pointer with the caller. Pixels are not copied: they belong to the renderer, and the caller must
// be done with them before rendering again.
BOOL CTextEffectRenderer::Render(CTextEffectRenderer* renderer, BYTE** pixels, SIZE* size, RECT* rect, int* bytesPerRow)
{
    if (renderer == nullptr || pixels == nullptr || size == nullptr || rect == nullptr || bytesPerRow == nullptr)
        return FALSE;
    CTextEffectRenderer& r = *renderer;
    *pixels = nullptr;
    *size = SIZE {};
    *rect = RECT {};
    *bytesPerRow = 0;

    // 1. The previous results.
    r.FreeResults();
    // 2. The raster; an entry the library does not have is never called.
    const CEntries entries = Entries(true);
    // Null when the library did not load or lacks one of its entries.
    if (entries.createRaster == nullptr)
        return FALSE;
    r.m_pRaster = entries.createRaster(&r.m_mask, &r.m_root);
    if (r.m_pRaster == nullptr)
        return FALSE;

    // 3. to 5. Each present layer: its brush, its paint, its opacity word.
    struct CLayerJob {
        VekLayer* layer;
        CLayerColours colours;
    };
    // Layers the raster does not have are null and are skipped in each loop below.
    const CLayerJob jobs[] = {
        { r.m_pRaster->body, LayerColours(r.m_param, r.m_pFillBrush, 0) },
        { r.m_pRaster->edge, LayerColours(r.m_param, r.m_pEdgeBrush, 1) },
        { r.m_pRaster->shadow, LayerColours(r.m_param, r.m_pShadowBrush, 2) },
    };
    // Brushes wait until the raster exists, because a gradient is built to the size of its layer's
    // image.
    for (const CLayerJob& job : jobs) {
        const CTextEffectColors& colours = *job.colours.colours;
        if (job.layer != nullptr && NeedsBrush(job.colours))
            BuildLayerBrush(job.colours.holder, job.colours.brush, job.layer, colours.nColorCount, colours.colors,
                colours.fGradientAngle, colours.nOpacity, job.colours.texture);
    }
    // Painting is repeated on every render even if the brush was kept, since the raster and its
    // images are new.
    for (const CLayerJob& job : jobs) {
        if (job.layer != nullptr)
            PaintLayer(job.colours.holder, job.colours.brush->get(), job.layer);
    }
    for (const CLayerJob& job : jobs) {
        // Multiplying before dividing matters in whole numbers: 128 / 255 alone would be 0. An
        // opacity of 255 gives exactly VEK_OPACITY_FULL.
        if (job.layer != nullptr)
            job.layer->opacity = ClampOpacity(job.colours.colours->nOpacity) * VEK_OPACITY_FULL / 255;
    }

    // 6. The element.
    if (entries.mixRaster == nullptr)
        return FALSE;
    r.m_pElement = entries.mixRaster(r.m_pRaster, &r.m_root);
    if (r.m_pElement == nullptr)
        return FALSE;
    // 7. The results.
    const VekImage* image = r.m_pElement->image;
    // An element without an image is a success with nothing to show. The outputs keep their zeros,
    // so a caller has to test `pixels` as well as the result.
    if (image == nullptr)
        return TRUE;
    *pixels = image->bits;
    *size = SIZE { image->width, image->height };
    *rect = RECT { r.m_pElement->x, r.m_pElement->y, r.m_pElement->x + image->width, r.m_pElement->y + image->height };
    *bytesPerRow = image->bytesPerRow;
    return TRUE;
}

// A texture wins over colours, and one colour over a gradient. On failure the holder stays without
// a kind, which makes PaintLayer refuse the layer and the next render try again.
BOOL CTextEffectRenderer::BuildLayerBrush(CEffectBrushHolder* holder, std::unique_ptr<Gdiplus::Brush>* brush,
    const VekLayer* layer, int colourCount, const COLORREF* colours, float gradientAngle, int opacity,
    const CImage* texture)
{
    // 1.
    if (holder == nullptr || brush == nullptr || colours == nullptr)
        return FALSE;
    holder->Release();
    brush->reset();
    // 2. The brush keeps a copy of the picture; a picture that did not load
    // gives a brush that paints nothing.
    if (texture != nullptr) {
        const Gdiplus::Bitmap picture(*texture);
        *brush = std::make_unique<Gdiplus::TextureBrush>(&picture);
        // The texture case returns before the layer is looked at, so this brush does not depend on
        // a layer's size and can be kept between renders.
        holder->nKind = EFFECT_BRUSH_TEXTURE;
        return TRUE;
    }
    // 3.
    if (layer == nullptr || layer->image == nullptr || layer->image->bitsPerPixel != 32)
        return FALSE;
    // 4.
    if (colourCount <= 1) {
        // No GDI+ brush is made for a solid colour; PaintLayer writes the stored value into the
        // pixels directly.
        holder->nKind = EFFECT_BRUSH_SOLID;
        holder->dwSolidArgb = ToArgb(colours[0], opacity);
        return TRUE;
    }
    // 5. At most the six colours there are.
    const int count = std::min(colourCount, TEXT_EFFECT_COLOR_COUNT);
    // The count is at least 2 here, so the last colour differs in place from the first. The final
    // TRUE lets the angle scale with the rectangle's proportions.
    auto gradient = std::make_unique<Gdiplus::LinearGradientBrush>(
        Gdiplus::Rect { 0, 0, layer->image->width, layer->image->height }, Gdiplus::Color(ToArgb(colours[0], opacity)),
        Gdiplus::Color(ToArgb(colours[count - 1], opacity)), gradientAngle, TRUE);
    gradient->SetWrapMode(Gdiplus::WrapModeTile);
    Gdiplus::Color stops[TEXT_EFFECT_COLOR_COUNT];
    Gdiplus::REAL positions[TEXT_EFFECT_COLOR_COUNT] {};
    for (int i = 0; i < count; ++i) {
        stops[i] = Gdiplus::Color(ToArgb(colours[i], opacity));
        // Evenly spaced from 0 to 1, as GDI+ requires of the first and last stop: three colours
        // lie at 0, 0.5 and 1. With two or more colours the divisor cannot be 0.
        positions[i] = static_cast<Gdiplus::REAL>(i) / static_cast<Gdiplus::REAL>(count - 1);
    }
    // These stops replace the two end colours given to the constructor.
    gradient->SetInterpolationColors(stops, positions, count);
    *brush = std::move(gradient);
    holder->nKind = EFFECT_BRUSH_GRADIENT;
    return TRUE;
}

// A layer without pixels counts as painted, while a holder without a kind or a missing gradient or
// texture brush gives FALSE.
BOOL CTextEffectRenderer::PaintLayer(const CEffectBrushHolder* holder, Gdiplus::Brush* brush, VekLayer* layer)
{
    if (holder == nullptr || layer == nullptr)
        return FALSE;
    VekImage* image = layer->image;
    switch (holder->nKind) {
    case EFFECT_BRUSH_SOLID: {
        if (image == nullptr || image->bits == nullptr)
            return TRUE;
        // The colour is written fully opaque; the layer's opacity word, set by Render afterwards,
        // carries the transparency.
        const DWORD colour = holder->dwSolidArgb | 0xFF000000;
        for (LONG y = 0; y < image->height; ++y) {
            // Rows are stepped by the image's own row length but filled only over its width, so
            // padding stays untouched.
            auto* row = reinterpret_cast<DWORD*>(image->bits + static_cast<LONGLONG>(image->bytesPerRow) * y);
            std::fill(row, row + image->width, colour);
        }
        return TRUE;
    }
    case EFFECT_BRUSH_GRADIENT:
    case EFFECT_BRUSH_TEXTURE: {
        if (image == nullptr || image->bits == nullptr)
            return TRUE;
        if (brush == nullptr)
            return FALSE;
        // This bitmap wraps the layer's memory without copying it, so the fill lands directly in
        // the library's image.
        Gdiplus::Bitmap bitmap(image->width, image->height, image->bytesPerRow, Gdiplus::PixelFormat32bppARGB, image->bits);
        Gdiplus::Graphics graphics(&bitmap);
        // Source copy replaces what the layer held, alpha included, instead of blending over it.
        graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        auto* texture = holder->nKind == EFFECT_BRUSH_TEXTURE ? dynamic_cast<Gdiplus::TextureBrush*>(brush) : nullptr;
        Gdiplus::Matrix kept;
        if (texture != nullptr) {
            // The texture stays put relative to the text, wherever the layer
            // lies; the brush's own transform is given back afterwards, as
            // the brush is kept for the next render.
            texture->GetTransform(&kept);
            // For a layer at x = -4 the texture moves 4 to the right, so its origin falls on the
            // text's origin. Appending applies the shift after the brush's own transform, which
            // therefore does not scale or turn it.
            texture->TranslateTransform(static_cast<Gdiplus::REAL>(-layer->x), static_cast<Gdiplus::REAL>(-layer->y),
                Gdiplus::MatrixOrderAppend);
        }
        // The status is held back until the transform has been restored, so a failed fill does not
        // leave the kept brush shifted.
        const Gdiplus::Status status = graphics.FillRectangle(brush, 0, 0, image->width, image->height);
        if (texture != nullptr)
            texture->SetTransform(&kept);
        return status == Gdiplus::Ok ? TRUE : FALSE;
    }
    // No kind is set, so no brush could be built for this layer.
    default:
        return FALSE;
    }
}
