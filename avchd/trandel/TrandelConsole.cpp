/*
 * Converts a batch of files one after the other on a single console. TrandelMain loads the
 * settings into shared globals once, then for each input names the output, loads the conversion
 * library, makes one blocking call and unloads the library again. While that call runs, the
 * library reports back through ConsoleProgress, whose return value is the way an Escape key
 * reaches it. The result code then decides between a time line and an error text, and whether the
 * next input is started.
 */
#include "avchd/trandel/Trandel.h"

#include "avchd/common/ConversionRun.h"
#include "avchd/common/ConverterJob.h"
#include "avchd/common/SettingsValues.h"
#include "platform/kernel/ConsoleInput.h"
#include "platform/kernel/Registry.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr int kProgressReport = 0;
constexpr int kMessageReport = 1;
constexpr int kGraphReport = 2;

// What the console shows goes out at once: progress lines end in '\r'.
void Flush() { std::fflush(stdout); }

} // namespace

void LoadConsoleSettings()
{
    // The defaults go in before the key is opened, so they also hold when the registry cannot be
    // opened.
    g_szTargetFolder[0] = 0;
    g_szConvDLL[0] = 0;
    g_bDownMix = TRUE;
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kConverterSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
            nullptr, &key, &disposition)
        != ERROR_SUCCESS)
        return;
    if (disposition != REG_CREATED_NEW_KEY) {
        ReadSettingsText(key, "TargetFolder", g_szTargetFolder, sizeof(g_szTargetFolder));
        g_bDownMix = ReadSettingsNumber(key, "DownMix", 1) != 0 ? TRUE : FALSE;
        ReadSettingsText(key, "ConvDLL", g_szConvDLL, sizeof(g_szConvDLL));
    }
    RegCloseKey(key);
}

int ConsoleProgress(int type, void* a, void* b, void*)
{
    switch (type) {
    case kProgressReport: {
        const uint32_t length = *static_cast<const uint32_t*>(b);
        // A length of 0 has no percentage: nothing is printed.
        if (length != 0) {
            std::printf("\r%d%%", FilePercent(*static_cast<const uint32_t*>(a), length));
            Flush();
        }
        // Keys are looked at only when a report arrives, at most one per report. _kbhit comes
        // first because _getch alone would block the conversion; returning 0 asks the library to
        // cancel.
        if (_kbhit() && _getch() == kEscapeKey)
            return 0;
        return 1;
    }
    case kMessageReport:
        // A text is printed when b is null or points to 0; with another number, such as 5, it is
        // dropped and the conversion still goes on.
        if (a != nullptr && (b == nullptr || *static_cast<const int32_t*>(b) == 0)) {
            std::printf("%s", static_cast<const char*>(a));
            Flush();
        }
        return 1;
    case kGraphReport:
        std::printf("Graph was registered.\n");
        std::printf("Hit any key:");
        Flush();
        // Only a terminal has a user who can press a key.
        if (StandardInputIsTerminal())
            _getch();
        std::printf(" started - hit ESC key to cancel.\n");
        Flush();
        return 1;
    default:
        return 1;
    }
}

void PrintResult(int code)
{
    std::printf("\n%s\n", ResultMessage(code));
    Flush();
}

int TrandelMain(int count, char** arguments)
{
    LoadConsoleSettings();
    if (count < 2) {
        std::printf("\nOrvane AVCHD converter [19-Dec-2007]\n\n");
        std::printf("Usage: %s <File 1>[File 2 [...File n]]\n", count > 0 ? arguments[0] : "trandel");
        Flush();
        return 0;
    }
    bool allConverted = true;
    for (int i = 1; i < count; ++i) {
        const char* input = arguments[i];
        char output[kConverterPathBytes];
        MakeOutputPath(input, output);
        std::printf("[ %s ]\n", g_szInputTitle);
        Flush();
        ResultCode result = LoadConversionLibrary();
        long elapsed = 0;
        if (result == FRAMEFORGE_OK) {
            const long start = ClockMilliseconds();
            // The mix text and the number after it change together: "2/0" goes with 2, "3/2" with
            // 1.
            result = g_pfnFrameforgeEx(input, output, 16, g_bDownMix ? "2/0" : "3/2", g_bDownMix ? 2 : 1, 0, 256, 0,
                &ConsoleProgress, 0, 0);
            elapsed = ClockMilliseconds() - start;
            UnloadConversionLibrary();
        }
        // The time is cut to hundredths, not rounded: 12345 ms prints as 12.34.
        if (result == FRAMEFORGE_OK)
            std::printf("\nTime = %ld.%02ld\n", elapsed / 1000, (elapsed % 1000) / 10);
        else
            PrintResult(result);
        std::printf("\n");
        Flush();
        // A failed input makes the exit code 1 but the next one is still tried; only a cancel ends
        // the loop.
        if (result != FRAMEFORGE_OK) {
            allConverted = false;
            if (result == FRAMEFORGE_CANCELED)
                break;
        }
    }
    // Reached after a cancel as well, so the terminal gets its mode back on both ways out of the
    // loop.
    RestoreConsoleInput();
    return allConverted ? 0 : 1;
}
