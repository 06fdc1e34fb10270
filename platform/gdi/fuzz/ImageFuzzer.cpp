// One image reader (chosen at build time: BMP, PNG, JPEG or GIF) on any
// bytes. A picture that reads must fill exactly what it asked for, and must
// come back unchanged through the PNG and BMP writers and readers.

#include "platform/gdi/ImageCodecs.h"

#include <cstdint>
#include <cstdlib>

namespace {

void CheckRoundTrip(const CDecodedImage& image, bool (*encode)(const CImageView&, std::vector<BYTE>&),
    bool (*decode)(const BYTE*, size_t, const ImageSink&))
{
    std::vector<BYTE> file;
    if (!encode(image.View(), file))
        std::abort();
    CDecodedImage back;
    if (!decode(file.data(), file.size(), SinkInto(back)) || back.width != image.width || back.height != image.height)
        std::abort();
    // 32-bit pictures whose alpha is all 0 read back as 24 bits (a BMP's
    // fourth byte of 0 means no alpha), so compare colours pixel by pixel.
    const CImageView a = image.View(), b = back.View();
    for (LONG y = 0; y < image.height; ++y)
        for (LONG x = 0; x < image.width; ++x) {
            const BYTE* p = a.top + y * a.pitch + x * (a.bitsPerPixel / 8);
            const BYTE* q = b.top + y * b.pitch + x * (b.bitsPerPixel / 8);
            const BYTE pa = image.alpha ? p[3] : 255, qa = back.alpha ? q[3] : 255;
            if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2] || (back.alpha && pa != qa))
                std::abort();
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CDecodedImage image;
    if (!FUZZ_IMAGE_DECODER(data, size, SinkInto(image)))
        return 0;
    if (image.pixels.size() != static_cast<size_t>(image.View().pitch) * static_cast<size_t>(image.height))
        std::abort();
    CheckRoundTrip(image, EncodePng, DecodePng);
    CheckRoundTrip(image, EncodeBmp, DecodeBmp);
    return 0;
}
