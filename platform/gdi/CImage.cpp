/*
 * Holds one bitmap with a cached pointer to its top row, its signed pitch, size and depth, and
 * moves pictures between files, memory and device contexts. Create and Attach both end in Adopt,
 * which fills the cached fields; Detach clears them, and Destroy goes through it. Load lets the
 * decoder write straight into a picture made by Create, and Save gives the encoders a view of the
 * same pixels. Drawing borrows a memory context counted by GetDC and ReleaseDC.
 */
#include "platform/gdi/CImage.h"

#include "platform/base/WinError.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/ImageCodecs.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/ResourceScript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

bool ReadImageFile(const std::string& path, std::vector<BYTE>& bytes)
{
    return ReadRegularFile(path, kMaxImageFileBytes, bytes);
}

// Written beside the target and renamed over it.
bool WriteImageFile(const std::string& path, const std::vector<BYTE>& bytes)
{
    // In the same directory, so the rename stays within one file system and replaces the target in
    // one step.
    std::string staged = path + ".XXXXXX";
    // mkstemp writes the chosen name into the string, which rename and unlink then use.
    const int fd = ::mkstemp(staged.data());
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    // A write may take only part of the data, so the loop goes on from `done`. An interrupted call
    // is repeated; a result of 0 counts as failure, or the loop might not end.
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // The modes of a new file, not mkstemp's owner-only ones.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // umask can be read only by setting it, hence the two calls above. With a mask of 022 the file
    // gets mode 0644.
    ok = ok && ::fchmod(fd, 0666 & ~mask) == 0;
    // close stands first so that it runs even after a failure, and its own error counts too.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(staged.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(staged.c_str());
    return false;
}

std::string LowerExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: "/a.b/file" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

} // namespace

CImage::~CImage() { Destroy(); }

// The old picture goes before the arguments are checked, so a failed call leaves the image null.
BOOL CImage::Create(int width, int height, int bitsPerPixel, DWORD flags)
{
    Destroy();
    const bool alpha = (flags & createAlphaChannel) != 0;
    // INT32_MIN is refused because std::abs cannot represent its positive value.
    if ((bitsPerPixel != 24 && bitsPerPixel != 32) || (alpha && bitsPerPixel != 32) || height == INT32_MIN)
        return FALSE;
    BITMAPINFO info {};
    info.bmiHeader.biWidth = width;
    // A negative height asks for top-down rows, whatever sign the caller gave.
    info.bmiHeader.biHeight = -std::abs(height);
    info.bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    return bitmap != nullptr && Adopt(bitmap, alpha) ? TRUE : FALSE;
}

// Takes over the bitmap and caches where its pixels lie. The pointers stay good only while the
// bitmap lives, so the fields must be cleared before it is deleted. On false nothing has changed.
bool CImage::Adopt(HBITMAP bitmap, bool alpha)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDibSection* dib = objects.FindBitmap(bitmap);
    if (dib == nullptr)
        return false;
    const BITMAPINFOHEADER& header = dib->header;
    const int pitch = static_cast<int>(DibRowPitch(header.biWidth, header.biBitCount));
    const int rows = std::abs(header.biHeight);
    m_bitmap = bitmap;
    m_nWidth = header.biWidth;
    m_nHeight = rows;
    m_nBPP = header.biBitCount;
    m_bHasAlpha = alpha;
    if (header.biHeight < 0) {
        m_pTop = dib->bits.data();
        m_nPitch = pitch;
    } else {
        // The top row is stored last. With 10 rows of 40 bytes it starts at byte 360, and each
        // step down is -40.
        m_pTop = dib->bits.data() + static_cast<size_t>(rows - 1) * static_cast<size_t>(pitch);
        m_nPitch = -pitch;
    }
    return true;
}

void CImage::Destroy()
{
    // The context goes before the bitmap that is selected into it.
    if (m_dc != nullptr) {
        DeleteDC(m_dc);
        m_dc = nullptr;
        m_nDCRefs = 0;
    }
    if (HBITMAP bitmap = Detach())
        DeleteObject(bitmap);
}

