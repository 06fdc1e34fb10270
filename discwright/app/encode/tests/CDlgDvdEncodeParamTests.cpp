// The encode parameter dialog, headless, on a title made from a movie
// ffmpeg makes: run modally and driven as a user drives it (clicks on the
// boxes, arrow keys in the focused list), with the record read after each
// change; Cancel, OK and the menu editor document's way in.

#include "discwright/app/encode/CDlgDvdEncodeParam.h"
#include "discwright/app/encode/CDvdEncodeParamEditor.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuTitleInfo.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Input.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::string Utf8(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

// The record's binary form as bytes, for comparing two states. Since that form leaves fields out,
// tests that care about those fields check them one by one as well.
std::vector<BYTE> Blob(const CWriteMovieParam& record)
{
    CBlobStream stream(TRUE);
    const DWORD bytes = record.SaveToBlob(&stream, TRUE);
    return std::vector<BYTE>(stream.GetData(), stream.GetData() + bytes);
}

// Compares raw bytes, so a change in a field the dialog should not touch fails as well.
bool SameWords(const AudioEncodeParams& a, const AudioEncodeParams& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Prints the record as seventeen numbers, to show in a failure message which word differs.
std::string Words(const AudioEncodeParams& audio)
{
    DWORD words[17];
    std::memcpy(words, &audio, sizeof words);
    std::string text;
    for (const DWORD word : words)
        text += std::to_string(word) + " ";
    return text;
}

// The script of a modal run: it runs in the dialog's loop once the dialog
// is up, as a user would act there.
std::function<void(HWND)> g_script;

void RunScript(HWND, UINT, UINT_PTR id, DWORD)
{
    // The timer would repeat every 10 ms, and a script pumps messages itself, so it is stopped
    // before anything else runs.
    KillTimer(nullptr, id);
    const HWND dialog = FindWindowW(nullptr, u"Encode Parameter");
    // Moved out and cleared first, so the global holds no script while this one runs.
    const std::function<void(HWND)> script = std::move(g_script);
    g_script = nullptr;
    // There is no second try: the watchdog in Run ends a dialog that appears only later.
    if (dialog == nullptr) {
        ADD_FAILURE() << "no dialog";
        return;
    }
    // A failed ASSERT inside the script leaves only the script and comes back here.
    script(dialog);
    // A script that stopped early leaves the dialog open: end it apart.
    if (IsWindow(dialog) && IsWindowVisible(dialog))
        ::EndDialog(dialog, -3);
}

// Opens the real dialog modally on a title's source and drives it with synthetic input. Run starts
// the dialog and hands a script to a timer; the script stores the window in m_dialog, then uses
// Click and Choose, which pump the messages themselves, and reads the record between steps.
class EncodeParamDialogTest : public CMenuModelFixture {
protected:
    void SetUp() override
    {
        CMenuModelFixture::SetUp();
        m_doc.GetModel().AddTitle(m_doc.AddTitleFromFile(WidePath(*s_movie)));
        // The source belongs to the document's title; the pointer is borrowed and stays usable
        // while the title exists.
        m_source = m_doc.GetModel().GetTitle(0)->GetSourceModel();
        ASSERT_NE(m_source, nullptr);
    }
    void TearDown() override
    {
        // Key state outlives a test, so a modifier left down by one that stopped early is released
        // here before the next starts. A negative value means the key is down.
        for (const WORD vk : { VK_MENU, VK_SHIFT, VK_CONTROL })
            if (GetAsyncKeyState(vk) < 0)
                KeyEvent(vk, true);
    }

    // The live record and not a copy, so a test sees each write while the dialog is still open.
    CWriteMovieParam& Record() { return m_source->GetWriteMovieParam(); }

    // The project and the title with every choice by hand.
    void ByHand()
    {
        // All three have to be off: ReadState counts this flag as both single ones, and one left
        // on would keep its lists disabled.
        m_doc.GetModel().m_bAutoEncode = FALSE;
        Record().m_nVideoAutoEncode = 0;
        Record().m_nAudioAutoEncode = 0;
    }

    // `open` runs the dialog; `script` acts in it and closes it.
    INT_PTR Run(const std::function<INT_PTR()>& open, std::function<void(HWND)> script)
    {
        // A timer callback takes no context, so the script travels in the global.
        g_script = std::move(script);
        // Set before `open`, which does not return until the dialog ends; the modal loop
        // dispatches the timer and with it the script.
        SetTimer(nullptr, 0, 10, &RunScript);
        std::atomic<bool> over { false };
        // Without this thread a script that never closes the dialog would hang the whole run.
        // After 60 seconds it ends the dialog with -2, which matches neither IDOK nor IDCANCEL, so
        // the test fails.
        std::thread watchdog([&] {
            const auto end = std::chrono::steady_clock::now() + 60s;
            while (!over && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(10ms);
            if (!over)
                ::EndDialog(FindWindowW(nullptr, u"Encode Parameter"), -2);
        });
        const INT_PTR result = open();
        // Has to come before the join, or the join would wait out the full 60 seconds.
        over = true;
        watchdog.join();
        return result;
    }
    INT_PTR Run(std::function<void(HWND)> script)
    {
        // The result is the dialog's own end code, so callers can compare it with IDOK or
        // IDCANCEL.
        return Run([this] {
            CDlgDvdEncodeParam dialog(m_source, &m_doc);
            return dialog.DoModal();
        }, std::move(script));
    }

    // The dialog loop's order: the dialog's keys first, then dispatch.
    void Pump()
    {
        // The script runs inside a timer callback, so the dialog's own loop stands still
        // meanwhile; input sent by a script takes effect only through this one. It returns once
        // the queue is empty.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (m_dialog == nullptr || !IsDialogMessageW(m_dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    void KeyEvent(WORD vk, bool up)
    {
        INPUT in;
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        SendInput(1, &in, sizeof(INPUT));
        // Pumped after each event, so the change is already in the record when the next line of
        // the script looks.
        Pump();
    }
    void Press(WORD vk, int times = 1)
    {
        // Each round sends a full press and release, so `times` moves a list by that many entries.
        for (int i = 0; i < times; ++i) {
            KeyEvent(vk, false);
            KeyEvent(vk, true);
        }
    }
    void Click(int id)
    {
        RECT r {};
        GetWindowRect(Item(id), &r);
        // The pointer is moved to the middle of the control and the move handled first, so that
        // the button events land on it.
        SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Pump();
        for (const DWORD flags : { MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP }) {
            INPUT in;
            in.type = INPUT_MOUSE;
            in.mi.dwFlags = flags;
            // The stamps lie a full second apart, 1000 for the first press and 2000 for its
            // release, and they keep rising across clicks.
            in.mi.time = ++m_clickTime * 1000; // never a double click
            SendInput(1, &in, sizeof(INPUT));
            Pump();
        }
    }
    // The user takes list `id` and chooses with the keys.
    void Choose(int id, WORD vk, int times = 1)
    {
        // The focus is more than a detail here: SelectionChanged decides by it which list was
        // changed.
        SetFocus(Item(id));
        Pump();
        Press(vk, times);
    }

    HWND Item(int id) const { return GetDlgItem(m_dialog, id); }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
    bool Checked(int id) const { return IsDlgButtonChecked(m_dialog, id) == BST_CHECKED; }
    int Selected(int id) const { return static_cast<int>(SendMessageW(Item(id), CB_GETCURSEL, 0, 0)); }
    int Count(int id) const { return static_cast<int>(SendMessageW(Item(id), CB_GETCOUNT, 0, 0)); }
    LONG SelectedData(int id) const
    {
        // Reads what the list shows, which can differ from the record until the next change.
        return static_cast<LONG>(SendMessageW(Item(id), CB_GETITEMDATA, static_cast<WPARAM>(Selected(id)), 0));
    }
    std::vector<std::string> ListTexts(int id) const
    {
        std::vector<std::string> texts;
        for (int i = 0; i < Count(id); ++i) {
            // CB_GETLBTEXT takes no buffer size, so the entries must be shorter than 64
            // characters.
            char16_t text[64] {};
            SendMessageW(Item(id), CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            texts.push_back(Utf8(CString(text)));
        }
        return texts;
    }
    RECT ScreenRect(int id) const
    {
        // Screen coordinates, so that the edges of two different controls can be compared
        // directly.
        RECT r {};
        GetWindowRect(Item(id), &r);
        return r;
    }

    CDvdMenuDocument m_doc;
    // Usually the source of the document's first title; a test may point it elsewhere before Run,
    // and Record follows it.
    CPinoDocModel* m_source { nullptr };
    // Null until a script stores the window. Pump then skips the dialog's key handling, and the
    // item helpers need it set.
    HWND m_dialog { nullptr };
    DWORD m_clickTime { 0 };
};

constexpr int kVideoLists[] { IDC_ENCODE_VIDEO_STREAM, IDC_ENCODE_AVERAGE, IDC_ENCODE_MAXIMUM };
constexpr int kAudioLists[] { IDC_ENCODE_AUDIO_STREAM, IDC_ENCODE_CHANNEL, IDC_ENCODE_SAMPLING_RATE, IDC_ENCODE_AUDIO_BITRATE };

TEST_F(EncodeParamDialogTest, OpensOnTheRecordWithItsLabelsReachingTheirLists)
{
    ByHand();
    Record().m_video.bitrate = 6000000;
    // Both bitrates lie on whole steps and the maximum is the higher one, so the lists can show
    // them exactly and the mode comes out as VBR.
    Record().m_video.maxBitrate = 8000000;
    const std::vector<BYTE> opened = Blob(Record());
    const INT_PTR result = Run([&](HWND dialog) {
        m_dialog = dialog;
        char16_t caption[64] {};
        GetWindowTextW(dialog, caption, 64);
        EXPECT_EQ(Utf8(CString(caption)), "Encode Parameter");
        for (const auto& [label, list] : { std::pair { IDC_ENCODE_VIDEO_STREAM_LABEL, IDC_ENCODE_VIDEO_STREAM },
                 std::pair { IDC_ENCODE_AVERAGE_LABEL, IDC_ENCODE_AVERAGE }, std::pair { IDC_ENCODE_MAXIMUM_LABEL, IDC_ENCODE_MAXIMUM },
                 std::pair { IDC_ENCODE_AUDIO_STREAM_LABEL, IDC_ENCODE_AUDIO_STREAM },
                 std::pair { IDC_ENCODE_CHANNEL_LABEL, IDC_ENCODE_CHANNEL },
                 std::pair { IDC_ENCODE_SAMPLING_RATE_LABEL, IDC_ENCODE_SAMPLING_RATE },
                 std::pair { IDC_ENCODE_AUDIO_BITRATE_LABEL, IDC_ENCODE_AUDIO_BITRATE } }) {
            // StretchLabel sets only the width, so a label ends exactly where its list begins; the
            // next line rules out a label squeezed to nothing.
            EXPECT_EQ(ScreenRect(label).right, ScreenRect(list).left) << label;
            EXPECT_LT(ScreenRect(label).left, ScreenRect(label).right) << label;
        }
        EXPECT_EQ(ListTexts(IDC_ENCODE_VIDEO_STREAM), (std::vector<std::string> { "VBR", "CBR" }));
        EXPECT_EQ(ListTexts(IDC_ENCODE_AUDIO_STREAM),
            (std::vector<std::string> { "Dolby Digital (AC-3)", "MPEG-1 Audio Layer II", "Linear PCM" }));
        EXPECT_EQ(ListTexts(IDC_ENCODE_CHANNEL), (std::vector<std::string> { "Mono", "Stereo" }));
        EXPECT_EQ(Selected(IDC_ENCODE_VIDEO_STREAM), ENCODE_VBR);
        EXPECT_EQ(SelectedData(IDC_ENCODE_AVERAGE), 6000000);
        EXPECT_EQ(SelectedData(IDC_ENCODE_MAXIMUM), 8000000);
        // The top entry depends on the movie's audio, so the expected text is calculated and not
        // written down.
        EXPECT_EQ(ListTexts(IDC_ENCODE_AVERAGE).back(), Utf8(EncodeVideoBitrateEntries(EncodeHighestVideoBitrate(Record())).back().text));
        for (const int id : { IDC_ENCODE_ALL_AUTO, IDC_ENCODE_VIDEO_AUTO, IDC_ENCODE_AUDIO_AUTO })
            EXPECT_FALSE(Checked(id)) << id;
        for (const int id : kVideoLists)
            EXPECT_TRUE(Enabled(id)) << id;
        for (const int id : kAudioLists)
            EXPECT_TRUE(Enabled(id)) << id;
        Click(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    // OK only closes the dialog. Equal bytes show that filling the lists and selecting in them ran
    // no Apply.
    EXPECT_EQ(Blob(Record()), opened) << "opening and OK change nothing";
}

TEST_F(EncodeParamDialogTest, AllAutoTicksBothAutoBoxesWhichStayTickedWhenItIsCleared)
{
    ByHand();
    const INT_PTR result = Run([&](HWND dialog) {
        m_dialog = dialog;
        Click(IDC_ENCODE_ALL_AUTO);
        // Read while the dialog is still open: the click itself writes the flags, not OK.
        EXPECT_TRUE(m_doc.GetModel().m_bAutoEncode);
        EXPECT_EQ(Record().m_nVideoAutoEncode, 1);
        EXPECT_EQ(Record().m_nAudioAutoEncode, 1);
        EXPECT_TRUE(Checked(IDC_ENCODE_VIDEO_AUTO));
        EXPECT_TRUE(Checked(IDC_ENCODE_AUDIO_AUTO));
        for (const int id : { IDC_ENCODE_VIDEO_GROUP, IDC_ENCODE_VIDEO_AUTO, IDC_ENCODE_AUDIO_GROUP, IDC_ENCODE_AUDIO_AUTO,
                 IDC_ENCODE_AVERAGE_LABEL, IDC_ENCODE_SAMPLING_RATE_LABEL })
            EXPECT_FALSE(Enabled(id)) << id;
        for (const int id : kVideoLists)
            EXPECT_FALSE(Enabled(id)) << id;
        for (const int id : kAudioLists)
            EXPECT_FALSE(Enabled(id)) << id;

        // The second click clears the project's flag only. Apply wrote 1 into both single flags
        // before, so their boxes stay ticked and, as checked below, the lists stay disabled
        // although the boxes can be used again.
        Click(IDC_ENCODE_ALL_AUTO);
        EXPECT_FALSE(m_doc.GetModel().m_bAutoEncode);
        EXPECT_TRUE(Enabled(IDC_ENCODE_VIDEO_AUTO));
        EXPECT_TRUE(Enabled(IDC_ENCODE_AUDIO_AUTO));
        EXPECT_TRUE(Checked(IDC_ENCODE_VIDEO_AUTO));
        EXPECT_TRUE(Checked(IDC_ENCODE_AUDIO_AUTO));
        EXPECT_FALSE(Enabled(IDC_ENCODE_AVERAGE));
        EXPECT_FALSE(Enabled(IDC_ENCODE_AUDIO_STREAM));

        // Each box frees its own lists: Max Bitrate only for VBR, the audio
        // bitrate not for Linear PCM.
        Click(IDC_ENCODE_VIDEO_AUTO);
        EXPECT_EQ(Record().m_nVideoAutoEncode, 0);
        EXPECT_EQ(Record().m_nAudioAutoEncode, 1);
        // Clearing the video box makes Apply write the shown bitrates in the same click, which
        // sets this flag.
        EXPECT_EQ(Record().m_bManualSetting, 1) << "the lists were written";
        EXPECT_TRUE(Enabled(IDC_ENCODE_AVERAGE));
        EXPECT_TRUE(Enabled(IDC_ENCODE_AVERAGE_LABEL));
        // The test sets no bitrates, so the mode is whatever the record gives, and the check
        // follows it.
        EXPECT_EQ(Enabled(IDC_ENCODE_MAXIMUM), Selected(IDC_ENCODE_VIDEO_STREAM) == ENCODE_VBR);
        EXPECT_FALSE(Enabled(IDC_ENCODE_AUDIO_STREAM));
        Click(IDC_ENCODE_AUDIO_AUTO);
        EXPECT_EQ(Record().m_nAudioAutoEncode, 0);
        // The audio bitrate is among them because the stream is not Linear PCM.
        for (const int id : kAudioLists)
            EXPECT_TRUE(Enabled(id)) << id;
        Click(IDOK);
    });
    EXPECT_EQ(result, IDOK);
}

TEST_F(EncodeParamDialogTest, TheVideoListsKeepTheMaximumAboveTheAverage)
{
    ByHand();
    Record().m_video.bitrate = 5000000;
    // The values stand at index 25 and 45, far enough apart that the first moves come from the
    // mode change and not from the ends of the list.
    Record().m_video.maxBitrate = 7000000;
    const INT_PTR result = Run([&](HWND dialog) {
        m_dialog = dialog;
        // Taken from the list because its length depends on the audio's share.
        const int last = Count(IDC_ENCODE_AVERAGE) - 1;
        // CBR: the maximum is the average and cannot be chosen.
        Choose(IDC_ENCODE_VIDEO_STREAM, VK_DOWN);
        EXPECT_EQ(Selected(IDC_ENCODE_VIDEO_STREAM), ENCODE_CBR);
        EXPECT_FALSE(Enabled(IDC_ENCODE_MAXIMUM));
        EXPECT_FALSE(Enabled(IDC_ENCODE_MAXIMUM_LABEL));
        EXPECT_EQ(Selected(IDC_ENCODE_MAXIMUM), Selected(IDC_ENCODE_AVERAGE));
        EXPECT_EQ(Record().m_video.bitrate, 5000000);
        // The maximum comes down to the average and not the other way round, and equal values are
        // what marks CBR in the record.
        EXPECT_EQ(Record().m_video.maxBitrate, 5000000);
        EXPECT_EQ(Record().m_video.rate8, 2000000);
        EXPECT_EQ(Record().m_nMode, 1);
        EXPECT_EQ(Record().m_bManualSetting, 1);
        Choose(IDC_ENCODE_AVERAGE, VK_DOWN, 2);
        // Two key presses are two steps of 0.1, and the maximum follows each, so the mode stays
        // CBR.
        EXPECT_EQ(Record().m_video.bitrate, 5200000);
        EXPECT_EQ(Record().m_video.maxBitrate, 5200000);

        // Back to VBR: the maximum one entry above the average.
        Choose(IDC_ENCODE_VIDEO_STREAM, VK_UP);
        EXPECT_TRUE(Enabled(IDC_ENCODE_MAXIMUM));
        EXPECT_EQ(Record().m_video.bitrate, 5200000);
        // From index 27 for both, the maximum goes to 28, the smallest gap that still reads as
        // VBR.
        EXPECT_EQ(Record().m_video.maxBitrate, 5300000);

        // The highest average leaves room for the maximum; the lowest
        // maximum pushes the average to the bottom.
        Choose(IDC_ENCODE_AVERAGE, VK_END);
        // End first puts the average on the top entry; the handler steps it back so that the
        // maximum can stand above it.
        EXPECT_EQ(Selected(IDC_ENCODE_AVERAGE), last - 1);
        EXPECT_EQ(Selected(IDC_ENCODE_MAXIMUM), last);
        EXPECT_EQ(Record().m_video.maxBitrate, SelectedData(IDC_ENCODE_MAXIMUM));
        EXPECT_EQ(Record().m_video.bitrate, SelectedData(IDC_ENCODE_AVERAGE));
        Choose(IDC_ENCODE_MAXIMUM, VK_HOME);
        // Home asks for index 0, but nothing lies below 2.5 for the average, so the maximum ends
        // on index 1 and the average on 0.
        EXPECT_EQ(Selected(IDC_ENCODE_MAXIMUM), 1);
        EXPECT_EQ(Selected(IDC_ENCODE_AVERAGE), 0);
        EXPECT_EQ(Record().m_video.bitrate, 2500000);
        EXPECT_EQ(Record().m_video.maxBitrate, 2600000);
        // Moving the maximum up on its own keeps the average.
        Choose(IDC_ENCODE_MAXIMUM, VK_DOWN, 3);
        EXPECT_EQ(Record().m_video.bitrate, 2500000);
        // Three steps up from 2.6.
        EXPECT_EQ(Record().m_video.maxBitrate, 2900000);
        Click(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Record().m_video.bitrate, 2500000);
}

TEST_F(EncodeParamDialogTest, AVbrMaximumShownAtTheAveragesEntryIsShownAboveIt)
{
    ByHand();
    // Both values fall on the 7.5 Mbit/s entry: the average is shown one
    // entry lower, and the record takes that only with the next change.
    Record().m_video.bitrate = 7450000;
    // Still above the average, so the record itself reads as VBR although both round up to the
    // same entry.
    Record().m_video.maxBitrate = 7480000;
    const INT_PTR result = Run([&](HWND dialog) {
        m_dialog = dialog;
        EXPECT_EQ(Selected(IDC_ENCODE_VIDEO_STREAM), ENCODE_VBR);
        EXPECT_EQ(SelectedData(IDC_ENCODE_AVERAGE), 7400000);
        EXPECT_EQ(SelectedData(IDC_ENCODE_MAXIMUM), 7500000);
        // Showing a lower average must not write it.
        EXPECT_EQ(Record().m_video.bitrate, 7450000);
        // The maximum goes from 7.5 to 7.6. Apply reads both lists, so the 7.4 that was only shown
        // until now reaches the record as well.
        Choose(IDC_ENCODE_MAXIMUM, VK_DOWN);
        EXPECT_EQ(Record().m_video.bitrate, 7400000);
        EXPECT_EQ(Record().m_video.maxBitrate, 7600000);
        Click(IDOK);
    });
    EXPECT_EQ(result, IDOK);
}

TEST_F(EncodeParamDialogTest, AnEditorTimelineIsEncodedAsMpeg2)
{
    std::unique_ptr<CPinoDocModel> timeline = CDvdMenuModel::CreateSourceModel(
        u"Dummy: ContentName=\"Trip\" Width=720 Height=480 fps=29.97 frame=900 inframe=0 outframe=899"
        u" ID=\"00000001000000000000000000000000\" FileName=\"HEX:0061\"");
    // A precondition of the test: Apply sets the MPEG-2 flag only for host content.
    ASSERT_TRUE(timeline->IsHostContent());
    // Record and Run now work on the timeline, which must therefore outlive the run.
    m_source = timeline.get();
    ByHand();
    // Starts at 0, so that the 1 at the end can come only from the dialog.
    Record().m_mpeg2.isMpeg2 = 0;
    const INT_PTR result = Run([&](HWND dialog) {
        m_dialog = dialog;
        // Any change of a video list will do, as the flag is set wherever Apply writes the video
        // by hand.
        Choose(IDC_ENCODE_AVERAGE, VK_DOWN);
        Click(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Record().m_mpeg2.isMpeg2, 1);
    EXPECT_EQ(Record().m_nMode, 1);
}

TEST_F(EncodeParamDialogTest, EachAudioFormatWritesItsSeventeenWords)
{
    ByHand();
    // What the record holds beside the fields the dialog sets must stay.
    Record().m_audio.word9 = 0x5a5a;
    // Values the dialog has no control for. Apply edits a copy of the present audio, so they have
    // to come through each step unchanged.
    Record().m_audio.mpegVersion = 1;
    Record().m_audio.streamId = 0xbd;
    Record().m_audio.audioPid = 0x1100;
    Record().m_audio.option2 = 3;
    // Low enough to stay in the list even at 96 kHz, where the limit drops below 7 Mbit/s, so the
    // average can be expected unchanged in every step.
    Record().m_video.bitrate = 6000000;
    Record().m_video.maxBitrate = 9800000; // the list's highest
    using Change = std::function<void(AudioEncodeParams&)>;
    // One user action: the list and key to use, the change it should make to the expected audio,
    // and further checks where a step needs them.
    struct CStep {
        const char* name;
        int list;
        WORD key;
        Change change;
        std::function<void()> then {};
    };
    // The steps build on each other, each starting from the record the last one left. Reordering
    // them changes what a key selects and which fields differ.
    const std::vector<CStep> steps {
        { "AC-3 stereo", IDC_ENCODE_AUDIO_STREAM, VK_HOME,
            [](AudioEncodeParams& a) {
                a.format = AUDIO_AC3;
                a.samplingRate = 48000;
                a.channels = 2;
                // The default for AC-3 in stereo, set because a new stream starts from
                // SelectAudioDefaults and not from the old bitrate.
                a.bitrate = 256000;
                a.layer = 4;
                a.channelMode = 2;
                a.channelLayout = 2;
                a.option6 = 0;
            },
            [&] { EXPECT_EQ(ListTexts(IDC_ENCODE_AUDIO_BITRATE), (std::vector<std::string> { "128kbps", "192kbps", "256kbps", "384kbps" })); } },
        { "AC-3 mono", IDC_ENCODE_CHANNEL, VK_HOME,
            [](AudioEncodeParams& a) {
                a.channels = 1;
                // A channel change picks the default again: 256000 is not offered for AC-3 in
                // mono.
                a.bitrate = 128000;
                a.channelMode = 0;
                a.channelLayout = 1;
                a.option6 = 0;
            },
            [&] {
                EXPECT_EQ(ListTexts(IDC_ENCODE_AUDIO_BITRATE), (std::vector<std::string> { "64kbps", "96kbps", "128kbps" }));
                // This limit lies between two steps, so it is shown by the extra entry added after
                // 9.7.
                EXPECT_EQ(SelectedData(IDC_ENCODE_MAXIMUM), 9709600) << "mono leaves more";
            } },
        { "MPEG-1 Layer II mono", IDC_ENCODE_AUDIO_STREAM, VK_DOWN,
            [](AudioEncodeParams& a) {
                a.format = AUDIO_MPEG;
                // The channel is still mono from the step before, which gives 192000 and not
                // 256000. The layout word stays at its AC-3 value, since this format does not
                // write it.
                a.bitrate = 192000;
                a.layer = 2;
                a.channels = 1;
                a.channelMode = 3;
            } },
        { "MPEG-1 Layer II stereo", IDC_ENCODE_CHANNEL, VK_END,
            [](AudioEncodeParams& a) {
                a.bitrate = 256000;
                a.channels = 2;
                a.channelMode = 0;
            } },
        { "a lower bitrate", IDC_ENCODE_AUDIO_BITRATE, VK_UP, [](AudioEncodeParams& a) { a.bitrate = 224000; } },
        { "Linear PCM", IDC_ENCODE_AUDIO_STREAM, VK_END,
            [](AudioEncodeParams& a) {
                a.format = AUDIO_LPCM;
                // Comes from the item data of the single "---" entry.
                a.bitrate = 0;
                a.layer = 0;
                a.channels = 2;
                a.channelMode = 0;
            },
            [&] {
                EXPECT_EQ(ListTexts(IDC_ENCODE_SAMPLING_RATE), (std::vector<std::string> { "48kHz", "96kHz" }));
                EXPECT_EQ(ListTexts(IDC_ENCODE_AUDIO_BITRATE), (std::vector<std::string> { "---" }));
                EXPECT_FALSE(Enabled(IDC_ENCODE_AUDIO_BITRATE));
                EXPECT_FALSE(Enabled(IDC_ENCODE_AUDIO_BITRATE_LABEL));
                EXPECT_TRUE(Enabled(IDC_ENCODE_SAMPLING_RATE));
            } },
        { "Linear PCM at 96 kHz", IDC_ENCODE_SAMPLING_RATE, VK_END, [](AudioEncodeParams& a) { a.samplingRate = 96000; },
            [&] {
                // The shorter list still holds 6.0, so the average keeps its entry while the top
                // comes down.
                EXPECT_LT(EncodeHighestVideoBitrate(Record()), 7000000) << "96 kHz leaves less";
                EXPECT_EQ(SelectedData(IDC_ENCODE_AVERAGE), 6000000);
            } },
        { "Linear PCM mono", IDC_ENCODE_CHANNEL, VK_HOME,
            [](AudioEncodeParams& a) {
                // Only the channel fields change: for Linear PCM the lists are not refilled, so
                // the 96 kHz choice stays.
                a.channels = 1;
                a.channelMode = 3;
            } },
    };
    const INT_PTR result = Run([&](HWND dialog) {
        m_dialog = dialog;
        // The first step presses Home to reach AC-3, which is a change only if another format is
        // selected at the start.
        ASSERT_EQ(Record().m_audio.format, AUDIO_MPEG) << "the movie's Layer II";
        // Each change runs Apply on the lists as they were, then makes the
        // video lists again for the new audio: the maximum, at the top of
        // its list, stays at the top of the new one, and the record takes
        // that only at the next change.
        EXPECT_EQ(Selected(IDC_ENCODE_MAXIMUM), Count(IDC_ENCODE_MAXIMUM) - 1);
        for (const CStep& step : steps) {
            SCOPED_TRACE(step.name);
            // Read before the key is pressed: Apply writes this value, and only afterwards is the
            // list rebuilt with a new top.
            const LONG shownMaximum = SelectedData(IDC_ENCODE_MAXIMUM);
            // Starting from the present record means that each field not named by the step is
            // expected to stay the same.
            AudioEncodeParams expected = Record().m_audio;
            // Apply clears these five on every audio change made by hand, whatever the format.
            expected.protection = expected.copyright = expected.original = expected.emphasis = expected.privateBit = 0;
            expected.bitsPerSample = 16;
            step.change(expected);
            Choose(step.list, step.key);
            EXPECT_TRUE(SameWords(Record().m_audio, expected)) << Words(Record().m_audio) << "\n" << Words(expected);
            EXPECT_EQ(Record().m_bAudioReencode, 1);
            EXPECT_EQ(Record().m_bAudioManualSetting, 1);
            EXPECT_EQ(Record().m_nAudioAutoEncode, 0);
            EXPECT_EQ(Record().m_video.maxBitrate, shownMaximum);
            EXPECT_EQ(Record().m_video.bitrate, 6000000);
            EXPECT_EQ(Selected(IDC_ENCODE_MAXIMUM), Count(IDC_ENCODE_MAXIMUM) - 1);
            EXPECT_EQ(SelectedData(IDC_ENCODE_MAXIMUM), EncodeHighestVideoBitrate(Record()));
            // Checked after the common expectations, when the lists already belong to the new
            // audio.
            if (step.then)
                step.then();
        }
        Click(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Record().m_audio.format, AUDIO_LPCM);
}

TEST_F(EncodeParamDialogTest, CancelPutsTheRecordBackButKeepsAllAuto)
{
    ByHand();
    // As a title that takes its movie's audio is left: the binary form
    // carries neither the video nor the audio record, and the movie's audio
    // description differs from the record's.
    Record().m_bManualSetting = 0;
    Record().m_bAudioManualSetting = 0;
    Record().m_audio.channelMode = 3;
    // A marker that Apply overwrites with 2000000, so finding it again at the end proves that the
    // field was put back.
    Record().m_video.rate8 = 1234567;
    // Copies taken before the dialog opens, since the record itself is edited in place.
    const CWriteMovieParam before(Record());
    const AudioEncodeParams audioBefore = Record().m_audio;
    const VideoEncodeParams videoBefore = Record().m_video;
    const std::vector<BYTE> opened = Blob(Record());
    const INT_PTR result = Run([&](HWND dialog) {
        m_dialog = dialog;
        Choose(IDC_ENCODE_VIDEO_STREAM, VK_DOWN);
        // Takes the average to 2.5 Mbit/s, the value checked below, so the record clearly differs
        // before Cancel.
        Choose(IDC_ENCODE_AVERAGE, VK_HOME);
        Choose(IDC_ENCODE_AUDIO_STREAM, VK_END);
        Choose(IDC_ENCODE_SAMPLING_RATE, VK_END);
        EXPECT_EQ(Record().m_audio.format, AUDIO_LPCM);
        EXPECT_EQ(Record().m_video.bitrate, 2500000);
        // Makes sure there was something to undo; without it the equal bytes after Cancel would
        // prove little.
        EXPECT_NE(Blob(Record()), opened);
        // Clicked last, so that Cancel meets a project flag that has just been changed.
        Click(IDC_ENCODE_ALL_AUTO);
        Click(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(Blob(Record()), opened);
    // Checked apart from the bytes, because the binary form does not carry this audio while the
    // manual flag is off.
    EXPECT_TRUE(SameWords(Record().m_audio, audioBefore)) << Words(Record().m_audio) << "\n" << Words(audioBefore);
    const VideoEncodeParams& video = Record().m_video;
    EXPECT_EQ(video.bitrate, videoBefore.bitrate);
    EXPECT_EQ(video.maxBitrate, videoBefore.maxBitrate);
    EXPECT_EQ(video.rate8, 1234567);
    // The restored pointer has to lead into the title's own record and not into a copy.
    EXPECT_EQ(video.mpeg2, &Record().m_mpeg2);
    EXPECT_EQ(Record().m_nMode, before.m_nMode);
    EXPECT_EQ(Record().m_mpeg2.isMpeg2, before.m_mpeg2.isMpeg2);
    // The click on All Auto had set this to 1, so it shows that the record's flags are restored
    // even though the project's is not.
    EXPECT_EQ(Record().m_nVideoAutoEncode, 0);
    EXPECT_TRUE(m_doc.GetModel().m_bAutoEncode) << "the project's flag is not put back";
}

TEST_F(EncodeParamDialogTest, TheDocumentOpensTheDialogOwnedByTheMainWindow)
{
    CWinApp app(u"EncodeParamDialogTest");
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, u"Main", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
    // A dialog without a parent takes the application's main window as its owner, so one has to be
    // in place before it opens.
    app.m_pMainWnd = &main;
    CDvdEncodeParamEditor editor(&m_doc);
    // The document keeps using this editor until told otherwise, and the editor is local to the
    // test while the document belongs to the fixture; hence the reset to null at the end.
    m_doc.SetEncodeParamEditor(&editor);
    ByHand();
    // The order counts: OK leaves Linear PCM in the record, so the second round opens on it and
    // Cancel has to return to it.
    for (const int button : { IDOK, IDCANCEL }) {
        SCOPED_TRACE(button);
        bool mainDisabled = false;
        HWND owner = nullptr;
        // Neither TRUE nor FALSE, so a call that never answered is noticed.
        BOOL answer = -1;
        Run(
            [&] {
                answer = m_doc.EditEncodeParameters(m_source, nullptr);
                // The end code is of no use here; the answer of the document's call is what gets
                // checked.
                return INT_PTR { 0 };
            },
            [&](HWND dialog) {
                m_dialog = dialog;
                // Noted inside the script, because the main window is disabled only while the
                // dialog runs.
                mainDisabled = !IsWindowEnabled(main);
                owner = GetWindow(dialog, GW_OWNER);
                Choose(IDC_ENCODE_AUDIO_STREAM, VK_END);
                Click(button);
            });
        EXPECT_EQ(answer, button == IDOK ? TRUE : FALSE);
        EXPECT_TRUE(mainDisabled);
        EXPECT_EQ(owner, main.m_hWnd);
        // The main window must be usable again after either button.
        EXPECT_TRUE(IsWindowEnabled(main));
        EXPECT_EQ(Record().m_audio.format, AUDIO_LPCM) << "OK kept it, and Cancel went back to the OK'd record";
    }
    m_doc.SetEncodeParamEditor(nullptr);
    // Cleared before the window goes, so the application does not point to a destroyed one.
    app.m_pMainWnd = nullptr;
    main.DestroyWindow();
}

} // namespace
