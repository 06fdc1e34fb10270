/*
 * Loads, builds, draws and destroys icons and cursors. A picture is held as a CIconObject: packed
 * top-down rows of four bytes a pixel (blue, green, red, alpha), with a separate mask byte a pixel
 * when the alpha flag is off. LoadImageW either draws a system icon or decodes a resource or file,
 * scales it and registers the result with CGdiObjects; LoadIconW and LoadBitmapW only choose its
 * arguments. CreateIconIndirect and GetIconInfo convert between this form and a pair of bitmaps.
 * The CGdiObjects lock also guards the two static handle caches here.
 */
#include "platform/gdi/Icons.h"

#include "platform/base/WinError.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/ImageCodecs.h"
#include "platform/gdi/Raster.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/ResourceScript.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

namespace {

// Reported for bad icon handles too, since icons and cursors are the same kind of object here.
constexpr DWORD ERROR_INVALID_CURSOR_HANDLE = 1402;

// The pixel at (x, y) of a picture scaled to `w` × `h`, nearest.
std::unique_ptr<CIconObject> Scaled(const CIconObject& from, LONG w, LONG h)
{
    // Starting from a full copy carries over the flags and hot spot; the hot spot is not scaled,
    // so a caller that needs one for the new size sets it afterwards.
    auto to = std::make_unique<CIconObject>(from);
    if (w == from.width && h == from.height)
        return to;
    to->width = w;
    to->height = h;
    to->pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    // An empty mask stays empty, which keeps the rule that a mask is present only for pictures
    // without alpha.
    if (!from.mask.empty())
        to->mask.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (LONG y = 0; y < h; ++y) {
        // Multiplying before dividing, in 64 bits, keeps the precision and cannot overflow. Going
        // from 32 rows to 16, row 5 reads source row 10; from 16 to 32, row 5 reads row 2. As y
        // stays below h, the result stays below from.height.
        const LONG sy = static_cast<LONG>((static_cast<long long>(y) * from.height) / h);
        for (LONG x = 0; x < w; ++x) {
            const LONG sx = static_cast<LONG>((static_cast<long long>(x) * from.width) / w);
            const size_t s = static_cast<size_t>(sy) * static_cast<size_t>(from.width) + static_cast<size_t>(sx);
            const size_t d = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            std::copy_n(from.pixels.begin() + static_cast<std::ptrdiff_t>(s * 4), 4, to->pixels.begin() + static_cast<std::ptrdiff_t>(d * 4));
            if (!from.mask.empty())
                to->mask[d] = from.mask[s];
        }
    }
    return to;
}

// A decoded picture as an icon: alpha when the picture has it, else opaque.
std::unique_ptr<CIconObject> IconOf(const CDecodedImage& image)
{
    auto icon = std::make_unique<CIconObject>();
    icon->width = image.width;
    icon->height = image.height;
    icon->alpha = image.alpha;
    icon->pixels.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4, 0);
    const int bytes = image.alpha ? 4 : 3;
    // Source rows are stepped by their DIB pitch, which can include padding: five 24-bit pixels
    // take 15 bytes but the row takes 16. The icon's rows are packed, so the two offsets are
    // computed separately.
    const size_t pitch = static_cast<size_t>(DibRowPitch(image.width, bytes * 8));
    for (LONG y = 0; y < image.height; ++y) {
        for (LONG x = 0; x < image.width; ++x) {
            const BYTE* p = image.pixels.data() + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * static_cast<size_t>(bytes);
            BYTE* q = icon->pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            q[3] = image.alpha ? p[3] : 255;
        }
    }
    // Code that reads an icon without alpha indexes its mask, so one must exist even for a fully
    // opaque picture; 0 means the pixel is drawn.
    if (!image.alpha)
        icon->mask.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0);
    return icon;
}

// ---- The system's icons, drawn here -------------------------------------

