// The SAN document's send of the selected clips to the editor: the editor
// peer is a second process with the editor's main window, the clips come
// from the storage peer, and the document's list holds the rows.
#include "serverlink/app/tests/SanPeerFixture.h"

#include "serverlink/app/SanListCtrl.h"

#include "serverlink/app/common/WaitLoop.h"
#include "serverlink/engine/EditorLink.h"

#include "peers/kavel/EditorPeer.h"
#include "platform/kernel/SystemTime.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// The payload as the editor reads it.
std::vector<BYTE> Entry(DWORD flag, std::u16string_view name, std::u16string_view path)
{
    std::vector<BYTE> out { static_cast<BYTE>(flag), 0, 0, 0 };
    for (const std::u16string_view text : { name, path }) {
        for (const char16_t unit : text) {
            out.push_back(static_cast<BYTE>(unit));
            out.push_back(static_cast<BYTE>(unit >> 8));
        }
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class SanDocTest : public SanPeerFixture {
protected:
    // One runtime folder for the suite: this process's bus listener starts
    // with its first window and stays where it started.
    static void SetUpTestSuite() { s_runtime = new CIsolatedRuntime; }
    static void TearDownTestSuite()
    {
        delete s_runtime;
        s_runtime = nullptr;
    }
    void SetUp() override
    {
        SanPeerFixture::SetUp();
        m_style = SanListViewStyle.exchange(0);
        for (const char* clip : { "A001", "B002" })
            std::filesystem::create_directories(m_dir.Path() / "san" / "HaldenAVFiles" / "Bin1" / clip);
        Peer("add MasterClip \\Bin1\\A001");
        Peer("add MasterClip \\Bin1\\B002");
        // A media folder off the volume: no header file to send.
        Peer("add MasterClip \\Bin1\\Elsewhere Folder=W:\\HaldenAVFiles\\Elsewhere");
        m_app.windows.Register(m_main);
        m_windows.SetHook([this](HWND window, UINT message, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_ENABLE && window == m_main)
                m_enables.push_back(wp != 0);
            return std::nullopt;
        });
        ASSERT_TRUE(m_editor.Start());
        ASSERT_TRUE(m_editor.WaitReady()) << m_editor.Transcript(300);
    }
    void TearDown() override
    {
        m_windows.SetHook(nullptr);
        m_app.windows.Unregister(m_main);
        m_editor.Stop();
        SanListViewStyle = m_style;
        SanPeerFixture::TearDown();
    }
    // The editor's main window, its handle as the peer reports it.
    // Connected, with what the connection's own wait left behind forgotten.
    void ConnectAndForget()
    {
        ASSERT_NO_FATAL_FAILURE(Connect());
        m_app.waitLog.made = 0;
        m_app.waitLog.destroyed = 0;
        m_app.waitLog.shownAt = 0;
        m_enables.clear();
    }
    std::string OpenEditor()
    {
        m_editor.Send("window");
        const std::optional<std::string> line = m_editor.WaitLine("window ");
        EXPECT_TRUE(line) << m_editor.Transcript(300);
        return line ? line->substr(7) : std::string();
    }
    CSanListCtrl& List() { return *m_doc->GetTypedListCtrl(); }
    // Every clip as a row, then the rows of these clips selected; the
    // server paths in row order.
    std::vector<std::u16string> Select(std::initializer_list<const char16_t*> clips)
    {
        EXPECT_GE(List().ShowFolder(Id(u"Bin1", TRUE)), 0);
        SendMessageW(m_list, UM_LISTUPDATEITEM, 0, kItemChanged);
        List().SetItemState(-1, 0, LVIS_SELECTED);
        std::vector<std::u16string> order;
        for (int row = 0; row < List().GetItemCount(); ++row) {
            for (const char16_t* clip : clips) {
                if (List().GetItemData(row) == Id(clip, FALSE)) {
                    List().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
                    order.push_back(clip);
                }
            }
        }
        EXPECT_EQ(order.size(), clips.size());
        return order;
    }
    std::u16string HeaderFile(const std::u16string& clip)
    {
        const CQ7ConnConnMan::Lock lock = Man().LockItems();
        const auto item = Item(Id(clip.c_str(), FALSE));
        return item ? SanText(item->GetData<tagSANCLIPDATA>()->HeaderFile) : std::u16string();
    }
    std::string Expected(const std::vector<std::u16string>& clips, const std::u16string& prefix)
    {
        std::vector<BYTE> payload;
        for (const std::u16string& clip : clips) {
            const auto name = prefix + clip.substr(clip.rfind(u'\\') + 1);
            const auto entry = Entry(1, name, HeaderFile(clip));
            payload.insert(payload.end(), entry.begin(), entry.end());
        }
        const auto end = Entry(0, u"", u"");
        EXPECT_EQ(end.size(), 8u);
        payload.insert(payload.end(), end.begin(), end.end());
        return PeerHex(payload);
    }

    static CIsolatedRuntime* s_runtime;
    int m_style { 1 };
    CEditorPeer m_editor;
    std::vector<bool> m_enables;
};

CIsolatedRuntime* SanDocTest::s_runtime = nullptr;

} // namespace