HRESULT CImage::Load(LPCWSTR path)
{
    Destroy();
    std::string native;
    std::vector<BYTE> bytes;
    if (!WidePathToNative(path, native) || !ReadImageFile(native, bytes))
        return E_FAIL;
    // The decoder calls back once it knows the size and whether there is alpha; Create then makes
    // the picture and m_pTop tells the decoder where to write.
    const bool decoded = DecodeImage(bytes.data(), bytes.size(), [this](LONG width, LONG height, bool alpha) -> BYTE* {
        if (!IsImageSizeAllowed(static_cast<ULONGLONG>(width), static_cast<ULONGLONG>(height)))
            return nullptr;
        try {
            if (!Create(width, height, alpha ? 32 : 24, alpha ? createAlphaChannel : 0))
                return nullptr;
        } catch (const std::bad_alloc&) {
            // Running out of memory becomes a null buffer, which makes the decoder give up.
            return nullptr;
        }
        return m_pTop;
    });
    if (!decoded) {
        // The decoder can fail after Create has succeeded, so a half-filled picture is dropped
        // here.
        Destroy();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CImage::Save(LPCWSTR path) const
{
    std::string native;
    if (IsNull() || !WidePathToNative(path, native))
        return E_FAIL;
    const CImageView view { m_pTop, m_nPitch, m_nWidth, m_nHeight, m_nBPP, m_bHasAlpha };
    const std::string ext = LowerExtension(native);
    std::vector<BYTE> bytes;
    // Stays false for an extension matched by none of the branches, and then no file is touched.
    bool encoded = false;
    try {
        if (ext == "png")
            encoded = EncodePng(view, bytes);
        else if (ext == "bmp" || ext == "dib")
            encoded = EncodeBmp(view, bytes);
        else if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif")
            encoded = EncodeJpeg(view, 75, bytes);
    } catch (const std::bad_alloc&) {
        encoded = false;
    }
    return encoded && WriteImageFile(native, bytes) ? S_OK : E_FAIL;
}

HDC CImage::GetDC() const
{
    if (IsNull())
        return nullptr;
    // The context is made at the first call and kept while the count is above 0. Each successful
    // GetDC needs its ReleaseDC.
    if (m_dc == nullptr) {
        m_dc = CreateCompatibleDC(nullptr);
        if (m_dc == nullptr)
            return nullptr;
        // This fails, for one, while the bitmap is selected into another context.
        if (SelectObject(m_dc, m_bitmap) == HGDI_ERROR) {
            DeleteDC(m_dc);
            m_dc = nullptr;
            return nullptr;
        }
    }
    ++m_nDCRefs;
    return m_dc;
}

void CImage::ReleaseDC() const
{
    if (m_dc == nullptr || --m_nDCRefs > 0)
        return;
    DeleteDC(m_dc);
    m_dc = nullptr;
    m_nDCRefs = 0;
}

void* CImage::GetBits() { return m_pTop; }
const void* CImage::GetBits() const { return m_pTop; }

void* CImage::GetPixelAddress(int x, int y)
{
    if (IsNull() || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return nullptr;
    // The pitch may be negative, so the offset is computed in a signed type.
    return m_pTop + static_cast<ptrdiff_t>(y) * m_nPitch + static_cast<ptrdiff_t>(x) * (m_nBPP / 8);
}

void CImage::Attach(HBITMAP bitmap)
{
    Destroy();
    // The bitmap itself does not tell whether its fourth byte is alpha, so none is assumed.
    Adopt(bitmap, false);
}

bool CImage::IsDIBSection() const
{
    if (m_bitmap == nullptr)
        return false;
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    const CDibSection* dib = objects.FindBitmap(m_bitmap);
    return dib != nullptr && dib->dibSection;
}

HBITMAP CImage::Detach()
{
    // Deleting the context frees the bitmap from it, so that the new owner can select it
    // elsewhere.
    if (m_dc != nullptr) {
        DeleteDC(m_dc);
        m_dc = nullptr;
        m_nDCRefs = 0;
    }
    const HBITMAP bitmap = m_bitmap;
    m_bitmap = nullptr;
    m_pTop = nullptr;
    m_nPitch = m_nBPP = m_nWidth = m_nHeight = 0;
    m_bHasAlpha = false;
    return bitmap;
}

BOOL CImage::BitBlt(HDC target, int x, int y, DWORD rop) const
{
    return BitBlt(target, x, y, m_nWidth, m_nHeight, 0, 0, rop);
}

BOOL CImage::BitBlt(HDC target, int x, int y, int width, int height, int srcX, int srcY, DWORD rop) const
{
    // Counts as one more use, so a context the caller already holds survives the ReleaseDC below.
    const HDC dc = GetDC();
    if (dc == nullptr)
        return FALSE;
    const BOOL done = ::BitBlt(target, x, y, width, height, dc, srcX, srcY, rop);
    ReleaseDC();
    return done;
}

BOOL CImage::StretchBlt(HDC target, int x, int y, int width, int height, DWORD rop) const
{
    return StretchBlt(target, x, y, width, height, 0, 0, m_nWidth, m_nHeight, rop);
}

BOOL CImage::StretchBlt(HDC target, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
    int srcHeight, DWORD rop) const
{
    const HDC dc = GetDC();
    if (dc == nullptr)
        return FALSE;
    const BOOL done = ::StretchBlt(target, x, y, width, height, dc, srcX, srcY, srcWidth, srcHeight, rop);
    ReleaseDC();
    return done;
}
