// The tree view as a connection tree uses it: kinds of connection at the
// roots, documents below them and folders below those, every text and
// image left to the parent, which owns a record per item and frees it when
// the tree tells it the item is deleted. Input goes through SendInput.
#include "platform/ui/CTreeCtrl.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/TestBitmaps.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowPixels.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kTreeId = 1201;
constexpr int kImageSize = 16;
// The images: a kind's root, a document, a folder, a folder selected.
constexpr std::uint32_t kColours[] { 0x00C00000, 0x0000A000, 0x000000E0, 0x00E0A000 };
constexpr int kRootImage = 0, kDocumentImage = 1, kFolderImage = 2, kOpenFolderImage = 3;

COLORREF ColourOf(std::uint32_t c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// The parent's record of an item.
struct CRecord {
    std::u16string name;
    int image { 0 };
    static inline int live = 0;
    CRecord(std::u16string n, int i)
        : name(std::move(n))
        , image(i)
    {
        ++live;
    }
    ~CRecord() { --live; }
};

struct CHeard {
    UINT code { 0 };
    UINT action { 0 };
    HTREEITEM oldItem { nullptr };
    HTREEITEM newItem { nullptr };
};

class TreeViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterControlClasses();
        parent = windows.Create(u"Parent", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 40, 40, 540, 440 });
        windows.SetHook([this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (message != WM_NOTIFY || reinterpret_cast<const NMHDR*>(lParam)->idFrom != kTreeId)
                return std::nullopt;
            return Answer(reinterpret_cast<NMHDR*>(lParam));
        });
        tree = CreateWindowExW(0, WC_TREEVIEWW, nullptr, WS_CHILD | WS_VISIBLE, 10, 10, 240, 130, parent,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTreeId)), nullptr, nullptr);
        ASSERT_NE(tree, nullptr);
        // The styles a connection tree adds as it is created.
        SetWindowLongPtrW(tree, GWL_STYLE,
            GetWindowLongPtrW(tree, GWL_STYLE) | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS);
        images = ImageList_Create(kImageSize, kImageSize, ILC_COLOR24 | ILC_MASK, 4, 4);
        for (const std::uint32_t c : kColours) {
            const HBITMAP bitmap = SolidBitmap(kImageSize, kImageSize, c);
            ImageList_Add(images, bitmap, nullptr);
            DeleteObject(bitmap);
        }
        SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
        for (const char16_t* kind : { u"Q7 Server (FTP)", u"Q7 Server (SAN)", u"Local Storage" }) {
            const HTREEITEM root = Add(TVI_ROOT, kind, kRootImage);
            roots.push_back(root);
            for (int d = 1; d <= 2; ++d) {
                const HTREEITEM document = Add(root, std::u16string(kind).substr(0, 3) + u" doc " + char16_t(u'0' + d), kDocumentImage);
                documents.push_back(document);
                for (const char16_t* folder : { u"Clips", u"Proxies" })
                    folders.push_back(Add(document, folder, kFolderImage));
            }
        }
        SetForegroundWindow(parent);
        user::Pump();
        heard.clear();
        asked.clear();
    }
    void TearDown() override
    {
        DestroyWindow(parent);
        user::Pump();
        ImageList_Destroy(images);
        EXPECT_EQ(CRecord::live, 0) << "every record is freed through TVN_DELETEITEMW";
    }

    HTREEITEM Add(HTREEITEM under, const std::u16string& name, int image)
    {
        TVINSERTSTRUCTW insert;
        insert.hParent = under;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
        insert.item.pszText = LPSTR_TEXTCALLBACKW;
        insert.item.iImage = I_IMAGECALLBACK;
        insert.item.iSelectedImage = I_IMAGECALLBACK;
        insert.item.lParam = reinterpret_cast<LPARAM>(new CRecord(name, image));
        const auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
        EXPECT_NE(item, nullptr);
        return item;
    }

    // The parent's side: texts and images from its records, the records
    // freed as their items go, every notification heard.
    LRESULT Answer(NMHDR* header)
    {
        switch (header->code) {
        case TVN_GETDISPINFOW: {
            auto& item = reinterpret_cast<NMTVDISPINFOW*>(header)->item;
            const auto* record = reinterpret_cast<const CRecord*>(item.lParam);
            asked.push_back(item.hItem);
            askedSizes.push_back(item.cchTextMax);
            if (item.mask & TVIF_TEXT) {
                if (pointAtOwnText) {
                    item.pszText = const_cast<LPWSTR>(record->name.c_str());
                } else {
                    const size_t n = std::min<size_t>(record->name.size(), static_cast<size_t>(item.cchTextMax - 1));
                    std::copy_n(record->name.data(), n, item.pszText);
                    item.pszText[n] = 0;
                }
            }
            if (item.mask & TVIF_IMAGE)
                item.iImage = record->image;
            if (item.mask & TVIF_SELECTEDIMAGE)
                item.iSelectedImage = record->image == kFolderImage ? kOpenFolderImage : record->image;
            if (item.mask & TVIF_CHILDREN)
                item.cChildren = lazyChildren;
            return 0;
        }
        case TVN_DELETEITEMW: {
            const auto* info = reinterpret_cast<NMTREEVIEWW*>(header);
            deleted.push_back(info->itemOld.hItem);
            delete reinterpret_cast<CRecord*>(info->itemOld.lParam);
            if (onDelete)
                onDelete(info->itemOld.hItem);
            return 0;
        }
        case TVN_SELCHANGINGW:
        case TVN_SELCHANGEDW:
        case TVN_ITEMEXPANDINGW:
        case TVN_ITEMEXPANDEDW: {
            const auto* info = reinterpret_cast<NMTREEVIEWW*>(header);
            heard.push_back(CHeard { header->code, info->action, info->itemOld.hItem, info->itemNew.hItem });
            if (header->code == TVN_ITEMEXPANDINGW && onExpanding)
                return onExpanding(info->itemNew.hItem) ? 0 : 1;
            return header->code == TVN_SELCHANGINGW && refuseSelection ? 1 : 0;
        }
        default:
            heard.push_back(CHeard { header->code });
            return 0;
        }
    }

    std::vector<UINT> Codes(std::initializer_list<UINT> wanted) const
    {
        std::vector<UINT> out;
        for (const CHeard& h : heard)
            if (std::find(wanted.begin(), wanted.end(), h.code) != wanted.end())
                out.push_back(h.code);
        return out;
    }
    const CHeard* Last(UINT code) const
    {
        for (auto it = heard.rbegin(); it != heard.rend(); ++it)
            if (it->code == code)
                return &*it;
        return nullptr;
    }

    LRESULT Send(UINT message, WPARAM wParam, HTREEITEM item) const
    {
        return SendMessageW(tree, message, wParam, reinterpret_cast<LPARAM>(item));
    }
    HTREEITEM Next(HTREEITEM item, UINT code) const { return reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, code, item)); }
    HTREEITEM Selected() const { return Next(nullptr, TVGN_CARET); }
    UINT StateOf(HTREEITEM item) const
    {
        TVITEMW info;
        info.mask = TVIF_STATE;
        info.hItem = item;
        info.stateMask = ~0U;
        return SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info)) ? info.state : 0;
    }
    bool Expanded(HTREEITEM item) const { return (StateOf(item) & TVIS_EXPANDED) != 0; }
    RECT Rect(HTREEITEM item, bool textOnly) const
    {
        RECT r {};
        EXPECT_TRUE(TreeView_GetItemRect(tree, item, &r, textOnly));
        return r;
    }
    // The image's place: as high as the row, left of the label.
    RECT IconOf(HTREEITEM item) const
    {
        const RECT label = Rect(item, true);
        const LONG top = label.top + (label.bottom - label.top - kImageSize) / 2;
        return RECT { label.left - 1 - kImageSize, top, label.left - 1, top + kImageSize };
    }
    void ExpandRoots()
    {
        for (HTREEITEM root : roots)
            Send(TVM_EXPAND, TVE_EXPAND, root);
        user::Pump();
        heard.clear();
        asked.clear();
    }
    void ClickAt(POINT client, DWORD time = 0)
    {
        user::Click(user::OnScreen(tree, client), time);
        user::Pump();
    }
    void RightClickAt(POINT client)
    {
        user::MoveTo(user::OnScreen(tree, client));
        user::Button(MOUSEEVENTF_RIGHTDOWN);
        user::Button(MOUSEEVENTF_RIGHTUP);
        user::Pump();
    }
    void Keys(std::initializer_list<WORD> keys)
    {
        for (const WORD k : keys)
            user::Key(k);
        user::Pump();
    }
    LONG ClientBottom() const
    {
        RECT client {};
        GetClientRect(tree, &client);
        return client.bottom;
    }
    // Whether the item's row is in the client area (wholly or in part).
    bool OnScreen(HTREEITEM item) const
    {
        RECT r {};
        if (!TreeView_GetItemRect(tree, item, &r, FALSE))
            return false;
        RECT client {};
        GetClientRect(tree, &client);
        return r.bottom > 0 && r.top < client.bottom;
    }

    CRecordingClass windows;
    HWND parent { nullptr };
    HWND tree { nullptr };
    HIMAGELIST images { nullptr };
    std::vector<HTREEITEM> roots, documents, folders;
    std::vector<CHeard> heard;
    std::vector<HTREEITEM> asked;
    std::vector<int> askedSizes;
    std::vector<HTREEITEM> deleted;
    bool refuseSelection { false };
    bool pointAtOwnText { false };
    std::function<void(HTREEITEM)> onDelete;
    std::function<bool(HTREEITEM)> onExpanding; // false refuses
    int lazyChildren { 1 };
};

