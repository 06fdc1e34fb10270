// The register and play requests against the editor peer's main window in
// another process: what arrives, on which thread it is sent, and how long
// an editor that does not answer can hold the sender.
#include "ingest/framework/ShotRecords.h"

#include "ingest/framework/tests/ShotItemDoubles.h"

#include "peers/kavel/EditorPeer.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/Waits.h"
#include "platform/testing/IsolatedRuntime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

using namespace shottest;

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kBoundMs = 30000;
// The longest a send to an editor that does not answer may take, with room
// for a busy machine.
constexpr auto kHeldAtMost = std::chrono::milliseconds(kEditorTimeoutMs + 10000);

// A register request that keeps what its Execute gave and where it ran.
class CWatchedRegister : public CShotRegister {
public:
    using CShotRegister::CShotRegister;
    int Execute() override
    {
        thread = GetCurrentThreadId();
        result = CShotRegister::Execute();
        return result;
    }
    std::atomic<int> result { -1 };
    std::atomic<DWORD> thread { 0 };
};

class CWatchedRename : public CShotRenameItem {
public:
    using CShotRenameItem::CShotRenameItem;
    int Execute() override
    {
        executed = true;
        return CShotRenameItem::Execute();
    }
    std::atomic<bool> executed { false };
};

class ShotEditorTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady());
        ASSERT_TRUE(m_queue.Start());
        m_clip = MakeClip(u"A1");
        m_playlist = MakePlaylist(u"Two", { { MakeClip(u"B"), 0, 9 }, { MakeClip(u"C"), 2, 3 } });
    }
    void TearDown() override
    {
        m_peer.Send("copydata-release");
        m_queue.Stop();
    }
    void OpenEditorWindow()
    {
        m_peer.Send("window");
        const auto line = m_peer.WaitLine("window ");
        ASSERT_TRUE(line) << m_peer.Transcript();
        m_editor = line->substr(7);
    }
    // The register of a selection: the playlist, then the clip with its
    // bin title, in Cardtake's form.
    PTypedRefObject<CWatchedRegister> Selection() const
    {
        PTypedRefObject<CWatchedRegister> request(new CWatchedRegister(IngestToolForm::Cardtake));
        EXPECT_TRUE(request->AddItem(*m_playlist, u""));
        EXPECT_TRUE(request->AddItem(*m_clip, u"Bin 1"));
        return request;
    }
    std::vector<BYTE> SelectionBytes() const
    {
        const auto& b = m_playlist->entries[0].clip;
        const auto& c = m_playlist->entries[1].clip;
        CBytes bytes;
        bytes.I32(4).T(u"Two").T(b->infoPath).I32(0).I32(10).T(c->infoPath).I32(2).I32(2).Z().Z();
        bytes.I32(1).T(u"A1").T(m_clip->infoPath).T(u"Bin 1").Z();
        bytes.I32(0).Slack(2);
        return bytes.Get();
    }
    std::string CopyDataLine(int kind, const std::vector<BYTE>& bytes) const
    {
        return "copydata " + std::to_string(kind) + " " + m_editor + " " + PeerHex(std::span(bytes.data(), bytes.size()));
    }
    bool WaitIdle(DWORD milliseconds = kBoundMs) const
    {
        return WaitForSingleObject(m_queue.GetIdleEvent(), milliseconds) == WAIT_OBJECT_0;
    }

    CIsolatedRuntime m_runtime;
    CEditorPeer m_peer;
    CRegisterQueue m_queue;
    std::string m_editor;
    PItem m_clip;
    PItem m_playlist;
};

TEST_F(ShotEditorTest, ARegisterOfASelectionReachesTheEditorsWindowAsOneKind24RecordFromTheRegisterThread)
{
    OpenEditorWindow();
    m_peer.Send("copydata-reply 5");
    ASSERT_TRUE(m_peer.Sync());
    const auto request = Selection();
    m_queue.QueueRegisterItem(request.Get());
    const auto line = m_peer.WaitLine("copydata ", kBoundMs);
    ASSERT_TRUE(line) << m_peer.Transcript();
    EXPECT_EQ(*line, CopyDataLine(COPYDATA_REGISTER_SHOTS, SelectionBytes()));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(request->result.load(), 5);
    EXPECT_NE(request->thread.load(), GetCurrentThreadId());
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_FALSE(m_peer.WaitLine("copydata ", 0)) << m_peer.Transcript();
}

