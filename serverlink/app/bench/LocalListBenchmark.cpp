// The local list over a folder of 10 000 GXF-named files: a refresh into a
// shown list while every file is new, then one with nothing changed, each
// with the batch applied and a page drawn, against `ls -l` of the same
// folder; the program prints the times and their ratios. Not a test:
// docs/serverlink-conndoc.md keeps the figure.
#include "serverlink/app/LocalDoc.h"

#include "serverlink/app/bench/BenchmarkSupport.h"

#include "platform/ui/tests/UserInput.h"

#include <boost/make_shared.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr int kFiles = 10000;

// A refresh and what it posted, applied and drawn.
double RefreshShown(CLocalDoc& doc)
{
    const auto start = std::chrono::steady_clock::now();
    doc.GetTypedConnMan()->Refresh(0, 0);
    user::Pump();
    doc.GetTypedListCtrl()->UpdateWindow();
    return Seconds(start);
}

} // namespace

int main()
{
    CBenchmarkSetup setup;
    if (!setup.ready)
        return 1;
    CTempDir& dir = setup.dir;
    const std::string folder = dir.Narrow("clips");
    std::filesystem::create_directories(folder);
    for (int i = 0; i < kFiles; ++i)
        std::ofstream(folder + "/clip" + std::to_string(i) + ".gxf") << i;

    double newTime = 0;
    double sameTime = 0;
    {
        auto doc = boost::make_shared<CLocalDoc>();
        SetSettingText(doc->GetTypedProp()->m_path, dir.Wide("clips"));
        doc->CreateListCtrl(setup.parent.GetSafeHwnd(), TRUE);
        newTime = RefreshShown(*doc);
        sameTime = RefreshShown(*doc);
        if (doc->GetTypedListCtrl()->GetItemCount() != kFiles) {
            std::fprintf(stderr, "the list shows %d rows\n", doc->GetTypedListCtrl()->GetItemCount());
            return 1;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string ls = "ls -l '" + folder + "' > /dev/null";
    if (std::system(ls.c_str()) != 0)
        return 1;
    const double lsTime = Seconds(start);

    std::printf("%d files: new %.3f s, unchanged %.3f s, ls -l %.3f s; ratios %.1f and %.1f\n", kFiles, newTime, sameTime,
        lsTime, lsTime > 0 ? newTime / lsTime : 0.0, lsTime > 0 ? sameTime / lsTime : 0.0);
    return 0;
}
