/*
 * Plays the files one after another through the preview library and answers its callback
 * meanwhile. PreviewInputs adds up the sizes, then loads, calls and unloads the library for each
 * file. During that call PreviewProgress sorts the reports by type: progress, stream facts and
 * pictures, or a change of renderer. Requests from the window wait in globals until ProgressReport
 * turns them into return values, which are orders to the library. The last-shown globals keep
 * unchanged captions, trackbar places and times from being sent again.
 */
#include "avchd/pevrinw/Pevrinw.h"

#include "avchd/common/ConversionRun.h"
#include "avchd/common/ConverterJob.h"
#include "avchd/common/InstanceSlots.h"
#include "avchd/pevrinw/PreviewWindow.h"
#include "platform/gdi/AnsiGdi.h"
#include "platform/kernel/AnsiFiles.h"
#include "platform/ui/AnsiDialogs.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include <cstdio>
#include <string>

int g_nPlayState = 0;
BOOL g_bRendererSeen = FALSE;
char g_szPreviewTitle[4096] {};

namespace {

constexpr char kCaption[] = "PEVRIN";

// Status part 0 as last posted: the status bar reads it when the post
// arrives.
char g_szElapsedText[64] {};

// Step 1 of a progress report: the caption and the trackbar. A length of 0
// tells nothing: nothing moves.
void ShowProgress(uint32_t position, uint32_t length)
{
    if (g_hPreviewWnd == nullptr || length == 0)
        return;
    const int p = FilePercent(position, length);
    const int q = JobPercent(g_llConvertedBytes, g_llCurrentSize, p, g_llJobBytes);
    // In full screen the last values stay as they were, so the first changed report after leaving
    // it writes the caption.
    if ((p != g_nLastFilePercent || q != g_nLastJobPercent) && !g_bFullScreen) {
        const std::string caption = PreviewCaption(g_nOwnCores, g_szPreviewTitle, p, q, g_nJobInputs);
        SetWindowTextA(g_hPreviewWnd, caption.c_str());
        g_nLastFilePercent = p;
        g_nLastJobPercent = q;
    }
    // Rounds to the nearest thousandth: position 2 of 3 gives (2000 + 1) / 3 = 667. The product is
    // taken in 64 bits, since in 32 it would overflow from position 4294968 on.
    const int t = static_cast<int>((static_cast<uint64_t>(position) * 1000 + length / 2) / length);
    // While the user holds the thumb or a seek is waiting or under way, moving it would pull it
    // back to the old place.
    if (t != g_nLastTrackbarPos && g_hPreviewTrackbar != nullptr && !g_bTrackbarHeld && g_nSeekRequest == 0
        && g_nSeekInProgress == 0) {
        PostMessageA(g_hPreviewTrackbar, TBM_SETPOS, TRUE, t);
        g_nLastTrackbarPos = t;
    }
}

int ProgressReport(uint32_t position, uint32_t length)
{
    ShowProgress(position, length);
    // One report can carry one order, so stop comes first, then pause, then seek; a request passed
    // over here stays set for the next report.
    if (g_nStopRequest != 0)
        return PEEKCORE_STOP;
    if (g_nPlayPauseRequest != 0) {
        g_nPlayPauseRequest = 0;
        g_nPlayState ^= 1;
        if (g_nPlayState == 1)
            EnableToolbarButtons(TRUE, FALSE);
        else
            EnableToolbarButtons(FALSE, TRUE);
        return PEEKCORE_TOGGLE_PAUSE;
    }
    if (g_nSeekRequest != 0) {
        // A seek also ends a pause in the shown state. g_nSeekInProgress stays set until
        // RendererReport gets a renderer.
        g_nPlayState = 0;
        g_nSeekRequest = 0;
        g_nSeekInProgress = 1;
        return PeekcoreSeekOrder(g_nSeekTarget);
    }
    // Messages handled here may set new requests; these are answered at the next report.
    PumpMessages();
    return PEEKCORE_GO_ON;
}

void StreamReport(void* a, int32_t kind)
{
    if (kind == PEEKCORE_STREAM_INFO && a != nullptr) {
        const auto* info = static_cast<const StreamInfo*>(a);
        // A structure of another size has another layout, so it is ignored and the earlier facts
        // stay.
        if (info->size == static_cast<int32_t>(sizeof(StreamInfo)))
            g_streamInfo = *info;
        if (g_hPreviewWnd != nullptr)
            PostMessageA(g_hPreviewWnd, WM_PAINT, 0, 0);
    } else if (kind == PEEKCORE_STREAM_PICTURE && a != nullptr && g_hPreviewStatus != nullptr) {
        const auto* picture = static_cast<const int32_t*>(a);
        int seconds = 0;
        const std::string text = ElapsedText(g_streamInfo, picture[0], picture[1], &seconds);
        // Many pictures fall within one second; only the first of them posts a text.
        if (!text.empty() && seconds != g_nLastElapsed) {
            std::snprintf(g_szElapsedText, sizeof g_szElapsedText, "%s", text.c_str());
            PostMessageA(g_hPreviewStatus, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(g_szElapsedText));
            g_nLastElapsed = seconds;
        }
    }
}

// Handles a renderer that is handed over or, when null, taken away. The progress shown is out of
// 1000: the seek target during a seek, 0 for a fresh renderer and 1000 when it goes. The seek flag
// is cleared last, because the sizing and the progress above still depend on it.
void RendererReport(IVMRWindowlessControl* renderer)
{
    // Forgetting the last values makes the next caption and trackbar place count as changed even
    // if the numbers are the same.
    ResetLastShownValues();
    g_pPreviewRenderer = renderer;
    if (g_hPreviewWnd != nullptr) {
        g_nPlayState = 0;
        // Only the first file's renderer sizes the window; one made after a seek or for a later
        // file leaves the window as the user has it.
        if (renderer != nullptr && g_nCurrentInput == 0 && g_nSeekInProgress == 0) {
            SizePreviewWindowForVideo();
            if (g_bStartMaximized)
                ShowWindow(g_hPreviewWnd, SW_MAXIMIZE);
            if (g_bStartFullScreen)
                PostMessageA(g_hPreviewWnd, WM_LBUTTONDBLCLK, 0, 0);
        }
        PostMessageA(g_hPreviewWnd, WM_PAINT, 0, 0);
        // Only the caption and the trackbar: a request waiting now is
        // answered at the next progress report, not lost here.
        ShowProgress(g_nSeekInProgress != 0 ? static_cast<uint32_t>(g_nSeekTarget) : (renderer != nullptr ? 0 : 1000),
            1000);
        EnableToolbarButtons(FALSE, renderer != nullptr);
    }
    if (renderer != nullptr)
        g_nSeekInProgress = 0;
    g_bRendererSeen = TRUE;
}

void ShowPreviewFailure(UINT id, int code)
{
    const std::string text = std::string(ResourceString(id)) + " (" + ResultMessage(code) + ")";
    MessageBoxA(nullptr, text.c_str(), nullptr, MB_TOPMOST);
}

} // namespace

