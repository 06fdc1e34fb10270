// Builds a VIDEO_TS folder from MPEG movies or edit-list projects (.dwj)
// with Discwright's engine and without its window: one title per source,
// chapters from the sources, no menu pages. Ctrl+C cancels the build.
//
//   discwright_dvd_build [--mode copy|encode|gop] [--force] -o <output folder> <source>...
//
// A VIDEO_TS already in the output folder is replaced only with --force; an
// output folder this program made is removed again when the build fails.

#include "discwright/app/common/DiscwrightResources.h"
#include "discwright/engine/CDvdvAuthor.h"
#include "discwright/engine/CDvdvEdit.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/MakerLibraries.h"
#include "makerlibs/calvex/Calvex.h"
#include "makerlibs/flowkit/Flowkit.h"
#include "makerlibs/picdec/Picdec.h"
#include "makerlibs/splicewell/Splicewell.h"
#include "makerlibs/stalwick/Stalwick.h"
#include "makerlibs/trimwell/Trimwell.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CException.h"
#include "platform/ui/MessageBox.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

std::string Narrow(const CString& text)
{
    std::string narrow;
    text.ToUtf8(narrow);
    return narrow;
}

std::string MessageOf(CException* exception) { return Narrow(ExceptionText(exception)); }

// Prints the build's progress on one line and keeps how it ended.
class CConsoleNotify : public IDvdvNotify {
public:
    // The pictures of each title, for the writing step's share.
    explicit CConsoleNotify(std::vector<LONG> titleFrames) : m_titleFrames(std::move(titleFrames)) { }

    BOOL OnStart() override { return TRUE; }
    void OnDone() override { m_result = 1; }
    void OnError(CException* exception) override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_message = MessageOf(exception);
        m_result = 2;
    }
    BOOL OnProgress(const DvdvProgress* progress) override
    {
        static const char* const kSteps[] = { "writing title", "title information", "disc information",
            "chapter menu", "title menu", "title navigation", "chapter menu navigation", "title menu navigation" };
        const char* step = progress->step < std::size(kSteps) ? kSteps[progress->step] : "working";
        if (progress->step == DVDV_STEP_TITLE_VOB) {
            const size_t title = progress->title > 0 ? progress->title - 1 : 0;
            const LONG frames = title < m_titleFrames.size() ? m_titleFrames[title] : 0;
            std::fprintf(stderr, "\r%s %u: %u of %ld pictures   ", step, progress->title, progress->value,
                static_cast<long>(frames));
        } else
            std::fprintf(stderr, "\r%s %u: %u %%              ", step, progress->title, progress->value);
        return TRUE;
    }

    int Result() const { return m_result.load(); }
    std::string Message()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_message;
    }

private:
    std::vector<LONG> m_titleFrames;
    std::atomic<int> m_result { 0 };
    std::mutex m_lock;
    std::string m_message;
};

int Usage(const char* program)
{
    std::fprintf(stderr,
        "usage: %s [--mode copy|encode|gop] [--force] -o <output folder> <movie.mpg | project.dwj>...\n"
        "  copy     cut and join, encoding only what the DVD rules need (the default)\n"
        "  encode   encode every title with the title's output parameters\n"
        "  gop      copy whole GOPs of DVD-compliant movies\n"
        "  --force  replace a VIDEO_TS already in the output folder\n",
        program);
    return 2;
}

// The first line of what a message box said while a source loaded.
std::string FirstLine(const CString& text)
{
    const std::string narrow = Narrow(text);
    return narrow.substr(0, narrow.find('\n'));
}

// The chapters a title's movies name, before the 99 a title holds are taken.
size_t NamedChapters(const CPinoDocModel& model)
{
    size_t count = 1; // the title's start
    for (const auto& movie : model.GetMovieList())
        count += movie->GetChapters().size();
    return count;
}

// Removes the output folder when this program made it and it is still empty.
class COutputFolder {
public:
    explicit COutputFolder(std::string path) : m_path(std::move(path)) { }
    ~COutputFolder()
    {
        if (m_made && !m_kept) {
            std::error_code ignored;
            std::filesystem::remove(m_path, ignored); // only while empty
        }
    }
    COutputFolder(const COutputFolder&) = delete;
    COutputFolder& operator=(const COutputFolder&) = delete;

    bool Make()
    {
        std::error_code error;
        m_made = std::filesystem::create_directories(m_path, error);
        return std::filesystem::is_directory(m_path, error);
    }
    void Keep() { m_kept = true; }

private:
    std::string m_path;
    bool m_made { false };
    bool m_kept { false };
};

} // namespace

