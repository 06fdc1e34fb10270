/*
 * Shows the model's first, next and last play values as radio buttons and writes clicks straight
 * back into the model. The values live in the model of the main dialog's document; the buttons
 * only mirror them. UpdateFromModel sets the buttons and ends in UpdateEnables, both on opening
 * and after a notified model change, while the click handlers go the other way through Store. The
 * controls must be attached by the base OnInitDialog before either direction works.
 */
#include "discwright/app/CDlgDVDMenuCommand.h"

#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/menu/CDvdMenuModel.h"

namespace {

// The after-title and after-last choices: Lumen mode makes its own.
constexpr int kLumenHidden[] = { IDC_MENUCOMMAND_NEXT_GROUP, IDC_MENUCOMMAND_NEXT_MENU, IDC_MENUCOMMAND_NEXT_PLAY,
    IDC_MENUCOMMAND_LAST_GROUP, IDC_MENUCOMMAND_LAST_MENU, IDC_MENUCOMMAND_LAST_REPEAT, IDC_MENUCOMMAND_LAST_STOP, 0 };

int Checked(bool on) { return on ? BST_CHECKED : BST_UNCHECKED; }
bool IsChecked(const CButton& button) { return button.GetCheck() == BST_CHECKED; }

} // namespace

BEGIN_MESSAGE_MAP(CDlgDVDMenuCommand, CVekGuiDialog)
    ON_BN_CLICKED(IDC_MENUCOMMAND_LAST_MENU, &CDlgDVDMenuCommand::OnLastPlay)
    ON_BN_CLICKED(IDC_MENUCOMMAND_LAST_REPEAT, &CDlgDVDMenuCommand::OnLastPlay)
    ON_BN_CLICKED(IDC_MENUCOMMAND_LAST_STOP, &CDlgDVDMenuCommand::OnLastPlay)
    ON_BN_CLICKED(IDC_MENUCOMMAND_NEXT_MENU, &CDlgDVDMenuCommand::OnNextPlay)
    ON_BN_CLICKED(IDC_MENUCOMMAND_NEXT_PLAY, &CDlgDVDMenuCommand::OnNextPlay)
    ON_BN_CLICKED(IDC_MENUCOMMAND_FIRST_MENU, &CDlgDVDMenuCommand::OnFirstPlay)
    ON_BN_CLICKED(IDC_MENUCOMMAND_FIRST_PLAY, &CDlgDVDMenuCommand::OnFirstPlay)
END_MESSAGE_MAP()

CDlgDVDMenuCommand::CDlgDVDMenuCommand(CDlgDVDMenu* mainDialog)
    : CVekGuiDialog(IDD_DVD_MENU_COMMAND, mainDialog)
    , m_pMainDialog(mainDialog)
{
}

CDlgDVDMenuCommand::~CDlgDVDMenuCommand()
{
    // The window goes while the button members attached to its controls still exist.
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CDlgDVDMenuCommand::Create() { return CDialog::Create(IDD_DVD_MENU_COMMAND, m_pMainDialog); }

void CDlgDVDMenuCommand::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_MENUCOMMAND_NEXT_MENU, m_nextMenu);
    DDX_Control(dx, IDC_MENUCOMMAND_NEXT_PLAY, m_nextPlay);
    DDX_Control(dx, IDC_MENUCOMMAND_LAST_REPEAT, m_lastRepeat);
    DDX_Control(dx, IDC_MENUCOMMAND_LAST_MENU, m_lastMenu);
    DDX_Control(dx, IDC_MENUCOMMAND_LAST_STOP, m_lastStop);
    DDX_Control(dx, IDC_MENUCOMMAND_FIRST_MENU, m_firstMenu);
    DDX_Control(dx, IDC_MENUCOMMAND_FIRST_PLAY, m_firstPlay);
    DDX_Control(dx, IDC_MENUCOMMAND_FIRST_GROUP, m_groups[0]);
    DDX_Control(dx, IDC_MENUCOMMAND_NEXT_GROUP, m_groups[1]);
    DDX_Control(dx, IDC_MENUCOMMAND_LAST_GROUP, m_groups[2]);
}

BOOL CDlgDVDMenuCommand::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    // Needs the controls that the base call above has attached through DoDataExchange.
    UpdateFromModel();
    // The buttons are hidden, not skipped: UpdateFromModel still sets them and StoreChoices still
    // reads the hidden next choice.
    if (m_pMainDialog->m_Doc.IsLumenMode())
        for (const int* id = kLumenHidden; *id != 0; ++id)
            if (CWnd* window = GetDlgItem(*id))
                window->ShowWindow(SW_HIDE);
    return TRUE;
}

