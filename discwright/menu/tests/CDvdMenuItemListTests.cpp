// The page's item list: adding and finding items, and its record, whose
// reader must change nothing when the record is damaged.

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/tests/ThrownException.h"
#include "discwright/menu/CDvdMenuItemList.h"
#include "discwright/menu/tests/MenuItemTestDocument.h"

#include <gtest/gtest.h>

namespace {

// Saves item lists to byte vectors, loads them back, and compares the bytes as well as the item
// pointers, so that an item filled anew can be told from one that was replaced. The fixture ties
// one list to a document before anything is added, because the items are expected to point at that
// document. Round trips load into a second list. Records of an older version are built word by
// word, and damaged ones are good records with one word patched or the tail cut off.
std::vector<BYTE> Saved(const CDvdMenuItemList& list)
{
    CBlobStream s;
    list.SaveToBlob(&s, TRUE);
    return StreamBytes(s);
}

// Pointers in list order, for comparing identity before and after a load. One whose item has since
// left the list may still be compared as far as it is kept, but must not be followed.
std::vector<CDvdMenuItem*> Items(const CDvdMenuItemList& list)
{
    std::vector<CDvdMenuItem*> items;
    for (int i = 0; i < list.GetCount(); ++i)
        items.push_back(list.GetAt(i));
    return items;
}

class MenuItemListTest : public ::testing::Test {
protected:
    void SetUp() override { m_list.SetDocument(&m_document); }

    // Three buttons with labels.
    void Populate(CDvdMenuItemList& list)
    {
        for (int n = 0; n < 3; ++n) {
            // Each button needs an index of its own, as a second button with the same role and
            // index is refused with -1.
            const int position = list.AddItem(MENU_ROLE_BUTTON, MENU_INDEX_FIRST + n);
            ASSERT_EQ(position, n);
            CDvdMenuItem* item = list.GetAt(position);
            item->SetRect({ 10 * n, 20, 10 * n + 8, 40 });
            item->SetText(std::u16string(u"Title ") + static_cast<char16_t>(u'1' + n));
            item->SetAutoText(item->GetText());
            item->SetPictureFile(u"/p.png", TRUE);
            item->SetUseImageFile(TRUE);
        }
    }

