// JPEG files through libjpeg. Output is 24-bit blue, green, red (grey and
// CMYK files are converted). libjpeg's errors, and its warning that the
// data ended early, come back through longjmp into the one frame that set
// it up, which holds no object with a destructor: a truncated file fails
// instead of reading as a grey lower part.

#include "platform/gdi/ImageCodecs.h"

#include "platform/gdi/Bitmaps.h"

#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// More scans than any encoder writes: libjpeg's progressive scripts have 10
// (6 for grey), cameras and optimisers a few dozen at most. Each scan makes
// libjpeg walk the whole picture again, so a file that repeats one small
// scan thousands of times would keep the decoder busy for minutes.
constexpr size_t kMaxJpegScans = 100;

bool IsRestartOrStuffing(BYTE code) { return code == 0x00 || (code >= 0xD0 && code <= 0xD7); }

// The start-of-scan markers of the stream, counted up to `limit` + 1, by
// walking its marker segments and skipping each scan's entropy-coded data
// (where 0xFF is followed only by stuffing, a restart or the next marker).
size_t CountJpegScans(const BYTE* data, size_t size, size_t limit)
{
    size_t scans = 0;
    size_t at = 2; // after the start of image
    while (at + 1 < size && scans <= limit) {
        if (data[at] != 0xFF || data[at + 1] == 0xFF) {
            ++at; // fill bytes, or what libjpeg skips with a warning
            continue;
        }
        const BYTE marker = data[at + 1];
        if (marker == 0xD9)
            break;
        if (marker == 0x01 || IsRestartOrStuffing(marker)) {
            at += 2;
            continue;
        }
        if (at + 3 >= size)
            break;
        const size_t length = (static_cast<size_t>(data[at + 2]) << 8) | data[at + 3];
        if (length < 2)
            break;
        at += 2 + length;
        if (marker != 0xDA)
            continue;
        ++scans;
        while (at + 1 < size && !(data[at] == 0xFF && !IsRestartOrStuffing(data[at + 1])))
            ++at;
    }
    return scans;
}

struct CJpegError {
    jpeg_error_mgr manager {};
    jmp_buf jump {};
};

[[noreturn]] void ExitOnError(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<CJpegError*>(cinfo->err)->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level)
{
    // Level -1 is a warning about the data; the end of the data coming too
    // soon is a truncated file.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        longjmp(reinterpret_cast<CJpegError*>(cinfo->err)->jump, 1);
}

void OnOutput(j_common_ptr) { }

struct CJpegRead {
    jpeg_decompress_struct cinfo {};
    CJpegError error;
    const BYTE* data { nullptr };
    size_t size { 0 };
    std::vector<BYTE>* line { nullptr };
    const ImageSink* sink { nullptr };
};