TEST_F(ShotEditorTest, PlaySendsKind28AtOnceFromTheCallingThreadInEitherForm)
{
    OpenEditorWindow();
    m_peer.Send("copydata-reply 7");
    ASSERT_TRUE(m_peer.Sync());
    const auto& b = m_playlist->entries[0].clip;
    const auto& c = m_playlist->entries[1].clip;
    struct Case {
        IngestToolForm form;
        CBytes bytes;
    } cases[] {
        { IngestToolForm::Cardtake,
            CBytes().I32(4).T(u"Two").T(b->folder + b->file).I32(0).I32(10).T(c->folder + c->file).I32(2).I32(2).Z().I32(1) },
        { IngestToolForm::Packtake, CBytes().I32(2).T(u"Two").T(b->folder + b->file).T(c->folder + c->file).Z().I32(1) },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.form == IngestToolForm::Cardtake ? "Cardtake" : "Packtake");
        // The editor's reply comes back from Execute: the record went out
        // on this thread before it returned, with no queue in between.
        CShotPlayItem play(k.form, m_playlist.Get());
        EXPECT_EQ(play.Execute(), 7);
        const auto line = m_peer.WaitLine("copydata ", kBoundMs);
        ASSERT_TRUE(line) << m_peer.Transcript();
        EXPECT_EQ(*line, CopyDataLine(COPYDATA_PLAY_SHOTS, k.bytes.Get()));
    }
    EXPECT_TRUE(m_queue.IsIdle());
}

TEST_F(ShotEditorTest, WithoutAnEditorEverySendGivesZeroAndTheQueuedRequestsAreConsumed)
{
    const char* phases[] { "no editor window", "the editor has ended" };
    for (const char* phase : phases) {
        SCOPED_TRACE(phase);
        if (phase == phases[1]) {
            OpenEditorWindow();
            ASSERT_EQ(m_peer.Stop(), 0);
        }
        const BYTE record[4] {};
        EXPECT_EQ(SendRegisterShots(record, sizeof record), 0);
        EXPECT_EQ(SendPlayShots(record, sizeof record), 0);
        EXPECT_EQ(SendRenameShot(u"a", u"b"), 0);
        EXPECT_EQ(CShotPlayItem(IngestToolForm::Cardtake, m_clip.Get()).Execute(), 0);

        const auto first = Selection();
        const PTypedRefObject<CWatchedRename> rename(new CWatchedRename(u"/card/A1.XML", u"/work/A1.XML"));
        const auto second = Selection();
        m_queue.QueueRegisterItem(first.Get());
        m_queue.QueueRegisterItem(rename.Get());
        m_queue.QueueRegisterItem(second.Get());
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(first->result.load(), 0);
        EXPECT_TRUE(rename->executed.load());
        EXPECT_EQ(second->result.load(), 0);
    }
}

TEST_F(ShotEditorTest, AnEditorHoldingItsReplyHoldsTheRegisterThreadAndAPlayOnlyForTheBound)
{
    OpenEditorWindow();
    m_peer.Send("copydata-hold");
    ASSERT_TRUE(m_peer.Sync());

    const auto request = Selection();
    m_queue.QueueRegisterItem(request.Get());
    ASSERT_TRUE(m_peer.WaitLine("copydata 24 ", kBoundMs)) << m_peer.Transcript();
    const auto held = Clock::now();
    ASSERT_TRUE(WaitIdle());
    EXPECT_LT(Clock::now() - held, kHeldAtMost);
    // Not answered in time: not delivered.
    EXPECT_EQ(request->result.load(), 0);

    // The window's thread still holds the first reply, so the play waits
    // its whole bound on the calling thread and then gives up.
    const auto start = Clock::now();
    EXPECT_EQ(CShotPlayItem(IngestToolForm::Packtake, m_clip.Get()).Execute(), 0);
    EXPECT_LT(Clock::now() - start, kHeldAtMost);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kEditorTimeoutMs / 2));
}

} // namespace
