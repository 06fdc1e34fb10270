// Menu items: their record, the setters' dirty marks, the geometry helpers
// and the automatic thumbnail frame of real source models.

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/HostLink.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "discwright/engine/tests/ThrownException.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/tests/MenuItemTestDocument.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

// The last argument TRUE makes SaveToBlob write; the round-trip test passes FALSE to learn the
// size alone. The bytes serve both as a record to load and as a snapshot: two items count as equal
// when they save to the same bytes.
std::vector<BYTE> Saved(const CDvdMenuItem& item, BOOL slot, BOOL rects, BOOL keep)
{
    CBlobStream s;
    item.SaveToBlob(&s, slot, rects, keep, TRUE);
    return StreamBytes(s);
}

// Saves a font or an effect parameter by itself, so that Expected can wrap the bytes in a block
// without knowing their inner layout. A change inside such a sub-record therefore does not break
// the item's layout test.
template <class T>
std::vector<BYTE> SubRecord(const T& value)
{
    CBlobStream s;
    value.SaveToBlob(&s);
    return StreamBytes(s);
}

// The order is composed, body, frame, mask, and the four-value arrays in the tests below are read
// that way: { 1, 0, 1, 0 } means composed and frame must be made again.
std::array<BOOL, 4> Dirty(const CDvdMenuItem& item)
{
    return { item.GetCachedImage(MENU_IMAGE_COMPOSED).IsDirty(), item.GetCachedImage(MENU_IMAGE_BODY).IsDirty(),
        item.GetCachedImage(MENU_IMAGE_FRAME).IsDirty(), item.GetCachedImage(MENU_IMAGE_MASK).IsDirty() };
}

// Run after the preparing setters, so that the marks seen later come from the one step under test.
// The loop walks image indices 0 to 3 by cast; a further cached image would keep its mark.
void ClearDirty(CDvdMenuItem& item)
{
    for (int i = 0; i < 4; ++i)
        item.GetCachedImage(static_cast<MenuItemImageIndex>(i)).SetDirty(FALSE);
}

// An item with every field set.
void Fill(CDvdMenuItem& item, bool withFont)
{
    // Expected repeats these values as literals, so a value changed here must be changed there
    // too. The length of the frame file name also enters an offset in
    // FieldSixteenAndTheOwnedFlagSetNoPointer.
    item.SetRect({ 10, 20, 110, 60 });
    item.SetBodyRect({ 1, 2, 3, 4 });
    item.SetText(u"Chapter 1");
    item.SetAutoText(u"Chapter 1");
    if (withFont) {
        CDvdMenuFontInfo font;
        font.m_strFace = u"DejaVu Sans";
        font.m_nSize = 18;
        item.SetFont(&font, FALSE);
    }
    item.GetEffectParam()->m_bShadow = 1;
    item.SetPictureFile(u"/pictures/a.png", TRUE);
    item.SetUseImageFile(TRUE);
    item.SetFrameFile(u"/frames/gold.png");
    item.SetZoom(80);
    item.SetRole(MENU_ROLE_BUTTON);
    item.SetIndex(5);
    // SELECTED and HOT are set on purpose: they have to drop out of the saved flags, while
    // OVERLAPS stays.
    item.SetFlags(MENU_ITEM_NEW_FLAGS | MENU_ITEM_SELECTED | MENU_ITEM_HOT | MENU_ITEM_OVERLAPS);
    item.SetAlignment(1, 2);
}

// The record as the item's layout states it.
std::vector<BYTE> Expected(const CDvdMenuItem& item, BOOL slot, BOOL rects, BOOL keep)
{
    // Four head words: the tag, a zero, and the slot and rects switches. The switches are in the
    // record itself, so a reader can tell from them which optional fields follow.
    CRecordWords w;
    w.Word(0x1200).Word(0).Word(slot).Word(rects);
    if (rects) {
        // The item's rectangle comes first and the body rectangle second, each as left, top,
        // right, bottom, which makes 32 bytes.
        for (LONG v : { 10, 20, 110, 60, 1, 2, 3, 4 })
            w.Word(static_cast<DWORD>(v));
    }
    w.Block(SubRecord(*item.GetEffectParam())).Word(1).Text(u"Chapter 1").Text(u"Chapter 1");
    // An item without a font still gets its block, only an empty one, so the fields behind it keep
    // their order.
    w.Block(item.GetFont() != nullptr ? SubRecord(*item.GetFont()) : std::vector<BYTE>());
    // The first word is the stored thumbnail frame, -1 for automatic. The 1 behind the picture
    // file is the use-image-file flag, a word that older records lack.
    w.Word(0xFFFFFFFF).Text(u"/pictures/a.png").Word(1).Word(0);
    if (slot)
        w.Word(0);
    // The word in front of the frame file is field 16, written from the keep argument; on loading,
    // it decides whether the item's title source stays. The flags come out as 0x504, without the
    // two pointer bits.
    w.Word(keep).Text(u"/frames/gold.png").Word(0).Word(80).Word(1).Word(1).Word(5).Word(0).Word(0x504);
    w.Word(1).Word(2);
    return w.Bytes();
}

class MenuItemTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a wide flag, title or page size set on the
    // document does not reach the next test. The document also outlives the items that a test body
    // creates on it.
    CTestMenuDocument m_document;
};

// Checks each record in four ways: against the layout spelled out in Expected, against the size
// reported without writing, by loading it into a new item, and by saving that item again.
TEST_F(MenuItemTest, RecordsHaveTheirLayoutAndRoundTrip)
{
    struct Case {
        bool font;
        BOOL slot, rects, keep;
    };
    // Five of the sixteen combinations, chosen so that each of the four switches is seen both on
    // and off.
    for (const Case c : { Case { false, 1, 1, 0 }, Case { true, 1, 1, 0 }, Case { true, 0, 0, 1 },
             Case { false, 0, 1, 0 }, Case { true, 1, 0, 1 } }) {
        SCOPED_TRACE(testing::Message() << c.font << c.slot << c.rects << c.keep);
        CDvdMenuItem item(&m_document);
        Fill(item, c.font);
        const std::vector<BYTE> record = Saved(item, c.slot, c.rects, c.keep);
        EXPECT_EQ(record, Expected(item, c.slot, c.rects, c.keep));
        // With FALSE as the last argument SaveToBlob must report exactly the length that a real
        // save writes, since a caller may size a block by it.
        CBlobStream sizing;
        EXPECT_EQ(item.SaveToBlob(&sizing, c.slot, c.rects, c.keep, FALSE), record.size());

        CDvdMenuItem back(&m_document);
        // A record saved without rectangles says nothing about them, so the new item is given the
        // same ones by hand.
        if (!c.rects) {
            back.SetRect({ 10, 20, 110, 60 });
            back.SetBodyRect({ 1, 2, 3, 4 });
        }
        CBlobStream in;
        AttachRecord(in, record);
        // The 2 and 5 are the major and minor version the record is read as. They decide which
        // fields the loader expects, as the test of old records shows.
        ASSERT_EQ(back.LoadFromBlob(&in, 2, 5), 1);
        // The pointer bits are not stored.
        EXPECT_EQ(back.GetFlags(), 0x504u);
        // Saving the loaded item again also covers the fields that have no check of their own
        // here: a field lost in loading would change the bytes.
        EXPECT_EQ(Saved(back, c.slot, c.rects, c.keep), record);
        EXPECT_EQ(back.GetFont() != nullptr, c.font);
    }
}

TEST_F(MenuItemTest, OldRecordsLackAutoTextAndTheImageFileFlag)
{
    CDvdMenuItem item(&m_document);
    Fill(item, false);
    // Written as 2.1 would have it: no auto text, no use-image-file word.
    CRecordWords w;
    // One text follows the effect block, where the current layout has two, the text and the auto
    // text.
    w.Word(0x1200).Word(0).Word(1).Word(0).Block(SubRecord(*item.GetEffectParam())).Word(1).Text(u"Old");
    // The empty block stands for no font, and 7 is the stored thumbnail frame. Between the picture
    // file and the frame file are three words instead of four, because the use-image-file flag is
    // absent.
    w.Block({}).Word(7).Text(u"/p.png").Word(0).Word(0).Word(0).Text(u"").Word(0).Word(100).Word(1).Word(0).Word(1);
    w.Word(0).Word(0x500).Word(0).Word(0);
    CDvdMenuItem read(&m_document);
    // Set beforehand to show that a field missing from the record leaves the item's value alone
    // instead of emptying it.
    read.SetAutoText(u"kept");
    CBlobStream in;
    AttachRecord(in, w.Bytes());
    ASSERT_EQ(read.LoadFromBlob(&in, 1, 5), 1);
    EXPECT_EQ(read.GetText(), u"Old");
    EXPECT_EQ(read.GetAutoText(), u"kept");
    EXPECT_TRUE(read.GetUseImageFile()); // the picture file is set
    EXPECT_EQ(read.GetStoredThumbnailFrame(), 7);
    // 2.2 reads an auto text where this record has the font block.
    CBlobStream again;
    AttachRecord(again, w.Bytes());
    EXPECT_EQ(ThrownPinoId([&] { read.LoadFromBlob(&again, 2, 2); }), IDS_NOT_DVD_MENU_PROJECT);
    EXPECT_EQ(read.GetText(), u"Old");
}

