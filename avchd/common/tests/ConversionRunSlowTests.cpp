// The conversion run end to end: its announcements to the editor peer,
// against a Frameforge double and with the real Frameforge on AVCHD-like
// inputs read back by ffprobe.
#include "avchd/common/ConversionRun.h"
#include "avchd/common/ConverterJob.h"
#include "avchd/common/InstanceSlots.h"

#include "peers/kavel/EditorPeer.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

std::span<const CEmbeddedScript> ConverterResourceScripts();

namespace {

// The instance window here needs a handle but no behaviour, so its messages go to the default
// handling.
LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) { return DefWindowProcA(hwnd, message, wParam, lParam); }

// The inputs the double was asked to convert, in order. It is global because the entries are plain
// functions, and its length decides the double's answer, so a test empties it first.
std::vector<std::string> g_converted;

ResultCode DoublePrepare(const char*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t)
{
    return FRAMEFORGE_OK;
}

// The second input fails with a full disk.
ResultCode DoubleConvert(const char* input, const char*, int32_t, const char*, int32_t, int32_t, int32_t, int32_t,
    FrameforgeProgress, intptr_t, intptr_t)
{
    g_converted.emplace_back(input);
    return g_converted.size() == 2 ? FRAMEFORGE_E_WRITE : FRAMEFORGE_OK;
}

// Puts an editor peer and an instance window around the run. The peer must be ready and have its
// window before a conversion announces outputs to it, and the expected records carry
// g_hInstanceWindow as their sender.
class ConversionRunPeerTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(ConverterResourceScripts(), error)) << error;
        SetThreadUILanguage(LANG_ENGLISH_US);
        ResetInstanceSlots();
        g_szTargetFolder[0] = g_szConvDLL[0] = 0;
        g_bDownMix = TRUE;
        // Boxes recorded earlier are dropped, so a test counts its own.
        CHeadlessMessageBoxes::Take();
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady());
        m_peer.Send("window");
        ASSERT_TRUE(m_peer.WaitLine("window ")) << m_peer.Transcript();
        WNDCLASSEXA wc {};
        wc.lpfnWndProc = &PlainProc;
        wc.lpszClassName = "Suite.ConversionRunTest";
        ASSERT_NE(RegisterClassExA(&wc), 0);
        g_hInstanceWindow = CreateWindowExA(WS_EX_TOOLWINDOW, "Suite.ConversionRunTest", "TRANDEL.0", WS_POPUP, 0, 0, 0, 0,
            nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(g_hInstanceWindow, nullptr);
    }
    void TearDown() override
    {
        if (g_hProgressDialog != nullptr)
            DestroyWindow(g_hProgressDialog);
        g_hProgressDialog = nullptr;
        // The window goes before its class, since a class with a window left cannot be
        // unregistered.
        DestroyWindow(g_hInstanceWindow);
        g_hInstanceWindow = nullptr;
        UnregisterClassW(u"Suite.ConversionRunTest", nullptr);
        if (m_module != nullptr)
            UnregisterModule(m_module);
    }
    // The record the editor gets for an output and its input's title.
    std::string Record(const std::string& output, const std::string& title) const
    {
        // The two texts follow each other, each closed by a zero. The zeros are added as
        // one-character strings because a "\0" literal would append nothing.
        const std::string bytes = output + std::string(1, '\0') + title + std::string(1, '\0');
        return "copydata 9 " + std::to_string(reinterpret_cast<std::uintptr_t>(g_hInstanceWindow)) + " "
            + PeerHex(std::span(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()));
    }
    void SetJob(const std::vector<std::string>& inputs)
    {
        // Entry 0 is the program, as in an argument vector, so Count leaves it out. m_paths is
        // filled completely before the pointers are taken, as a later insertion could move the
        // strings.
        m_paths.assign(1, "/opt/suite/bin/Trandelw");
        m_paths.insert(m_paths.end(), inputs.begin(), inputs.end());
        m_vector.clear();
        for (std::string& p : m_paths)
            m_vector.push_back(p.data());
    }
    int Count() const { return static_cast<int>(m_paths.size()) - 1; }

    CIsolatedRuntime m_runtime;
    CTempDir m_folder;
    CEditorPeer m_peer;
    HMODULE m_module { nullptr };
    std::vector<std::string> m_paths;
    std::vector<char*> m_vector;
};

