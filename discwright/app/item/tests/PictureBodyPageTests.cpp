// The picture body page in the item dialog on a shipped style's page whose
// title buttons show frames of a movie ffmpeg makes, driven through
// SendInput: which controls show and which are enabled, the frame steps,
// the sliders' and the zoom box's timers, image files through the file
// dialog, the editor's timeline cursor through the editor peer, and the
// preview's drawing read back with PrintWindow.

#include "discwright/app/item/tests/PictureBodyPageFixture.h"

#include "discwright/engine/HostLink.h"
#include "makerlibs/trellink/Trellink.h"
#include "peers/kavel/EditorPeer.h"
#include "platform/kernel/Registry.h"
#include "platform/ui/CFileDialog.h"
#include "platform/ui/tests/ModalAnswers.h"
#include "skinlib/KavelEdition.h"

#include <cstring>
#include <optional>
#include <initializer_list>
#include <set>

namespace {

using PictureBodyPageTest = CPictureBodyPageFixture;

const std::set<int> kNormalShown { IDC_PICTURE_PREVIEW_FRAME, IDC_PICTURE_FILE, IDC_PICTURE_BROWSE, IDC_PICTURE_TIME,
    IDC_PICTURE_USE_FILE, IDC_PICTURE_PREVIEW, IDC_PICTURE_ZOOM_LABEL, IDC_PICTURE_ZOOM_SLIDER, IDC_PICTURE_ZOOM,
    IDC_PICTURE_PERCENT_LABEL };

std::set<int> With(std::set<int> shown, std::initializer_list<int> more)
{
    shown.insert(more);
    return shown;
}

TEST_F(PictureBodyPageTest, TheControlsShowByTheSourceAndTheState)
{
    const std::set<int> fileSource = With(kNormalShown, { IDC_PICTURE_FRAME_SLIDER, IDC_PICTURE_NEXT, IDC_PICTURE_PREVIOUS });
    const std::set<int> timeline = With(kNormalShown, { IDC_PICTURE_CHANGE });
    const std::set<int> picking { IDC_PICTURE_SET, IDC_PICTURE_CANCEL, IDC_PICTURE_HELP };
    const int button = TitleButton();
    ASSERT_GE(button, 0);
    Open(button);
    ASSERT_TRUE(Page().IsWindowVisible());
    EXPECT_EQ(Shown(), fileSource);

    // The Lumen mode picks every frame on the editor's timeline.
    m_doc.SetChapterMenuMode(TRUE);
    Page().UpdateControls();
    EXPECT_EQ(Shown(), timeline);
    ClickOn(Control(IDC_PICTURE_CHANGE));
    EXPECT_TRUE(Page().IsPicking());
    EXPECT_EQ(Shown(), picking);
    {
        // The hidden preview leaves nothing behind.
        const CWindowPixels pixels(Page().m_hWnd, PW_CLIENTONLY);
        EXPECT_EQ(pixels.Count(RectInParent(Control(IDC_PICTURE_PREVIEW_FRAME)), kPicturePreviewBack), 0);
    }
    ClickOn(Control(IDC_PICTURE_CANCEL));
    EXPECT_FALSE(Page().IsPicking());
    EXPECT_EQ(Shown(), timeline);
    // Another item leaves the pick.
    ClickOn(Control(IDC_PICTURE_CHANGE));
    const int other = StyleTextItem();
    ASSERT_GE(other, 0);
    m_owner.NotifyChange(ITEM_CHANGE_SELECTION, other, nullptr);
    Pump();
    EXPECT_FALSE(Page().IsPicking());
    m_doc.SetChapterMenuMode(FALSE);

    // A picture of its own, without a source: no timeline even then, no
    // Change, and always an image file.
    const int own = AddPicture(MakePng("own.png", "0x2060c0"));
    Open(own);
    EXPECT_EQ(Shown(), fileSource);
    EXPECT_TRUE(Checked(IDC_PICTURE_USE_FILE));
    for (const int id : { IDC_PICTURE_USE_FILE, IDC_PICTURE_FRAME_SLIDER, IDC_PICTURE_PREVIOUS, IDC_PICTURE_NEXT,
             IDC_PICTURE_CHANGE })
        EXPECT_FALSE(IsWindowEnabled(Control(id))) << id;
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_PICTURE_BROWSE)));
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_PICTURE_FILE)));
    EXPECT_EQ(TextOf(IDC_PICTURE_FILE), m_doc.GetItem(own)->GetPictureFile());

    // The menu switched off disables the rest as well; on again, the
    // controls follow the item once more.
    m_owner.NotifyChange(ITEM_CHANGE_MENU_SWITCHED, 0, nullptr);
    for (const int id : { IDC_PICTURE_USE_FILE, IDC_PICTURE_BROWSE, IDC_PICTURE_FILE })
        EXPECT_FALSE(IsWindowEnabled(Control(id))) << id;
    m_owner.NotifyChange(ITEM_CHANGE_MENU_SWITCHED, 1, nullptr);
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_PICTURE_BROWSE)));
    EXPECT_FALSE(IsWindowEnabled(Control(IDC_PICTURE_USE_FILE)));
}