TEST_F(TreeViewTest, TextsAndImagesComeFromTheParentAndOnlyShownItemsAreAsked)
{
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 21);
    ExpandRoots(); // 3 roots and 6 documents: 9 rows, more than the client area holds
    InvalidateRect(tree, nullptr, TRUE);
    CWindowPixels pixels(tree, PW_CLIENTONLY);
    ASSERT_TRUE(pixels.Ok());
    ASSERT_FALSE(asked.empty());
    const std::set<HTREEITEM> askedOnce(asked.begin(), asked.end());
    for (HTREEITEM item : askedOnce)
        EXPECT_TRUE(OnScreen(item)) << "asked for an item the tree does not show";
    for (HTREEITEM folder : folders)
        EXPECT_EQ(askedOnce.count(folder), 0u) << "a folder of a collapsed document";
    EXPECT_FALSE(OnScreen(documents.back())) << "the last rows are below the client area";
    for (const int size : askedSizes)
        EXPECT_GT(size, 1);

    const COLORREF back = GetSysColor(COLOR_WINDOW);
    int shown = 0;
    for (HTREEITEM item = Next(nullptr, TVGN_FIRSTVISIBLE); item != nullptr && OnScreen(item); item = Next(item, TVGN_NEXTVISIBLE)) {
        const RECT label = Rect(item, true);
        if (label.bottom > ClientBottom())
            break;
        const bool isRoot = std::find(roots.begin(), roots.end(), item) != roots.end();
        const COLORREF colour = ColourOf(kColours[isRoot ? kRootImage : kDocumentImage]);
        EXPECT_EQ(pixels.Count(IconOf(item), colour), kImageSize * kImageSize);
        EXPECT_GT(pixels.CountOther(label, back), 5) << "the label's ink";
        // The label is as wide as its text: a root's name is the longest.
        EXPECT_GT(label.right - label.left, 20);
        ++shown;
    }
    EXPECT_GE(shown, 6);

    // A caller's own buffer goes to the parent as it is; a text longer
    // than it is cut to fit, also when the parent points at its own.
    WCHAR small[8] {};
    TVITEMW item;
    item.mask = TVIF_TEXT | TVIF_IMAGE;
    item.hItem = roots[0];
    item.pszText = small;
    item.cchTextMax = 8;
    askedSizes.clear();
    ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(std::u16string(small), u"Q7 Serv");
    EXPECT_EQ(item.iImage, kRootImage);
    EXPECT_EQ(askedSizes, (std::vector<int> { 8 }));
    pointAtOwnText = true;
    std::fill(std::begin(small), std::end(small), u'x');
    ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(std::u16string(small), u"Q7 Serv");
}