TEST_F(SanDocTest, TheSelectedClipsArriveByteForByteWithTheEditorsWindow)
{
    SUITE_NEEDS_ICMP();
    ASSERT_NO_FATAL_FAILURE(ConnectAndForget());
    const std::string window = OpenEditor();
    const std::vector<std::u16string> clips = Select({ u"\\Bin1\\A001", u"\\Bin1\\B002" });
    for (const auto& clip : clips)
        ASSERT_EQ(HeaderFile(clip), Wide(m_dir.Narrow("san/HaldenAVFiles/Bin1/")) + clip.substr(6) + u"/header.hdr");

    struct CCase {
        const char* what;
        BYTE clip;
        const char16_t* prefix;
        std::u16string expectedPrefix;
    };
    const CCase cases[] = {
        { "\"Clip\" on: the names as they are", 1, u"Day1_", u"" },
        { "\"Clip\" off: the prefix before each name", 0, u"Day1_", u"Day1_" },
        { "\"Clip\" off, no prefix", 0, u"", u"" },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_app.settings.Clip = c.clip;
        SetSettingText(m_app.settings.Prefix, c.prefix);
        EXPECT_EQ(m_doc->ProcessSelection(), S_OK);
        const std::optional<std::string> line = m_editor.WaitLine("copydata ");
        ASSERT_TRUE(line) << m_editor.Transcript(300);
        EXPECT_EQ(*line, "copydata 16 " + window + " " + Expected(clips, c.expectedPrefix));
    }

    // A clip whose name is empty still has its entry; one whose item has
    // gone and one without a header file have none.
    m_app.settings.Clip = 1;
    const std::vector<std::u16string> more = Select({ u"\\Bin1\\A001", u"\\Bin1\\B002", u"\\Bin1\\Elsewhere" });
    EXPECT_TRUE(HeaderFile(u"\\Bin1\\Elsewhere").empty());
    {
        const CQ7ConnConnMan::Lock lock = Man().LockItems();
        Item(Id(u"\\Bin1\\A001", FALSE))->GetData<tagSANCLIPDATA>()->Name.Empty();
    }
    const std::u16string header = HeaderFile(u"\\Bin1\\A001");
    Man().UnmapItem(Id(u"\\Bin1\\B002", FALSE));
    EXPECT_EQ(m_doc->ProcessSelection(), S_OK);
    const std::optional<std::string> line = m_editor.WaitLine("copydata ");
    ASSERT_TRUE(line) << m_editor.Transcript(300);
    std::vector<BYTE> payload = Entry(1, u"", header);
    const auto end = Entry(0, u"", u"");
    payload.insert(payload.end(), end.begin(), end.end());
    EXPECT_EQ(*line, "copydata 16 " + window + " " + PeerHex(payload));
}