// The page loads the zoom box itself when the dialog shows: that is no
// typing, and a text item stays a text item.
TEST_F(PictureBodyPageTest, ShowingTheDialogOnATextItemLeavesItAsItWas)
{
    const int label = StyleTextItem();
    ASSERT_GE(label, 0);
    const std::vector<BYTE> before = Bytes(label);
    Open(label);
    EXPECT_EQ(TextOf(IDC_PICTURE_ZOOM), CString(u"100"));
    Wait(50);
    EXPECT_EQ(m_doc.GetItem(label)->GetKind(), MENU_ITEM_TEXT);
    EXPECT_EQ(Bytes(label), before);
}

TEST_F(PictureBodyPageTest, StepsMoveOneFrameAndStopAtTheEnds)
{
    const int button = TitleButton();
    CDvdMenuItem& item = *m_doc.GetItem(button);
    item.SetThumbnailFrame(0);
    Open(button);
    LONG first = -1, last = -1;
    ASSERT_TRUE(m_doc.GetItemThumbnailRange(button, &first, &last));
    ASSERT_EQ(first, 0);
    ASSERT_GT(last, 1);
    EXPECT_EQ(SliderPos(IDC_PICTURE_FRAME_SLIDER), 0);
    EXPECT_FALSE(IsWindowEnabled(Control(IDC_PICTURE_PREVIOUS)));
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_PICTURE_NEXT)));

    // At the first frame a step back does nothing at all.
    const std::vector<BYTE> before = Bytes(button);
    m_owner.calls.clear();
    Page().OnPrevious();
    Wait(40);
    EXPECT_EQ(Bytes(button), before);
    EXPECT_TRUE(m_owner.calls.empty());

    ClickOn(Control(IDC_PICTURE_NEXT));
    EXPECT_EQ(SliderPos(IDC_PICTURE_FRAME_SLIDER), 1);
    EXPECT_EQ(item.GetThumbnailFrame(), 1);
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_PICTURE_PREVIOUS)));
    // The title stays the item's source: the frame can still be chosen.
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_PICTURE_USE_FILE)));
    EXPECT_FALSE(Checked(IDC_PICTURE_USE_FILE));
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_PICTURE_FRAME_SLIDER)));
    Wait(40);
    EXPECT_EQ(TextOf(IDC_PICTURE_TIME), m_doc.GetItemThumbnailTime(button));
    const CString atFirstStep = TextOf(IDC_PICTURE_TIME);

    // Up to the last frame, where the next step is disabled and does nothing.
    for (LONG frame = 2; frame <= last; ++frame)
        ClickOn(Control(IDC_PICTURE_NEXT));
    EXPECT_EQ(SliderPos(IDC_PICTURE_FRAME_SLIDER), last);
    EXPECT_FALSE(IsWindowEnabled(Control(IDC_PICTURE_NEXT)));
    // The time follows the frame.
    Wait(40);
    EXPECT_NE(TextOf(IDC_PICTURE_TIME), atFirstStep);
    Page().OnNext();
    EXPECT_EQ(item.GetThumbnailFrame(), last);
}