TEST_F(TreeViewTest, AClickSelectsAfterNmClickAndARefusedChangeKeepsTheOldSelection)
{
    ExpandRoots();
    ClickAt(user::Centre(Rect(documents[0], true)));
    EXPECT_EQ(GetFocus(), tree);
    EXPECT_EQ(Selected(), documents[0]);
    EXPECT_EQ(Codes({ NM_CLICK, TVN_SELCHANGINGW, TVN_SELCHANGEDW }),
        (std::vector<UINT> { NM_CLICK, TVN_SELCHANGINGW, TVN_SELCHANGEDW }));
    ASSERT_NE(Last(TVN_SELCHANGEDW), nullptr);
    EXPECT_EQ(Last(TVN_SELCHANGEDW)->oldItem, nullptr);
    EXPECT_EQ(Last(TVN_SELCHANGEDW)->newItem, documents[0]);
    EXPECT_EQ(Last(TVN_SELCHANGEDW)->action, TVC_BYMOUSE);
    EXPECT_EQ(StateOf(documents[0]) & TVIS_SELECTED, TVIS_SELECTED);

    // From one item to another: the old and the new.
    heard.clear();
    ClickAt(user::Centre(IconOf(roots[1])));
    EXPECT_EQ(Selected(), roots[1]);
    ASSERT_NE(Last(TVN_SELCHANGINGW), nullptr);
    EXPECT_EQ(Last(TVN_SELCHANGINGW)->oldItem, documents[0]);
    EXPECT_EQ(Last(TVN_SELCHANGINGW)->newItem, roots[1]);
    EXPECT_EQ(Last(TVN_SELCHANGEDW)->oldItem, documents[0]);
    EXPECT_EQ(StateOf(documents[0]) & TVIS_SELECTED, 0u);

    // The parent refuses: asked, and nothing changes.
    heard.clear();
    refuseSelection = true;
    ClickAt(user::Centre(Rect(documents[1], true)));
    EXPECT_EQ(Selected(), roots[1]);
    EXPECT_EQ(Codes({ TVN_SELCHANGINGW, TVN_SELCHANGEDW }), (std::vector<UINT> { TVN_SELCHANGINGW }));
    EXPECT_FALSE(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(documents[1])));
    EXPECT_EQ(Selected(), roots[1]);

    // Right of a label and on the empty rows below select nothing.
    refuseSelection = false;
    heard.clear();
    const RECT label = Rect(documents[0], true);
    ClickAt(POINT { label.right + 10, (label.top + label.bottom) / 2 });
    RECT client {};
    GetClientRect(tree, &client);
    SendMessageW(tree, WM_MOUSEWHEEL, MAKEWPARAM(0, -3 * WHEEL_DELTA), 0);
    ClickAt(POINT { 60, client.bottom - 3 });
    EXPECT_EQ(Selected(), roots[1]);
    EXPECT_EQ(Codes({ NM_CLICK, TVN_SELCHANGINGW }), (std::vector<UINT> { NM_CLICK, NM_CLICK }));
}

TEST_F(TreeViewTest, ButtonsAndDoubleClicksToggleARightClickSelectsNothing)
{
    ExpandRoots();
    // The plus button, left of the image.
    const RECT icon = IconOf(documents[0]);
    const POINT button { icon.left - 10, (icon.top + icon.bottom) / 2 };
    TVHITTESTINFO hit;
    hit.pt = button;
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))), documents[0]);
    EXPECT_EQ(hit.flags, TVHT_ONITEMBUTTON);
    ClickAt(button);
    EXPECT_TRUE(Expanded(documents[0]));
    EXPECT_EQ(Selected(), nullptr) << "a button only toggles";
    EXPECT_EQ(Codes({ TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW }), (std::vector<UINT> { TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW }));
    EXPECT_EQ(Last(TVN_ITEMEXPANDEDW)->action, TVE_EXPAND);
    EXPECT_EQ(Last(TVN_ITEMEXPANDEDW)->newItem, documents[0]);
    EXPECT_EQ(Next(documents[0], TVGN_NEXTVISIBLE), folders[0]);
    heard.clear();
    ClickAt(button);
    EXPECT_FALSE(Expanded(documents[0]));
    EXPECT_EQ(Last(TVN_ITEMEXPANDEDW)->action, TVE_COLLAPSE);

    // A double click on a label: selected by the first click, toggled by
    // the second, told as NM_DBLCLK.
    heard.clear();
    const POINT label = user::Centre(Rect(documents[1], true));
    ClickAt(label, 5000);
    ClickAt(label, 5100);
    EXPECT_EQ(Selected(), documents[1]);
    EXPECT_TRUE(Expanded(documents[1]));
    EXPECT_EQ(Codes({ NM_DBLCLK }).size(), 1u);
    ClickAt(label, 8000);
    ClickAt(label, 8100);
    EXPECT_FALSE(Expanded(documents[1]));
    // A folder has no children: a double click on it only reports.
    Send(TVM_EXPAND, TVE_EXPAND, documents[0]);
    heard.clear();
    const POINT folder = user::Centre(Rect(folders[1], true));
    ClickAt(folder, 11000);
    ClickAt(folder, 11100);
    EXPECT_EQ(Codes({ NM_DBLCLK, TVN_ITEMEXPANDINGW }), (std::vector<UINT> { NM_DBLCLK }));

    // A right click: NM_RCLICK, the selection as it was.
    heard.clear();
    const HTREEITEM top = Next(nullptr, TVGN_FIRSTVISIBLE);
    ASSERT_NE(top, folders[1]);
    RightClickAt(user::Centre(Rect(top, true)));
    EXPECT_EQ(Codes({ NM_RCLICK, TVN_SELCHANGINGW }), (std::vector<UINT> { NM_RCLICK }));
    EXPECT_EQ(Selected(), folders[1]);
}