// Straight-alpha "over" of a colour at a coverage onto a pixel.
void Over(BYTE* p, COLORREF color, double coverage)
{
    // Besides saving work, this keeps outA above zero for the division in mix.
    if (coverage <= 0)
        return;
    const double da = p[3] / 255.0;
    // Dividing the weighted colours by the resulting alpha keeps them unpremultiplied. Red 200 at
    // coverage 0.5 on a fully transparent pixel gives outA 0.5, red 200 × 0.5 / 0.5 = 200 and
    // alpha 128, so a soft edge keeps its pure colour.
    const double outA = coverage + da * (1 - coverage);
    const auto mix = [&](BYTE d, BYTE s) {
        return static_cast<BYTE>(std::lround((s * coverage + d * da * (1 - coverage)) / outA));
    };
    p[0] = mix(p[0], GetBValue(color));
    p[1] = mix(p[1], GetGValue(color));
    p[2] = mix(p[2], GetRValue(color));
    // Written last in the pixel; the colours above were mixed with the old alpha, saved in da.
    p[3] = static_cast<BYTE>(std::lround(outA * 255));
}

// Paints a shape (a test of a point in icon coordinates) with 4 × 4 samples
// a pixel.
template <class Inside>
void Paint(CIconObject& icon, COLORREF color, Inside inside)
{
    for (int y = 0; y < icon.height; ++y) {
        for (int x = 0; x < icon.width; ++x) {
            int hits = 0;
            // Samples sit at the centres of a 4 × 4 grid, at offsets 0.125, 0.375, 0.625 and 0.875
            // in each direction. A pixel with 8 of its 16 samples inside gets coverage 0.5, which
            // smooths the edges.
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) ? 1 : 0;
            Over(icon.pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(icon.width) + static_cast<size_t>(x)) * 4, color,
                hits / 16.0);
        }
    }
}

// 5 × 7 marks, drawn three pixels a cell.
using Glyph = std::array<const char*, 7>;
// '#' marks a painted cell and the strings run from top to bottom. At three pixels a cell a mark
// is 15 pixels wide and 21 high, which is where the offsets 7.5 and 10.5 used for centring come
// from.
constexpr Glyph kQuestion { ".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.." };
constexpr Glyph kExclamation { "..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.." };
constexpr Glyph kInformation { "..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###." };

auto GlyphAt(const Glyph& glyph, double left, double top)
{
    // The glyph is captured by reference, so it must outlive the returned test; the constants
    // above do.
    return [&glyph, left, top](double x, double y) {
        const double cx = (x - left) / 3, cy = (y - top) / 3;
        // The range is tested on the doubles, before the casts: -0.5 would otherwise truncate to
        // cell 0, and larger values would index past the strings.
        if (cx < 0 || cy < 0 || cx >= 5 || cy >= 7)
            return false;
        return glyph[static_cast<size_t>(cy)][static_cast<size_t>(cx)] == '#';
    };
}

std::unique_ptr<CIconObject> DrawSystemIcon(UINT id)
{
    auto icon = std::make_unique<CIconObject>();
    icon->width = icon->height = kIconSide;
    icon->alpha = true;
    // Marks the icon as one DestroyIcon must leave alone, because SystemIcon keeps its handle for
    // later calls.
    icon->shared = true;
    icon->pixels.assign(kIconSide * kIconSide * 4, 0);
    const double c = kIconSide / 2.0;
    // Returns a test for a disc of radius r around the icon's centre. Both lambdas capture by
    // value, so the returned one does not depend on the outer one's lifetime.
    const auto disc = [c](double r) { return [c, r](double x, double y) { return (x - c) * (x - c) + (y - c) * (y - c) <= r * r; }; };
    // Shapes are painted from back to front, each over what is already there, so the order of the
    // Paint calls in a case matters.
    switch (id) {
    case 32513: // hand: a red disc with a white cross
        Paint(*icon, RGB(200, 32, 32), disc(15));
        // Two diagonal bars, each the set of points where dx and dy, or dx and -dy, differ by less
        // than 2.5, cut to a square reaching 7.5 either side of the centre.
        Paint(*icon, RGB(255, 255, 255), [c](double x, double y) {
            const double dx = x - c, dy = y - c;
            return std::abs(dx) < 7.5 && std::abs(dy) < 7.5 && (std::abs(dx - dy) < 2.5 || std::abs(dx + dy) < 2.5);
        });
        break;
    case 32514: // question: a blue disc with a white question mark
        Paint(*icon, RGB(32, 96, 200), disc(15));
        Paint(*icon, RGB(255, 255, 255), GlyphAt(kQuestion, c - 7.5, c - 10.5));
        break;
    case 32515: // exclamation: a yellow triangle with a black mark
        // A dark triangle goes first and a smaller yellow one over it, so the uncovered rim
        // becomes the outline. At y = 29.5 the dark one reaches 15.42 either side of x = 16 and
        // the yellow one 13.52.
        Paint(*icon, RGB(64, 48, 0), [](double x, double y) {
            return y >= 1 && y <= 31 && std::abs(x - 16) <= (y - 1) * 0.52 + 0.6;
        });
        Paint(*icon, RGB(250, 200, 30), [](double x, double y) {
            return y >= 3.5 && y <= 29.5 && std::abs(x - 16) <= (y - 3.5) * 0.52;
        });
        // Placed from y = 8 to 29 instead of centred, so that it sits in the wide part of the
        // triangle, just above the yellow area's lower edge at 29.5.
        Paint(*icon, RGB(0, 0, 0), GlyphAt(kExclamation, c - 7.5, 8));
        break;
    case 32516: // asterisk: a blue disc with a white i
        Paint(*icon, RGB(32, 96, 200), disc(15));
        Paint(*icon, RGB(255, 255, 255), GlyphAt(kInformation, c - 7.5, c - 10.5));
        break;
    default: // the application: a window with a blue title bar
        Paint(*icon, RGB(64, 64, 64), [](double x, double y) { return x >= 2 && x < 30 && y >= 4 && y < 28; });
        Paint(*icon, RGB(255, 255, 255), [](double x, double y) { return x >= 3 && x < 29 && y >= 10 && y < 27; });
        Paint(*icon, RGB(32, 96, 200), [](double x, double y) { return x >= 3 && x < 29 && y >= 5 && y < 10; });
        break;
    }
    return icon;
}