TEST_F(PictureBodyPageTest, ADragRendersOnceTheSliderRestsAndTheZoomWritesAfter300Ms)
{
    const int button = TitleButton();
    CDvdMenuItem& item = *m_doc.GetItem(button);
    item.SetThumbnailFrame(0);
    Open(button);
    const std::string announced = "change-from-dialog 16 " + std::to_string(button);

    // Pressed on the thumb and moved right in one burst. The input comes
    // before any timer, so the first announcement finds the slider where the
    // drag left it: nothing was rendered or announced on the way.
    m_owner.calls.clear();
    const HWND slider = Control(IDC_PICTURE_FRAME_SLIDER);
    POINT at = ThumbCentre(slider);
    user::MoveTo(user::OnScreen(slider, at));
    user::Button(MOUSEEVENTF_LEFTDOWN);
    for (int i = 0; i < 6; ++i) {
        at.x += 12;
        user::MoveTo(user::OnScreen(slider, at));
    }
    std::optional<int> atFirst;
    const auto watch = [&](MSG&) {
        if (!atFirst && m_owner.Count(announced) > 0)
            atFirst = SliderPos(IDC_PICTURE_FRAME_SLIDER);
    };
    // Resting with the button still down: rendered and announced.
    ASSERT_TRUE(user::PumpUntil([&] { return m_owner.Count(announced) > 0; }, 2000, watch));
    const int moved = SliderPos(IDC_PICTURE_FRAME_SLIDER);
    ASSERT_GT(moved, 0);
    EXPECT_EQ(atFirst.value_or(moved), moved);
    EXPECT_EQ(item.GetThumbnailFrame(), moved);
    EXPECT_NE(Page().GetPreviewBitmap(), nullptr);
    Mouse(MOUSEEVENTF_LEFTUP);

    // The zoom slider writes the item 300 ms after it settles.
    const HWND zoom = Control(IDC_PICTURE_ZOOM_SLIDER);
    ASSERT_EQ(item.GetZoom(), 100);
    at = ThumbCentre(zoom);
    user::MoveTo(user::OnScreen(zoom, at));
    Mouse(MOUSEEVENTF_LEFTDOWN);
    at.x += 30;
    user::MoveTo(user::OnScreen(zoom, at));
    const DWORD released = GetTickCount();
    Mouse(MOUSEEVENTF_LEFTUP);
    const int zoomed = SliderPos(IDC_PICTURE_ZOOM_SLIDER);
    ASSERT_GT(zoomed, 100);
    ASSERT_TRUE(user::PumpUntil([&] { return item.GetZoom() != 100; }, 60000));
    EXPECT_GE(GetTickCount() - released, kPictureZoomDelay - 10);
    EXPECT_EQ(item.GetZoom(), zoomed);
    Wait(30);
    CString shown;
    shown.Format(u"%d", zoomed);
    EXPECT_EQ(TextOf(IDC_PICTURE_ZOOM), shown);

    // Cancel stops what the timers still have to write: the item stays as
    // its snapshot holds it.
    ClickOn(GetDlgItem(m_dialog.m_hWnd, IDCANCEL));
    Open(button);
    const std::vector<BYTE> before = Bytes(button);
    at = ThumbCentre(zoom);
    user::MoveTo(user::OnScreen(zoom, at));
    Mouse(MOUSEEVENTF_LEFTDOWN);
    at.x -= 40;
    user::MoveTo(user::OnScreen(zoom, at));
    Mouse(MOUSEEVENTF_LEFTUP);
    ClickOn(GetDlgItem(m_dialog.m_hWnd, IDCANCEL));
    Wait(kPictureZoomDelay + 100);
    EXPECT_EQ(Bytes(button), before);
}