// With 4 cores, title "clip", 37, 12 and 2 files the result is "PEVRIN [x4] -- clip -- decoding
// (37% | 12%)"; with one core and one file, "PEVRIN -- clip -- decoding (37%)".
std::string PreviewCaption(int cores, const char* title, int filePercent, int jobPercent, int files)
{
    std::string caption = kCaption;
    char part[64];
    if (cores > 1) {
        std::snprintf(part, sizeof part, " [x%d]", cores);
        caption += part;
    }
    caption += " -- ";
    caption += title;
    std::snprintf(part, sizeof part, " -- decoding (%d%%", filePercent);
    caption += part;
    if (files >= 2) {
        std::snprintf(part, sizeof part, " | %d%%", jobPercent);
        caption += part;
    }
    caption += ")";
    return caption;
}

std::string ElapsedText(const StreamInfo& info, int32_t position, int32_t dropped, int* seconds)
{
    // The numerator is the divisor below, so zero must stop here; `seconds` is then left
    // untouched.
    if (info.duration == 0 || info.rateNumerator == 0)
        return {};
    // Pictures times the length of one: at 30000/1001 a second, picture 5400 gives 5405400 / 30000
    // = 180, shown as 00:03:00. Widening first keeps the product from overflowing 32 bits.
    const long long s = static_cast<long long>(position) * info.rateDenominator / info.rateNumerator;
    *seconds = static_cast<int>(s);
    char text[64];
    std::snprintf(text, sizeof text, " Elapsed = %02d:%02d:%02d%s", static_cast<int>(s / 3600),
        static_cast<int>((s / 60) % 60), static_cast<int>(s % 60), dropped == 1 ? " (drop)" : "");
    return text;
}

