/*
 * Chooses a decoder by a file's leading bytes and holds the size bound the codecs share.
 * DecodeImage passes the caller's sink on to the chosen reader, which asks it for pixels once the
 * size is known; the sink from SinkInto answers with zeroed rows inside a CDecodedImage, and View
 * describes those rows for the encoders.
 */
#include "platform/gdi/ImageCodecs.h"

#include "platform/gdi/Bitmaps.h"

#include <cstring>
#include <new>

bool IsImageSizeAllowed(ULONGLONG width, ULONGLONG height)
{
    // The sides are tested first, so the product cannot overflow. 16384 x 2048 is exactly the
    // pixel limit and passes; 16384 x 2049 fails.
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide
        && width * height <= kMaxImagePixels;
}

ImageFileFormat SniffImageFormat(const BYTE* data, size_t size)
{
    auto starts = [&](const char* magic, size_t n) { return size >= n && std::memcmp(data, magic, n) == 0; };
    if (starts("BM", 2))
        return ImageFileFormat::Bmp;
    if (starts("\x89PNG\r\n\x1a\n", 8))
        return ImageFileFormat::Png;
    if (starts("\xff\xd8\xff", 3))
        return ImageFileFormat::Jpeg;
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return ImageFileFormat::Gif;
    return ImageFileFormat::Unknown;
}

bool DecodeImage(const BYTE* data, size_t size, const ImageSink& sink)
{
    switch (SniffImageFormat(data, size)) {
    case ImageFileFormat::Bmp:
        return DecodeBmp(data, size, sink);
    case ImageFileFormat::Png:
        return DecodePng(data, size, sink);
    case ImageFileFormat::Jpeg:
        return DecodeJpeg(data, size, sink);
    case ImageFileFormat::Gif:
        return DecodeGif(data, size, sink);
    case ImageFileFormat::Unknown:
        break;
    }
    return false;
}

CImageView CDecodedImage::View() const
{
    const int bits = alpha ? 32 : 24;
    return CImageView { pixels.data(), static_cast<int>(DibRowPitch(width, static_cast<WORD>(bits))), width, height,
        bits, alpha };
}

ImageSink SinkInto(CDecodedImage& image)
{
    // The sink holds a reference, so `image` must outlive it.
    return [&image](LONG width, LONG height, bool alpha) -> BYTE* {
        // A negative side turns into a huge unsigned value here and is refused.
        if (!IsImageSizeAllowed(static_cast<ULONGLONG>(width), static_cast<ULONGLONG>(height)))
            return nullptr;
        try {
            image.pixels.assign(static_cast<size_t>(DibRowPitch(width, alpha ? 32 : 24)) * static_cast<size_t>(height), 0);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        // Set only once the allocation has succeeded, so a refused picture leaves the old size in
        // place.
        image.width = width;
        image.height = height;
        image.alpha = alpha;
        return image.pixels.data();
    };
}
