#pragma once
// What the picture page's tests share: the item dialog on a shipped style's
// page whose title buttons show frames of a movie ffmpeg makes, pictures
// made by ffmpeg, a title from an editor's timeline, the page's controls
// read back, and the preview's drawing checked by its pixels.

#include "discwright/app/item/CDlgDVDMenuItemBodyPicture.h"
#include "discwright/app/item/ItemDialogPages.h"
#include "discwright/app/item/tests/ItemDialogFixture.h"
#include "discwright/menu/CDvdMenuModel.h"
#include "platform/ui/ControlPaint.h"
#include "platform/ui/TrackBar.h"
#include "platform/ui/tests/WindowPixels.h"

#include <filesystem>
#include <set>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

// The timeline the editor hands over: no exported file, so its frames are
// black and no frame is asked of the editor.
constexpr const char16_t* kTimelineRecord = u"Dummy: ContentName=\"Trip\" Width=720 Height=480 fps=29.97 frame=900"
                                            u" inframe=0 outframe=899 ID=\"01000000020000000300000004000000\"";

class CPictureBodyPageFixture : public ItemDialogTest {
protected:
    CDlgDVDMenuItemBodyPicture& Page() { return *m_dialog.GetBody()->GetPicturePage(); }
    HWND Control(int id) { return GetDlgItem(Page().m_hWnd, id); }
    bool Checked(int id) { return SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    int SliderPos(int id) { return static_cast<int>(SendMessageW(Control(id), TBM_GETPOS, 0, 0)); }
    CString TextOf(int id)
    {
        char16_t text[512] {};
        GetWindowTextW(Control(id), text, 512);
        return CString(text);
    }
    // The page's controls whose own style says they show.
    std::set<int> Shown()
    {
        static constexpr int all[] = { IDC_PICTURE_PREVIOUS, IDC_PICTURE_NEXT, IDC_PICTURE_CHANGE, IDC_PICTURE_SET,
            IDC_PICTURE_CANCEL, IDC_PICTURE_USE_FILE, IDC_PICTURE_BROWSE, IDC_PICTURE_FRAME_SLIDER, IDC_PICTURE_FILE,
            IDC_PICTURE_PREVIEW_FRAME, IDC_PICTURE_PREVIEW, IDC_PICTURE_ZOOM_SLIDER, IDC_PICTURE_ZOOM, IDC_PICTURE_HELP,
            IDC_PICTURE_TIME, IDC_PICTURE_ZOOM_LABEL, IDC_PICTURE_PERCENT_LABEL };
        std::set<int> shown;
        for (const int id : all)
            if ((GetWindowLongPtrW(Control(id), GWL_STYLE) & WS_VISIBLE) != 0)
                shown.insert(id);
        return shown;
    }

    // The page's title button, which shows a frame of its title's movie.
    int TitleButton() const
    {
        for (int i = 1; i < m_doc.GetItemCount(); ++i)
            if (m_doc.IsPictureItem(i) && m_doc.GetItem(i)->GetLinkedSource() != nullptr)
                return i;
        return -1;
    }

    // Add Picture: a new picture item of that file in the middle of the page.
    int AddPicture(const std::filesystem::path& file)
    {
        int index = -1;
        CDvdMenuItem* item = m_doc.AddItem(&index);
        const RECT page = m_doc.GetItem(0)->GetRect();
        const LONG w = page.right - page.left, h = page.bottom - page.top;
        item->SetRect(RECT { w / 4, h / 4, 3 * w / 4, 3 * h / 4 });
        item->SetPictureFile(WidePath(file), TRUE);
        return index;
    }

    // A one-colour PNG made by ffmpeg in the suite's folder.
    static std::filesystem::path MakePng(const std::string& name, const std::string& colour)
    {
        const std::filesystem::path path = s_environment->Folder() / name;
        const std::string source = "color=c=" + colour + ":s=64x40";
        const std::string out = path.string();
        const char* argv[] = { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source.c_str(), "-frames:v", "1",
            out.c_str(), nullptr };
        pid_t pid = 0;
        int status = -1;
        if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0
            || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("ffmpeg could not make " + out);
        return path;
    }

    // A third title from the editor's timeline; its button on the page.
    int AddTimelineTitle()
    {
        std::unique_ptr<CPinoDocModel> source = CDvdMenuModel::CreateSourceModel(kTimelineRecord);
        if (source == nullptr || !source->IsHostContent())
            return -1;
        const CPinoDocModel* timeline = source.get();
        m_doc.GetModel().AddTitle(std::move(source));
        // Its button is on a title-menu page of its own.
        for (int page = 0; m_doc.MovePage(page, FALSE, TRUE, FALSE); ++page)
            for (int i = 1; i < m_doc.GetItemCount(); ++i)
                if (m_doc.IsPictureItem(i) && m_doc.GetItem(i)->GetLinkedSource() == timeline)
                    return i;
        return -1;
    }

    static POINT ThumbCentre(HWND slider)
    {
        const int minimum = static_cast<int>(SendMessageW(slider, TBM_GETRANGEMIN, 0, 0));
        const int maximum = static_cast<int>(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0));
        const int position = static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0));
        return user::Centre(TrackBarGeometry(slider, minimum, maximum, position).thumb);
    }
    static void Mouse(DWORD flags)
    {
        user::Button(flags);
        Pump();
    }
    // The zoom box's text selected, so typing replaces it.
    void TypeZoom(const std::u16string& text)
    {
        ClickOn(Control(IDC_PICTURE_ZOOM));
        SendMessageW(Control(IDC_PICTURE_ZOOM), EM_SETSEL, 0, -1);
        Type(text);
    }

    // The preview control in the page's client coordinates.
    RECT PreviewRect() { return RectInParent(Control(IDC_PICTURE_PREVIEW)); }
    std::vector<COLORREF> PreviewPixels()
    {
        const CWindowPixels pixels(Page().m_hWnd, PW_CLIENTONLY);
        const RECT r = PreviewRect();
        std::vector<COLORREF> out;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x)
                out.push_back(pixels.At(x, y));
        return out;
    }

    // A title button (its border frame on) at zoom 100 and then at a zoom
    // of 50 typed into the box: the movie's frame fills the preview, then
    // stands at half size in its middle with the grey around it. Without a
    // frame the slider's zoom changes nothing in the drawing.
    void CheckZoomDrawing()
    {
        const int button = TitleButton();
        ASSERT_GE(button, 0);
        CDvdMenuItem& item = *m_doc.GetItem(button);
        ASSERT_TRUE(item.HasFrame());
        Open(button);
        ASSERT_TRUE(Page().IsWindowVisible());
        ASSERT_NE(Page().GetPreviewBitmap(), nullptr);
        const RECT preview = PreviewRect();
        const LONG w = preview.right - preview.left, h = preview.bottom - preview.top;
        ASSERT_GT(w, 40);
        ASSERT_GT(h, 30);
        const COLORREF grey = kPicturePreviewBack;
        {
            const CWindowPixels pixels(Page().m_hWnd, PW_CLIENTONLY);
            ASSERT_TRUE(pixels.Ok());
            EXPECT_LT(pixels.Count(preview, grey), w * h / 10);
            // The frame around the preview is grey.
            const RECT frame = RectInParent(Control(IDC_PICTURE_PREVIEW_FRAME));
            EXPECT_EQ(pixels.At(frame.left, frame.top), grey);
            EXPECT_EQ(pixels.At(frame.right - 1, frame.bottom - 1), grey);
        }

        TypeZoom(u"50");
        ASSERT_TRUE(user::PumpUntil([&] { return item.GetZoom() == 50; }, 60000));
        Wait(30);
        const LONG hw = (w * 50 + 50) / 100, hh = (h * 50 + 50) / 100;
        const RECT half { preview.left + (w - hw) / 2, preview.top + (h - hh) / 2, 0, 0 };
        const RECT inside { half.left + 2, half.top + 2, half.left + hw - 2, half.top + hh - 2 };
        {
            const CWindowPixels pixels(Page().m_hWnd, PW_CLIENTONLY);
            const RECT bands[] = {
                { preview.left, preview.top, preview.right, half.top },
                { preview.left, half.top + hh, preview.right, preview.bottom },
                { preview.left, preview.top, half.left, preview.bottom },
                { half.left + hw, preview.top, preview.right, preview.bottom },
            };
            for (const RECT& band : bands)
                EXPECT_EQ(pixels.CountOther(band, grey), 0);
            EXPECT_LT(pixels.Count(inside, grey), (inside.right - inside.left) * (inside.bottom - inside.top) / 10);
        }

        item.SetFrameStyle(0);
        ASSERT_FALSE(item.HasFrame());
        SendMessageW(Control(IDC_PICTURE_ZOOM_SLIDER), TBM_SETPOS, TRUE, 100);
        Page().RenderPreview(FALSE);
        Pump();
        const std::vector<COLORREF> at100 = PreviewPixels();
        SendMessageW(Control(IDC_PICTURE_ZOOM_SLIDER), TBM_SETPOS, TRUE, 50);
        InvalidateRect(Control(IDC_PICTURE_PREVIEW), nullptr, FALSE);
        Pump();
        EXPECT_EQ(PreviewPixels(), at100);
    }
};