TEST_F(SanDocTest, NothingSelectedSendsNothingAndNoEditorFailsAtOnce)
{
    SUITE_NEEDS_ICMP();
    ASSERT_NO_FATAL_FAILURE(ConnectAndForget());
    OpenEditor();
    Select({});
    EXPECT_EQ(m_doc->ProcessSelection(), S_FALSE);
    ASSERT_TRUE(m_editor.Sync());
    for (const std::string& line : m_editor.Lines())
        EXPECT_NE(line.rfind("copydata ", 0), 0u) << line;
    EXPECT_EQ(m_app.waitLog.made, 0);
    // Only rows that cannot be sent: nothing either.
    Select({ u"\\Bin1\\Elsewhere" });
    EXPECT_EQ(m_doc->ProcessSelection(), S_FALSE);
    EXPECT_EQ(m_app.waitLog.made, 0);

    m_editor.Stop();
    ASSERT_TRUE(WaitUntil([] { return FindWindowW(kEditorWindowClass, nullptr) == nullptr; }));
    Select({ u"\\Bin1\\A001" });
    const auto start = Clock::now();
    EXPECT_EQ(m_doc->ProcessSelection(), E_FAIL);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kEditorTimeoutMs));
    EXPECT_EQ(m_app.waitLog.made, m_app.waitLog.destroyed);
    EXPECT_TRUE(IsWindowEnabled(m_main));
}

TEST_F(SanDocTest, TheWindowsAreDisabledDuringTheSendAndTheDialogShowsForASlowEditor)
{
    SUITE_NEEDS_ICMP();
    ASSERT_NO_FATAL_FAILURE(ConnectAndForget());
    OpenEditor();
    Select({ u"\\Bin1\\A001" });

    // A reply at once: the windows off and on again once; the dialog only
    // if the send happened to take longer than its delay.
    auto start = Clock::now();
    EXPECT_EQ(m_doc->ProcessSelection(), S_OK);
    const auto quick = Clock::now() - start;
    EXPECT_EQ(m_enables, (std::vector<bool> { false, true }));
    EXPECT_TRUE(IsWindowEnabled(m_main));
    EXPECT_EQ(m_app.waitLog.made, 1);
    EXPECT_EQ(m_app.waitLog.destroyed, 1);
    if (quick < std::chrono::milliseconds(kWaitDialogDelayMs)) {
        EXPECT_EQ(m_app.waitLog.shownAt, 0u);
    }
    ASSERT_TRUE(m_editor.WaitLine("copydata "));

    // A reply after 600 ms: the dialog shows after its delay.
    m_enables.clear();
    m_editor.Send("copydata-delay 600");
    ASSERT_TRUE(m_editor.Sync());
    EXPECT_EQ(m_doc->ProcessSelection(), S_OK);
    EXPECT_NE(m_app.waitLog.shownAt, 0u);
    EXPECT_GE(m_app.waitLog.shownAt - m_app.waitLog.madeAt, kWaitDialogDelayMs);
    EXPECT_EQ(m_enables, (std::vector<bool> { false, true }));
    EXPECT_EQ(m_app.waitLog.made, m_app.waitLog.destroyed);
    ASSERT_TRUE(m_editor.WaitLine("copydata "));

    // No reply at all: the send ends at the link's bound and counts as not
    // taken.
    m_enables.clear();
    m_editor.Send("copydata-hold");
    ASSERT_TRUE(m_editor.Sync());
    start = Clock::now();
    EXPECT_EQ(m_doc->ProcessSelection(), E_FAIL);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kEditorTimeoutMs - 100));
    EXPECT_EQ(m_enables, (std::vector<bool> { false, true }));
    EXPECT_TRUE(IsWindowEnabled(m_main));
    m_editor.Send("copydata-release");
    EXPECT_TRUE(m_editor.Sync());
}