// The double succeeds on the first input and reports a write error on the second. The run then
// returns 0 without trying the third, and the peer hears of the first output alone.
TEST_F(ConversionRunPeerTest, AFailedConversionLeavesTheEarlierFilesAnnouncedAndTheLaterOnesUntouched)
{
    m_module = RegisterModule({ u"Frameforge.dll", GetProgramFolder(),
        { { "Frameforge", 0, EntryAddress(&DoublePrepare) }, { "FrameforgeEx", 0, EntryAddress(&DoubleConvert) } } });
    std::vector<std::string> inputs;
    for (const char* name : { "00001.MTS", "00002.MTS", "00003.MTS" }) {
        inputs.push_back(m_folder.Narrow(name));
        std::ofstream(inputs.back()) << "camera";
    }
    SetJob(inputs);
    g_converted.clear();
    EXPECT_EQ(ConvertInputs(Count(), m_vector.data()), 0);
    EXPECT_EQ(g_converted, (std::vector<std::string> { inputs[0], inputs[1] }));
    EXPECT_EQ(m_peer.WaitLine("copydata "), Record(m_folder.Narrow("00001.avi"), "00001.MTS"));
    // Synced first, so that a second record would already be here when it is looked for without a
    // wait.
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_FALSE(m_peer.WaitLine("copydata ", 0)) << m_peer.Transcript();
    const auto boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    std::string text;
    boxes[0].text.ToUtf8(text);
    EXPECT_EQ(text, "Conversion has failed. (Disk full or write error)");
}

// Runs both passes, preparation and then conversion, with the dialog shown in between, and checks
// the written files rather than recorded calls.
TEST_F(ConversionRunPeerTest, TheRealLibraryConvertsTwoCameraFilesInOrder)
{
    m_module = RegisterFrameforgeModule();
    ASSERT_NE(m_module, nullptr);
    TestAvchdOptions media;
    media.width = 640;
    media.height = 360;
    media.frames = 8;
    media.interlaced = false;
    media.audio = TestAvchdAudio::Stereo;
    media.videoBitrate = "1M";
    const std::string first = MakeAvchdTestMedia(m_folder.Path(), "00001.MTS", media).string();
    const std::string second = MakeAvchdTestMedia(m_folder.Path(), "00002.MTS", media).string();
    SetJob({ first, second });
    g_nOwnCores = 2;
    g_nCoreLimit = 6;
    ASSERT_EQ(PrepareInputs(Count(), m_vector.data()), 1);
    ASSERT_NE(ShowProgressDialog(g_hInstanceWindow), nullptr);
    EXPECT_EQ(ConvertInputs(Count(), m_vector.data()), 1);
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
    EXPECT_EQ(g_hProgressDialog, nullptr) << "the loop closes its dialog";
    for (const char* name : { "00001.avi", "00002.avi" }) {
        const TestMediaProbe probe = ProbeTestMedia(m_folder.Path(), m_folder.Path() / name);
        EXPECT_EQ(probe.formatName, "avi") << name;
        EXPECT_EQ(probe.width, 640) << name;
        EXPECT_EQ(probe.height, 360) << name;
        // Two streams, picture and sound; the sound comes out as 16-bit PCM.
        ASSERT_EQ(probe.codecs.size(), 2u) << name;
        EXPECT_EQ(probe.codecs[1], "pcm_s16le") << name;
    }
    // The records are expected in input order, each with the output's full path and the input's
    // bare name.
    EXPECT_EQ(m_peer.WaitLine("copydata ", 30000), Record(m_folder.Narrow("00001.avi"), "00001.MTS"));
    EXPECT_EQ(m_peer.WaitLine("copydata ", 30000), Record(m_folder.Narrow("00002.avi"), "00002.MTS"));
    // Both passes gave their loads back, so none is left on the module.
    EXPECT_EQ(GetModuleLoadCount(m_module), 0);
}

} // namespace
