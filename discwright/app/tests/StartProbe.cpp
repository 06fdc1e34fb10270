// Discwright's application object with a hook that writes what a second
// start hands over to the file DISCWRIGHT_PROBE_RECORD names (the record's
// bytes, appended), and a slow start of DISCWRIGHT_PROBE_START_DELAY ms.
// DISCWRIGHT_PROBE_HANG makes the main window take a record only after
// that many ms.
#include "discwright/app/CDiscwrightApp.h"
#include "discwright/app/DiscwrightMain.h"
#include "platform/kernel/Threads.h"

#include <cstdio>
#include <cstdlib>

namespace {

DWORD Setting(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? static_cast<DWORD>(std::strtoul(value, nullptr, 10)) : 0;
}

class CProbeApp : public CDiscwrightApp {
public:
    CProbeApp()
    {
        if (const DWORD wait = Setting("DISCWRIGHT_PROBE_WINDOW_WAIT"))
            m_windowWait = wait;
        if (const DWORD timeout = Setting("DISCWRIGHT_PROBE_SEND_TIMEOUT"))
            m_sendTimeout = timeout;
    }
    void OnCommandLineRecord(const COPYDATASTRUCT& data) override
    {
        Sleep(Setting("DISCWRIGHT_PROBE_HANG"));
        const char* path = std::getenv("DISCWRIGHT_PROBE_RECORD");
        if (path == nullptr)
            return;
        if (FILE* file = std::fopen(path, "ab")) {
            const DWORD size = data.cbData;
            std::fwrite(&size, 4, 1, file);
            if (data.lpData != nullptr)
                std::fwrite(data.lpData, 1, data.cbData, file);
            std::fclose(file);
        }
    }

protected:
    void BeforeMainWindow() override { Sleep(Setting("DISCWRIGHT_PROBE_START_DELAY")); }
};

CProbeApp theApp;

} // namespace

int main(int argc, char** argv)
{
    StartGdiplus();
    return DiscwrightMain(argc, argv);
}