// Follows a dialog's cancel path: the item is saved before editing and loaded back afterwards. The
// record holds no pointer, so the title source can survive only by staying in the item.
TEST_F(MenuItemTest, TheDialogsCancelRecordRestoresTheItemAndItsTitleSource)
{
    CPinoDocModel title;
    CDvdMenuItem item(&m_document);
    Fill(item, true);
    item.SetTitleSource(&title);
    // Fill leaves its own marks behind; without this step the check after the first load could not
    // tell them from marks made by loading.
    ClearDirty(item);
    CBlobStream cancel;
    // Saved without slot and rectangles but with keep TRUE, which is what lets the title source
    // outlive the load.
    ASSERT_GT(item.SaveToBlob(&cancel, FALSE, FALSE, TRUE, TRUE), 0u);

    // Cancel without changes: nothing is made again.
    cancel.Rewind();
    ASSERT_EQ(item.LoadFromBlob(&cancel, 2, 5), 1);
    // Loading values equal to the present ones must mark nothing, so LoadFromBlob has to compare
    // before it marks. Otherwise every cancelled dialog would cost a redraw.
    EXPECT_EQ(Dirty(item), (std::array<BOOL, 4> { 0, 0, 0, 0 }));
    EXPECT_FALSE(item.GetImageChanged());

    // Cancel after edits: the item is back, its title source kept.
    const std::vector<BYTE> before = Saved(item, FALSE, TRUE, FALSE);
    item.SetText(u"Edited");
    item.SetFont(nullptr, FALSE);
    // Choosing a style also empties the frame file that Fill had set, so the load has to bring
    // back the file as well as style 0.
    item.SetFrameStyle(2);
    // Drops the marks of the three edits, so that those checked below are the load's own.
    ClearDirty(item);
    ASSERT_EQ(item.LoadFromBlob(&cancel, 2, 5), 1);
    // The snapshot includes the rectangles although the cancel record has none: loading such a
    // record must not disturb them.
    EXPECT_EQ(Saved(item, FALSE, TRUE, FALSE), before);
    EXPECT_EQ(item.GetTitleSource(), &title);
    // Text and font go into the body, the frame file into the frame, and both into the composed
    // image. The mask depends on neither and stays unmarked.
    EXPECT_EQ(Dirty(item), (std::array<BOOL, 4> { 1, 1, 1, 0 }));
    EXPECT_TRUE(item.GetImageChanged());
}

// Field 16 counts only as zero or nonzero: zero drops the title source, and any other value keeps
// the pointer the item already has. The value itself must not become a pointer, whatever bits it
// holds.
TEST_F(MenuItemTest, FieldSixteenAndTheOwnedFlagSetNoPointer)
{
    CDvdMenuItem model(&m_document);
    Fill(model, false);
    // Both models live on the stack and are declared before the items. An item that took the owned
    // flag from a record as leave to delete one of them would break the program.
    CPinoDocModel title;
    CPinoDocModel linked;
    struct Case {
        DWORD field16;
        DWORD owned;
        bool titleKept;
    };
    for (const Case c : { Case { 0, 1, false }, Case { 1, 1, true }, Case { 0xDEADBEEF, 0, true },
             Case { 0x12345678, 1, true } }) {
        SCOPED_TRACE(c.field16);
        // Slot is FALSE here, so no slot word stands between fields 14 and 16 and they are
        // neighbours.
        std::vector<BYTE> record = Saved(model, FALSE, FALSE, FALSE);
        // Fields 14 and 16 sit before the frame file's block.
        const size_t frame = record.size() - 4 * 9 - (4 + 36);
        std::memcpy(record.data() + frame - 8, &c.owned, 4);
        std::memcpy(record.data() + frame - 4, &c.field16, 4);
        CDvdMenuItem item(&m_document);
        item.SetTitleSource(&title);
        item.SetLinkedSource(&linked);
        CBlobStream in;
        AttachRecord(in, record);
        ASSERT_EQ(item.LoadFromBlob(&in, 2, 5), 1);
        EXPECT_EQ(item.GetTitleSource(), c.titleKept ? &title : nullptr);
        // The linked source goes in every case, even where the title source is kept: a record does
        // not name one, so an old link must not survive the load.
        EXPECT_EQ(item.GetLinkedSource(), nullptr);
        EXPECT_EQ(item.GetSourceOwned(), static_cast<BOOL>(c.owned));
        // Letting go of everything deletes nothing the item was given.
        item.Reset(TRUE);
    }
}

