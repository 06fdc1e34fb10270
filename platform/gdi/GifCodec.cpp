// GIF files through giflib: the first image only, placed on the logical
// screen. A graphic control block before it that names a transparent
// colour makes the picture 32 bits with alpha: that colour, and the screen
// outside the image, are transparent. Without one the screen outside the
// image has the background colour.
// The records are walked one by one (not slurped), so that the screen and
// image sizes are checked before their pixels are allocated.

#include "platform/gdi/ImageCodecs.h"

#include "platform/gdi/Bitmaps.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

struct CGifInput {
    const BYTE* data { nullptr };
    size_t size { 0 };
    size_t offset { 0 };
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int count)
{
    auto* input = static_cast<CGifInput*>(gif->UserData);
    if (count <= 0)
        return 0;
    const size_t n = std::min(static_cast<size_t>(count), input->size - input->offset);
    std::memcpy(out, input->data + input->offset, n);
    input->offset += n;
    return static_cast<int>(n);
}

struct CGifClose {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

bool ReadFirstImage(GifFileType* gif, const ImageSink& sink)
{
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return false;
        if (type == TERMINATE_RECORD_TYPE)
            return false; // no image at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return false;
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
                transparent = (block[1] & 1) != 0 ? block[4] : -1;
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return false;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            return false;
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return false;
        break;
    }

    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr || map->Colors == nullptr || desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0)
        return false;
    // The screen holds the image even where a file says it is smaller.
    const LONG width = std::max<LONG>(gif->SWidth, desc.Left + desc.Width);
    const LONG height = std::max<LONG>(gif->SHeight, desc.Top + desc.Height);
    if (!IsImageSizeAllowed(static_cast<ULONGLONG>(width), static_cast<ULONGLONG>(height)))
        return false;
    const bool alpha = transparent >= 0;
    std::vector<GifPixelType> line;
    try {
        line.resize(static_cast<size_t>(desc.Width));
    } catch (const std::bad_alloc&) {
        return false;
    }
    BYTE* pixels = sink(width, height, alpha);
    if (pixels == nullptr)
        return false;
    const size_t pitch = DibRowPitch(width, alpha ? 32 : 24);
    const int bytes = alpha ? 4 : 3;
    if (!alpha && gif->SColorMap != nullptr && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
        const GifColorType& bg = gif->SColorMap->Colors[gif->SBackGroundColor];
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x) {
                BYTE* p = pixels + y * pitch + 3 * static_cast<size_t>(x);
                p[0] = bg.Blue;
                p[1] = bg.Green;
                p[2] = bg.Red;
            }
    }

    // Interlaced images come in four passes of rows.
    static constexpr int kStart[4] = { 0, 4, 2, 1 };
    static constexpr int kStep[4] = { 8, 8, 4, 2 };
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = desc.Interlace ? kStart[pass] : 0;
        const int step = desc.Interlace ? kStep[pass] : 1;
        for (int row = start; row < desc.Height; row += step) {
            if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR)
                return false;
            BYTE* out = pixels + static_cast<size_t>(desc.Top + row) * pitch + static_cast<size_t>(desc.Left) * bytes;
            for (int x = 0; x < desc.Width; ++x, out += bytes) {
                const int index = line[static_cast<size_t>(x)];
                if (index == transparent) {
                    std::memset(out, 0, static_cast<size_t>(bytes));
                    continue;
                }
                // An index beyond the colour table is black.
                const GifColorType c = index < map->ColorCount ? map->Colors[index] : GifColorType { 0, 0, 0 };
                out[0] = c.Blue;
                out[1] = c.Green;
                out[2] = c.Red;
                if (alpha)
                    out[3] = 255;
            }
        }
    }
    return true;
}

} // namespace

bool DecodeGif(const BYTE* data, size_t size, const ImageSink& sink)
{
    if (data == nullptr || size < 6)
        return false;
    CGifInput input { data, size, 0 };
    int error = 0;
    std::unique_ptr<GifFileType, CGifClose> gif(DGifOpen(&input, ReadFromMemory, &error));
    if (gif == nullptr)
        return false;
    return ReadFirstImage(gif.get(), sink);
}
