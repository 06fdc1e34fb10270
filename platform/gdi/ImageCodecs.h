#pragma once
// The image file codecs behind CImage: one reader per format (BMP of our
// own, PNG on libpng, JPEG on libjpeg, GIF on giflib) and the three writers
// (BMP, PNG, JPEG). Readers work on the file's bytes in memory, check the
// picture's size against the bound below before anything is allocated, and
// fail (false) on any damage, truncation included; they never throw.
//
// A reader hands its picture to a sink: after reading the header it asks
// the sink for the pixels (width, height, with alpha or not), then fills
// them top row first, rows DibRowPitch apart, blue first: 32 bits with
// straight alpha for a picture that has alpha (an alpha channel or a
// transparent colour), else 24 bits.

#include "platform/base/WinTypes.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Neither side above 16384 pixels and at most 32 Mi pixels (128 MiB at
// 32 bits): far beyond any menu picture, and small enough that a damaged
// header cannot make a reader ask for gigabytes.
constexpr LONG kMaxImageSide = 16384;
constexpr ULONGLONG kMaxImagePixels = 32ULL * 1024 * 1024;
// Files above this are not read at all.
constexpr ULONGLONG kMaxImageFileBytes = 256ULL * 1024 * 1024;

bool IsImageSizeAllowed(ULONGLONG width, ULONGLONG height);

// The pixels of a width × height picture, or null to refuse it.
using ImageSink = std::function<BYTE*(LONG width, LONG height, bool alpha)>;

enum class ImageFileFormat { Unknown, Bmp, Png, Jpeg, Gif };
// By the file's first bytes, not its name.
ImageFileFormat SniffImageFormat(const BYTE* data, size_t size);

bool DecodeBmp(const BYTE* data, size_t size, const ImageSink& sink);
bool DecodePng(const BYTE* data, size_t size, const ImageSink& sink);
bool DecodeJpeg(const BYTE* data, size_t size, const ImageSink& sink);
bool DecodeGif(const BYTE* data, size_t size, const ImageSink& sink);
bool DecodeImage(const BYTE* data, size_t size, const ImageSink& sink);

// Pixels to be written: 24 bits, or 32 (whose fourth byte is alpha when
// `alpha` is set, else ignored). `pitch` is the signed step from one row
// to the next below it.
struct CImageView {
    const BYTE* top { nullptr };
    int pitch { 0 };
    LONG width { 0 };
    LONG height { 0 };
    int bitsPerPixel { 24 };
    bool alpha { false };
};

// Whole files in memory; false when the encoder fails.
bool EncodeBmp(const CImageView& image, std::vector<BYTE>& out);
bool EncodePng(const CImageView& image, std::vector<BYTE>& out);
// Quality 0..100.
bool EncodeJpeg(const CImageView& image, int quality, std::vector<BYTE>& out);

// A decoded picture held in memory, for callers without a bitmap of their
// own (tests and fuzz targets).
struct CDecodedImage {
    LONG width { 0 };
    LONG height { 0 };
    bool alpha { false };
    std::vector<BYTE> pixels; // top-down, DibRowPitch apart
    CImageView View() const;
};
ImageSink SinkInto(CDecodedImage& image);
