#include "makerlibs/vektitleeffect/VekTitleEffect.h"

#include "makerlibs/vektitleeffect/DistanceField.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Bounds on what the records may ask for: the widths and offsets come from
// style files and size the layers' images, so they are clamped to these.
constexpr LONG kMaxMaskSide = 4096;
constexpr LONG kMaxEffectWidth = 64; // hard and soft widths of edge and shadow
constexpr LONG kMaxShadowOffset = 256;
constexpr LONG kMaxEmbossSize = 64;

struct CLayerData {
    VekLayer layer;
    VekImage image;
    std::vector<DWORD> pixels;
    std::vector<BYTE> coverage; // 0..255 per pixel, apart from what the caller paints
};

struct CRasterData {
    VekRaster raster;
    std::unique_ptr<CLayerData> body;
    std::unique_ptr<CLayerData> edge;
    std::unique_ptr<CLayerData> shadow;
    // Per body pixel: the distance to the nearest pixel outside the text
    // (0 outside), the ground of the emboss.
    std::vector<float> depth;
};

struct CElementData {
    VekElement element;
    VekImage image;
    std::vector<DWORD> pixels;
};

struct CLiveObjects {
    std::mutex lock;
    std::unordered_map<const VekRaster*, std::unique_ptr<CRasterData>> rasters;
    std::unordered_map<const VekElement*, std::unique_ptr<CElementData>> elements;
};

CLiveObjects& Live()
{
    static CLiveObjects live;
    return live;
}

LONG Bound(LONG value, LONG low, LONG high)
{
    return std::clamp(value, low, high);
}

std::unique_ptr<CLayerData> MakeLayer(LONG x, LONG y, LONG width, LONG height)
{
    auto data = std::make_unique<CLayerData>();
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    data->pixels.assign(count, 0);
    data->coverage.assign(count, 0);
    data->image = VekImage { width, height, width * 4, 32, reinterpret_cast<BYTE*>(data->pixels.data()) };
    data->layer.x = x;
    data->layer.y = y;
    data->layer.image = &data->image;
    return data;
}

// Full coverage out to the hard width (measured between pixel centres, with
// half a pixel so that a width of 1 takes the diagonal neighbours too),
// then a linear fade over the soft width.
BYTE Reach(float squaredDistance, LONG hard, LONG soft)
{
    const double full = hard + 0.5;
    if (squaredDistance <= full * full)
        return 255;
    if (soft <= 0)
        return 0;
    const double f = (full + soft - std::sqrt(static_cast<double>(squaredDistance))) / soft;
    return f <= 0 ? 0 : static_cast<BYTE>(std::lround(255 * std::min(f, 1.0)));
}