TEST_F(PictureBodyPageTest, TheZoomBoxTakesOnlyPlainNumbersAndTheSliderHoldsThemToItsRange)
{
    const int button = TitleButton();
    CDvdMenuItem& item = *m_doc.GetItem(button);
    Open(button);
    struct CCase {
        const char16_t* typed; // in place of what the box holds
        int slider;
    };
    for (const CCase c : { CCase { u"12", 12 }, CCase { u"250", 250 }, CCase { u"600", kPictureZoomMax } }) {
        SCOPED_TRACE(c.slider);
        TypeZoom(c.typed);
        // The box keeps the text as typed; the slider holds it to its range.
        EXPECT_EQ(TextOf(IDC_PICTURE_ZOOM), CString(c.typed));
        EXPECT_EQ(SliderPos(IDC_PICTURE_ZOOM_SLIDER), c.slider);
        ASSERT_TRUE(user::PumpUntil([&] { return item.GetZoom() == c.slider; }, 60000));
    }
    // A text that is no plain number changes nothing.
    TypeZoom(u"12");
    ASSERT_TRUE(user::PumpUntil([&] { return item.GetZoom() == 12; }, 60000));
    Wait(30);
    m_owner.calls.clear();
    const std::vector<BYTE> before = Bytes(button);
    Type(u"a");
    EXPECT_EQ(TextOf(IDC_PICTURE_ZOOM), CString(u"12a"));
    EXPECT_EQ(SliderPos(IDC_PICTURE_ZOOM_SLIDER), 12);
    Wait(40);
    EXPECT_EQ(Bytes(button), before);
    EXPECT_TRUE(m_owner.calls.empty());
}

TEST_F(PictureBodyPageTest, SetImageFileWithAPngMakesAPictureOfThatFileAndACancelledBrowseChangesNothing)
{
    const std::filesystem::path png = MakePng("sky.png", "0x2060c0");
    const int button = TitleButton();
    CDvdMenuItem& item = *m_doc.GetItem(button);
    Open(button);
    EXPECT_FALSE(IsWindowEnabled(Control(IDC_PICTURE_BROWSE)));
    ClickOn(Control(IDC_PICTURE_USE_FILE));
    EXPECT_TRUE(item.GetUseImageFile());
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_PICTURE_BROWSE)));
    EXPECT_FALSE(IsWindowEnabled(Control(IDC_PICTURE_FRAME_SLIDER)));

    auto isFileDialog = [](HWND window) { return GetDlgItem(window, kFileDialogName) != nullptr; };
    CString title;
    auto look = [&](HWND d) { CWnd::FromHandle(d)->GetWindowText(title); };
    auto choose = [&](HWND d) { SetWindowTextW(GetDlgItem(d, kFileDialogName), WidePath(png)); };
    auto press = [](int id) { return [id](HWND d) { SendMessageW(GetDlgItem(d, id), BM_CLICK, 0, 0); }; };
    const std::vector<BYTE> before = Bytes(button);
    m_owner.calls.clear();
    {
        const CModalAnswers answers(isFileDialog, { look, choose, press(IDCANCEL) });
        ClickOn(Control(IDC_PICTURE_BROWSE));
        EXPECT_EQ(CModalAnswers::Done(), 3u);
    }
    EXPECT_EQ(title, CString(u"Open Image"));
    EXPECT_EQ(Bytes(button), before);
    EXPECT_TRUE(m_owner.calls.empty());

    {
        const CModalAnswers answers(isFileDialog, { choose, press(IDOK) });
        ClickOn(Control(IDC_PICTURE_BROWSE));
    }
    EXPECT_EQ(item.GetPictureFile(), WidePath(png));
    EXPECT_EQ(TextOf(IDC_PICTURE_FILE), WidePath(png));
    EXPECT_TRUE(m_doc.IsPictureItem(button));
    EXPECT_TRUE(item.GetUseImageFile());
    // The preview is the file's picture.
    ASSERT_NE(Page().GetPreviewBitmap(), nullptr);
    const RECT preview = PreviewRect();
    const CWindowPixels pixels(Page().m_hWnd, PW_CLIENTONLY);
    ASSERT_TRUE(pixels.Ok());
    // ffmpeg's colour conversion may round a step off.
    const COLORREF centre = pixels.At((preview.left + preview.right) / 2, (preview.top + preview.bottom) / 2);
    EXPECT_NEAR(GetRValue(centre), 0x20, 3);
    EXPECT_NEAR(GetGValue(centre), 0x60, 3);
    EXPECT_NEAR(GetBValue(centre), 0xc0, 3);

    // Back to frames of the title.
    ClickOn(Control(IDC_PICTURE_USE_FILE));
    EXPECT_FALSE(item.GetUseImageFile());
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_PICTURE_FRAME_SLIDER)));
}