bool ReadJpeg(CJpegRead& r)
{
    if (setjmp(r.error.jump))
        return false;
    jpeg_mem_src(&r.cinfo, r.data, static_cast<unsigned long>(r.size));
    jpeg_read_header(&r.cinfo, TRUE);
    if (!IsImageSizeAllowed(r.cinfo.image_width, r.cinfo.image_height))
        return false;
    const bool cmyk = r.cinfo.jpeg_color_space == JCS_CMYK || r.cinfo.jpeg_color_space == JCS_YCCK;
    r.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&r.cinfo);
    const JDIMENSION width = r.cinfo.output_width;
    const JDIMENSION height = r.cinfo.output_height;
    if (!IsImageSizeAllowed(width, height) || r.cinfo.output_components != (cmyk ? 4 : 3))
        return false;
    BYTE* pixels = (*r.sink)(static_cast<LONG>(width), static_cast<LONG>(height), false);
    if (pixels == nullptr)
        return false;
    const size_t pitch = DibRowPitch(static_cast<LONG>(width), 24);
    while (r.cinfo.output_scanline < height) {
        BYTE* out = pixels + r.cinfo.output_scanline * pitch;
        JSAMPROW row = cmyk ? r.line->data() : out;
        if (jpeg_read_scanlines(&r.cinfo, &row, 1) != 1)
            return false;
        if (cmyk) {
            // Adobe's files hold the inks inverted: a byte of 255 is no ink.
            const bool inverted = r.cinfo.saw_Adobe_marker != 0;
            for (JDIMENSION x = 0; x < width; ++x) {
                const BYTE* p = row + 4 * x;
                auto ink = [&](int i) { return inverted ? p[i] : 255 - p[i]; };
                const int k = ink(3);
                out[3 * x + 0] = static_cast<BYTE>(ink(2) * k / 255);
                out[3 * x + 1] = static_cast<BYTE>(ink(1) * k / 255);
                out[3 * x + 2] = static_cast<BYTE>(ink(0) * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&r.cinfo);
    return true;
}

struct CJpegWrite {
    jpeg_compress_struct cinfo {};
    CJpegError error;
    unsigned char* buffer { nullptr };
    unsigned long size { 0 };
    const CImageView* image { nullptr };
    int quality { 75 };
};

bool WriteJpeg(CJpegWrite& w)
{
    if (setjmp(w.error.jump))
        return false;
    const CImageView& image = *w.image;
    jpeg_mem_dest(&w.cinfo, &w.buffer, &w.size);
    w.cinfo.image_width = static_cast<JDIMENSION>(image.width);
    w.cinfo.image_height = static_cast<JDIMENSION>(image.height);
    w.cinfo.input_components = image.bitsPerPixel / 8;
    w.cinfo.in_color_space = image.bitsPerPixel == 32 ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_set_defaults(&w.cinfo);
    jpeg_set_quality(&w.cinfo, w.quality, TRUE);
    jpeg_start_compress(&w.cinfo, TRUE);
    while (w.cinfo.next_scanline < w.cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.top + static_cast<ptrdiff_t>(w.cinfo.next_scanline) * image.pitch);
        jpeg_write_scanlines(&w.cinfo, &row, 1);
    }
    jpeg_finish_compress(&w.cinfo);
    return true;
}

} // namespace

bool DecodeJpeg(const BYTE* data, size_t size, const ImageSink& sink)
{
    if (data == nullptr || size < 3 || CountJpegScans(data, size, kMaxJpegScans) > kMaxJpegScans)
        return false;
    std::vector<BYTE> line;
    try {
        line.resize(4 * static_cast<size_t>(kMaxImageSide));
    } catch (const std::bad_alloc&) {
        return false;
    }
    CJpegRead r;
    r.data = data;
    r.size = size;
    r.line = &line;
    r.sink = &sink;
    r.cinfo.err = jpeg_std_error(&r.error.manager);
    r.error.manager.error_exit = ExitOnError;
    r.error.manager.emit_message = OnMessage;
    r.error.manager.output_message = OnOutput;
    jpeg_create_decompress(&r.cinfo);
    const bool ok = ReadJpeg(r);
    jpeg_destroy_decompress(&r.cinfo);
    return ok;
}

bool EncodeJpeg(const CImageView& image, int quality, std::vector<BYTE>& out)
{
    if (image.top == nullptr || (image.bitsPerPixel != 24 && image.bitsPerPixel != 32)
        || !IsImageSizeAllowed(static_cast<ULONGLONG>(image.width), static_cast<ULONGLONG>(image.height)))
        return false;
    CJpegWrite w;
    w.image = &image;
    w.quality = quality < 0 ? 0 : quality > 100 ? 100 : quality;
    w.cinfo.err = jpeg_std_error(&w.error.manager);
    w.error.manager.error_exit = ExitOnError;
    w.error.manager.output_message = OnOutput;
    jpeg_create_compress(&w.cinfo);
    const bool ok = WriteJpeg(w);
    jpeg_destroy_compress(&w.cinfo);
    bool copied = false;
    if (ok) {
        try {
            out.assign(w.buffer, w.buffer + w.size);
            copied = true;
        } catch (const std::bad_alloc&) {
        }
    }
    std::free(w.buffer);
    return copied;
}