    // Declared before the list, so it is destroyed after it; the items point at this document.
    CTestMenuDocument m_document;
    CDvdMenuItemList m_list;
};

TEST_F(MenuItemListTest, AddFindAndRemove)
{
    // A role and index pair is taken once: the second button 5 gives -1, while sub-button 5 is
    // accepted because its role differs. MENU_ROLE_FREE is exempt and may repeat under either
    // index, but a second MENU_ROLE_NEXT is refused.
    EXPECT_EQ(m_list.AddItem(MENU_ROLE_BUTTON, 5), 0);
    EXPECT_EQ(m_list.AddItem(MENU_ROLE_BUTTON, 5), -1);
    EXPECT_EQ(m_list.AddItem(MENU_ROLE_FREE, MENU_INDEX_FREE), 1);
    EXPECT_EQ(m_list.AddItem(MENU_ROLE_FREE, MENU_INDEX_FREE), 2);
    EXPECT_EQ(m_list.AddItem(MENU_ROLE_FREE, MENU_INDEX_FIXED), 3);
    EXPECT_EQ(m_list.AddItem(MENU_ROLE_FREE, MENU_INDEX_FIXED), 4);
    EXPECT_EQ(m_list.AddItem(MENU_ROLE_NEXT, MENU_INDEX_FIXED), 5);
    EXPECT_EQ(m_list.AddItem(MENU_ROLE_NEXT, MENU_INDEX_FIXED), -1);
    EXPECT_EQ(m_list.AddItem(MENU_ROLE_SUB_BUTTON, 5), 6);
    EXPECT_EQ(m_list.GetAt(0)->GetDocument(), &m_document);

    // The first argument counts matches from zero and -1 stands for any role or any index. Index 5
    // is held by positions 0 and 6, so match 1 is position 6; the free items stand at 1 to 4, so
    // match 3 is position 4.
    EXPECT_EQ(m_list.FindPosition(0, MENU_ROLE_FREE, MENU_INDEX_FREE), 1);
    EXPECT_EQ(m_list.FindPosition(1, MENU_ROLE_FREE, MENU_INDEX_FREE), 2);
    EXPECT_EQ(m_list.FindPosition(2, MENU_ROLE_FREE, MENU_INDEX_FREE), -1);
    EXPECT_EQ(m_list.FindPosition(1, -1, 5), 6);
    EXPECT_EQ(m_list.FindPosition(3, MENU_ROLE_FREE, -1), 4);
    EXPECT_EQ(m_list.FindPosition(6, -1, -1), 6);

    CDvdMenuItem* second = m_list.GetAt(1);
    EXPECT_TRUE(m_list.RemoveItem(second));
    EXPECT_FALSE(m_list.RemoveItem(second));
    EXPECT_EQ(m_list.GetCount(), 6);
    // The later free item moved down from position 2, so the first match is still 1.
    EXPECT_EQ(m_list.FindPosition(0, MENU_ROLE_FREE, MENU_INDEX_FREE), 1);
    m_list.DeleteAll();
    EXPECT_EQ(m_list.GetCount(), 0);
}

TEST_F(MenuItemListTest, RecordRoundTripsAndReusesItems)
{
    Populate(m_list);
    const std::vector<BYTE> record = Saved(m_list);
    // Header, then one block per item with its rectangles.
    CRecordWords header;
    // Tag, version 2.5 and item count, four bytes each, which is why the first item's block starts
    // at byte 12.
    header.Word(0x1300).Word(0x205).Word(3);
    ASSERT_GT(record.size(), 12u);
    EXPECT_TRUE(std::equal(header.Bytes().begin(), header.Bytes().end(), record.begin()));
    CBlobStream itemRecord;
    // The flags must be the ones the list itself passes, or the bytes would differ.
    m_list.GetAt(0)->SaveToBlob(&itemRecord, TRUE, TRUE, FALSE, TRUE);
    CRecordWords first;
    first.Block(StreamBytes(itemRecord));
    EXPECT_TRUE(std::equal(first.Bytes().begin(), first.Bytes().end(), record.begin() + 12));
    CBlobStream sizing;
    // With FALSE the call still returns the full size, so a caller can learn it before writing.
    EXPECT_EQ(m_list.SaveToBlob(&sizing, FALSE), record.size());

    CDvdMenuItemList copy;
    copy.SetDocument(&m_document);
    CBlobStream in;
    AttachRecord(in, record);
    ASSERT_EQ(copy.LoadFromBlob(&in), 1);
    EXPECT_EQ(Saved(copy), record);
    EXPECT_EQ(copy.GetAt(2)->GetDocument(), &m_document);

    // Fewer items: the surplus goes from the tail, the rest are the same
    // objects, and an unchanged one keeps its images.
    const std::vector<CDvdMenuItem*> before = Items(copy);
    for (int i = 0; i < 4; ++i)
        copy.GetAt(0)->GetCachedImage(static_cast<MenuItemImageIndex>(i)).SetDirty(FALSE);
    m_list.RemoveItem(m_list.GetAt(2));
    m_list.GetAt(1)->SetText(u"Changed");
    AttachRecord(in, Saved(m_list));
    ASSERT_EQ(copy.LoadFromBlob(&in), 1);
    ASSERT_EQ(copy.GetCount(), 2);
    // Equal pointers show that the two remaining items were filled in place and not created again.
    EXPECT_EQ(Items(copy), std::vector<CDvdMenuItem*>(before.begin(), before.begin() + 2));
    EXPECT_EQ(copy.GetAt(1)->GetText(), u"Changed");
    EXPECT_EQ(Saved(copy), Saved(m_list));
}

TEST_F(MenuItemListTest, VersionOneFiveReadsWithoutAutoTextsAndImageFlags)
{
    // An item record of 1.5: no auto text after the text, no use-image-file
    // word after the picture file.
    CRecordWords item;
    CTextEffectParam effect;
    CBlobStream effectRecord;
    effect.SaveToBlob(&effectRecord);
    item.Word(0x1200).Word(0).Word(1).Word(1);
    // Two rectangles of four words; the 100 is the right edge of the first and is looked up at the
    // end.
    for (DWORD v : { 0, 0, 100, 50, 0, 0, 0, 0 })
        item.Word(v);
    item.Block(StreamBytes(effectRecord)).Word(1).Text(u"Old").Block({}).Word(0xFFFFFFFF).Text(u"old.png");
    item.Word(0).Word(0).Word(0).Text(u"").Word(0).Word(100).Word(1).Word(1).Word(4).Word(0).Word(0x500);
    item.Word(0).Word(0);
    CRecordWords list;
    // Both blocks hold the same bytes. Looking at the second item shows that the reader also
    // stepped over the first one by the right length.
    list.Word(0x1300).Word(0x105).Word(2).Block(item.Bytes()).Block(item.Bytes());

    CBlobStream in;
    AttachRecord(in, list.Bytes());
    ASSERT_EQ(m_list.LoadFromBlob(&in), 1);
    ASSERT_EQ(m_list.GetCount(), 2);
    EXPECT_EQ(m_list.GetAt(1)->GetText(), u"Old");
    EXPECT_TRUE(m_list.GetAt(1)->GetAutoText().IsEmpty());
    // With no such word in the record, the item must read as using its image file.
    EXPECT_TRUE(m_list.GetAt(1)->GetUseImageFile());
    EXPECT_EQ(m_list.GetAt(1)->GetRect().right, 100);
}

TEST_F(MenuItemListTest, ADamagedRecordChangesNothing)
{
    Populate(m_list);
    CDvdMenuItemList other;
    other.AddItem(MENU_ROLE_FREE, MENU_INDEX_FREE);
    other.GetAt(0)->SetText(u"Other");
    other.AddItem(MENU_ROLE_FREE, MENU_INDEX_FREE);
    const std::vector<BYTE> good = Saved(other);
    const std::vector<BYTE> before = Saved(m_list);
    const std::vector<CDvdMenuItem*> items = Items(m_list);

    // Patches four bytes in a copy of the good record. Tag, version and count lie at 0, 4 and 8;
    // the first text's length lies at 72 plus the size of an effect record.
    auto withWord = [&](size_t at, DWORD value) {
        std::vector<BYTE> bytes = good;
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    // List header, block length, item header, rectangles, effect block,
    // keep-aspect word: the first item's text.
    const size_t textAt = 12 + 4 + 16 + 32 + 4 + CTextEffectParam().SaveToBlob(nullptr) + 4;
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        UINT error;
    };
    // Versions have an error of their own; other damage gives the general one. Several cases fail
    // only after a whole item was read, as with a count of 3 over two blocks, so a reader that
    // changed the list as it went would be caught.
    const Case cases[] = {
        { "another tag", withWord(0, 0x1200), IDS_NOT_DVD_MENU_PROJECT },
        { "version 3.0", withWord(4, 0x300), IDS_DVD_MENU_PROJECT_VERSION },
        { "version word negative", withWord(4, 0xFFFFFF05), IDS_DVD_MENU_PROJECT_VERSION },
        { "a count above the bytes left", withWord(8, 0x40000000), IDS_NOT_DVD_MENU_PROJECT },
        { "one item more than written", withWord(8, 3), IDS_NOT_DVD_MENU_PROJECT },
        { "cut in the second item", std::vector<BYTE>(good.begin(), good.end() - 8), IDS_NOT_DVD_MENU_PROJECT },
        { "cut after the count", std::vector<BYTE>(good.begin(), good.begin() + 12), IDS_NOT_DVD_MENU_PROJECT },
        { "header only", std::vector<BYTE>(good.begin(), good.begin() + 6), IDS_NOT_DVD_MENU_PROJECT },
        // The first item's text block claims more than its item holds.
        { "a damaged first item", withWord(textAt, 0x1000), IDS_NOT_DVD_MENU_PROJECT },
    };
    // The list is not filled again between cases, so each one also relies on the refusals before
    // it having changed nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBlobStream in;
        AttachRecord(in, c.bytes);
        EXPECT_EQ(ThrownPinoId([&] { m_list.LoadFromBlob(&in); }), c.error);
        EXPECT_EQ(Items(m_list), items);
        EXPECT_EQ(Saved(m_list), before);
    }
    // No stream is answered with 0 and no exception, where a successful load gives 1.
    EXPECT_EQ(m_list.LoadFromBlob(nullptr), 0);
}

} // namespace
