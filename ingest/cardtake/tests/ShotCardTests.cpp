// Cardtake's register and play records for the items of a card written by
// the card peer: paths, bin titles and the frames of playlist entries as
// the GF model gives them (out frames held within their clips).
#include "ingest/cardtake/GFFileManager.h"
#include "ingest/framework/CopyCommand.h"
#include "ingest/framework/ShotRecords.h"
#include "ingest/framework/ShotRequests.h"

#include "ingest/framework/tests/ShotItemDoubles.h"
#include "ingest/framework/tests/TestText.h"

#include "peers/cards/GFCardWriter.h"
#include "peers/kavel/EditorPeer.h"

#include "platform/base/WinError.h"
#include "platform/com/ComRuntime.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace shottest;

namespace {

// The buffer has the size the request itself reports and starts as zeros, so a byte that FillData
// leaves unwritten compares as 0 and not as chance memory. The tests compare the whole vector, so
// a wrong GetDataSize fails them as surely as a wrong field.
template <class Request>
std::vector<BYTE> Record(const Request& request)
{
    std::vector<BYTE> buffer(request.GetDataSize(), 0);
    request.FillData(buffer.data(), static_cast<DWORD>(buffer.size()));
    return buffer;
}

CString Text(const CIngestItem& item, int column)
{
    CString text;
    return item.GetColumnText(text, column, false);
}

CString InfoPath(const CIngestItem& item)
{
    CString path;
    item.GetInfoPath(path);
    return path;
}

// SetUp writes the card into the test's own temporary folder and loads it from there, so the tests
// read paths and titles back from m_manager and have no fixed ones to keep in step.
class ShotCardTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        cards::GFCardDescription card;
        cards::GFCardBin bin;
        bin.number = 1;
        bin.title = "Bin 1";
        // The lengths matter to the expected frames: 300 leaves clip 1's entries untouched, while
        // 50 makes 49 the last frame an entry of clip 2 can reach.
        for (const auto& [number, frames] : { std::pair { 1, 300 }, std::pair { 2, 50 } }) {
            cards::GFCardClip clip;
            clip.number = number;
            clip.title = "Clip " + std::to_string(number);
            clip.durationFrames = frames;
            clip.thumbnail = false;
            bin.clips.push_back(clip);
        }
        card.bins.push_back(bin);
        // Clip 9 is on no bin; clip 2's out frame lies past its 50 frames.
        cards::GFCardPlaylist reel;
        reel.title = "Reel";
        // An entry is bin, clip, in frame, out frame, with the out frame included: 10 to 19 is 10
        // frames.
        reel.entries = { { 1, 1, 10, 19 }, { 1, 9, 0, 5 }, { 1, 2, 40, 500 } };
        cards::GFCardPlaylist reversed;
        reversed.fileName = "PL000002.XML";
        reversed.title = "Reversed";
        // The second entry runs backwards, from 30 to 20, though both frames lie within clip 2;
        // the first is sound, so a test can tell a dropped entry from a dropped playlist.
        reversed.entries = { { 1, 1, 0, 4 }, { 1, 2, 30, 20 } };
        card.playlists = { reel, reversed };
        card.mediaFolder = m_dir.Path() / "media";
        cards::WriteGFCard(m_dir.Path() / "card", card);
        ASSERT_TRUE(SUCCEEDED(m_manager.Load(Wide((m_dir.Path() / "card").string() + "/"))));
        // Folder 0 holds the playlists and folder 1 the bin. Clip() and Playlist() dereference
        // what they get without a check, so they rely on this load having succeeded.
        ASSERT_EQ(m_manager.GetFolder(0)->GetItemCount(), 2);
    }
    void TearDown() override { CoUninitialize(); }

    CGFItem& Clip(int index) const { return *m_manager.GetFolder(1)->GetItem(index); }
    CGFItem& Playlist(int index) const { return *m_manager.GetFolder(0)->GetItem(index); }

    CTempDir m_dir;
    CGFFileManager m_manager;
};

