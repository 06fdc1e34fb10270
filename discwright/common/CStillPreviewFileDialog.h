#pragma once
// The open-file dialog of still pictures (template 342): beside the list it
// shows the selected picture in a box and its size ("W x H"). The preview
// follows the selection once it has rested for 250 ms, so running through a
// folder loads nothing on the way. A large picture is fitted to the box's
// width and centred vertically, a small one drawn unscaled at its corner.

#include "makerlibs/vekgui/VekGuiFileDialog.h"

constexpr UINT IDD_STILL_PREVIEW = 342;

enum StillPreviewControl : int {
    IDC_STILL_RESOLUTION = 1452, // "W x H", right-aligned
    IDC_STILL_PLACEHOLDER = 1119,
    IDC_STILL_PICTURE = 1457,    // owner-drawn
};

constexpr UINT_PTR kStillPreviewTimer = 100;
constexpr UINT kStillPreviewDelay = 250;

class CStillPreviewFileDialog : public CVekGuiFileDialog {
    DECLARE_DYNAMIC(CStillPreviewFileDialog)
public:
    CStillPreviewFileDialog(LPCWSTR fileName, LPCWSTR filter);
    ~CStillPreviewFileDialog() override;

    void OnFileNameChange() override;
    void OnTimer(UINT_PTR id);
    void OnDrawItem(int id, DRAWITEMSTRUCT* item);
    DECLARE_MESSAGE_MAP()

    // The file previewed (empty for none), and its picture (null for none).
    const CString& GetPreviewedPath() const { return m_strPreviewed; }
    HBITMAP GetPreviewBitmap() const { return m_hPreview; }

private:
    CString SelectedPath();
    void UpdatePreview();
    void DropPreview();

    CString m_strPreviewed;
    HBITMAP m_hPreview { nullptr };
};
