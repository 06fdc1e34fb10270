/*
 * Stores image lists as flat arrays of 32-bit pixels in a process-wide table, keyed by handle and
 * guarded by one lock. Bitmaps and icons are copied by GDI into a private section in ReadBitmap,
 * and their transparency is settled in the alpha channel before they are stored. Drawing goes the
 * other way: the image is copied out, blended if asked, and made into a temporary icon. Reading
 * and drawing run without the table's lock, so adding looks the handle up twice, first for the
 * size and then to store. The lock is not recursive: code holding a CLockedStrip must not call a
 * function that takes the lock again.
 */
#include "platform/ui/ImageList.h"

#include "platform/gdi/Brushes.h"
#include "platform/gdi/DeviceContext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Pixels as the DIB sections hold them: 0xAARRGGBB.
using Pixel = std::uint32_t;
constexpr Pixel kAlpha = 0xFF000000;

// Whenever the table's lock is free, `pixels` holds exactly count * ImagePixels() entries. Change
// the two together, since Image() checks no range.
struct CImageStrip {
    int cx { 0 };
    int cy { 0 };
    UINT flags { 0 };
    int grow { 4 };
    int count { 0 };
    std::vector<Pixel> pixels; // image after image, each cx * cy, top row first

    size_t ImagePixels() const { return static_cast<size_t>(cx) * static_cast<size_t>(cy); }
    // With the bound of 32 Mi pixels, 16 x 16 images give 33554432 / 256 = 131072.
    int MaxImages() const { return static_cast<int>(std::min<long long>(kMaxImageListPixels / static_cast<long long>(ImagePixels()), 0x7FFFFFFF)); }
    bool Valid(int index) const { return index >= 0 && index < count; }
    Pixel* Image(int index) { return pixels.data() + static_cast<size_t>(index) * ImagePixels(); }
    // Room for `more` images, in growth steps, within the bound.
    bool Reserve(int more)
    {
        // Subtracting, rather than adding `more` to the count, keeps a huge request from
        // overflowing the int.
        if (more > MaxImages() - count)
            return false;
        const size_t wanted = static_cast<size_t>(count + more) * ImagePixels();
        if (wanted > pixels.capacity()) {
            // Rounds up to whole growth steps: with 4 images, 1 more and a step of 4, (4 + 1 + 3)
            // / 4 = 2 steps, so room for 8. The cap keeps the rounding from passing the bound.
            // Only capacity changes here; the callers resize.
            const long long steps = (count + more + grow - 1) / grow;
            const int images = static_cast<int>(std::min<long long>(steps * grow, MaxImages()));
            pixels.reserve(static_cast<size_t>(images) * ImagePixels());
        }
        return true;
    }
};

struct CImageLists {
    std::mutex lock;
    // The keys are counted numbers, not addresses, so the handle of a destroyed list finds nothing
    // instead of reaching freed memory.
    std::unordered_map<HIMAGELIST, std::unique_ptr<CImageStrip>> lists;
    UINT_PTR next { 0x1000 };
};

CImageLists& Lists()
{
    static CImageLists lists;
    return lists;
}

// The list behind a handle, with the table locked for the caller's work.
class CLockedStrip {
public:
    // The lock lasts as long as this object, which keeps the strip from being destroyed while it
    // is in use. An unknown handle leaves the pointer null, so test the object before using -> or
    // *.
    explicit CLockedStrip(HIMAGELIST handle)
        : m_lock(Lists().lock)
    {
        const auto it = Lists().lists.find(handle);
        m_strip = it == Lists().lists.end() ? nullptr : it->second.get();
    }
    CImageStrip* operator->() const { return m_strip; }
    explicit operator bool() const { return m_strip != nullptr; }
    CImageStrip& operator*() const { return *m_strip; }

private:
    std::lock_guard<std::mutex> m_lock;
    CImageStrip* m_strip { nullptr };
};