TEST_F(ShotCardTest, APlaylistAndItsClipsRegisterWithFramesAndBinTitlesAndPlayWithoutTheUnresolvedClip)
{
    const CGFItem& reel = Playlist(0);
    const CGFItem& one = Clip(0);
    const CGFItem& two = Clip(1);
    // Three entries were written, but the one for clip 9 finds no clip and isn't counted.
    ASSERT_EQ(reel.GetClipCount(), 2);
    CString binTitle;
    one.GetBinTitle(binTitle);
    EXPECT_EQ(Narrow(binTitle), "Bin 1");

    // The selection of the playlist: its own entry, then each clip with its
    // bin title.
    CShotRegister request(IngestToolForm::Cardtake);
    ASSERT_TRUE(request.AddItem(reel, u""));
    ASSERT_TRUE(request.AddItem(one, binTitle));
    ASSERT_TRUE(request.AddItem(two, binTitle));
    CBytes registered;
    // A playlist's entry starts with 4 and a clip's with 1. After each path come the start frame
    // and the length: 10 to 19 gives 10 and 10; 40 to 500 is held at 49 and gives 40 and 10.
    registered.I32(4).T(Text(reel, 0)).T(InfoPath(one)).I32(10).I32(10).T(InfoPath(two)).I32(40).I32(10).Z().Z();
    registered.I32(1).T(Text(one, 0)).T(InfoPath(one)).T(binTitle).Z();
    registered.I32(1).T(Text(two, 0)).T(InfoPath(two)).T(binTitle).Z();
    // One 0 closes the whole request, after its last entry.
    registered.I32(0).Slack(2);
    EXPECT_EQ(Record(request), registered.Get());

    CBytes played;
    // The play record names a clip by its folder and info file name put together, where the
    // register record above took GetInfoPath.
    played.I32(4).T(Text(reel, 0)).T(one.GetClipFolder() + one.GetInfoFileName()).I32(10).I32(10);
    played.T(two.GetClipFolder() + two.GetInfoFileName()).I32(40).I32(10).Z().I32(1);
    EXPECT_EQ(Record(CShotPlayItem(IngestToolForm::Cardtake, &reel)), played.Get());
}

TEST_F(ShotCardTest, APlaylistWithAReversedEntryIsNotRegisteredAndPlaysWithoutIt)
{
    const CGFItem& reversed = Playlist(1);
    const CGFItem& one = Clip(0);
    CShotRegister request(IngestToolForm::Cardtake);
    // One reversed entry refuses the whole playlist, and the refusal must leave no partial item in
    // the request.
    EXPECT_FALSE(request.AddItem(reversed, u""));
    EXPECT_TRUE(request.Items().empty());
    CBytes played;
    // Playing is more lenient: the sound entry stays, frames 0 to 4 as start 0 and length 5, and
    // the reversed one is left out.
    played.I32(4).T(Text(reversed, 0)).T(one.GetClipFolder() + one.GetInfoFileName()).I32(0).I32(5).Z().I32(1);
    EXPECT_EQ(Record(CShotPlayItem(IngestToolForm::Cardtake, &reversed)), played.Get());
}

// The main dialog as the worker sees it, without a window: requests go to
// the register queue.
class CQueueOwner : public ICopyWorkerOwner {
public:
    HWND GetCopyWindow() const override { return nullptr; }
    bool IsRegisterIdle() const override { return queue.IsIdle(); }
    void QueueRegisterItem(PTypedRefObject<CRegQueueItem> item) override { queue.QueueRegisterItem(std::move(item)); }

    CRegisterQueue queue;
};

