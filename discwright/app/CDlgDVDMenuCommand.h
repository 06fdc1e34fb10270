#pragma once
// The Write tab's "Option" panel (template 334): what the player does when
// the disc is inserted, after each title and after the last one, as the
// model's FIRSTPLAY, NEXTPLAY and LASTPLAY. A click goes into the model at
// once; it is neither announced nor recorded for undo. A disc without a
// menu plays the first title, goes on to the next and stops after the last.
// In Lumen mode only the first-play choice shows.

#include "discwright/app/IDvdMenuCommandPage.h"
#include "discwright/common/DvdMenuChanges.h"
#include "makerlibs/vekgui/VekGuiDialog.h"

class CDlgDVDMenu;
class CDvdMenuModel;

constexpr UINT IDD_DVD_MENU_COMMAND = 334;

enum DvdMenuCommandControl : int {
    IDC_MENUCOMMAND_NEXT_MENU = 1418,   // NEXTPLAY 0
    IDC_MENUCOMMAND_NEXT_PLAY = 1419,   // NEXTPLAY 1
    IDC_MENUCOMMAND_LAST_REPEAT = 1421, // LASTPLAY 1
    IDC_MENUCOMMAND_LAST_MENU = 1420,   // LASTPLAY 0
    IDC_MENUCOMMAND_LAST_STOP = 1422,   // LASTPLAY 2
    IDC_MENUCOMMAND_FIRST_MENU = 1491,  // FIRSTPLAY 0
    IDC_MENUCOMMAND_FIRST_PLAY = 1496,  // FIRSTPLAY 1
    IDC_MENUCOMMAND_FIRST_GROUP = 1690,
    IDC_MENUCOMMAND_NEXT_GROUP = 1689,
    IDC_MENUCOMMAND_LAST_GROUP = 1691,
};

class CDlgDVDMenuCommand : public CVekGuiDialog, public IDvdMenuChangeTarget, public IDvdMenuCommandPage {
public:
    explicit CDlgDVDMenuCommand(CDlgDVDMenu* mainDialog);
    ~CDlgDVDMenuCommand() override;

    // Modeless, as a child of the main dialog.
    BOOL Create();

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }

    // Codes 9, 10, 23 and 24 show the model; 12 (param: the menu's new
    // state) switches the menu's choices.
    void OnNotifyChange(int code, LPARAM param) override;
    // The after-movie and first-play choices into the model, before a
    // project is saved or a disc is written.
    void StoreChoices() override;
    // The radio buttons from the model, then the enable rule.
    void UpdateFromModel();
    // What follows a title decides what can follow the last one.
    void UpdateEnables();

    // Handlers.
    void OnLastPlay();
    void OnNextPlay();
    void OnFirstPlay();
    DECLARE_MESSAGE_MAP()

private:
    CDvdMenuModel& Model() const;
    void OnMenuSwitched(BOOL on);
    void Store(LONG& field, LONG value);

    CDlgDVDMenu* m_pMainDialog { nullptr };
    CVekGuiButton m_nextMenu;
    CVekGuiButton m_nextPlay;
    CVekGuiButton m_lastRepeat;
    CVekGuiButton m_lastMenu;
    CVekGuiButton m_lastStop;
    CVekGuiButton m_firstMenu;
    CVekGuiButton m_firstPlay;
    CVekGuiGroupBox m_groups[3];
};
