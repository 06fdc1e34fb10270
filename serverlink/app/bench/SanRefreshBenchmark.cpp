// A bin of 5 000 clips refreshed from the storage peer until its batch is
// posted to the list control, against xmllint reading the same listing
// text; the program prints both times and their ratio. Not a test:
// docs/serverlink-san.md keeps the figure.
#include "serverlink/app/bench/SanBenchmarkSupport.h"

#include "peers/sanstorage/SanStoragePeerDriver.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/xml/XmlDom.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kClips = 5000;
constexpr int kRounds = 5;

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

int main()
{
    CTempDir dir;
    CIsolatedRuntime runtime;
    DeclareSanVolume(dir);

    CSanStoragePeer peer;
    if (!peer.Start()) {
        std::fprintf(stderr, "the storage peer did not start\n");
        return 1;
    }
    peer.Send("add Bin Bin1");
    for (int i = 0; i < kClips; ++i)
        peer.Send("add MasterClip \\Bin1\\Clip" + std::to_string(i));
    peer.Sync(120000);

    CTestServerlinkApp app;
    CRecordingClass windows;
    CSanBenchmarkDoc san(app, windows);
    CSanConnMan& man = san.Man();
    const DWORD bin = san.doc->GetPathId(u"Bin1", TRUE);
    const HWND list = man.GetListWindow();
    // The root's listing on the parser's thread first, so that Bin1 is known.
    if (!san.Connect(bin))
        return 1;
    man.Parser().Stop();

    double refreshMs = 1e30;
    size_t batched = 0;
    for (int round = 0; round < kRounds; ++round) {
        // A fresh bin each round: every clip is new and read whole.
        {
            const CQ7ConnConnMan::Lock lock = man.LockItems();
            CQ7ConnManItem::Ptr item;
            man.GetItem(bin, item);
            for (const auto& [id, child] : item->m_children)
                man.UnmapItem(id);
            item->m_children.clear();
        }
        const auto start = Clock::now();
        man.Refresh(bin, 1);
        MSG msg {};
        while (!PeekMessageW(&msg, list, UM_LISTREFRESH, UM_LISTREFRESH, PM_REMOVE)) { }
        refreshMs = std::min(refreshMs, Milliseconds(Clock::now() - start));
        batched = TakeItemChanges(msg.wParam)->size();
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) { }
    }

    // The same listing text, as the object hands it over.
    CComPtr<Q7StorageAccess> storage;
    man.GetServer(storage);
    CComPtr<IDispatch> object;
    storage->GetListing(CComBSTR(u"\\Bin1"), 1, object.ReceiveAddress());
    CComPtr<IXmlTextSource> source;
    object->QueryInterface(IID_IXmlTextSource, source.ReceiveVoid());
    CComBSTR text;
    source->get_xml(&text);
    std::string utf8;
    CString(text.View()).ToUtf8(utf8);
    const std::string file = dir.Narrow("listing.xml");
    WriteWholeFile(file, utf8);
    double lintMs = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        if (std::system(("xmllint --noout '" + file + "'").c_str()) != 0) {
            std::fprintf(stderr, "xmllint did not read the listing (libxml2-utils)\n");
            return 1;
        }
        lintMs = std::min(lintMs, Milliseconds(Clock::now() - start));
    }

    std::printf("clips %d, batch %zu, listing %zu bytes\n", kClips, batched, utf8.size());
    std::printf("refresh to batch: %.1f ms (best of %d)\n", refreshMs, kRounds);
    std::printf("xmllint --noout:  %.1f ms (best of %d)\n", lintMs, kRounds);
    std::printf("ratio: %.2f\n", refreshMs / lintMs);
    return 0;
}