TEST_F(TreeViewTest, KeysMoveTheSelectionExpandAndCollapse)
{
    ExpandRoots();
    Send(TVM_SELECTITEM, TVGN_CARET, roots[0]);
    SetFocus(tree);
    heard.clear();
    Keys({ VK_DOWN });
    EXPECT_EQ(Selected(), documents[0]);
    EXPECT_EQ(Last(TVN_SELCHANGEDW)->action, TVC_BYKEYBOARD);
    EXPECT_EQ(Codes({ TVN_KEYDOWN }).size(), 1u);
    Keys({ VK_RIGHT }); // expands
    EXPECT_TRUE(Expanded(documents[0]));
    EXPECT_EQ(Selected(), documents[0]);
    Keys({ VK_RIGHT }); // to the first child
    EXPECT_EQ(Selected(), folders[0]);
    Keys({ VK_DOWN, VK_DOWN });
    EXPECT_EQ(Selected(), documents[1]);
    Keys({ VK_UP, VK_LEFT }); // the folder's parent
    EXPECT_EQ(Selected(), documents[0]);
    Keys({ VK_LEFT }); // collapses
    EXPECT_FALSE(Expanded(documents[0]));
    Keys({ VK_LEFT }); // the root
    EXPECT_EQ(Selected(), roots[0]);

    // The keypad's keys: "+" expands, "-" collapses, "*" expands all below.
    Keys({ VK_SUBTRACT });
    EXPECT_FALSE(Expanded(roots[0]));
    EXPECT_EQ(Next(roots[0], TVGN_NEXTVISIBLE), roots[1]);
    Keys({ VK_ADD });
    EXPECT_TRUE(Expanded(roots[0]));
    EXPECT_FALSE(Expanded(documents[1]));
    Keys({ VK_MULTIPLY });
    EXPECT_TRUE(Expanded(documents[0]));
    EXPECT_TRUE(Expanded(documents[1]));
    EXPECT_FALSE(Expanded(documents[2])) << "only below the selection";

    // Home and End; the selection stays in view.
    Keys({ VK_END });
    EXPECT_EQ(Selected(), documents[5]);
    EXPECT_TRUE(OnScreen(documents[5]));
    EXPECT_FALSE(OnScreen(roots[0]));
    Keys({ VK_HOME });
    EXPECT_EQ(Selected(), roots[0]);
    EXPECT_EQ(Next(nullptr, TVGN_FIRSTVISIBLE), roots[0]);
    // Collapsing the item above the selection selects it.
    Send(TVM_SELECTITEM, TVGN_CARET, folders[1]);
    heard.clear();
    Send(TVM_EXPAND, TVE_COLLAPSE, documents[0]);
    EXPECT_EQ(Selected(), documents[0]);
    EXPECT_EQ(Last(TVN_SELCHANGEDW)->oldItem, folders[1]);
}

TEST_F(TreeViewTest, HitTestsNameThePartHit)
{
    ExpandRoots();
    Send(TVM_EXPAND, TVE_EXPAND, documents[0]);
    const RECT label = Rect(documents[0], true);
    const RECT row = Rect(documents[0], false);
    const RECT icon = IconOf(documents[0]);
    const LONG mid = (row.top + row.bottom) / 2;
    Send(TVM_EXPAND, TVE_COLLAPSE, roots[1]);
    Send(TVM_EXPAND, TVE_COLLAPSE, roots[2]); // seven rows, the client area's lowest empty
    RECT client {};
    GetClientRect(tree, &client);
    struct CCase {
        POINT pt;
        UINT flags;
        HTREEITEM item;
    } const cases[] = {
        { { (label.left + label.right) / 2, mid }, TVHT_ONITEMLABEL, documents[0] },
        { { icon.left + 3, mid }, TVHT_ONITEMICON, documents[0] },
        { { icon.left - 10, mid }, TVHT_ONITEMBUTTON, documents[0] },
        { { 4, mid }, TVHT_ONITEMINDENT, documents[0] },
        { { label.right + 6, mid }, TVHT_ONITEMRIGHT, documents[0] },
        { { IconOf(folders[0]).left - 10, (Rect(folders[0], false).top + Rect(folders[0], false).bottom) / 2 }, TVHT_ONITEMINDENT, folders[0] },
        { { 40, client.bottom - 2 }, TVHT_NOWHERE, nullptr },
        { { 40, -5 }, TVHT_ABOVE, nullptr },
        { { client.right + 3, client.bottom + 3 }, TVHT_BELOW | TVHT_TORIGHT, nullptr },
    };
    SendMessageW(tree, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
    for (const CCase& c : cases) {
        TVHITTESTINFO hit;
        hit.pt = c.pt;
        const auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        EXPECT_EQ(hit.flags, c.flags) << c.pt.x << "," << c.pt.y;
        EXPECT_EQ(item, c.item) << c.pt.x << "," << c.pt.y;
    }
}

TEST_F(TreeViewTest, DeletingAnItemTellsOfEachOneAndHandlesStopWorking)
{
    // A root with two documents of two folders each: seven items.
    ASSERT_TRUE(Send(TVM_DELETEITEM, 0, roots[1]));
    ASSERT_EQ(deleted.size(), 7u);
    EXPECT_EQ(std::set<HTREEITEM>(deleted.begin(), deleted.end()).size(), 7u) << "each item once";
    EXPECT_EQ(deleted.front(), roots[1]);
    EXPECT_EQ(CRecord::live, 14);
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 14);
    EXPECT_EQ(Next(roots[0], TVGN_NEXT), roots[2]);

    // The deleted handles (and another tree's) fail and touch nothing.
    const HWND other = CreateWindowExW(0, WC_TREEVIEWW, nullptr, WS_CHILD, 0, 0, 50, 50, parent, nullptr, nullptr, nullptr);
    TVINSERTSTRUCTW insert;
    insert.hParent = TVI_ROOT;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = const_cast<LPWSTR>(u"Elsewhere");
    const auto foreign = reinterpret_cast<HTREEITEM>(SendMessageW(other, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    ASSERT_NE(foreign, nullptr);
    for (HTREEITEM gone : { roots[1], folders[5], foreign }) {
        TVITEMW item;
        item.mask = TVIF_PARAM | TVIF_STATE;
        item.hItem = gone;
        EXPECT_FALSE(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        EXPECT_FALSE(SendMessageW(tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        EXPECT_FALSE(Send(TVM_EXPAND, TVE_EXPAND, gone));
        EXPECT_FALSE(Send(TVM_SELECTITEM, TVGN_CARET, gone));
        EXPECT_FALSE(Send(TVM_DELETEITEM, 0, gone));
        EXPECT_FALSE(Send(TVM_ENSUREVISIBLE, 0, gone));
        EXPECT_EQ(Next(gone, TVGN_CHILD), nullptr);
        RECT r {};
        EXPECT_FALSE(TreeView_GetItemRect(tree, gone, &r, TRUE));
        insert.hParent = gone;
        EXPECT_EQ(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)), 0);
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = gone;
        EXPECT_EQ(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)), 0);
        insert.hInsertAfter = TVI_LAST;
    }
    EXPECT_EQ(deleted.size(), 7u);
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 14);
    DestroyWindow(other);
}

