// The list view's custom drawing stages in both views, LVM_ARRANGE, and the
// info tip of a label the icon view cuts.
#include "platform/ui/CustomDraw.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowPixels.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Puts a list view with one short label and one overlong label under a popup window, then checks
// what it paints and what tip it shows. The popup's message hook records each NM_CUSTOMDRAW stage
// in stages and answers the first one with answerPrePaint, so a test chooses the stages by setting
// that field before it captures a paint. Captured pixels are then compared with the recorded
// stages and the item rectangles. The tip test instead moves the pointer over a label and pumps
// messages until the tooltip window changes.
constexpr char16_t kLong[] = u"A label far too long for its cell to show it whole in two lines";

class ListViewDrawTipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterControlClasses();
        parent = windows.Create(u"Page", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 100, 100, 500, 400 });
        // Each answer decides which stages follow: CDRF_NOTIFYITEMDRAW at CDDS_PREPAINT asks for
        // the item stages, CDRF_NOTIFYPOSTPAINT at CDDS_ITEMPREPAINT for that item's post-paint.
        // The drawing at the end is thus reached at CDDS_ITEMPOSTPAINT.
        windows.SetHook([this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (message != WM_NOTIFY || reinterpret_cast<NMHDR*>(lParam)->code != NM_CUSTOMDRAW)
                return std::nullopt;
            auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
            stages.push_back({ draw->nmcd.dwDrawStage, static_cast<int>(draw->nmcd.dwItemSpec), draw->nmcd.lItemlParam });
            if (draw->nmcd.dwDrawStage == CDDS_PREPAINT)
                return answerPrePaint;
            if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT)
                return CDRF_NOTIFYPOSTPAINT;
            // Over what the item drew: a green square at its bounds' corner.
            const RECT mark { draw->nmcd.rc.left, draw->nmcd.rc.top, draw->nmcd.rc.left + 4, draw->nmcd.rc.top + 4 };
            const HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
            FillRect(draw->nmcd.hdc, &mark, green);
            DeleteObject(green);
            return CDRF_DODEFAULT;
        });
        list = CreateWindowExW(0, WC_LISTVIEWW, nullptr, WS_CHILD | WS_VISIBLE | LVS_ICON, 0, 0, 400, 300, parent,
            reinterpret_cast<HMENU>(1), nullptr, nullptr);
        ASSERT_NE(list, nullptr);
        for (const auto& [index, text] : { std::pair { 0, u"Short" }, std::pair { 1, kLong } }) {
            LVITEMW item;
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = index;
            item.pszText = const_cast<LPWSTR>(text);
            // Offset from the index, so a stage that reported the index in place of the item's
            // data would be noticed: item 1 carries 101.
            item.lParam = 100 + index;
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        // Parks the pointer outside the popup, which ends at 500, 400, so no item starts out
        // hovered.
        user::MoveTo(POINT { 1000, 900 });
        user::Pump();
    }
    void TearDown() override { DestroyWindow(parent); }
    // LVM_GETITEMRECT reads the wanted part from the left field on entry and overwrites the
    // rectangle with the answer.
    RECT ItemRect(int item, LONG code) const
    {
        RECT r { code, 0, 0, 0 };
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&r));
        return r;
    }
    struct Stage {
        DWORD stage;
        int item;
        LPARAM data;
    };
    CRecordingClass windows;
    HWND parent { nullptr };
    HWND list { nullptr };
    std::vector<Stage> stages;
    LRESULT answerPrePaint { CDRF_NOTIFYITEMDRAW };
};

TEST_F(ListViewDrawTipTest, ItemStagesComeWhenAskedForInBothViewsWithTheItemsContext)
{
    for (const DWORD view : { LVS_ICON, LVS_REPORT }) {
        SCOPED_TRACE(view);
        // Replaces the whole style, so WS_CHILD and WS_VISIBLE have to be given again along with
        // the view.
        SetWindowLongPtrW(list, GWL_STYLE, WS_CHILD | WS_VISIBLE | view);
        EXPECT_EQ(SendMessageW(list, LVM_ARRANGE, LVA_DEFAULT, 0), TRUE);
        answerPrePaint = CDRF_NOTIFYITEMDRAW;
        // Emptied right before the capture, so that what is counted below comes from this one
        // paint.
        stages.clear();
        CWindowPixels pixels(list, PW_CLIENTONLY);
        ASSERT_TRUE(pixels.Ok());
        // One pre-paint and two stages for each of the two items: item 0 is at 1 and 2, item 1 at
        // 3 and 4.
        ASSERT_EQ(stages.size(), 5u);
        EXPECT_EQ(stages[0].stage, CDDS_PREPAINT);
        for (int item = 0; item < 2; ++item) {
            EXPECT_EQ(stages[1 + 2 * item].stage, CDDS_ITEMPREPAINT);
            EXPECT_EQ(stages[2 + 2 * item].stage, CDDS_ITEMPOSTPAINT);
            EXPECT_EQ(stages[2 + 2 * item].item, item);
            EXPECT_EQ(stages[2 + 2 * item].data, 100 + item);
            const RECT b = ItemRect(item, LVIR_BOUNDS);
            // One pixel in from the corner lies inside the 4 by 4 mark the hook fills.
            EXPECT_EQ(pixels.At(b.left + 1, b.top + 1), RGB(0, 255, 0)) << "drawn after the item, in the paint's context";
        }
        // Not asked for: the pre-paint stage alone.
        answerPrePaint = CDRF_DODEFAULT;
        InvalidateRect(list, nullptr, TRUE);
        stages.clear();
        CWindowPixels plain(list, PW_CLIENTONLY);
        ASSERT_EQ(stages.size(), 1u);
        const RECT b = ItemRect(0, LVIR_BOUNDS);
        EXPECT_NE(plain.At(b.left + 1, b.top + 1), RGB(0, 255, 0));
    }
}

TEST_F(ListViewDrawTipTest, TheInfoTipShowsTheWholeLabelTheIconViewCuts)
{
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_INFOTIP, LVS_EX_INFOTIP);
    // Goes to two different points, so the list sees the pointer move even if it already rested on
    // the label's centre.
    const auto hover = [&](int item) {
        const RECT label = ItemRect(item, LVIR_LABEL);
        const POINT at = user::OnScreen(list, user::Centre(label));
        user::MoveTo(POINT { at.x, at.y - 1 });
        user::MoveTo(at);
    };
    hover(1);
    HWND tip = nullptr;
    ASSERT_TRUE(user::PumpUntil([&] {
        // The search is by class alone and can find a tooltip that is still hidden, hence the
        // visibility check. The handle found stays in tip for the rest of the test.
        tip = FindWindowW(TOOLTIPS_CLASSW, nullptr);
        return tip != nullptr && IsWindowVisible(tip);
    }, 60000));
    TTTOOLINFOW info;
    WCHAR text[128] {};
    info.hwnd = list;
    info.uId = 1;
    info.lpszText = text;
    // The tool is named by hwnd and uId; the 128 is the buffer's size in characters, enough for
    // kLong's 63 and the terminator.
    SendMessageW(tip, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(CString(text), CString(kLong));

    // A label shown whole has no tip: the shown one goes, and its text is
    // none.
    hover(0);
    EXPECT_TRUE(user::PumpUntil([&] { return !IsWindowVisible(tip); }, 60000));
    // Wiped so that the long label left by the first query can't pass for the second one's answer.
    std::fill(std::begin(text), std::end(text), u'\0');
    SendMessageW(tip, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(CString(text), CString());
}

} // namespace