// A record can fail in two ways. A wrong head or a null stream is refused with 0, while a record
// that breaks off throws. In the throwing cases the item must stay as it was, so LoadFromBlob may
// change it only after reading everything.
TEST_F(MenuItemTest, RefusedAndDamagedRecordsLeaveTheItem)
{
    CDvdMenuItem model(&m_document);
    Fill(model, true);
    const std::vector<BYTE> good = Saved(model, TRUE, TRUE, FALSE);
    CDvdMenuItem item(&m_document);
    // Differs from the model's text, so that a load which gave up halfway would show in the
    // snapshot.
    item.SetText(u"Mine");
    const std::vector<BYTE> before = Saved(item, TRUE, TRUE, FALSE);

    std::vector<BYTE> otherTag = good;
    // Byte 0 is the low byte of the first word, which turns the tag 0x1200 into 0x1201.
    otherTag[0] = 0x01;
    std::vector<BYTE> secondWord = good;
    // Byte 4 begins the second head word, which has to be zero.
    secondWord[4] = 1;
    CBlobStream in;
    AttachRecord(in, otherTag);
    EXPECT_EQ(item.LoadFromBlob(&in, 2, 5), 0);
    AttachRecord(in, secondWord);
    EXPECT_EQ(item.LoadFromBlob(&in, 2, 5), 0);
    EXPECT_EQ(item.LoadFromBlob(nullptr, 2, 5), 0);
    // Cut at 8, the record ends after the two checked head words. Cut at 40, it ends inside the
    // body rectangle: 16 bytes of head and six of the eight coordinates. The last cut takes away
    // only the final alignment word.
    for (size_t cut : { size_t { 8 }, size_t { 40 }, good.size() / 2, good.size() - 4 }) {
        SCOPED_TRACE(cut);
        AttachRecord(in, std::vector<BYTE>(good.begin(), good.begin() + static_cast<long>(cut)));
        EXPECT_EQ(ThrownPinoId([&] { item.LoadFromBlob(&in, 2, 5); }), IDS_NOT_DVD_MENU_PROJECT);
        EXPECT_EQ(Saved(item, TRUE, TRUE, FALSE), before);
    }
}