// What programs do: insert at the front or after a sibling, walk the
// tree, expand (a program is told only until an item was first expanded),
// load children as a parent expands, and bring an item into view.
TEST_F(TreeViewTest, ProgramsInsertWalkExpandAndBringItemsIntoView)
{
    TVINSERTSTRUCTW insert;
    insert.hParent = roots[0];
    insert.hInsertAfter = documents[0];
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = const_cast<LPWSTR>(u"Between");
    const auto between = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    insert.hInsertAfter = TVI_FIRST;
    const auto front = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    insert.hInsertAfter = folders[0]; // not a child of the root: refused
    EXPECT_EQ(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)), 0);
    EXPECT_EQ(Next(roots[0], TVGN_CHILD), front);
    EXPECT_EQ(Next(front, TVGN_NEXT), documents[0]);
    EXPECT_EQ(Next(documents[0], TVGN_NEXT), between);
    EXPECT_EQ(Next(between, TVGN_NEXT), documents[1]);
    EXPECT_EQ(Next(documents[1], TVGN_PREVIOUS), between);
    EXPECT_EQ(Next(documents[1], TVGN_NEXT), nullptr);
    EXPECT_EQ(Next(between, TVGN_PARENT), roots[0]);
    EXPECT_EQ(Next(roots[0], TVGN_PARENT), nullptr);
    EXPECT_EQ(Next(nullptr, TVGN_ROOT), roots[0]);
    EXPECT_EQ(Next(TVI_ROOT, TVGN_CHILD), roots[0]);
    EXPECT_EQ(Next(roots[0], TVGN_NEXTVISIBLE), roots[1]) << "collapsed";
    EXPECT_EQ(Next(folders[0], TVGN_NEXTVISIBLE), nullptr) << "not shown";
    EXPECT_EQ(Next(nullptr, TVGN_LASTVISIBLE), roots[2]);

    // TVM_EXPAND: told the first time only; toggles; an item without
    // children does not expand.
    EXPECT_TRUE(Send(TVM_EXPAND, TVE_TOGGLE, roots[0]));
    EXPECT_TRUE(Expanded(roots[0]));
    EXPECT_TRUE(Send(TVM_EXPAND, TVE_TOGGLE, roots[0]));
    EXPECT_FALSE(Expanded(roots[0]));
    EXPECT_TRUE(Send(TVM_EXPAND, TVE_EXPAND, roots[0]));
    EXPECT_EQ(Codes({ TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW }), (std::vector<UINT> { TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW }));
    EXPECT_EQ(StateOf(roots[0]) & TVIS_EXPANDEDONCE, TVIS_EXPANDEDONCE);
    EXPECT_FALSE(Send(TVM_EXPAND, TVE_EXPAND, between));
    EXPECT_FALSE(Send(TVM_EXPAND, TVE_EXPAND, folders[0]));

    // A count left to the parent: a button before any child exists; the
    // parent fills the item as it expands, and may refuse.
    TVINSERTSTRUCTW lazy;
    lazy.hParent = roots[2];
    lazy.item.mask = TVIF_TEXT | TVIF_CHILDREN | TVIF_PARAM;
    lazy.item.pszText = const_cast<LPWSTR>(u"Lazy");
    lazy.item.cChildren = I_CHILDRENCALLBACK;
    lazy.item.lParam = reinterpret_cast<LPARAM>(new CRecord(u"Lazy", kDocumentImage));
    const auto later = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&lazy)));
    Send(TVM_EXPAND, TVE_COLLAPSE, roots[0]);
    Send(TVM_EXPAND, TVE_EXPAND, roots[2]);
    SetFocus(tree);
    bool refuse = true;
    onExpanding = [&](HTREEITEM item) {
        if (item == later && !refuse && Next(later, TVGN_CHILD) == nullptr)
            Add(later, u"Loaded", kFolderImage);
        return !refuse;
    };
    const RECT row = Rect(later, false);
    const POINT button { IconOf(later).left - 19 / 2, (row.top + row.bottom) / 2 };
    TVHITTESTINFO hit;
    hit.pt = button;
    SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    EXPECT_EQ(hit.flags, TVHT_ONITEMBUTTON);
    ClickAt(button);
    EXPECT_FALSE(Expanded(later)) << "refused";
    refuse = false;
    ClickAt(button); // a quick second press on a button toggles as well
    EXPECT_TRUE(Expanded(later));
    EXPECT_NE(Next(later, TVGN_CHILD), nullptr);
    // Answered 0: no button, nothing to expand.
    lazyChildren = 0;
    Send(TVM_EXPAND, TVE_COLLAPSE, later);
    EXPECT_FALSE(Send(TVM_EXPAND, TVE_EXPAND, later));
    SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    EXPECT_EQ(hit.flags, TVHT_ONITEMINDENT);
    onExpanding = nullptr;

    // Into view: a hidden item's parents are expanded (the answer is then
    // 0); an item below the rows shown is scrolled to (non-zero).
    EXPECT_FALSE(Send(TVM_ENSUREVISIBLE, 0, folders[3]));
    EXPECT_TRUE(Expanded(roots[0]));
    EXPECT_TRUE(Expanded(documents[1]));
    EXPECT_TRUE(OnScreen(folders[3]));
    SendMessageW(tree, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
    EXPECT_FALSE(OnScreen(later));
    EXPECT_TRUE(Send(TVM_ENSUREVISIBLE, 0, later));
    EXPECT_TRUE(OnScreen(later));
    EXPECT_TRUE(Send(TVM_SELECTITEM, TVGN_FIRSTVISIBLE, documents[0]));
    EXPECT_EQ(Next(nullptr, TVGN_FIRSTVISIBLE), documents[0]);
}