// A 32-bit top-down section of its own, so that pixels can be read and
// written in place.
HBITMAP MakeSection(int cx, int cy, Pixel** bits)
{
    BITMAPINFO info {};
    info.bmiHeader.biWidth = cx;
    // The negative height puts the top row first, as in the strip. Rows of 32-bit pixels need no
    // padding, so pixel (x, y) is bits[y * cx + x].
    info.bmiHeader.biHeight = -cy;
    info.bmiHeader.biBitCount = 32;
    void* raw = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
    *bits = static_cast<Pixel*>(raw);
    return bitmap;
}

// The bitmap's pixels at cx x cy (stretched when `stretch`, else its
// top-left part), or an empty vector when it cannot be read.
std::vector<Pixel> ReadBitmap(HBITMAP source, int cx, int cy, bool stretch)
{
    BITMAP described;
    if (source == nullptr || GetObjectW(source, sizeof described, &described) == 0)
        return {};
    Pixel* bits = nullptr;
    const HBITMAP copy = MakeSection(cx, cy, &bits);
    if (copy == nullptr)
        return {};
    std::vector<Pixel> out;
    const HDC from = CreateCompatibleDC(nullptr);
    const HDC to = CreateCompatibleDC(nullptr);
    const HGDIOBJ oldFrom = SelectObject(from, source);
    const HGDIOBJ oldTo = SelectObject(to, copy);
    if (oldFrom != HGDI_ERROR && oldTo != HGDI_ERROR) {
        // Without stretching, only the part both sizes share is copied: a source 10 wide read at
        // 16 fills 10 columns.
        const int w = stretch ? described.bmWidth : std::min<int>(cx, described.bmWidth);
        const int h = stretch ? described.bmHeight : std::min<int>(cy, described.bmHeight);
        if (stretch)
            StretchBlt(to, 0, 0, cx, cy, from, 0, 0, w, h, SRCCOPY);
        else
            BitBlt(to, 0, 0, w, h, from, 0, 0, SRCCOPY);
        // Copied out now because `bits` belongs to the section, which is deleted below.
        out.assign(bits, bits + static_cast<size_t>(cx) * static_cast<size_t>(cy));
    }
    // Both bitmaps leave their contexts before anything is deleted: the section could not be
    // deleted while selected, and the source must come back to its owner unselected.
    if (oldFrom != HGDI_ERROR)
        SelectObject(from, oldFrom);
    if (oldTo != HGDI_ERROR)
        SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    DeleteObject(copy);
    return out;
}

// The colour pixels with the list's transparency applied: the mask's
// non-black pixels are transparent (ILC_MASK); alpha survives only at 32
// bits, and only when the picture has some.
void ApplyTransparency(const CImageStrip& strip, std::vector<Pixel>& colour, const std::vector<Pixel>* mask)
{
    // Masking with 0xFE drops the ILC_MASK bit and leaves the depth: 0x21 becomes 0x20,
    // ILC_COLOR32. A 32-bit bitmap whose alpha is 0 throughout counts as having none; kept as it
    // is, it would be invisible.
    const bool keepAlpha = (strip.flags & 0xFE) == ILC_COLOR32
        && std::any_of(colour.begin(), colour.end(), [](Pixel p) { return (p & kAlpha) != 0; });
    for (size_t i = 0; i < colour.size(); ++i) {
        Pixel p = keepAlpha ? colour[i] : (colour[i] | kAlpha);
        // The mask is read by the colour's index, so it must be at least as long. A masked pixel
        // loses its colour as well as its alpha.
        if ((strip.flags & ILC_MASK) && mask != nullptr && ((*mask)[i] & 0x00FFFFFF) != 0)
            p = 0;
        colour[i] = p;
    }
}