// The text grown by hard + soft pixels: a layer of that margin around the
// mask, at `offset` from it. The edge leaves the text itself out (it lies
// around the body), the shadow keeps it (it lies under everything).
std::unique_ptr<CLayerData> GrowLayer(const std::vector<BYTE>& inside, LONG width, LONG height, LONG hard, LONG soft,
    POINT offset, bool keepText)
{
    const LONG margin = hard + soft + 1;
    const LONG w = width + 2 * margin;
    const LONG h = height + 2 * margin;
    std::vector<BYTE> seeds(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            seeds[static_cast<size_t>(y + margin) * static_cast<size_t>(w) + static_cast<size_t>(x + margin)]
                = inside[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    const std::vector<float> distance = SquaredDistanceToSeeds(seeds, w, h);
    auto layer = MakeLayer(offset.x - margin, offset.y - margin, w, h);
    for (size_t i = 0; i < distance.size(); ++i)
        layer->coverage[i] = seeds[i] != 0 && !keepText ? 0 : Reach(distance[i], hard, soft);
    return layer;
}

// The distance of each text pixel to the nearest pixel outside the text,
// the picture's border counting as outside.
std::vector<float> Depth(const std::vector<BYTE>& inside, LONG width, LONG height)
{
    const LONG w = width + 2;
    const LONG h = height + 2;
    std::vector<BYTE> outside(static_cast<size_t>(w) * static_cast<size_t>(h), 1);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            outside[static_cast<size_t>(y + 1) * static_cast<size_t>(w) + static_cast<size_t>(x + 1)]
                = inside[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0 ? 0 : 1;
    const std::vector<float> squared = SquaredDistanceToSeeds(outside, w, h);
    std::vector<float> depth(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            depth[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]
                = std::sqrt(squared[static_cast<size_t>(y + 1) * static_cast<size_t>(w) + static_cast<size_t>(x + 1)]);
    return depth;
}

bool ReadMask(const VekSourceMask& mask, std::vector<BYTE>& inside)
{
    if (mask.bits == nullptr || mask.form != VEK_MASK_ONE_BIT || mask.width < 1 || mask.height < 1
        || mask.width > kMaxMaskSide || mask.height > kMaxMaskSide || mask.bytesPerRow < (mask.width + 7) / 8)
        return false;
    inside.assign(static_cast<size_t>(mask.width) * static_cast<size_t>(mask.height), 0);
    for (LONG y = 0; y < mask.height; ++y) {
        const BYTE* row = mask.bits + static_cast<size_t>(y) * static_cast<size_t>(mask.bytesPerRow);
        for (LONG x = 0; x < mask.width; ++x)
            inside[static_cast<size_t>(y) * static_cast<size_t>(mask.width) + static_cast<size_t>(x)]
                = (row[x / 8] >> (7 - x % 8)) & 1;
    }
    return true;
}

// Per body pixel, how much lighter (up to +1) or darker (down to -1) the
// emboss makes it: the text is a height field that climbs over `width`
// pixels from its outline by `height` pixels (raised) or falls as much
// (sunk). A slope is lit as far as it rises against the light's travel
// across the page, ∇height · (light x, light y) ÷ |light|: the slopes
// facing the light grow lighter, those turned away darker, flat ground
// stays, and a steeper light (larger z) shades less.
std::vector<float> EmbossShade(const VekEmbossRecord& emboss, const std::vector<float>& depth, LONG width, LONG height)
{
    std::vector<float> shade(depth.size(), 0);
    const double lx = emboss.lightX;
    const double ly = emboss.lightY;
    const double lz = emboss.lightZ;
    const double length = std::sqrt(lx * lx + ly * ly + lz * lz);
    if (length == 0)
        return shade;
    const double slopeWidth = Bound(emboss.width, 1, kMaxEmbossSize);
    const double rise = Bound(emboss.height, 1, kMaxEmbossSize);
    const bool raised = emboss.inside != 0;
    const auto surface = [&](LONG x, LONG y) {
        double t = 0;
        if (x >= 0 && y >= 0 && x < width && y < height) {
            const float d = depth[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            if (d > 0)
                t = std::min(d - 0.5, slopeWidth) / slopeWidth;
        }
        return rise * (raised ? t : 1 - t);
    };
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            if (depth[i] == 0)
                continue;
            const double gx = (surface(x + 1, y) - surface(x - 1, y)) / 2;
            const double gy = (surface(x, y + 1) - surface(x, y - 1)) / 2;
            shade[i] = static_cast<float>(std::clamp((gx * lx + gy * ly) / length, -1.0, 1.0));
        }
    return shade;
}

// Mixing works on premultiplied sums, bottom layer first.
struct CMixPixel {
    double alpha { 0 };
    double red { 0 };
    double green { 0 };
    double blue { 0 };
};

void MixLayer(const CLayerData& data, const float* shade, const RECT& bounds, std::vector<CMixPixel>& mix)
{
    const LONG mixWidth = bounds.right - bounds.left;
    const double opacity = Bound(data.layer.opacity, 0, VEK_OPACITY_FULL) / static_cast<double>(VEK_OPACITY_FULL);
    for (LONG y = 0; y < data.image.height; ++y)
        for (LONG x = 0; x < data.image.width; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(data.image.width) + static_cast<size_t>(x);
            const DWORD pixel = data.pixels[i];
            // The pixel's own alpha counts beside the coverage and the word.
            const double a = data.coverage[i] / 255.0 * (pixel >> 24) / 255.0 * opacity;
            if (a <= 0)
                continue;
            double channels[3] = { static_cast<double>((pixel >> 16) & 0xFF), static_cast<double>((pixel >> 8) & 0xFF),
                static_cast<double>(pixel & 0xFF) };
            if (shade != nullptr && shade[i] != 0) {
                const double s = shade[i];
                for (double& c : channels)
                    c = s > 0 ? c + (255 - c) * s : c * (1 + s);
            }
            CMixPixel& out = mix[static_cast<size_t>(data.layer.y + y - bounds.top) * static_cast<size_t>(mixWidth)
                + static_cast<size_t>(data.layer.x + x - bounds.left)];
            out.alpha = a + out.alpha * (1 - a);
            out.red = channels[0] * a + out.red * (1 - a);
            out.green = channels[1] * a + out.green * (1 - a);
            out.blue = channels[2] * a + out.blue * (1 - a);
        }
}

BYTE Channel(double value)
{
    return static_cast<BYTE>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

VekRaster* VekCreateRaster(const VekSourceMask* mask, const VekEffectRoot* root)
{
    std::vector<BYTE> inside;
    if (mask == nullptr || root == nullptr || !ReadMask(*mask, inside))
        return nullptr;
    auto data = std::make_unique<CRasterData>();
    if (root->body != nullptr) {
        data->body = MakeLayer(0, 0, mask->width, mask->height);
        std::transform(inside.begin(), inside.end(), data->body->coverage.begin(),
            [](BYTE bit) { return static_cast<BYTE>(bit != 0 ? 255 : 0); });
        data->depth = Depth(inside, mask->width, mask->height);
        data->raster.body = &data->body->layer;
    }
    if (root->edge != nullptr) {
        data->edge = GrowLayer(inside, mask->width, mask->height, Bound(root->edge->hardWidth, 0, kMaxEffectWidth),
            Bound(root->edge->softWidth, 0, kMaxEffectWidth), POINT {}, false);
        data->raster.edge = &data->edge->layer;
    }
    if (root->shadow != nullptr) {
        const POINT offset { Bound(root->shadow->offsetX, -kMaxShadowOffset, kMaxShadowOffset),
            Bound(root->shadow->offsetY, -kMaxShadowOffset, kMaxShadowOffset) };
        data->shadow = GrowLayer(inside, mask->width, mask->height, Bound(root->shadow->hardWidth, 0, kMaxEffectWidth),
            Bound(root->shadow->softWidth, 0, kMaxEffectWidth), offset, true);
        data->raster.shadow = &data->shadow->layer;
    }
    VekRaster* raster = &data->raster;
    CLiveObjects& live = Live();
    const std::lock_guard<std::mutex> guard(live.lock);
    live.rasters.emplace(raster, std::move(data));
    return raster;
}

VekElement* VekMixRaster(VekRaster* raster, const VekEffectRoot* root)
{
    if (raster == nullptr || root == nullptr)
        return nullptr;
    CLiveObjects& live = Live();
    CRasterData* data = nullptr;
    {
        const std::lock_guard<std::mutex> guard(live.lock);
        const auto found = live.rasters.find(raster);
        if (found == live.rasters.end())
            return nullptr;
        data = found->second.get();
    }

    // Bottom to top; the shade belongs to the body alone.
    const CLayerData* layers[3] = { data->shadow.get(), data->edge.get(), data->body.get() };
    auto element = std::make_unique<CElementData>();
    RECT bounds {};
    bool any = false;
    for (const CLayerData* layer : layers) {
        if (layer == nullptr)
            continue;
        const RECT area { layer->layer.x, layer->layer.y, layer->layer.x + layer->image.width,
            layer->layer.y + layer->image.height };
        bounds = any ? RECT { std::min(bounds.left, area.left), std::min(bounds.top, area.top),
                         std::max(bounds.right, area.right), std::max(bounds.bottom, area.bottom) }
                     : area;
        any = true;
    }
    if (any) {
        const LONG width = bounds.right - bounds.left;
        const LONG height = bounds.bottom - bounds.top;
        std::vector<CMixPixel> mix(static_cast<size_t>(width) * static_cast<size_t>(height));
        std::vector<float> shade;
        if (data->body != nullptr && root->body != nullptr && root->body->emboss != nullptr)
            shade = EmbossShade(*root->body->emboss, data->depth, data->body->image.width, data->body->image.height);
        for (const CLayerData* layer : layers) {
            if (layer != nullptr)
                MixLayer(*layer, layer == data->body.get() && !shade.empty() ? shade.data() : nullptr, bounds, mix);
        }
        element->pixels.resize(mix.size());
        for (size_t i = 0; i < mix.size(); ++i) {
            const CMixPixel& p = mix[i];
            element->pixels[i] = p.alpha <= 0 ? 0
                                              : static_cast<DWORD>(Channel(p.alpha * 255)) << 24
                    | static_cast<DWORD>(Channel(p.red / p.alpha)) << 16
                    | static_cast<DWORD>(Channel(p.green / p.alpha)) << 8 | Channel(p.blue / p.alpha);
        }
        element->image = VekImage { width, height, width * 4, 32, reinterpret_cast<BYTE*>(element->pixels.data()) };
        element->element.x = bounds.left;
        element->element.y = bounds.top;
        element->element.image = &element->image;
    }
    VekElement* result = &element->element;
    const std::lock_guard<std::mutex> guard(live.lock);
    live.elements.emplace(result, std::move(element));
    return result;
}

namespace {

// Takes a handle out of its table; what it held is freed after the lock.
template <class Table, class Key>
void Forget(Table& table, Key key)
{
    typename Table::mapped_type gone;
    const std::lock_guard<std::mutex> guard(Live().lock);
    if (const auto found = table.find(key); found != table.end()) {
        gone = std::move(found->second);
        table.erase(found);
    }
}

} // namespace

void VekElementFree(VekElement* element)
{
    Forget(Live().elements, element);
}

void VekDestroyRaster(VekRaster* raster)
{
    Forget(Live().rasters, raster);
}

HMODULE RegisterVekTitleEffectModule()
{
    return RegisterModule(CModuleDefinition { kVekTitleEffectModuleName, GetProgramFolder(),
        {
            CModuleExport { kVekCreateRasterEntry, 0, EntryAddress(&VekCreateRaster) },
            CModuleExport { kVekMixRasterEntry, 0, EntryAddress(&VekMixRaster) },
            CModuleExport { kVekElementFreeEntry, 0, EntryAddress(&VekElementFree) },
            CModuleExport { kVekDestroyRasterEntry, 0, EntryAddress(&VekDestroyRaster) },
        } });
}