// A parent that changes the tree while it is told of deletions: the
// items it deletes there are told of once, those it adds under a deleted
// item go with it, told of too.
TEST_F(TreeViewTest, ChangesMadeWhileDeletionsAreToldAreTakenIntoAccount)
{
    HTREEITEM added = nullptr;
    onDelete = [&](HTREEITEM item) {
        if (item == documents[0]) {
            EXPECT_TRUE(Send(TVM_DELETEITEM, 0, folders[1])); // a child not yet told of
            added = Add(documents[0], u"Late", kFolderImage);
        }
        TVITEMW info;
        info.mask = TVIF_PARAM;
        info.hItem = item;
        EXPECT_TRUE(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info))) << "still in the tree";
    };
    ASSERT_TRUE(Send(TVM_DELETEITEM, 0, roots[0]));
    onDelete = nullptr;
    EXPECT_EQ(deleted.size(), 8u);
    EXPECT_EQ(std::set<HTREEITEM>(deleted.begin(), deleted.end()).size(), 8u);
    EXPECT_EQ(std::count(deleted.begin(), deleted.end(), added), 1);
    EXPECT_EQ(CRecord::live, 14);
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 14);
    EXPECT_EQ(Next(nullptr, TVGN_ROOT), roots[1]);
}

TEST_F(TreeViewTest, DeletingTheSelectedItemMovesTheSelectionWithItsNotifications)
{
    ExpandRoots();
    // To the next sibling, else the parent, else (a root) the previous
    // sibling; deleting a parent of the selection moves it too.
    struct CCase {
        HTREEITEM select;
        HTREEITEM remove;
        HTREEITEM then;
    } const cases[] = {
        { documents[0], documents[0], documents[1] },
        { documents[1], documents[1], roots[0] },
        { documents[3], documents[3], roots[1] },
        { folders[8], documents[4], documents[5] },
        { roots[2], roots[2], roots[1] },
        { roots[0], roots[0], roots[1] },
    };
    for (const CCase& c : cases) {
        ASSERT_TRUE(Send(TVM_SELECTITEM, TVGN_CARET, c.select));
        heard.clear();
        ASSERT_TRUE(Send(TVM_DELETEITEM, 0, c.remove));
        EXPECT_EQ(Selected(), c.then);
        EXPECT_EQ(Codes({ TVN_SELCHANGINGW, TVN_SELCHANGEDW }), (std::vector<UINT> { TVN_SELCHANGINGW, TVN_SELCHANGEDW }));
        ASSERT_NE(Last(TVN_SELCHANGEDW), nullptr);
        EXPECT_EQ(Last(TVN_SELCHANGEDW)->oldItem, c.select);
        EXPECT_EQ(Last(TVN_SELCHANGEDW)->newItem, c.then);
        EXPECT_EQ(StateOf(c.then) & TVIS_SELECTED, TVIS_SELECTED);
    }
    // A refusal cannot keep an item that goes; deleting everything leaves
    // no selection.
    refuseSelection = true;
    heard.clear();
    ASSERT_TRUE(Send(TVM_DELETEITEM, 0, TVI_ROOT));
    EXPECT_EQ(Selected(), nullptr);
    EXPECT_EQ(Last(TVN_SELCHANGEDW)->newItem, nullptr);
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(CRecord::live, 0);
}

// The text's pixels in a label: much lighter (or darker) than its fill,
// inside the focus frame. Small glyphs are smoothed, so few pixels take
// the text colour itself.
int Ink(const CWindowPixels& pixels, const RECT& label, COLORREF fill, bool lighter)
{
    const auto sum = [](COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); };
    int n = 0;
    for (LONG y = label.top + 1; y < label.bottom - 1; ++y)
        for (LONG x = label.left + 1; x < label.right - 1; ++x) {
            const int d = sum(pixels.At(x, y)) - sum(fill);
            n += lighter ? d > 120 : d < -120;
        }
    return n;
}

// Pixel rules on what the tree shows: dotted lines and plus / minus
// buttons in the indent, the images, the selected label lit with the
// focus and in the button face without it.
TEST_F(TreeViewTest, LinesButtonsImagesAndTheSelectionAreDrawn)
{
    Send(TVM_EXPAND, TVE_EXPAND, roots[0]);
    Send(TVM_EXPAND, TVE_EXPAND, documents[0]);
    Send(TVM_SELECTITEM, TVGN_CARET, folders[0]);
    SetFocus(tree);
    const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const auto rowOf = [&](HTREEITEM item) { return Rect(item, false); };
    const auto column = [&](HTREEITEM item) { return IconOf(item).left - 19 / 2; }; // the button's middle, half an indent
    {
        CWindowPixels pixels(tree, PW_CLIENTONLY);
        ASSERT_TRUE(pixels.Ok());
        // The buttons: a minus on the expanded document, a plus on the
        // collapsed one, none on a folder.
        const auto buttonInk = [&](HTREEITEM item, bool across) {
            const RECT r = rowOf(item);
            const LONG x = column(item), y = (r.top + r.bottom) / 2;
            return across ? pixels.Count(RECT { x - 2, y, x + 3, y + 1 }, ink) : pixels.Count(RECT { x, y - 2, x + 1, y + 3 }, ink);
        };
        EXPECT_EQ(buttonInk(documents[0], true), 5);
        EXPECT_LT(buttonInk(documents[0], false), 5) << "minus";
        EXPECT_EQ(buttonInk(documents[1], false), 5) << "plus";
        EXPECT_EQ(buttonInk(folders[0], true), 0);
        const RECT docRow = rowOf(documents[1]);
        const LONG x = column(documents[1]), y = (docRow.top + docRow.bottom) / 2;
        EXPECT_GE(pixels.Count(RECT { x - 4, y - 4, x + 5, y - 3 }, shadow), 8) << "the box's frame";
        // The lines: the root's column runs down past its documents to the
        // next root; the document's to its second folder; dots, so about
        // half of the pixels.
        const RECT rootRow = rowOf(roots[0]);
        const LONG rootColumn = column(roots[0]);
        const RECT between { rootColumn, rootRow.bottom, rootColumn + 1, rowOf(roots[1]).top };
        const int dots = pixels.Count(between, grey);
        EXPECT_GE(dots, (between.bottom - between.top) / 2 - 1);
        EXPECT_LE(dots, (between.bottom - between.top) / 2 + 1);
        const RECT folderRow = rowOf(folders[0]);
        const LONG folderColumn = column(folders[0]);
        EXPECT_GT(pixels.Count(RECT { folderColumn, (folderRow.top + folderRow.bottom) / 2, IconOf(folders[0]).left, (folderRow.top + folderRow.bottom) / 2 + 1 }, grey), 2)
            << "the branch to the folder";
        EXPECT_EQ(pixels.Count(RECT { Rect(roots[0], true).right, rootRow.top, rootRow.right, rootRow.bottom }, grey), 0)
            << "no lines right of the labels";
        // The images: the selected folder shows its selected image.
        EXPECT_EQ(pixels.Count(IconOf(folders[0]), ColourOf(kColours[kOpenFolderImage])), kImageSize * kImageSize);
        EXPECT_EQ(pixels.Count(IconOf(folders[1]), ColourOf(kColours[kFolderImage])), kImageSize * kImageSize);
        // The selected label in the highlight, its text in the highlight's.
        const RECT label = Rect(folders[0], true);
        EXPECT_GT(pixels.Count(label, GetSysColor(COLOR_HIGHLIGHT)), (label.right - label.left) * (label.bottom - label.top) / 2);
        EXPECT_GT(Ink(pixels, label, GetSysColor(COLOR_HIGHLIGHT), true), 5) << "light text on the highlight";
        EXPECT_EQ(pixels.Count(Rect(folders[1], true), GetSysColor(COLOR_HIGHLIGHT)), 0);
    }
    // Without the focus: the button face, dark text.
    SetFocus(parent);
    {
        CWindowPixels pixels(tree, PW_CLIENTONLY);
        const RECT label = Rect(folders[0], true);
        EXPECT_EQ(pixels.Count(label, GetSysColor(COLOR_HIGHLIGHT)), 0);
        EXPECT_GT(pixels.Count(label, GetSysColor(COLOR_BTNFACE)), (label.right - label.left) * (label.bottom - label.top) / 2);
        EXPECT_GT(Ink(pixels, label, GetSysColor(COLOR_BTNFACE), false), 5) << "dark text";
    }
    // Without TVS_SHOWSELALWAYS nothing shows it; without lines and
    // buttons the indent is bare.
    SetWindowLongPtrW(tree, GWL_STYLE, GetWindowLongPtrW(tree, GWL_STYLE) & ~(TVS_SHOWSELALWAYS | TVS_HASLINES | TVS_HASBUTTONS));
    InvalidateRect(tree, nullptr, TRUE);
    {
        CWindowPixels pixels(tree, PW_CLIENTONLY);
        const RECT label = Rect(folders[0], true);
        EXPECT_EQ(pixels.Count(label, GetSysColor(COLOR_BTNFACE)), 0);
        RECT client {};
        GetClientRect(tree, &client);
        EXPECT_EQ(pixels.Count(RECT { 0, 0, IconOf(folders[0]).left, client.bottom }, grey), 0);
        EXPECT_EQ(pixels.Count(RECT { 0, 0, IconOf(folders[0]).left, client.bottom }, ink), 0);
    }
}