TEST_F(ShotCardTest, ATransferRegistersThePlaylistByItsCardPathsBeforeTheRenamesOfItsCopies)
{
    CIsolatedRuntime runtime;
    CEditorPeer peer;
    ASSERT_TRUE(peer.Start());
    ASSERT_TRUE(peer.WaitReady());
    peer.Send("window");
    const auto window = peer.WaitLine("window ");
    ASSERT_TRUE(window) << peer.Transcript();
    // Drops the 7 characters of "window " and keeps the peer's window as text, as its copydata
    // lines repeat it.
    const std::string editor = window->substr(7);

    CQueueOwner owner;
    CCopyWorker worker;
    // The worker listens for the queue falling idle, and is set as listener before either of them
    // starts.
    owner.queue.SetIdleListener(&worker);
    ASSERT_TRUE(owner.queue.Start());
    ASSERT_TRUE(worker.Start(&owner));

    // Transfer's steps for the selected playlist: a command per clip with
    // the clip's entry, then the playlist's entry from a command that is
    // never queued.
    CGFItem& reel = Playlist(0);
    const CString root = Wide((m_dir.Path() / "work").string());
    PTypedRefObject<CShotRegister> request(new CShotRegister(IngestToolForm::Cardtake));
    std::vector<CCopyWorker::Command> commands;
    for (int i = 0; i < reel.GetClipCount(); ++i) {
        CIngestItem* clip = reel.GetClip(i, nullptr, nullptr);
        CCopyWorker::Command command(new CCopyCommand(clip, root));
        // The entry is added before anything is copied, so it carries the clip's card path; the
        // command keeps the name the clip was registered under.
        ASSERT_TRUE(request->AddCopiedItem(*clip, *command, PlaylistClipExtraName(IngestToolForm::Cardtake, reel, *clip)));
        EXPECT_EQ(Narrow(command->GetRegisteredName()), Narrow(Text(*clip, 0)));
        commands.push_back(command);
    }
    CCopyCommand whole(&reel, root);
    ASSERT_TRUE(request->AddCopiedItem(reel, whole, u""));
    // The playlist's entry leaves no registered name on its command, unlike the clips' above.
    EXPECT_TRUE(whole.GetRegisteredName().IsEmpty());
    ASSERT_TRUE(QueueTransferRequests(owner, worker, request, commands));

    const CGFItem& one = Clip(0);
    const CGFItem& two = Clip(1);
    const CString card[] { one.GetClipFolder() + one.GetInfoFileName(), two.GetClipFolder() + two.GetInfoFileName() };
    CBytes registered;
    // Entries stand in the order they were added, so here the clips precede their playlist, the
    // reverse of the selection test.
    registered.I32(1).T(Text(one, 0)).T(card[0]).T(u"Bin 1").Z();
    registered.I32(1).T(Text(two, 0)).T(card[1]).T(u"Bin 1").Z();
    registered.I32(4).T(Text(reel, 0)).T(card[0]).I32(10).I32(10).T(card[1]).I32(40).I32(10).Z().Z();
    registered.I32(0).Slack(2);
    // The register request must be the first message, since the renames refer to clips by the card
    // paths it gave.
    std::vector<std::string> expected { "copydata 24 " + editor + " " + PeerHex(std::span(registered.Get())) };
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // Each command's renames come once it has ended.
        ASSERT_TRUE(peer.WaitLine("copydata 4 ", 60000)) << peer.Transcript();
        // Guards the [0] below: a command for one clip must have completed exactly one.
        ASSERT_EQ(commands[i]->CompletedClips().size(), 1U);
        // A rename pairs the card path the clip was registered by with the path of its finished
        // copy.
        const std::vector<BYTE> rename = BuildShotRenameData(card[i], commands[i]->CompletedClips()[0]);
        expected.push_back("copydata 4 " + editor + " " + PeerHex(std::span(rename.data(), rename.size())));
    }
    std::vector<std::string> sent;
    for (const std::string& line : peer.Lines()) {
        if (line.rfind("copydata ", 0) == 0)
            sent.push_back(line);
    }
    // Comparing the full list checks the order too, and fails on any extra or repeated message.
    EXPECT_EQ(sent, expected);
    // The worker stops first, while the queue it hands requests to is still running.
    worker.Shutdown();
    owner.queue.Stop();
}

} // namespace
