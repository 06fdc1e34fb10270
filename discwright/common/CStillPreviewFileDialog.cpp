/*
 * Delays, loads and paints a preview for the file chosen in the dialog. A name change restarts a
 * timer; when it fires, OnTimer asks SelectedPath for the file and, if it differs from the one
 * last handled, has UpdatePreview load it and repaint the picture box, which leads to OnDrawItem.
 * m_strPreviewed and m_hPreview carry the state between these steps. The dialog owns the bitmap
 * and frees it through DropPreview.
 */
#include "discwright/common/CStillPreviewFileDialog.h"

#include "platform/gdi/CImage.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/kernel/Paths.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Windows.h"

#include <sys/stat.h>

#include <string>

namespace {

constexpr DWORD kStillPreviewFlags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
// {3B0E0DD7-9958-4751-94F9-2F43ED4BE812}
constexpr GUID kStillPreviewCallSite { 0x3B0E0DD7, 0x9958, 0x4751, { 0x94, 0xF9, 0x2F, 0x43, 0xED, 0x4B, 0xE8, 0x12 } };

// Exactly the file named, and a regular one: a folder or a missing name is
// no picture.
bool IsExistingFile(const CString& path)
{
    // stat follows symbolic links, so a link to a regular file counts as one.
    std::string native;
    struct stat status {};
    return !path.IsEmpty() && WidePathToNative(path.View(), native) && ::stat(native.c_str(), &status) == 0
        && S_ISREG(status.st_mode);
}

} // namespace

IMPLEMENT_DYNAMIC(CStillPreviewFileDialog, CVekGuiFileDialog)

BEGIN_MESSAGE_MAP(CStillPreviewFileDialog, CVekGuiFileDialog)
    ON_WM_TIMER()
    ON_WM_DRAWITEM()
END_MESSAGE_MAP()

CStillPreviewFileDialog::CStillPreviewFileDialog(LPCWSTR fileName, LPCWSTR filter)
    : CVekGuiFileDialog(TRUE, nullptr, fileName, kStillPreviewFlags, filter, nullptr, kStillPreviewCallSite)
{
    m_ofn.Flags |= OFN_EXPLORER | OFN_ENABLETEMPLATE;
    m_ofn.Flags &= ~OFN_ENABLESIZING;
    m_ofn.hInstance = AfxFindDialogResourceHandle(IDD_STILL_PREVIEW);
    m_ofn.lpTemplateName = MAKEINTRESOURCEW(IDD_STILL_PREVIEW);
}

CStillPreviewFileDialog::~CStillPreviewFileDialog() { DropPreview(); }

void CStillPreviewFileDialog::OnFileNameChange()
{
    // Each change starts the rest over.
    KillTimer(kStillPreviewTimer);
    SetTimer(kStillPreviewTimer, kStillPreviewDelay);
}

void CStillPreviewFileDialog::OnTimer(UINT_PTR id)
{
    if (id != kStillPreviewTimer) {
        CVekGuiFileDialog::OnTimer(id);
        return;
    }
    // Window timers repeat, so this one is stopped here to fire once per rest.
    KillTimer(kStillPreviewTimer);
    CString path = SelectedPath();
    // Exactly: "A.png" and "a.png" are two pictures here.
    if (path == m_strPreviewed)
        return;
    if (!IsExistingFile(path))
        path.Empty();
    // Stored before loading, so a picture that fails to load is not tried again until another name
    // has been handled.
    m_strPreviewed = path;
    UpdatePreview();
}

CString CStillPreviewFileDialog::SelectedPath()
{
    if ((m_ofn.Flags & OFN_ALLOWMULTISELECT) == 0)
        return GetPathName();
    CString name;
    if (CWnd* parent = GetParent())
        if (CWnd* box = parent->GetDlgItem(kFileDialogName))
            box->GetWindowText(name);
    // When the box holds several quoted names, only the first is taken: in "a.png" "b.png" the
    // closing quote is at index 6, so Mid(1, 5) gives a.png. Without a closing quote, all the text
    // after the first one is the name.
    if (!name.IsEmpty() && name[0] == u'"') {
        const int close = name.Find(u'"', 1);
        name = close < 0 ? name.Mid(1) : name.Mid(1, close - 1);
    }
    const CString folder = GetFolderPath();
    if (name.IsEmpty() || folder.IsEmpty())
        return name;
    return folder.Right(1) == u"/" ? folder + name : folder + u"/" + name;
}

void CStillPreviewFileDialog::UpdatePreview()
{
    if (m_strPreviewed.IsEmpty()) {
        SetDlgItemTextW(m_hWnd, IDC_STILL_RESOLUTION, u"");
        DropPreview();
    } else {
        // Dropped before loading, so after a failed load there is no picture and OnDrawItem fills
        // the box with the face colour.
        DropPreview();
        // The image layer refuses damaged files and pictures beyond its
        // size bound; then there is no preview and the size stays.
        CImage image;
        if (SUCCEEDED(image.Load(m_strPreviewed.GetString()))) {
            CString size;
            size.Format(u"%d x %d", image.GetWidth(), image.GetHeight());
            SetDlgItemTextW(m_hWnd, IDC_STILL_RESOLUTION, size.GetString());
            // Detach hands the bitmap over to m_hPreview; otherwise the CImage would delete it on
            // leaving this block.
            m_hPreview = image.Detach();
        }
    }
    if (CWnd* box = GetDlgItem(IDC_STILL_PICTURE)) {
        box->Invalidate(TRUE);
        box->UpdateWindow();
    }
}

void CStillPreviewFileDialog::DropPreview()
{
    if (m_hPreview != nullptr)
        DeleteObject(m_hPreview);
    m_hPreview = nullptr;
}

void CStillPreviewFileDialog::OnDrawItem(int id, DRAWITEMSTRUCT* item)
{
    if (id != IDC_STILL_PICTURE || item == nullptr) {
        CVekGuiFileDialog::OnDrawItem(id, item);
        return;
    }
    const HDC dc = item->hDC;
    const RECT& area = item->rcItem;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (m_hPreview == nullptr) {
        const HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_3DFACE));
        FillRect(dc, &area, face);
        DeleteObject(face);
        return;
    }
    BITMAP shape {};
    GetObjectW(m_hPreview, sizeof shape, &shape);
    const int saved = SaveDC(dc);
    // A picture taller than the box once fitted to its width is cut at the
    // box's edges.
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    const HDC source = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(source, m_hPreview);
    if (shape.bmWidth <= width && shape.bmHeight <= height) {
        BitBlt(dc, area.left, area.top, shape.bmWidth, shape.bmHeight, source, 0, 0, SRCCOPY);
    } else {
        const HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
        FillRect(dc, &area, black);
        DeleteObject(black);
        SetStretchBltMode(dc, HALFTONE);
        // Fitted by width alone, with a 64-bit product so that large pictures do not overflow. In
        // a 160 x 120 box, a 1600 x 400 picture becomes 40 high and starts 40 down, while a 100 x
        // 400 one becomes 640 high and starts 260 above the box.
        const int fittedHeight = static_cast<int>(static_cast<long long>(shape.bmHeight) * width / shape.bmWidth);
        StretchBlt(dc, area.left, area.top + (height - fittedHeight) / 2, width, fittedHeight, source, 0, 0,
            shape.bmWidth, shape.bmHeight, SRCCOPY);
    }
    // The bitmap is taken out of the memory DC before that is deleted: DeleteObject fails on a
    // bitmap still selected into a DC, and DropPreview must be able to free this one.
    SelectObject(source, old);
    DeleteDC(source);
    RestoreDC(dc, saved);
}