// While redrawing is off nothing is drawn or asked; it comes back whole.
TEST_F(TreeViewTest, RedrawingOffHoldsTheDrawingUntilItComesBack)
{
    CWindowPixels(tree, PW_CLIENTONLY); // the collapsed tree drawn, nothing left to paint
    SendMessageW(tree, WM_SETREDRAW, FALSE, 0);
    ExpandRoots();
    Send(TVM_SELECTITEM, TVGN_CARET, documents[0]);
    {
        CWindowPixels held(tree, PW_CLIENTONLY);
        EXPECT_TRUE(asked.empty());
        EXPECT_EQ(held.Count(IconOf(documents[0]), ColourOf(kColours[kDocumentImage])), 0);
    }
    SendMessageW(tree, WM_SETREDRAW, TRUE, 0);
    CWindowPixels shown(tree, PW_CLIENTONLY);
    EXPECT_EQ(shown.Count(IconOf(documents[0]), ColourOf(kColours[kDocumentImage])), kImageSize * kImageSize);
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(tree, SB_VERT, &info));
    EXPECT_EQ(info.nMax, 8) << "nine rows";
}

// A tree of 5 000 folders: filled, expanded, scrolled and deleted, the
// parent asked only for the rows it shows.
TEST_F(TreeViewTest, FiveThousandItemsExpandScrollAndGoWithoutAskingForHiddenOnes)
{
    ExpandRoots();
    constexpr int kMany = 5000;
    SendMessageW(tree, WM_SETREDRAW, FALSE, 0);
    std::vector<HTREEITEM> many;
    for (int i = 0; i < kMany; ++i) {
        const std::string number = std::to_string(i);
        many.push_back(Add(documents[2], u"Bin " + std::u16string(number.begin(), number.end()), kFolderImage));
    }
    SendMessageW(tree, WM_SETREDRAW, TRUE, 0);
    const auto rowsShown = [&] { return static_cast<int>(SendMessageW(tree, TVM_GETVISIBLECOUNT, 0, 0)) + 1; };
    const auto checkAsked = [&](const char* step) {
        CWindowPixels pixels(tree, PW_CLIENTONLY);
        const std::set<HTREEITEM> once(asked.begin(), asked.end());
        EXPECT_LE(static_cast<int>(once.size()), rowsShown()) << step;
        for (HTREEITEM item : once)
            EXPECT_TRUE(OnScreen(item)) << step;
        asked.clear();
    };
    checkAsked("filled");
    ASSERT_TRUE(Send(TVM_EXPAND, TVE_EXPAND, documents[2]));
    checkAsked("expanded");
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(tree, SB_VERT, &info));
    EXPECT_EQ(info.nMax, 9 + 2 + kMany - 1); // the document's own two folders too
    EXPECT_EQ(static_cast<int>(info.nPage), static_cast<int>(SendMessageW(tree, TVM_GETVISIBLECOUNT, 0, 0)));

    // The wheel: three rows a notch.
    const HTREEITEM firstBefore = Next(nullptr, TVGN_FIRSTVISIBLE);
    SetFocus(tree);
    user::MoveTo(user::OnScreen(tree, POINT { 50, 50 }));
    INPUT wheel;
    wheel.type = INPUT_MOUSE;
    wheel.mi.dwFlags = MOUSEEVENTF_WHEEL;
    wheel.mi.mouseData = static_cast<DWORD>(-2 * WHEEL_DELTA);
    SendInput(1, &wheel, sizeof wheel);
    user::Pump();
    HTREEITEM expected = firstBefore;
    for (int i = 0; i < 6; ++i)
        expected = Next(expected, TVGN_NEXTVISIBLE);
    EXPECT_EQ(Next(nullptr, TVGN_FIRSTVISIBLE), expected);
    checkAsked("wheel");
    // A click on the bar's lower arrow: one row.
    RECT window {};
    GetWindowRect(tree, &window);
    const HTREEITEM beforeArrow = Next(nullptr, TVGN_FIRSTVISIBLE);
    user::Click(POINT { window.right - 8, window.bottom - 8 });
    user::Pump();
    EXPECT_EQ(Next(nullptr, TVGN_FIRSTVISIBLE), Next(beforeArrow, TVGN_NEXTVISIBLE));
    checkAsked("arrow");
    // The bar's thumb dragged to the middle, and keys to the end.
    SendMessageW(tree, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 2500), 0);
    checkAsked("thumb");
    EXPECT_EQ(Next(nullptr, TVGN_FIRSTVISIBLE), many[2500 - 7]) << "seven rows above the first of them";
    Send(TVM_SELECTITEM, TVGN_CARET, many[2500]);
    SetFocus(tree);
    Keys({ VK_END });
    EXPECT_EQ(Selected(), documents[5]);
    checkAsked("end");
    Keys({ VK_HOME });
    checkAsked("home");

    deleted.clear();
    ASSERT_TRUE(Send(TVM_DELETEITEM, 0, documents[2]));
    EXPECT_EQ(static_cast<int>(deleted.size()), kMany + 3);
    checkAsked("deleted");
    EXPECT_EQ(CRecord::live, 21 - 1 - 2);
}