// Both ends are included. 32513 to 32516 have their own drawings, while 32512 and 32517 take the
// default one.
bool IsSystemIcon(UINT id) { return id >= 32512 && id <= 32517; }

// Draws an icon on its first request and returns the same handle from then on. The static map has
// no lock of its own, so the caller must hold the one of `objects`, as LoadImageW does.
HICON SystemIcon(CGdiObjects& objects, UINT id)
{
    static std::map<UINT, HICON> icons;
    auto& icon = icons[id];
    if (icon == nullptr)
        icon = objects.AddIcon(DrawSystemIcon(id));
    return icon;
}

// The picture of a resource or a file, decoded with the image layer's bounds.
bool LoadPicture(HINSTANCE module, LPCWSTR name, UINT type, UINT flags, CDecodedImage& image)
{
    if (flags & LR_LOADFROMFILE) {
        std::string native;
        std::vector<BYTE> bytes;
        // The order matters: an integer identifier packed into the pointer is not a string, so it
        // is rejected before the path conversion would read it. The size limit applies to the file
        // before any decoding.
        if (IS_INTRESOURCE(name) || !WidePathToNative(name, native) || !ReadRegularFile(native, kMaxImageFileBytes, bytes)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        if (!DecodeImage(bytes.data(), bytes.size(), SinkInto(image))) {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        return true;
    }
    // Without LR_LOADFROMFILE the name has to resolve to a numeric identifier; the image type then
    // selects which kind of resource is searched.
    UINT id = 0;
    if (!ResourceIdOf(name, id)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    const auto kind = type == IMAGE_BITMAP ? ResourceImageKind::Bitmap
        : type == IMAGE_CURSOR             ? ResourceImageKind::Cursor
                                           : ResourceImageKind::Icon;
    const auto bytes = FindImageResource(module, kind, id);
    if (bytes == nullptr)
        return false;
    if (!DecodeImage(bytes->data(), bytes->size(), SinkInto(image))) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

// Makes a new bitmap from the picture's pixels and returns its handle, or null when the section
// cannot be created. It takes the registry lock itself, and only to register the finished section.
HBITMAP BitmapOf(const CIconObject& picture)
{
    auto section = NewTopDownSection(picture.width, picture.height);
    if (section == nullptr)
        return nullptr;
    std::copy(picture.pixels.begin(), picture.pixels.end(), section->bits.begin());
    if (!picture.alpha) {
        // A zero fourth byte throughout says "no alpha". CreateIconIndirect looks for exactly
        // that, so an opaque icon taken apart by GetIconInfo and rebuilt uses its mask again;
        // bytes left at 255 would turn it into an alpha icon.
        for (size_t i = 3; i < section->bits.size(); i += 4)
            section->bits[i] = 0;
    }
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    return objects.AddBitmap(std::move(section));
}

} // namespace

HICON CreateIconIndirect(const ICONINFO* info)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    // Held to the end, because mask and color point at objects the registry owns.
    std::lock_guard lock(objects.Lock());
    CDibSection* mask = info != nullptr ? objects.FindBitmap(info->hbmMask) : nullptr;
    CDibSection* color = info != nullptr && info->hbmColor != nullptr ? objects.FindBitmap(info->hbmColor) : nullptr;
    // A null info leaves mask null, so the first test settles it before info is dereferenced. A
    // colour bitmap is optional, but a colour handle that is given must be found.
    if (mask == nullptr || (info->hbmColor != nullptr && color == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const CPixels maskPixels(*mask);
    auto icon = std::make_unique<CIconObject>();
    icon->icon = info->fIcon != FALSE;
    icon->hotX = info->xHotspot;
    icon->hotY = info->yHotspot;
    icon->width = color != nullptr ? CPixels(*color).Width() : maskPixels.Width();
    // Without a colour bitmap the mask holds two pictures, one above the other: the mask itself on
    // top and the colours below. A 32 × 64 mask makes a 32 × 32 icon.
    icon->height = color != nullptr ? CPixels(*color).Height() : maskPixels.Height() / 2;
    // The mask may be larger than the icon, in which case its top left part is used, but not
    // smaller, since the loops below read it at the icon's coordinates.
    if (icon->width <= 0 || icon->height <= 0 || maskPixels.Width() < icon->width || maskPixels.Height() < icon->height) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const size_t count = static_cast<size_t>(icon->width) * static_cast<size_t>(icon->height);
    icon->pixels.assign(count * 4, 0);
    if (color != nullptr && color->header.biBitCount == 32) {
        const CPixels pixels(*color);
        // One pixel with nonzero alpha is enough to treat the whole bitmap as having alpha; both
        // loops stop at the first. If all are zero, the fourth byte is taken as unused and the
        // mask decides.
        for (LONG y = 0; y < icon->height && !icon->alpha; ++y)
            for (LONG x = 0; x < icon->width && !icon->alpha; ++x)
                icon->alpha = pixels.At(x, y)[3] != 0;
    }
    if (!icon->alpha)
        icon->mask.assign(count, 0);
    for (LONG y = 0; y < icon->height; ++y) {
        for (LONG x = 0; x < icon->width; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(icon->width) + static_cast<size_t>(x);
            // For a two-part mask the colour comes from the lower half: with height 32, row 3
            // reads its mask from row 3 and its colour from row 35.
            const COLORREF c = color != nullptr ? CPixels(*color).Get(x, y) : maskPixels.Get(x, y + icon->height);
            BYTE* p = icon->pixels.data() + i * 4;
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
            // The alpha flag is set only when a colour bitmap exists, so color is not null where
            // it is dereferenced here.
            p[3] = icon->alpha ? CPixels(*color).At(x, y)[3] : 255;
            if (!icon->alpha)
                icon->mask[i] = (maskPixels.Get(x, y) & 0x00FFFFFF) != 0 ? 1 : 0;
        }
    }
    return objects.AddIcon(std::move(icon));
}

BOOL GetIconInfo(HICON handle, ICONINFO* info)
{
    // The icon is copied under the lock, and the bitmaps are built from the copy after the lock is
    // released, so a handle destroyed meanwhile does no harm.
    CIconObject copy;
    {
        CGdiObjects& objects = CGdiObjects::Instance();
        std::lock_guard lock(objects.Lock());
        const CIconObject* icon = objects.FindIcon(handle);
        if (icon == nullptr || info == nullptr) {
            SetLastError(icon == nullptr ? ERROR_INVALID_CURSOR_HANDLE : ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        copy = *icon;
    }
    CIconObject maskPicture = copy;
    // Makes BitmapOf zero the fourth bytes, so the mask bitmap does not pass for a picture with
    // alpha.
    maskPicture.alpha = false;
    for (size_t i = 0; i < static_cast<size_t>(copy.width) * static_cast<size_t>(copy.height); ++i) {
        // The mask bitmap is white where the icon is transparent and black elsewhere. With alpha,
        // only a pixel of alpha 0 counts as transparent; one of alpha 1 is already black in the
        // mask.
        const bool clear = copy.alpha ? copy.pixels[i * 4 + 3] == 0 : copy.mask[i] != 0;
        std::fill_n(maskPicture.pixels.begin() + static_cast<std::ptrdiff_t>(i * 4), 3, clear ? 255 : 0);
    }
    info->fIcon = copy.icon ? TRUE : FALSE;
    // An icon reports its centre, whatever hot spot it was created with; a cursor reports the
    // stored one.
    info->xHotspot = copy.icon ? static_cast<DWORD>(copy.width / 2) : copy.hotX;
    info->yHotspot = copy.icon ? static_cast<DWORD>(copy.height / 2) : copy.hotY;
    info->hbmColor = BitmapOf(copy);
    info->hbmMask = BitmapOf(maskPicture);
    return info->hbmColor != nullptr && info->hbmMask != nullptr;
}

BOOL GetIconSize(HICON handle, SIZE* size)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    const CIconObject* icon = objects.FindIcon(handle);
    if (icon == nullptr || size == nullptr)
        return FALSE;
    *size = SIZE { icon->width, icon->height };
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }

// Stretches the icon to the target rectangle by nearest pixel. The unnamed parameter, the
// animation step, is ignored.
BOOL DrawIconEx(HDC dc, int x, int y, HICON handle, int cx, int cy, UINT, HBRUSH flicker, UINT flags)
{
    return WithContext(dc, FALSE, [&](CGdiObjects& objects, CDeviceContext& context, CRaster* raster) -> BOOL {
        const CIconObject* icon = objects.FindIcon(handle);
        if (icon == nullptr) {
            SetLastError(ERROR_INVALID_CURSOR_HANDLE);
            return FALSE;
        }
        // A zero size means the system size with DI_DEFAULTSIZE and the icon's own size otherwise;
        // each side is decided separately.
        if (cx == 0)
            cx = (flags & DI_DEFAULTSIZE) ? kIconSide : icon->width;
        if (cy == 0)
            cy = (flags & DI_DEFAULTSIZE) ? kIconSide : icon->height;
        // Flags that name neither image nor mask draw both.
        if ((flags & DI_NORMAL) == 0)
            flags |= DI_NORMAL;
        // Scaling is done in device units, after the context's mapping, so w and h can differ from
        // cx and cy. An empty or reversed rectangle, or a context without a raster, counts as
        // success with nothing drawn.
        const RECT device = ToDevice(context, RECT { x, y, x + cx, y + cy });
        const LONG w = device.right - device.left, h = device.bottom - device.top;
        if (raster == nullptr || w <= 0 || h <= 0)
            return TRUE;
        COLORREF fill = 0;
        // A flicker brush with a colour paints the whole rectangle first, so transparent parts of
        // the icon show that colour instead of the earlier contents.
        if (flicker != nullptr && BrushColor(objects, flicker, fill))
            raster->Fill(device, fill);
        raster->ForEachSpan(device, [&](LONG row, LONG first, LONG past) {
            const LONG sy = static_cast<LONG>((static_cast<long long>(row - device.top) * icon->height) / h);
            for (LONG col = first; col < past; ++col) {
                // Measured from the rectangle's left edge and not from `first`, so a span that
                // begins further right still shows the matching part of the icon. A 32-pixel icon
                // drawn 48 wide reads column 30 from 30 × 32 / 48 = 20.
                const LONG sx = static_cast<LONG>((static_cast<long long>(col - device.left) * icon->width) / w);
                const size_t i = static_cast<size_t>(sy) * static_cast<size_t>(icon->width) + static_cast<size_t>(sx);
                const BYTE* p = icon->pixels.data() + i * 4;
                const COLORREF color = RGB(p[2], p[1], p[0]);
                const bool clear = icon->alpha ? p[3] == 0 : icon->mask[i] != 0;
                if ((flags & DI_NORMAL) == DI_IMAGE) {
                    raster->Plot(col, row, color);
                } else if ((flags & DI_NORMAL) == DI_MASK) {
                    if (!clear)
                        raster->Plot(col, row, 0);
                } else if (icon->alpha) {
                    raster->Blend(col, row, color, p[3]);
                } else if (!clear) {
                    // From here the icon has a mask and no alpha: unmasked pixels replace the
                    // target.
                    raster->Plot(col, row, color);
                } else if ((color & 0x00FFFFFF) != 0) {
                    // A masked pixel with a colour inverts the target by XOR: white over 0xC08040
                    // gives 0x3F7FBF. A masked black pixel would change nothing, so it is skipped
                    // without reading.
                    COLORREF under = 0;
                    if (raster->Read(col, row, under))
                        raster->Plot(col, row, (under ^ color) & 0x00FFFFFF);
                }
            }
        });
        return TRUE;
    });
}

BOOL DestroyIcon(HICON handle)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    const CIconObject* icon = objects.FindIcon(handle);
    if (icon == nullptr) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    // Shared handles stay cached in SystemIcon or LoadImageW and may be returned again, so
    // destroying one reports success and keeps it.
    if (icon->shared)
        return TRUE;
    return objects.RemoveIcon(handle) ? TRUE : FALSE;
}

HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name)
{
    // Zero sizes without LR_DEFAULTSIZE keep the picture's own width and height.
    return static_cast<HBITMAP>(LoadImageW(module, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

HICON LoadIconW(HINSTANCE module, LPCWSTR name)
{
    // Because of LR_SHARED, repeated calls for the same module and name return one handle, at the
    // system icon size.
    return static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags)
{
    if (name == nullptr || type > IMAGE_CURSOR || cx < 0 || cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    UINT id = 0;
    // The flag test comes before ResourceIdOf, so a file path is never looked up as an identifier.
    // The call also fills id, which the cache key and SystemIcon use below.
    const bool system = module == nullptr && !(flags & LR_LOADFROMFILE) && type != IMAGE_BITMAP && ResourceIdOf(name, id)
        && IsSystemIcon(id);
    // Resolved before the cache is searched, so a request for size 0 and one for kIconSide with
    // this flag share one entry.
    if (type != IMAGE_BITMAP && (flags & LR_DEFAULTSIZE)) {
        cx = cx == 0 ? kIconSide : cx;
        cy = cy == 0 ? kIconSide : cy;
    }
    // LR_SHARED: one icon per module, name and size for the whole run.
    static std::map<std::tuple<HINSTANCE, UINT, UINT, int, int>, HICON> shared;
    const bool share = (flags & LR_SHARED) && !(flags & LR_LOADFROMFILE) && type != IMAGE_BITMAP && ResourceIdOf(name, id);
    CGdiObjects& objects = CGdiObjects::Instance();
    if (share || system) {
        std::lock_guard lock(objects.Lock());
        // The handle is looked up again as well, so an entry whose icon is gone from the registry
        // is not returned but loaded anew.
        if (const auto it = shared.find({ module, id, type, cx, cy }); share && it != shared.end() && objects.FindIcon(it->second))
            return it->second;
        if (system) {
            const HICON base = SystemIcon(objects, id);
            // At the standard size the cached base icon itself is returned, and it is shared even
            // if the caller did not pass LR_SHARED.
            if ((cx == 0 || cx == kIconSide) && (cy == 0 || cy == kIconSide))
                return base;
            auto sized = Scaled(*objects.FindIcon(base), cx == 0 ? kIconSide : cx, cy == 0 ? kIconSide : cy);
            // The scaled copy inherited shared = true from the base icon. Without LR_SHARED it
            // belongs to the caller, and DestroyIcon must be able to remove it.
            sized->shared = share;
            const HICON made = objects.AddIcon(std::move(sized));
            if (share)
                shared[{ module, id, type, cx, cy }] = made;
            return made;
        }
    }
    // Reading, decoding and scaling run with the lock released; it is taken again below to
    // register the icon.
    CDecodedImage image;
    if (!LoadPicture(module, name, type, flags, image))
        return nullptr;
    auto picture = IconOf(image);
    // Each zero side falls back to the picture's own, separately: a 48 × 48 picture asked for at
    // 16 × 0 becomes 16 × 48.
    picture = Scaled(*picture, cx == 0 ? picture->width : cx, cy == 0 ? picture->height : cy);
    if (type == IMAGE_BITMAP)
        return BitmapOf(*picture);
    picture->icon = type == IMAGE_ICON;
    if (!picture->icon) {
        // Set after scaling, so it is the centre of the final size: a cursor 32 pixels wide gets
        // 16.
        picture->hotX = static_cast<DWORD>(picture->width / 2);
        picture->hotY = static_cast<DWORD>(picture->height / 2);
    }
    picture->shared = share;
    std::lock_guard lock(objects.Lock());
    const HICON made = objects.AddIcon(std::move(picture));
    if (share)
        shared[{ module, id, type, cx, cy }] = made;
    return made;
}