int PreviewProgress(int type, void* a, void* b, void*)
{
    switch (type) {
    case PEEKCORE_PROGRESS:
        if (a == nullptr || b == nullptr)
            break;
        // Returns directly because ProgressReport pumps messages itself when it has no order to
        // give.
        return ProgressReport(*static_cast<const uint32_t*>(a), *static_cast<const uint32_t*>(b));
    case PEEKCORE_STREAM:
        if (b != nullptr)
            StreamReport(a, *static_cast<const int32_t*>(b));
        break;
    case PEEKCORE_RENDERER:
        RendererReport(static_cast<IVMRWindowlessControl*>(a));
        break;
    default:
        break;
    }
    PumpMessages();
    return PEEKCORE_GO_ON;
}

int PreviewInputs(int count, char** vector)
{
    g_llJobBytes = 0;
    g_llConvertedBytes = 0;
    g_nJobInputs = count;
    int result = 1;
    // All sizes are read before anything plays, so the job's percent has its total from the start
    // and an unreadable file stops the job before the first picture.
    for (int i = 1; i <= count; ++i) {
        const LONGLONG size = GetFileSize64(vector[i]);
        if (size < 0) {
            RestorePreviewCursor();
            ShowReadError(vector[i], 0);
            result = 0;
            break;
        }
        g_llJobBytes += size;
    }
    bool forgetPlace = false;
    for (int i = 1; i <= count && result == 1; ++i) {
        g_nCurrentInput = i - 1;
        // Read again because the file may have gone while earlier ones were playing.
        g_llCurrentSize = GetFileSize64(vector[i]);
        if (g_llCurrentSize < 0) {
            RestorePreviewCursor();
            ShowReadError(vector[i], 0);
            result = 0;
            break;
        }
        // A result other than 0 means no title was found, and the path as given takes its place.
        if (GetFileTitleA(vector[i], g_szPreviewTitle, sizeof(g_szPreviewTitle)) != 0)
            std::snprintf(g_szPreviewTitle, sizeof g_szPreviewTitle, "%s", vector[i]);
        g_nPlayState = 0;
        // A seek still waiting when the last file ended must not be applied to this one.
        g_nSeekRequest = g_nSeekInProgress = 0;
        g_bRendererSeen = FALSE;
        g_streamInfo = StreamInfo {};
        ResultCode code = LoadPreviewLibrary();
        if (code == FRAMEFORGE_OK) {
            const int32_t flags = PEEKCORE_PLAY | (g_bPreviewDropMode ? PEEKCORE_DROP_LATE : 0);
            // A single core is passed to the library as 0, larger numbers as they are.
            code = g_pfnPeekcore(vector[i], flags, 16, g_bPreviewDownMix ? "2/0" : "3/2", g_bPreviewDownMix ? 2 : 1, 0,
                g_nOwnCores == 1 ? 0 : g_nOwnCores, g_hPreviewWnd, &PreviewProgress, 0, 0);
        }
        UnloadPreviewLibrary();
        // The renderer, if the library left one behind, went with it.
        g_pPreviewRenderer = nullptr;
        if (code != FRAMEFORGE_OK) {
            // A canceled preview shows no box, but it still ends the job with 0 and skips the
            // remaining files.
            if (code != FRAMEFORGE_CANCELED) {
                RestorePreviewCursor();
                ShowPreviewFailure(g_bRendererSeen ? IDS_PREVIEW_FAILED : IDS_PREVIEW_CANNOT, code);
                forgetPlace = g_bRendererSeen != FALSE;
            }
            result = 0;
            break;
        }
        g_llConvertedBytes += g_llCurrentSize;
        // After the last file there is nothing left to share cores for; PevrinwMain gives them
        // back.
        if (i < count)
            RebalanceInstanceCores();
    }
    if (g_hPreviewWnd != nullptr)
        DestroyWindow(g_hPreviewWnd);
    // After the window is gone, so that no last move stores a place again:
    // the next start uses the default position.
    if (forgetPlace)
        g_nPrevWndX = g_nPrevWndY = CW_USEDEFAULT;
    if (g_hInstanceWindow != nullptr)
        PostMessageA(g_hInstanceWindow, WM_APP_QUIT, 0, 0);
    // Delivers the quit message just posted, and whatever else is still queued, before the caller
    // goes on to clean up.
    PumpMessages();
    return result;
}