// Each row makes one change and lists the images it must mark. Too few marks would leave an old
// picture on the page; too many would cost needless drawing.
TEST_F(MenuItemTest, SettersMarkWhatMustBeMadeAgain)
{
    using Marks = std::array<BOOL, 4>;
    struct Case {
        const char* name;
        // Null where a new item will do; the loop tests it before calling, since calling an empty
        // std::function throws.
        std::function<void(CDvdMenuItem&)> prepare;
        std::function<void(CDvdMenuItem&)> change;
        Marks marks;
    };
    // Size matters and position does not: moving to (10, 10, 110, 30) keeps the item at 100 × 20
    // and marks nothing. A text item redraws its body on a new size, a framed picture its frame.
    // Setting an equal value marks nothing, with one exception: setting the same text on a picture
    // still marks.
    const Case cases[] = {
        { "text item resized", nullptr, [](CDvdMenuItem& i) { i.SetRect({ 0, 0, 50, 50 }); }, { 1, 1, 0, 0 } },
        { "text item moved", nullptr, [](CDvdMenuItem& i) { i.SetRect({ 10, 10, 110, 30 }); }, { 0, 0, 0, 0 } },
        { "framed picture resized", [](CDvdMenuItem& i) { i.SetKind(1), i.SetFrameStyle(1); },
            [](CDvdMenuItem& i) { i.SetRect({ 0, 0, 50, 50 }); }, { 1, 0, 1, 0 } },
        { "same text", [](CDvdMenuItem& i) { i.SetText(u"a"); }, [](CDvdMenuItem& i) { i.SetText(u"a"); },
            { 0, 0, 0, 0 } },
        { "same text on a picture", [](CDvdMenuItem& i) { i.SetText(u"a"), i.SetKind(1); },
            [](CDvdMenuItem& i) { i.SetText(u"a"); }, { 1, 1, 0, 0 } },
        { "auto text", nullptr, [](CDvdMenuItem& i) { i.SetAutoText(u"x"); }, { 0, 0, 0, 0 } },
        { "font", nullptr,
            [](CDvdMenuItem& i) {
                // Even a font with default values is a change, because a new item has no font at
                // all.
                CDvdMenuFontInfo f;
                i.SetFont(&f, FALSE);
            },
            { 1, 1, 0, 0 } },
        { "frame style", nullptr, [](CDvdMenuItem& i) { i.SetFrameStyle(3); }, { 1, 1, 1, 0 } },
        { "same frame file", [](CDvdMenuItem& i) { i.SetFrameFile(u"f.png"); },
            [](CDvdMenuItem& i) { i.SetFrameFile(u"f.png"); }, { 0, 0, 0, 0 } },
        { "zoom", nullptr, [](CDvdMenuItem& i) { i.SetZoom(50); }, { 1, 1, 0, 0 } },
        { "same zoom", nullptr, [](CDvdMenuItem& i) { i.SetZoom(100); }, { 0, 0, 0, 0 } },
        { "kind", nullptr, [](CDvdMenuItem& i) { i.SetKind(1); }, { 1, 1, 0, 0 } },
        { "visible", nullptr, [](CDvdMenuItem& i) { i.SetVisible(FALSE); }, { 0, 0, 0, 0 } },
        { "same picture", [](CDvdMenuItem& i) { i.SetPictureFile(u"p.png", TRUE); },
            [](CDvdMenuItem& i) { i.SetPictureFile(u"p.png", TRUE); }, { 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDvdMenuItem item(&m_document);
        EXPECT_EQ(Dirty(item), (Marks { 0, 0, 0, 0 })); // a new item draws nothing yet
        item.SetRect({ 0, 0, 100, 20 });
        if (c.prepare)
            c.prepare(item);
        // Removes the marks left by the starting rectangle and the preparation.
        ClearDirty(item);
        c.change(item);
        EXPECT_EQ(Dirty(item), c.marks);
    }
}

TEST_F(MenuItemTest, SourcesFontsAndFramesFollowTheirRules)
{
    CPinoDocModel model;
    CDvdMenuItem item(&m_document);
    item.SetPictureFile(u"p.png", TRUE);
    item.SetThumbnailFrame(40);
    // Linking a source turns the item into a picture and clears what belonged to the former one:
    // the picture file, and the chosen frame 40, which falls back to -1 for automatic.
    item.SetLinkedSource(&model);
    EXPECT_EQ(item.GetKind(), MENU_ITEM_PICTURE);
    EXPECT_TRUE(item.GetPictureFile().IsEmpty());
    EXPECT_EQ(item.GetStoredThumbnailFrame(), -1);
    // A picture file takes the place of the linked source.
    item.SetPictureFile(u"q.png", FALSE);
    EXPECT_EQ(item.GetLinkedSource(), nullptr);
    // FALSE as the second argument of SetPictureFile leaves the item a text item although it now
    // has a file.
    EXPECT_EQ(item.GetKind(), MENU_ITEM_TEXT);
    EXPECT_EQ(item.GetPictureFile(), u"q.png");

    CDvdMenuFontInfo font;
    font.m_crTextColor = 0x123456;
    // TRUE carries the font's text colour into the first fill colour of the effect; the other
    // calls in these tests pass FALSE.
    item.SetFont(&font, TRUE);
    EXPECT_EQ(item.GetEffectParam()->m_fill.colors[0], 0x123456u);
    EXPECT_FALSE(item.SetEffectParam(nullptr));

    // Frame style and frame file exclude each other: setting a file returns the style to 0, and
    // choosing a style empties the file. HasFrame is true for either.
    item.SetFrameStyle(2);
    EXPECT_TRUE(item.HasFrame());
    item.SetFrameFile(u"gold.png");
    EXPECT_EQ(item.GetFrameStyle(), 0);
    EXPECT_TRUE(item.HasFrame());
    item.SetFrameStyle(1);
    EXPECT_TRUE(item.GetFrameFile().IsEmpty());

    // Saved rectangles can be restored once; the second call finds nothing and returns FALSE.
    item.SaveRects();
    item.SetRect({ 5, 5, 9, 9 });
    EXPECT_TRUE(item.RestoreSavedRects());
    EXPECT_FALSE(item.RestoreSavedRects());

    // A copy links the same source without owning it; a full one takes the
    // images along.
    CDvdMenuItem other(&m_document);
    other.SetLinkedSource(&model);
    other.SetIndex(9);
    other.GetCachedImage(MENU_IMAGE_BODY).Create(4, 4, 32, CImage::createAlphaChannel);
    other.GetCachedImage(MENU_IMAGE_BODY).SetSourceSize(4, 4);
    CDvdMenuItem copy(&m_document);
    copy.CopyFrom(&other, TRUE);
    EXPECT_EQ(copy.GetLinkedSource(), &model);
    EXPECT_EQ(copy.GetIndex(), 9);
    EXPECT_FALSE(copy.GetCachedImage(MENU_IMAGE_BODY).IsNull());
    EXPECT_EQ(copy.GetCachedImage(MENU_IMAGE_BODY).GetSourceWidth(), 4);
    // The image is moved, not duplicated. The source item is left without one and marked dirty, so
    // that it makes its own again.
    EXPECT_TRUE(other.GetCachedImage(MENU_IMAGE_BODY).IsNull());
    EXPECT_TRUE(other.GetCachedImage(MENU_IMAGE_BODY).IsDirty());
    CDvdMenuItem partial(&m_document);
    partial.CopyFrom(&other, FALSE);
    // A partial copy leaves the index alone and takes no images, so composed, body and frame are
    // marked to be made.
    EXPECT_EQ(partial.GetIndex(), 0);
    EXPECT_EQ(Dirty(partial), (std::array<BOOL, 4> { 1, 1, 1, 0 }));
}

// The picture is fitted into the rectangle at its own aspect and centred, with sizes rounded down.
// 720 × 480 in 200 × 200 gives a height of 200 * 480 / 720 = 133 and a top of (200 - 133) / 2 =
// 33, hence 33 to 166.
TEST_F(MenuItemTest, FitRectToPictureKeepsTheAspect)
{
    struct Case {
        int w, h;
        RECT rect;
        // With pixelAspect the page's pixel shape counts too. A 720 × 480 page shown at 16:9 has
        // pixels 32/27 as wide as high, so a 1920 × 1080 picture 400 wide becomes 400 * 32 / 27 *
        // 1080 / 1920 = 266 high.
        BOOL pixelAspect, wide;
        RECT fitted;
    };
    const Case cases[] = {
        { 720, 480, { 0, 0, 200, 200 }, FALSE, FALSE, { 0, 33, 200, 166 } },
        { 100, 200, { 0, 0, 200, 200 }, FALSE, FALSE, { 50, 0, 150, 200 } },
        // 32-bit products would overflow on both paths here.
        { 1920, 1080, { 0, 0, 400, 300 }, TRUE, TRUE, { 0, 17, 400, 283 } },
        { 1080, 1920, { 0, 0, 400, 300 }, TRUE, TRUE, { 129, 0, 271, 300 } },
        { 720, 480, { 0, 0, 400, 300 }, TRUE, FALSE, { 0, 31, 400, 268 } },
        { 0, 480, { 1, 2, 3, 4 }, TRUE, FALSE, { 1, 2, 3, 4 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        m_document.m_bWide = c.wide;
        CDvdMenuItem item(&m_document);
        // Only the source size is set, no image is created: the fitting works from these two
        // numbers. A width of 0 leaves the rectangle untouched.
        item.GetCachedImage(MENU_IMAGE_BODY).SetSourceSize(c.w, c.h);
        RECT rect = c.rect;
        item.FitRectToPicture(rect, c.pixelAspect, FALSE);
        EXPECT_EQ(std::vector<LONG>({ rect.left, rect.top, rect.right, rect.bottom }),
            std::vector<LONG>({ c.fitted.left, c.fitted.top, c.fitted.right, c.fitted.bottom }));
    }
    // A page of no size fits nothing rather than dividing by zero.
    m_document.m_page = SIZE { 0, 0 };
    CDvdMenuItem item(&m_document);
    item.GetCachedImage(MENU_IMAGE_BODY).SetSourceSize(720, 480);
    RECT rect { 0, 0, 10, 10 };
    item.FitRectToPicture(rect, TRUE, FALSE);
    EXPECT_EQ(rect.bottom, 10);
}

TEST(MenuItemGeometry, MoveRectInsideMovesWithoutResizing)
{
    struct Case {
        RECT rect, bounds, moved;
    };
    // A rectangle larger than the bounds is aligned to their right and bottom edges: 810 wide in
    // 720 starts at 720 - 810 = -90. The last row lies at the top of the 32-bit range, where
    // adding an offset to an edge before subtracting could overflow.
    const Case cases[] = {
        { { -5, -5, 15, 15 }, { 0, 0, 720, 480 }, { 0, 0, 20, 20 } },
        { { 710, 470, 730, 490 }, { 0, 0, 720, 480 }, { 700, 460, 720, 480 } },
        { { -10, -10, 800, 600 }, { 0, 0, 720, 480 }, { -90, -130, 720, 480 } },
        { { 5, 5, 10, 10 }, { 0, 0, 720, 480 }, { 5, 5, 10, 10 } },
        { { 0x7FFFFFF0, 0, 0x7FFFFFFF, 10 }, { 0, 0, 720, 480 }, { 705, 0, 720, 10 } },
    };
    for (const Case& c : cases) {
        RECT rect = c.rect;
        MoveRectInside(rect, c.bounds);
        EXPECT_EQ(std::vector<LONG>({ rect.left, rect.top, rect.right, rect.bottom }),
            std::vector<LONG>({ c.moved.left, c.moved.top, c.moved.right, c.moved.bottom }));
    }
}

// Right and bottom edges lie outside the item, while a rectangle of no size counts as the single
// pixel at its corner. The cross and band rows have no corner inside the item, so a test of
// corners alone would miss them.
TEST_F(MenuItemTest, IntersectsRectFollowsCornersAndEdges)
{
    struct Case {
        const char* name;
        // Both margins are 5 pixels. Growing works only on a selected item and moves the right
        // edge from 200 to 205, so 204 hits and 205 does not. Shrinking moves the left edge to
        // 105, so 104 misses.
        BOOL grow, shrink, selected, visible;
        RECT other;
        BOOL hit;
    };
    // The item lies at (100, 100, 200, 150).
    const Case cases[] = {
        { "point inside", 0, 0, 0, 1, { 150, 120, 150, 120 }, 1 },
        { "top left pixel", 0, 0, 0, 1, { 100, 100, 100, 100 }, 1 },
        { "right edge is outside", 0, 0, 0, 1, { 200, 120, 200, 120 }, 0 },
        { "last column", 0, 0, 0, 1, { 199, 149, 199, 149 }, 1 },
        { "touching on the left", 0, 0, 0, 1, { 50, 100, 100, 150 }, 0 },
        { "overlapping one column", 0, 0, 0, 1, { 50, 100, 101, 150 }, 1 },
        { "a cross through the middle", 0, 0, 0, 1, { 150, 0, 160, 400 }, 1 },
        { "a band crossing", 0, 0, 0, 1, { 0, 120, 400, 130 }, 1 },
        { "around it", 0, 0, 0, 1, { 0, 0, 400, 400 }, 1 },
        { "grow, not selected", 1, 0, 0, 1, { 203, 120, 203, 120 }, 0 },
        { "grow, selected", 1, 0, 1, 1, { 204, 120, 204, 120 }, 1 },
        { "grow, selected, too far", 1, 0, 1, 1, { 205, 120, 205, 120 }, 0 },
        { "shrink margin", 0, 1, 0, 1, { 104, 120, 104, 120 }, 0 },
        { "shrink inside", 0, 1, 0, 1, { 105, 120, 105, 120 }, 1 },
        { "invisible", 0, 0, 0, 0, { 150, 120, 150, 120 }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDvdMenuItem item(&m_document);
        item.SetRect({ 100, 100, 200, 150 });
        item.SetVisible(c.visible);
        if (c.selected)
            item.SetFlags(item.GetFlags() | MENU_ITEM_SELECTED);
        EXPECT_EQ(item.IntersectsRect(c.grow, c.shrink, c.other.left, c.other.top, c.other.right, c.other.bottom),
            c.hit);
    }
    // Shrinking a width of 10 by 5 on each side leaves nothing, so even the point in the middle
    // must miss.
    CDvdMenuItem small(&m_document);
    small.SetRect({ 0, 0, 10, 40 });
    EXPECT_FALSE(small.IntersectsRect(FALSE, TRUE, 5, 20, 5, 20));
}

// ---- thumbnails of real sources -----------------------------------------------

class MenuItemThumbnailTest : public MenuItemTest {
protected:
    void SetUp() override
    {
        m_environment.UseOwnProfile();
        RegisterMovieLibraries();
    }
    // The flags are reached through a free function and outlive the fixture. TearDown also runs
    // after a failed assertion, so a test that stops early does not leave relative frames on for
    // the next.
    void TearDown() override { HostLinkFlags().FramesRelative = FALSE; }

    CHostTestEnvironment m_environment;
};

TEST_F(MenuItemThumbnailTest, AutomaticFramesOfAnEditorTimeline)
{
    CPinoDocModel model;
    // The used range runs from in frame 100 to out frame 301, with chapters at 0 and 160. The
    // frames expected below follow from these four numbers.
    ASSERT_NE(model.AddMovieFile(u"Dummy: Width=16 Height=8 frame=400 inframe=100 outframe=301 Chapter=0 "
                                 u"Chapter=160 ID=\"00000001000000020000000300000004\" FileName=\"HEX:0061\""),
        nullptr);
    ASSERT_TRUE(model.IsHostContent());
    struct Case {
        int index;
        // -1 puts the item on the title menu, 0 on the chapter menu of the first title.
        int title;
        BOOL relative;
        int overrideKind; // -1 none, 1 title menu, 0 chapter menu
        LONG frame;
    };
    // Index 3 is the first button. The thumbnail is the middle of the range shown, rounded down.
    // Chapter 1 begins at 0, but its range is counted from the in frame, which gives (100 + 160)
    // >> 1 = 130 and not 80.
    const Case cases[] = {
        { 3, -1, FALSE, -1, 200 },   // (100 + 301) >> 1
        { 3, -1, TRUE, -1, 100 },    // less the in frame
        { 3, 0, FALSE, -1, 130 },    // chapter 1: (100 + 160) >> 1
        { 4, 0, FALSE, -1, 230 },    // the last: (160 + 301) >> 1
        { 5, 0, FALSE, -1, 0 },      // no third chapter
        { 4, -1, FALSE, 0, 230 },    // the label link asks for the chapter menu
        { 3, 0, FALSE, 1, 200 },     // ... or for the title menu
        { 2, -1, FALSE, -1, 0 },     // a fixed item has no thumbnail
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.title << " " << c.relative);
        HostLinkFlags().FramesRelative = c.relative;
        m_document.m_nTitle = c.title;
        CDvdMenuItem item(&m_document);
        item.SetIndex(c.index);
        item.SetTitleSource(&model);
        // Setting a title source does not stand in for a link here, so the kind is given by hand;
        // SetLinkedSource would have made the item a picture itself.
        item.SetKind(MENU_ITEM_PICTURE);
        if (c.overrideKind >= 0)
            item.SetMenuKindOverride(TRUE, c.overrideKind);
        EXPECT_EQ(item.GetThumbnailFrame(), c.frame);
    }
    HostLinkFlags().FramesRelative = FALSE;

    // A chosen frame stays; the automatic one stays automatic.
    m_document.m_nTitle = -1;
    CDvdMenuItem item(&m_document);
    item.SetIndex(3);
    item.SetLinkedSource(&model);
    item.SetThumbnailFrame(250);
    EXPECT_EQ(item.GetThumbnailFrame(), 250);
    // Subtracts the in frame from a chosen frame: 250 - 100 = 150.
    item.MakeThumbnailFrameRelative();
    EXPECT_EQ(item.GetStoredThumbnailFrame(), 150);
    // 200 is the frame the item would pick by itself, so it is stored as -1, automatic. Making it
    // relative must then leave the -1 alone and not subtract 100 from it.
    item.SetThumbnailFrame(200);
    EXPECT_EQ(item.GetStoredThumbnailFrame(), -1);
    item.MakeThumbnailFrameRelative();
    EXPECT_EQ(item.GetStoredThumbnailFrame(), -1);
    // Without a document nothing is worked out.
    item.SetDocument(nullptr);
    EXPECT_EQ(item.GetThumbnailFrame(), 0);

    // The timeline's picture size is what a picture button fits to.
    RECT rect { 0, 0, 100, 100 };
    CDvdMenuItem button(&m_document);
    button.SetLinkedSource(&model);
    // No source size was set on the button; the shape comes from the linked model. At 16 × 8, a
    // width of 100 gives a height of 50, centred from 25 to 75.
    button.FitRectToPicture(rect, FALSE, FALSE);
    EXPECT_EQ(std::vector<LONG>({ rect.left, rect.top, rect.right, rect.bottom }), std::vector<LONG>({ 0, 25, 100, 75 }));
}

TEST_F(MenuItemThumbnailTest, AutomaticFramesOfAFile)
{
    TestMediaOptions options = NtscDvdMedia();
    options.frames = 24;
    const std::filesystem::path file = MakeTestMedia(m_environment.Folder(), "title.mpg", options);
    CPinoDocModel model;
    ASSERT_NE(model.AddMovieFile(WidePath(file)), nullptr);
    ASSERT_EQ(model.GetTotalFrames(), 24);
    CDvdMenuItem item(&m_document);
    item.SetIndex(3);
    item.SetLinkedSource(&model);
    // A plain file is used from frame 0 to its end, so the middle is (0 + 24) >> 1 = 12.
    EXPECT_EQ(item.GetThumbnailFrame(), 12);
    m_document.m_nTitle = 0;
    EXPECT_EQ(item.GetThumbnailFrame(), 12); // one chapter, to the end
    item.SetThumbnailFrame(5);
    item.MakeThumbnailFrameRelative(); // only editor timelines
    EXPECT_EQ(item.GetThumbnailFrame(), 5);
    // A picture button takes the movie's shape unless it shows its file.
    RECT rect { 0, 0, 300, 300 };
    item.FitRectToPicture(rect, FALSE, FALSE);
    // Three to two, the shape of a 720 × 480 picture: 300 wide makes 200 high.
    EXPECT_EQ(rect.bottom - rect.top, 200);
    item.SetUseImageFile(TRUE);
    item.GetCachedImage(MENU_IMAGE_BODY).SetSourceSize(10, 30);
    // FitRectToPicture works in place, so the full square has to be set again. Now the body
    // image's 10 × 30 decides, and 300 high makes 100 wide.
    rect = RECT { 0, 0, 300, 300 };
    item.FitRectToPicture(rect, FALSE, FALSE);
    EXPECT_EQ(rect.right - rect.left, 100);
}

} // namespace