int main(int argc, char** argv)
{
    std::string output;
    LONG mode = -1;
    bool force = false;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if ((argument == "-o" || argument == "--output") && i + 1 < argc) {
            output = argv[++i];
        } else if (argument == "--mode" && i + 1 < argc) {
            const std::string_view value(argv[++i]);
            mode = value == "copy" ? 0 : value == "encode" ? 1 : value == "gop" ? 2 : -2;
            if (mode == -2)
                return Usage(argv[0]);
        } else if (argument == "--force") {
            force = true;
        } else if (!argument.empty() && argument.front() == '-') {
            return Usage(argv[0]);
        } else {
            sources.emplace_back(argument);
        }
    }
    if (output.empty() || sources.empty())
        return Usage(argv[0]);
    const std::string target = output + "/VIDEO_TS";
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) {
        if (!force) {
            std::fprintf(stderr, "%s already exists: give --force to replace it\n", target.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s already exists and is replaced once the build is complete\n", target.c_str());
    }
    for (const std::string& source : sources) {
        if (!std::filesystem::is_regular_file(source, error)) {
            std::fprintf(stderr, "%s: %s\n", source.c_str(),
                std::filesystem::exists(source, error) ? "not a file" : "no such file");
            return 1;
        }
    }
    COutputFolder outputFolder(output);
    if (!outputFolder.Make()) {
        std::fprintf(stderr, "%s: the output folder cannot be made\n", output.c_str());
        return 1;
    }

    // The media libraries' warnings about the movies are not the user's business here.
    av_log_set_level(AV_LOG_ERROR);
    CAppProfile::Current().SetAppName(u"Discwright");
    CAppProfile::Current().SetRegistryKey(u"ORVANE");
    if (!RegisterDiscwrightResources()) {
        std::fprintf(stderr, "the program's resources cannot be loaded\n");
        return 1;
    }
    InstallDelayLoadHooks();
    RegisterFlowkitModule();
    RegisterPicdecModule();
    RegisterStalwickModule();
    RegisterSplicewellModule();
    RegisterTrimwellModule();
    RegisterCalvexModule();

    std::vector<std::unique_ptr<CPinoDocModel>> models;
    std::vector<LONG> titleFrames;
    CDvdvAuthor author;
    for (const std::string& source : sources) {
        CString path;
        if (!CString::FromUtf8(source, path)) {
            std::fprintf(stderr, "%s: the name is not UTF-8\n", source.c_str());
            return 1;
        }
        auto model = std::make_unique<CPinoDocModel>();
        // Nobody answers a message box here: a movie that went missing is not searched for.
        CHeadlessMessageBoxes::QueueAnswer(IDNO);
        try {
            if (std::filesystem::path(source).extension() == ".dwj")
                model->LoadDwjProject(path);
            else
                model->AddMovieFile(path);
        } catch (CException* exception) {
            CHeadlessMessageBoxes::Take();
            std::fprintf(stderr, "%s: %s\n", source.c_str(), MessageOf(exception).c_str());
            exception->Delete();
            return 1;
        }
        // A project whose movie is missing or cannot be read loads without
        // it, telling so in a box: here that fails the build.
        const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
        for (const CMessageBoxRecord& box : boxes)
            std::fprintf(stderr, "%s: %s\n", source.c_str(), FirstLine(box.text).c_str());
        if (!boxes.empty())
            return 1;
        if (model->GetTotalFrames() <= 0) {
            std::fprintf(stderr, "%s: no pictures to write\n", source.c_str());
            return 1;
        }
        if (const size_t chapters = NamedChapters(*model); chapters > static_cast<size_t>(kMaxChapters))
            std::fprintf(stderr, "%s: %zu chapters; a title holds %d, the chapters after the %dth are dropped\n",
                source.c_str(), chapters, kMaxChapters, kMaxChapters);
        if (mode >= 0)
            model->GetWriteMovieParam().m_nMode = mode;
        titleFrames.push_back(model->GetTotalFrames());
        std::fprintf(stderr, "title %zu: %s, %ld pictures\n", models.size() + 1, source.c_str(),
            static_cast<long>(titleFrames.back()));
        author.AddTitle(model.get());
        models.push_back(std::move(model));
    }

    CString folder;
    CString::FromUtf8(output, folder);
    author.m_strOutputFolder = folder;
    CConsoleNotify notify(titleFrames);
    author.m_pNotify = &notify;
    std::signal(SIGINT, &OnInterrupt);
    std::signal(SIGTERM, &OnInterrupt);
    author.StartBuildThread();
    bool cancelled = false;
    while (notify.Result() == 0 && !cancelled) {
        cancelled = g_interrupted != 0;
        if (!cancelled)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (cancelled)
        std::fprintf(stderr, "\ncancelling...\n");
    // From this thread, as the dialog would; it joins the build thread.
    author.Cancel();
    std::fprintf(stderr, "\n");
    if (cancelled) {
        std::fprintf(stderr, "cancelled: nothing was written\n");
        return 130;
    }
    if (notify.Result() != 1) {
        const std::string message = notify.Message();
        std::string reason = message;
        for (const auto& title : author.m_titles) {
            if (reason.empty() && title->m_pEdit)
                reason = Narrow(title->m_pEdit->GetErrorText());
        }
        std::fprintf(stderr, "the build failed%s%s\n", reason.empty() ? "" : ": ", reason.c_str());
        return 1;
    }
    outputFolder.Keep();
    std::printf("%s/VIDEO_TS\n", output.c_str());
    return 0;
}
