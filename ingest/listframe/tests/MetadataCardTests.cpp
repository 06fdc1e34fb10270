// The metadata view over the items of a card the card peer writes: a
// playlist's own texts, then its first clip's where it has none.
#include "ingest/listframe/tests/ViewFixture.h"

#include "ingest/cardtake/GFFileManager.h"
#include "ingest/cardtake/GFItem.h"
#include "peers/cards/GFCardWriter.h"
#include "platform/com/ComRuntime.h"

namespace {

using namespace views_test;

class MetadataCardTest : public ViewFixture {
protected:
    // COM is up for the whole test body, where the card is written and read, and it goes down only
    // after the base has closed the frame.
    void SetUp() override
    {
        ViewFixture::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override
    {
        ViewFixture::TearDown();
        CoUninitialize();
    }
};

// Folder 0 holds the playlists and folder 1 the clips. The view's row numbers are also the column
// numbers given to GetColumnText, so each row can be compared with the item's own answer.
TEST_F(MetadataCardTest, APlaylistShowsItsOwnTextsThenItsFirstClips)
{
    cards::GFCardDescription card = cards::SampleGFCard(1, 1);
    card.playlists[0].title = "Evening";
    cards::WriteGFCard(m_dir.Path() / "card", card);
    CGFFileManager manager;
    ASSERT_EQ(manager.Load(CString(m_dir.Wide("card").c_str())), S_OK);
    const PTypedRefObject<CGFFolder> playlists = manager.GetFolder(0);
    ASSERT_TRUE(playlists);
    ASSERT_EQ(playlists->GetItemCount(), 1);
    const CGFItem* playlist = playlists->GetItem(0);
    ASSERT_TRUE(playlist->IsPlaylist());
    const CGFItem* clip = manager.GetFolder(1)->GetItem(0);

    MakeFrame();
    Metadata().SetItem(playlist);
    CListCtrl& list = Metadata().List();
    EXPECT_EQ(list.GetItemText(0, 1), CString(u"Evening"));
    EXPECT_EQ(list.GetItemText(2, 1), CString(u"00:00:00:00")) << "the playlist's start, not the clip's";
    // The playlist's text must not be empty here; otherwise two blanks would match and prove
    // nothing.
    for (int row : { 1, 3 }) {
        CString own;
        playlist->GetColumnText(own, row, false);
        EXPECT_FALSE(own.IsEmpty()) << row;
        EXPECT_EQ(list.GetItemText(row, 1), own) << row;
    }
    EXPECT_EQ(list.GetItemText(5, 1), CString(u"Maker")) << "the first clip's device";
    EXPECT_EQ(list.GetItemText(9, 1), CString(u"MPEG2")) << "the first clip's video";
    // From row 4 to the last, 21, the texts are the clip's, although the item set is the playlist.
    for (int row = 4; row < 22; ++row) {
        CString fromClip;
        clip->GetColumnText(fromClip, row, false);
        EXPECT_EQ(list.GetItemText(row, 1), fromClip) << row;
    }
    // Without an item column 1 goes blank, while the label in column 0 stays.
    Metadata().SetItem(nullptr);
    EXPECT_EQ(list.GetItemText(0, 1), CString());
    EXPECT_EQ(list.GetItemText(0, 0), CString(u"Clip title"));
}

} // namespace