// Moves the colour toward `to` by share / 4 (alpha kept).
Pixel Blend(Pixel p, COLORREF to, int share)
{
    // Blue, green, red: the order of the bytes in a pixel from the lowest up, so that channel c
    // sits at bit 8 * c.
    const int channels[3] { GetBValue(to), GetGValue(to), GetRValue(to) };
    Pixel out = p & kAlpha;
    for (int c = 0; c < 3; ++c) {
        const int from = static_cast<int>((p >> (8 * c)) & 0xFF);
        // From 200 toward 100 by one quarter gives 200 + (-100 * 1 / 4) = 175. With a share of 0
        // to 4 the result stays between the two values and cannot spill into the next channel.
        out |= static_cast<Pixel>(from + (channels[c] - from) * share / 4) << (8 * c);
    }
    return out;
}

} // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow)
{
    // Refusing sides below 1 also keeps ImagePixels() from being 0, which MaxImages() divides by.
    if (cx < 1 || cy < 1 || cx > kMaxImageSide || cy > kMaxImageSide
        || static_cast<long long>(cx) * cy > kMaxImageListPixels) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto strip = std::make_unique<CImageStrip>();
    strip->cx = cx;
    strip->cy = cy;
    strip->flags = flags;
    strip->grow = static_cast<int>(std::clamp<long long>((static_cast<long long>(grow) + 3) / 4 * 4, 4, strip->MaxImages()));
    // Only sets capacity aside; the list still starts with no images.
    strip->Reserve(std::clamp(initial, 0, strip->MaxImages()));
    std::lock_guard lock(Lists().lock);
    const auto handle = reinterpret_cast<HIMAGELIST>(Lists().next++);
    Lists().lists.emplace(handle, std::move(strip));
    return handle;
}

BOOL ImageList_Destroy(HIMAGELIST list)
{
    std::lock_guard lock(Lists().lock);
    return Lists().lists.erase(list) != 0 ? TRUE : FALSE;
}