CDvdMenuModel& CDlgDVDMenuCommand::Model() const { return m_pMainDialog->m_Doc.GetModel(); }

void CDlgDVDMenuCommand::OnNotifyChange(int code, LPARAM param)
{
    switch (code) {
    case DVDMENU_CHANGE_MODEL_CLEARED:
    case DVDMENU_CHANGE_PROJECT_OPENED:
    case DVDMENU_CHANGE_MODEL_REPLACED:
    case DVDMENU_CHANGE_MODEL_RESTORED:
        UpdateFromModel();
        break;
    case DVDMENU_CHANGE_MENU_SWITCHED:
        OnMenuSwitched(param != 0);
        break;
    default:
        break;
    }
}

void CDlgDVDMenuCommand::UpdateFromModel()
{
    const CDvdMenuModel& model = Model();
    // A project may hold any value: what is not 0 plays, what is not a
    // known end goes back to the menu.
    m_firstPlay.SetCheck(Checked(model.m_nFirstPlay != 0));
    m_firstMenu.SetCheck(Checked(model.m_nFirstPlay == 0));
    m_nextPlay.SetCheck(Checked(model.m_nNextPlay != 0));
    m_nextMenu.SetCheck(Checked(model.m_nNextPlay == 0));
    m_lastRepeat.SetCheck(Checked(model.m_nLastPlay == 1));
    m_lastStop.SetCheck(Checked(model.m_nLastPlay == 2));
    // SetCheck does not clear the other buttons of a group, so both sides are set explicitly. A
    // stored last value of 7 fails the tests for 1 and 2 and checks this one.
    m_lastMenu.SetCheck(Checked(model.m_nLastPlay != 1 && model.m_nLastPlay != 2));
    UpdateEnables();
}

void CDlgDVDMenuCommand::UpdateEnables()
{
    // The last choice matters only when playback goes on from title to title; with "back to the
    // menu" checked its group is greyed but keeps its value.
    const bool next = IsChecked(m_nextPlay);
    m_groups[2].EnableWindow(next);
    m_lastRepeat.EnableWindow(next);
    m_lastStop.EnableWindow(next);
    // Back to a menu only when there is one to go back to.
    m_lastMenu.EnableWindow(next && Model().IsMenuUsed());
}

void CDlgDVDMenuCommand::OnMenuSwitched(BOOL on)
{
    for (CVekGuiButton* button : { &m_nextMenu, &m_nextPlay, &m_firstMenu, &m_firstPlay })
        button->EnableWindow(on);
    // Without a menu the model is forced to 1, 1 and 2. The earlier values are not kept, so
    // switching the menu on again starts from these.
    if (!on) {
        CDvdMenuModel& model = Model();
        Store(model.m_nFirstPlay, 1);
        Store(model.m_nNextPlay, 1);
        Store(model.m_nLastPlay, 2);
    }
    UpdateFromModel();
}

// The last choice is not read here; OnLastPlay has stored it on the click. Odd values are evened
// out: a stored 5 shows as play and comes back as 1.
void CDlgDVDMenuCommand::StoreChoices()
{
    CDvdMenuModel& model = Model();
    Store(model.m_nNextPlay, IsChecked(m_nextPlay) ? 1 : 0);
    Store(model.m_nFirstPlay, IsChecked(m_firstPlay) ? 1 : 0);
}

void CDlgDVDMenuCommand::Store(LONG& field, LONG value)
{
    // The model counts as modified even when the value is the same as before.
    field = value;
    Model().SetModified();
}

void CDlgDVDMenuCommand::OnLastPlay()
{
    Store(Model().m_nLastPlay, IsChecked(m_lastRepeat) ? 1 : IsChecked(m_lastStop) ? 2 : 0);
}

void CDlgDVDMenuCommand::OnNextPlay()
{
    Store(Model().m_nNextPlay, IsChecked(m_nextPlay) ? 1 : 0);
    // Only this choice governs other buttons, so the other two click handlers need no such call.
    UpdateEnables();
}

void CDlgDVDMenuCommand::OnFirstPlay() { Store(Model().m_nFirstPlay, IsChecked(m_firstPlay) ? 1 : 0); }
