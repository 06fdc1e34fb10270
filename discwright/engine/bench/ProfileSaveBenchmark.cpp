// What a project save costs now that every profile write goes through to
// its file: a 2,000-key edit-list project written key by key through
// CIniArchive, and saved whole through SaveIniFile (one batch), each against
// writing the same bytes to a file once. Not a test:
// run it by hand, e.g.
//   discwright_profile_save_benchmark [folder]
// in a temporary folder (of the system's temp folder) by default.

#include "discwright/engine/CIniArchive.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Profile.h"
#include "platform/testing/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using CClock = std::chrono::steady_clock;

constexpr int kKeys = 2000;
constexpr int kRuns = 5;

// A project of ten movies with their marks, cut off at exactly kKeys keys.
int WriteProject(CIniArchive& ar)
{
    int keys = 0;
    auto put = [&](LPCWSTR key, DWORD value) {
        if (keys < kKeys && ar.WriteUInt(key, value))
            ++keys;
    };
    ar.SetSection(u"PROJECT");
    put(u"MAJORVERSION", 3);
    put(u"MINORVERSION", 0);
    put(u"MOVIECOUNT", 10);
    for (int movie = 0; movie < 10 && keys < kKeys; ++movie) {
        CString section;
        section.Format(u"MOVIE%d", movie);
        ar.SetSection(section);
        CString name;
        name.Format(u"/home/user/Videos/holiday part %d.mpg", movie + 1);
        if (ar.WriteString(u"PATHNAME", name))
            ++keys;
        put(u"MARKCOUNT", 50);
        put(u"CHAPTERCOUNT", 0);
        put(u"CURRENTFRAME", 0);
        for (int mark = 0; keys < kKeys && mark < 50; ++mark) {
            CString markSection;
            markSection.Format(u"MOVIE%d_MARK%d", movie, mark);
            ar.SetSection(markSection);
            put(u"FRAME", static_cast<DWORD>(mark * 450));
            put(u"PTS", static_cast<DWORD>(mark * 450 * 3003));
            put(u"AUDIO_OFFSET_MARK", 0);
            put(u"CROP_TOP", 0);
        }
    }
    return keys;
}

double Seconds(CClock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The bytes once: a temporary file beside the target, renamed into place,
// as one profile write stores a file.
bool WriteOnce(const std::filesystem::path& path, const std::string& bytes)
{
    const std::filesystem::path temp = path.string() + ".once";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok && rename(temp.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    CTempDir scratch;
    const std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1]) : scratch.Path();
    std::vector<double> keyed, saved, once;
    std::string bytes;
    for (int run = 0; run < kRuns; ++run) {
        const std::filesystem::path project = folder / ("bench-" + std::to_string(run) + ".dwj");
        std::filesystem::remove(project);
        const auto start = CClock::now();
        CIniArchive archive(CString(project.u16string().c_str()));
        const int keys = WriteProject(archive);
        keyed.push_back(Seconds(CClock::now() - start));
        if (keys != kKeys) {
            std::fprintf(stderr, "only %d of %d keys were written\n", keys, kKeys);
            return 1;
        }
        bytes = ReadWholeFile(project);
        const std::filesystem::path copy = folder / ("once-" + std::to_string(run) + ".dwj");
        const auto startOnce = CClock::now();
        if (!WriteOnce(copy, bytes)) {
            std::fprintf(stderr, "cannot write %s\n", copy.c_str());
            return 1;
        }
        once.push_back(Seconds(CClock::now() - startOnce));
        const std::filesystem::path whole = folder / ("saved-" + std::to_string(run) + ".dwj");
        int savedKeys = 0;
        const auto startSave = CClock::now();
        const BOOL ok = SaveIniFile(CString(whole.u16string().c_str()), [&](CIniArchive& ar) { savedKeys = WriteProject(ar); });
        saved.push_back(Seconds(CClock::now() - startSave));
        if (!ok || savedKeys != kKeys || ReadWholeFile(whole) != bytes) {
            std::fprintf(stderr, "the save did not give the same file\n");
            return 1;
        }
        std::filesystem::remove(project);
        std::filesystem::remove(copy);
        std::filesystem::remove(whole);
    }
    const double keyedTime = Median(keyed), savedTime = Median(saved), onceTime = Median(once);
    std::printf("project: %d keys, %zu bytes, in %s\n", kKeys, bytes.size(), folder.c_str());
    std::printf("written key by key: %.4f s (%.1f us a key), median of %d\n", keyedTime, keyedTime * 1e6 / kKeys,
        kRuns);
    std::printf("saved whole:        %.6f s (SaveIniFile: one batch, backup, rename)\n", savedTime);
    std::printf("written once:       %.6f s\n", onceTime);
    std::printf("ratio key by key:   %.0f\n", keyedTime / onceTime);
    std::printf("ratio saved whole:  %.1f\n", savedTime / onceTime);
    return 0;
}