int ImageList_GetImageCount(HIMAGELIST list)
{
    CLockedStrip strip(list);
    return strip ? strip->count : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy)
{
    CLockedStrip strip(list);
    if (!strip || cx == nullptr || cy == nullptr)
        return FALSE;
    *cx = strip->cx;
    *cy = strip->cy;
    return TRUE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask)
{
    int cx = 0, cy = 0;
    BITMAP described;
    if (!ImageList_GetIconSize(list, &cx, &cy) || image == nullptr || GetObjectW(image, sizeof described, &described) == 0)
        return -1;
    // Columns beyond the last whole image are dropped: a bitmap 70 wide cut at 16 gives 4 images
    // and leaves 6 columns out.
    const int images = std::max(1, static_cast<int>(described.bmWidth / cx));
    // Checked before ReadBitmap allocates anything of this size.
    if (static_cast<long long>(images) * cx * cy > kMaxImageListPixels)
        return -1;
    // Read the whole strip of the bitmap once, then cut it into images.
    std::vector<Pixel> colour = ReadBitmap(image, images * cx, cy, false);
    // A mask that cannot be read leaves this empty, and the images are then added as if no mask
    // had been given.
    std::vector<Pixel> maskPixels = mask != nullptr ? ReadBitmap(mask, images * cx, cy, false) : std::vector<Pixel> {};
    if (colour.empty())
        return -1;
    // The lock was free while the bitmaps were read, so the list may have been destroyed and has
    // to be found again. Its image size is still right, since that is set only at creation.
    CLockedStrip strip(list);
    if (!strip || !strip->Reserve(images))
        return -1;
    const int first = strip->count;
    strip->pixels.resize(static_cast<size_t>(first + images) * strip->ImagePixels());
    for (int i = 0; i < images; ++i) {
        std::vector<Pixel> one(strip->ImagePixels()), oneMask;
        for (int y = 0; y < cy; ++y) {
            // The bitmap's rows run across all the images. With 3 images 16 wide, row 2 of image 1
            // starts at 2 * 48 + 16 = 112.
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(images * cx) + static_cast<size_t>(i * cx);
            std::copy_n(colour.begin() + static_cast<std::ptrdiff_t>(row), cx, one.begin() + static_cast<std::ptrdiff_t>(y * cx));
        }
        if (!maskPixels.empty()) {
            oneMask.resize(one.size());
            for (int y = 0; y < cy; ++y) {
                const size_t row = static_cast<size_t>(y) * static_cast<size_t>(images * cx) + static_cast<size_t>(i * cx);
                std::copy_n(maskPixels.begin() + static_cast<std::ptrdiff_t>(row), cx, oneMask.begin() + static_cast<std::ptrdiff_t>(y * cx));
            }
        }
        ApplyTransparency(*strip, one, oneMask.empty() ? nullptr : &oneMask);
        std::copy(one.begin(), one.end(), strip->Image(first + i));
    }
    strip->count = first + images;
    return first;
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon)
{
    int cx = 0, cy = 0;
    ICONINFO info;
    if (!ImageList_GetIconSize(list, &cx, &cy) || icon == nullptr || !GetIconInfo(icon, &info))
        return -1;
    std::vector<Pixel> colour = ReadBitmap(info.hbmColor, cx, cy, true);
    std::vector<Pixel> mask = ReadBitmap(info.hbmMask, cx, cy, true);
    // GetIconInfo hands over copies that belong to the caller, so they are deleted before any of
    // the returns below.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (colour.empty() || mask.empty())
        return -1;
    CLockedStrip strip(list);
    // The index is tested only now, because the count could change while the icon was being read.
    if (!strip || (index != -1 && !strip->Valid(index)))
        return -1;
    // An icon is transparent where its mask is, or where its alpha is 0;
    // a list without a mask of its own still takes the icon's shape.
    const bool hasAlpha = std::any_of(colour.begin(), colour.end(), [](Pixel p) { return (p & kAlpha) != 0; });
    for (size_t i = 0; i < colour.size(); ++i) {
        // What is not clear keeps a partial alpha only in an ILC_COLOR32 list: 0x80FF0000 stays as
        // it is there and becomes 0xFFFF0000 at the other depths.
        const bool clear = (mask[i] & 0x00FFFFFF) != 0 || (hasAlpha && (colour[i] & kAlpha) == 0);
        if (clear)
            colour[i] = 0;
        else if (!hasAlpha || (strip->flags & 0xFE) != ILC_COLOR32)
            colour[i] |= kAlpha;
    }
    if (index == -1) {
        if (!strip->Reserve(1))
            return -1;
        // The new image takes the old count as its index; the count goes up first because the
        // resize below is worked out from it.
        index = strip->count++;
        strip->pixels.resize(static_cast<size_t>(strip->count) * strip->ImagePixels());
    }
    std::copy(colour.begin(), colour.end(), strip->Image(index));
    return index;
}

