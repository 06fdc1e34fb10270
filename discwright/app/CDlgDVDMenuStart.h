#pragma once
// The Start tab's panel (template 370): a picture control and two texts,
// all empty; the skin's drawing of the dialog is what the tab shows.

#include "makerlibs/vekgui/VekGuiDialog.h"
#include "platform/ui/CStatic.h"

class CDlgDVDMenu;

constexpr UINT IDD_DVD_MENU_START = 370;
constexpr int IDC_MENUSTART_PICTURE = 1595;

class CDlgDVDMenuStart : public CVekGuiDialog {
public:
    explicit CDlgDVDMenuStart(CDlgDVDMenu* mainDialog);
    ~CDlgDVDMenuStart() override;

    // Modeless, as a child of the main dialog.
    BOOL Create();

    void DoDataExchange(CDataExchange* dx) override;
    // Enter and Escape never close a page.
    void OnOK() override { }
    void OnCancel() override { }

private:
    CDlgDVDMenu* m_pMainDialog { nullptr };
    CStatic m_picture;
};