// MFC: a tree control class answers its own notifications from its
// message map (ON_NOTIFY_REFLECT), as the connection tree does; the
// parent's map does not see them.
class CConnectionTree : public CTreeCtrl {
    DECLARE_MESSAGE_MAP()
public:
    void OnGetDispInfo(NMHDR* header, LRESULT* result)
    {
        auto& item = reinterpret_cast<NMTVDISPINFOW*>(header)->item;
        if (item.mask & TVIF_TEXT)
            item.pszText = const_cast<LPWSTR>(u"Connection");
        if (item.mask & TVIF_IMAGE)
            item.iImage = 0;
        *result = 0;
    }
    void OnSelChanged(NMHDR* header, LRESULT*) { changes.push_back(reinterpret_cast<NMTREEVIEWW*>(header)->itemNew.hItem); }
    void OnDeleteItem(NMHDR* header, LRESULT*)
    {
        delete reinterpret_cast<CRecord*>(reinterpret_cast<NMTREEVIEWW*>(header)->itemOld.lParam);
        ++freed;
    }
    std::vector<HTREEITEM> changes;
    int freed { 0 };
};

BEGIN_MESSAGE_MAP(CConnectionTree, CTreeCtrl)
    ON_NOTIFY_REFLECT(TVN_GETDISPINFOW, &CConnectionTree::OnGetDispInfo)
    ON_NOTIFY_REFLECT(TVN_SELCHANGEDW, &CConnectionTree::OnSelChanged)
    ON_NOTIFY_REFLECT(TVN_DELETEITEMW, &CConnectionTree::OnDeleteItem)
END_MESSAGE_MAP()

class CMainPane : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    void OnAnything(NMHDR*, LRESULT*) { ++seen; }
    int seen { 0 };
};

BEGIN_MESSAGE_MAP(CMainPane, CWnd)
    ON_NOTIFY(TVN_SELCHANGEDW, kTreeId, &CMainPane::OnAnything)
    ON_NOTIFY(TVN_DELETEITEMW, kTreeId, &CMainPane::OnAnything)
END_MESSAGE_MAP()

TEST(TreeCtrl, ReflectedEntriesAnswerTheTreesOwnNotifications)
{
    CMainPane pane;
    ASSERT_TRUE(pane.CreateEx(0, nullptr, u"Main", WS_POPUP | WS_VISIBLE, 100, 100, 300, 300, nullptr, nullptr));
    CConnectionTree tree;
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, RECT { 0, 0, 280, 280 }, &pane, kTreeId));
    CImageList list;
    ASSERT_TRUE(list.Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 16));
    EXPECT_EQ(tree.SetImageList(&list, TVSIL_NORMAL), nullptr);
    EXPECT_EQ(tree.GetImageList(TVSIL_NORMAL)->GetSafeHandle(), list.GetSafeHandle());
    const HTREEITEM root = tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM, LPSTR_TEXTCALLBACKW, I_IMAGECALLBACK, 0, 0, 0,
        reinterpret_cast<LPARAM>(new CRecord(u"root", 0)), TVI_ROOT, TVI_LAST);
    const HTREEITEM child = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"Clips", 0, 0, 0, 0,
        0, root, TVI_LAST);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(tree.GetCount(), 2u);
    EXPECT_EQ(tree.GetItemText(root), CString(u"Connection"));
    EXPECT_EQ(tree.GetItemText(child), CString(u"Clips"));
    EXPECT_TRUE(tree.ItemHasChildren(root));
    EXPECT_FALSE(tree.ItemHasChildren(child));
    EXPECT_EQ(tree.GetChildItem(root), child);
    EXPECT_EQ(tree.GetParentItem(child), root);
    EXPECT_EQ(tree.GetRootItem(), root);
    EXPECT_TRUE(tree.Expand(root, TVE_EXPAND));
    EXPECT_TRUE(tree.SelectItem(child));
    EXPECT_EQ(tree.GetSelectedItem(), child);
    EXPECT_EQ(tree.changes, (std::vector<HTREEITEM> { child }));
    CRect r;
    EXPECT_TRUE(tree.GetItemRect(child, &r, TRUE));
    UINT flags = 0;
    EXPECT_EQ(tree.HitTest(r.CenterPoint(), &flags), child);
    EXPECT_EQ(flags, TVHT_ONITEMLABEL);
    EXPECT_TRUE(tree.SetItemData(child, 7));
    EXPECT_EQ(tree.GetItemData(child), 7u);
    EXPECT_TRUE(tree.SetItemData(child, reinterpret_cast<DWORD_PTR>(new CRecord(u"child again", 0))));
    tree.SetImageList(nullptr, TVSIL_NORMAL);
    pane.DestroyWindow();
    EXPECT_EQ(tree.freed, 2);
    EXPECT_EQ(pane.seen, 0) << "the tree's own map took them";
    EXPECT_EQ(CRecord::live, 0);
    CWnd::DeleteTempMap();
}

} // namespace