BOOL ImageList_Remove(HIMAGELIST list, int index)
{
    CLockedStrip strip(list);
    if (!strip || (index != -1 && !strip->Valid(index)))
        return FALSE;
    if (index == -1) {
        strip->count = 0;
        strip->pixels.clear();
        return TRUE;
    }
    const auto at = strip->pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(index) * strip->ImagePixels());
    // Closes the gap, so each later image moves down by one: after image 1 is removed, the former
    // image 2 answers to index 1. Indexes kept by callers have to follow.
    strip->pixels.erase(at, at + static_cast<std::ptrdiff_t>(strip->ImagePixels()));
    --strip->count;
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style)
{
    std::vector<Pixel> image;
    int cx = 0, cy = 0;
    {
        // The image is copied inside this block so that the lock is released before any GDI call.
        CLockedStrip strip(list);
        if (!strip || !strip->Valid(index))
            return FALSE;
        cx = strip->cx;
        cy = strip->cy;
        const Pixel* from = strip->Image(index);
        image.assign(from, from + strip->ImagePixels());
    }
    // In quarters, as Blend takes it; ILD_BLEND50 wins when both bits are set.
    const int share = (style & ILD_BLEND50) ? 2 : (style & ILD_BLEND25) ? 1 : 0;
    if (share != 0) {
        const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
        for (Pixel& p : image)
            if ((p & kAlpha) != 0)
                p = Blend(p, highlight, share);
    }
    // This is a success: a blank image, such as ImageList_SetImageCount appends, leaves the
    // context as it was.
    if (std::none_of(image.begin(), image.end(), [](Pixel p) { return (p & kAlpha) != 0; }))
        return TRUE; // nothing opaque to draw
    // Drawn as an alpha icon: the GDI layer blends it into any context.
    Pixel* colourBits = nullptr;
    Pixel* maskBits = nullptr;
    ICONINFO info;
    info.hbmColor = MakeSection(cx, cy, &colourBits);
    info.hbmMask = MakeSection(cx, cy, &maskBits);
    BOOL drawn = FALSE;
    if (info.hbmColor != nullptr && info.hbmMask != nullptr) {
        std::memcpy(colourBits, image.data(), image.size() * sizeof(Pixel));
        // The mask marks only wholly transparent pixels. A partly transparent one counts as
        // covered, and its alpha in the colour bitmap carries the degree.
        for (size_t i = 0; i < image.size(); ++i)
            maskBits[i] = (image[i] & kAlpha) != 0 ? 0 : 0x00FFFFFF;
        if (const HICON icon = CreateIconIndirect(&info)) {
            drawn = DrawIconEx(dc, x, y, icon, cx, cy, 0, nullptr, DI_NORMAL);
            DestroyIcon(icon);
        }
    }
    // CreateIconIndirect copies the bitmaps, so these two remain to be deleted whether or not an
    // icon was made.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return drawn;
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF key)
{
    int cx = 0, cy = 0;
    BITMAP described;
    if (!ImageList_GetIconSize(list, &cx, &cy) || image == nullptr || GetObjectW(image, sizeof described, &described) == 0)
        return -1;
    // May be wider than the whole images ImageList_Add will cut; both are read from the left edge,
    // so the mask still lines up.
    const int width = std::max<int>(cx, described.bmWidth);
    if (static_cast<long long>(width) * cy > kMaxImageListPixels)
        return -1;
    const std::vector<Pixel> colour = ReadBitmap(image, width, cy, false);
    if (colour.empty())
        return -1;
    // The mask the key makes: white where the colour is the key's.
    const Pixel keyPixel = (static_cast<Pixel>(GetRValue(key)) << 16) | (static_cast<Pixel>(GetGValue(key)) << 8) | GetBValue(key);
    Pixel* maskBits = nullptr;
    const HBITMAP mask = MakeSection(width, cy, &maskBits);
    if (mask == nullptr)
        return -1;
    // A COLORREF has red in its lowest byte and a pixel has blue there, hence the reordered key:
    // RGB(255, 0, 128) is compared as 0x00FF0080. Alpha takes no part.
    for (size_t i = 0; i < colour.size(); ++i)
        maskBits[i] = (colour[i] & 0x00FFFFFF) == keyPixel ? 0x00FFFFFF : 0;
    // Without ILC_MASK the list ignores this mask, and the key's colour is stored like any other.
    const int first = ImageList_Add(list, image, mask);
    DeleteObject(mask);
    return first;
}

BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count)
{
    CLockedStrip strip(list);
    // Compared unsigned, before the cast, so a huge count is refused instead of turning negative.
    if (!strip || count > static_cast<UINT>(strip->MaxImages()))
        return FALSE;
    const int wanted = static_cast<int>(count);
    if (wanted > strip->count && !strip->Reserve(wanted - strip->count))
        return FALSE;
    // Shrinking cuts images off the end; growing appends zero pixels, whose alpha of 0 makes them
    // transparent.
    strip->pixels.resize(static_cast<size_t>(wanted) * strip->ImagePixels(), 0);
    strip->count = wanted;
    return TRUE;
}