TEST_F(PictureBodyPageTest, ChangeShowsTheItemsFrameInTheEditorAndSetTakesTheCursorsFrame)
{
    CEditorPeer peer;
    ASSERT_TRUE(peer.Start());
    ASSERT_TRUE(peer.WaitReady());
    peer.Send("timeline 345");
    ASSERT_TRUE(peer.Sync());
    const int button = AddTimelineTitle();
    ASSERT_GE(button, 0);
    ASSERT_TRUE(user::PumpUntil([] { return IsHostLinkConnected(); }, 60000));
    CDvdMenuItem& item = *m_doc.GetItem(button);
    const LONG shownFrame = item.GetThumbnailFrame();
    Open(button);
    EXPECT_EQ(Shown(), With(kNormalShown, { IDC_PICTURE_CHANGE }));

    ClickOn(Control(IDC_PICTURE_CHANGE));
    EXPECT_TRUE(Page().IsPicking());
    const std::optional<CPeerRequest> shown = peer.WaitRequest(HOST_REQ_SHOW_FRAME);
    ASSERT_TRUE(shown.has_value()) << peer.Transcript();
    ASSERT_EQ(shown->payload.size(), 20u);
    // The content's own ID, as the record named it.
    const CHostContent* content = dynamic_cast<CPinoDocModel*>(item.GetLinkedSource())->GetHostContent();
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(content->m_info.m_id.IsZero());
    EXPECT_EQ(std::memcmp(shown->payload.data(), &content->m_info.m_id, 16), 0);
    DWORD frame = 0;
    std::memcpy(&frame, shown->payload.data() + 16, sizeof frame);
    EXPECT_EQ(frame, static_cast<DWORD>(shownFrame));

    m_owner.calls.clear();
    ClickOn(Control(IDC_PICTURE_SET));
    ASSERT_TRUE(peer.WaitRequest(HOST_REQ_TIMELINE_FRAME).has_value());
    EXPECT_EQ(item.GetThumbnailFrame(), 345);
    EXPECT_EQ(SliderPos(IDC_PICTURE_FRAME_SLIDER), 345);
    EXPECT_FALSE(Page().IsPicking());
    EXPECT_EQ(Shown(), With(kNormalShown, { IDC_PICTURE_CHANGE }));
    EXPECT_GE(m_owner.Count("change-from-dialog 16 " + std::to_string(button)), 1);
}

TEST_F(PictureBodyPageTest, TheZoomShrinksThePictureInsideAFrameOnly) { CheckZoomDrawing(); }

TEST_F(PictureBodyPageTest, TheHelpTextNamesTheBrellinEditionsEditor)
{
    s_environment->UseOwnProfile();
    RegisterTrellinkModule();
    const DWORD version = 0x00050000;
    const DWORD brellin = 0x200000;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTrellinkEditorKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr),
        ERROR_SUCCESS);
    RegSetValueExW(key, u"Version", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&version), sizeof version);
    RegSetValueExW(key, u"EditionFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&brellin), sizeof brellin);
    RegCloseKey(key);
    ResetKavelEditionCache();

    CDlgDVDMenuItemBodyPicture page(&m_owner, &m_dialog);
    ASSERT_TRUE(page.Create(m_dialog.GetBody()));
    char16_t text[256] {};
    GetWindowTextW(GetDlgItem(page.m_hWnd, IDC_PICTURE_HELP), text, 256);
    EXPECT_EQ(std::u16string(text),
        u"Please move a Time-line-Cursor with Brellin. \r\nIf you push [Setting] button, a thumbnail picture will change. ");
    // The first page, made before, names the editor by its own name.
    GetWindowTextW(Control(IDC_PICTURE_HELP), text, 256);
    EXPECT_NE(std::u16string(text).find(u"with Kavel."), std::u16string::npos);
    ResetKavelEditionCache();
}

} // namespace
