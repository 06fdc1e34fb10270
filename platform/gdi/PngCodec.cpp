// PNG files through libpng. Every colour type and depth is expanded to 8-bit
// blue, green, red and, when the file has an alpha channel or a transparent
// colour, alpha. libpng's errors come back through longjmp into the one
// frame that set it up, which holds no object with a destructor.

#include "platform/gdi/ImageCodecs.h"

#include "platform/gdi/Bitmaps.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

namespace {

// A reading position in the caller's bytes, which are borrowed, not copied. `offset` never passes
// `size`.
struct CPngInput {
    const BYTE* data { nullptr };
    size_t size { 0 };
    size_t offset { 0 };
};

void ReadFromMemory(png_structp png, png_bytep out, size_t count)
{
    auto* input = static_cast<CPngInput*>(png_get_io_ptr(png));
    // Compared with what is left rather than as offset + count, which could wrap. png_error does
    // not return, so the copy below only runs when all its bytes are there.
    if (count > input->size - input->offset)
        png_error(png, "truncated");
    std::memcpy(out, input->data + input->offset, count);
    input->offset += count;
}

void QuietWarning(png_structp, png_const_charp) { }
// Jumps back to the setjmp in ReadPng or WritePng without printing the message, as libpng's
// default handler would.
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// What a read needs, kept in DecodePng's frame so that it survives a jump out of ReadPng and can
// still be released there.
struct CPngRead {
    png_structp png { nullptr };
    png_infop info { nullptr };
    CPngInput input;
    std::vector<png_bytep>* rows { nullptr };
    const ImageSink* sink { nullptr };
};

// No C++ object lives in this frame: libpng may longjmp out of any call.
bool ReadPng(CPngRead& r)
{
    // Returns a second time, non-zero, when libpng reports an error. It has to come before the
    // other libpng calls here, since each of them may jump to it.
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_set_read_fn(r.png, &r.input, ReadFromMemory);
    // Makes libpng itself reject a side above the bound while it reads the header; the pixel count
    // is left to the check below.
    png_set_user_limits(r.png, kMaxImageSide, kMaxImageSide);
    png_read_info(r.png, r.info);
    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    if (!IsImageSizeAllowed(width, height))
        return false;
    const int colorType = png_get_color_type(r.png, r.info);
    // A tRNS chunk counts as alpha too: png_set_expand turns the transparent colour, or the
    // palette's alpha entries, into a full fourth channel.
    const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    png_set_expand(r.png);
    png_set_scale_16(r.png);
    png_set_gray_to_rgb(r.png);
    if (!alpha)
        png_set_strip_alpha(r.png);
    png_set_bgr(r.png);
    png_set_interlace_handling(r.png);
    // Applies the requested conversions to `info`, so the channels and depth read next describe
    // the rows to be delivered, not those in the file.
    png_read_update_info(r.png, r.info);
    // The sink's buffer is sized for exactly 3 or 4 bytes a pixel; any other layout would not fit
    // its rows.
    if (png_get_channels(r.png, r.info) != (alpha ? 4 : 3) || png_get_bit_depth(r.png, r.info) != 8)
        return false;
    BYTE* pixels = (*r.sink)(static_cast<LONG>(width), static_cast<LONG>(height), alpha);
    if (pixels == nullptr)
        return false;
    const size_t pitch = DibRowPitch(static_cast<LONG>(width), alpha ? 32 : 24);
    // `rows` has kMaxImageSide entries and the height has passed the size check, so the index
    // stays in range.
    for (png_uint_32 y = 0; y < height; ++y)
        (*r.rows)[y] = pixels + y * pitch;
    png_read_image(r.png, r.rows->data());
    // Up to the end chunk: a file cut short after its pixels is still cut.
    png_read_end(r.png, nullptr);
    return true;
}

struct CPngOutput {
    std::vector<BYTE>* out { nullptr };
    bool failed { false };
};

void WriteToMemory(png_structp png, png_bytep data, size_t count)
{
    auto* output = static_cast<CPngOutput*>(png_get_io_ptr(png));
    try {
        output->out->insert(output->out->end(), data, data + count);
    } catch (const std::bad_alloc&) {
        output->failed = true;
        png_error(png, "out of memory");
    }
}

// Nothing is held back outside the vector, so there is nothing to flush.
void FlushNothing(png_structp) { }

struct CPngWrite {
    png_structp png { nullptr };
    png_infop info { nullptr };
    CPngOutput output;
    const CImageView* image { nullptr };
};

bool WritePng(CPngWrite& w)
{
    if (setjmp(png_jmpbuf(w.png)))
        return false;
    const CImageView& image = *w.image;
    png_set_write_fn(w.png, &w.output, WriteToMemory, FlushNothing);
    // The file's colour type follows `alpha`, not the bits per pixel: a 32-bit view without alpha
    // is stored as plain RGB.
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
        image.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    png_set_bgr(w.png);
    // 32 bits without alpha: the fourth byte is filler, not written.
    if (image.bitsPerPixel == 32 && !image.alpha)
        png_set_filler(w.png, 0, PNG_FILLER_AFTER);
    // The signed pitch lets a bottom-up picture be written top row first: with a pitch of -8, row
    // 2 starts 16 bytes before `top`.
    for (LONG y = 0; y < image.height; ++y)
        png_write_row(w.png, const_cast<png_bytep>(image.top + static_cast<ptrdiff_t>(y) * image.pitch));
    png_write_end(w.png, nullptr);
    return true;
}

} // namespace

bool DecodePng(const BYTE* data, size_t size, const ImageSink& sink)
{
    // The size test must come before the signature test, which reads 8 bytes.
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return false;
    // Allocated here, before the height is known, because ReadPng may be left by a jump and must
    // not own a vector. Hence room for the tallest picture allowed.
    std::vector<png_bytep> rows;
    try {
        rows.resize(kMaxImageSide);
    } catch (const std::bad_alloc&) {
        return false;
    }
    CPngRead r;
    r.input = CPngInput { data, size, 0 };
    r.rows = &rows;
    r.sink = &sink;
    // Null when memory runs out or the library does not match the header's version.
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    if (r.png == nullptr)
        return false;
    r.info = png_create_info_struct(r.png);
    const bool ok = r.info != nullptr && ReadPng(r);
    // Reached after success and after a jump alike, so libpng's memory is released on both paths.
    png_destroy_read_struct(&r.png, &r.info, nullptr);
    return ok;
}

bool EncodePng(const CImageView& image, std::vector<BYTE>& out)
{
    // Alpha needs a fourth byte, so a 24-bit view that claims it is refused before `out` is
    // touched.
    if (image.top == nullptr || (image.bitsPerPixel != 24 && image.bitsPerPixel != 32)
        || (image.alpha && image.bitsPerPixel != 32)
        || !IsImageSizeAllowed(static_cast<ULONGLONG>(image.width), static_cast<ULONGLONG>(image.height)))
        return false;
    // From here on a failure may leave `out` empty or with part of a file; its contents count only
    // when the result is true.
    out.clear();
    CPngWrite w;
    w.output.out = &out;
    w.image = &image;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    if (w.png == nullptr)
        return false;
    w.info = png_create_info_struct(w.png);
    const bool ok = w.info != nullptr && WritePng(w);
    png_destroy_write_struct(&w.png, &w.info);
    return ok && !w.output.failed;
}
