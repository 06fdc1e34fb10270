#pragma once
// What the SAN benchmarks stand on: the storage volume declared in a folder
// of their own with the storage classes registered, and a SAN document on
// a headless list window connected to the storage peer.

#include "serverlink/app/SanConnMan.h"

#include "serverlink/app/ConnSettingsDlg.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"

#include "makerlibs/q7storage/Q7StorageAccess.h"
#include "platform/com/ComRuntime.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <boost/make_shared.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

// Volume V: in `dir`/san, with its media folder; then the resources and
// the storage classes.
inline void DeclareSanVolume(const CTempDir& dir)
{
    std::filesystem::create_directories(dir.Path() / "san" / "HaldenAVFiles");
    WriteWholeFile(dir.Path() / "volumes.ini", "[V:]\nFolder=" + dir.Narrow("san") + "\nFileSystem=SNFS\n");
    setenv("SUITE_VOLUMES", dir.Narrow("volumes.ini").c_str(), 1);
    RegisterServerlinkResources();
    CoInitialize(nullptr);
    RegisterQ7StorageClasses();
}

class CSanBenchmarkDoc {
public:
    CSanBenchmarkDoc(CTestServerlinkApp& app, CRecordingClass& windows)
    {
        app.mainWindow = windows.Create(u"main");
        SetConnSettingsDialog(kConnDocSan, [](HWND, CQ7ConnProp*) -> INT_PTR { return IDCANCEL; });
        doc = boost::make_shared<CSanDoc>();
        SetSettingText(doc->GetTypedProp()->m_server, u"127.0.0.1");
        doc->CreateListCtrl(windows.Create(u"list parent"), FALSE);
    }
    ~CSanBenchmarkDoc()
    {
        Man().Disconnect(FALSE);
        SetConnSettingsDialog(kConnDocSan, {});
        doc.reset();
        CoUninitialize();
    }
    CSanBenchmarkDoc(const CSanBenchmarkDoc&) = delete;
    CSanBenchmarkDoc& operator=(const CSanBenchmarkDoc&) = delete;

    CSanConnMan& Man() { return *doc->GetTypedConnMan(); }

    // Connected to the peer, with the root's listing done on the parser's
    // thread so that `bin` is known; false (and said) otherwise.
    bool Connect(DWORD bin)
    {
        if (Man().Connect() != S_OK) {
            std::fprintf(stderr, "no connection to the storage peer (the reachability check needs ICMP)\n");
            return false;
        }
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < until;) {
            CQ7ConnManItem::Ptr item;
            Man().GetItem(bin, item);
            if (item && Man().Parser().GetQueuedItems().empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::fprintf(stderr, "the root's listing did not come\n");
        return false;
    }

    boost::shared_ptr<CSanDoc> doc;
};
