// Builds a VIDEO_TS folder from MPEG movies or edit-list projects (.dwj),
// or from a menu project (.qmp), with Discwright's engines and without its
// window: the menu document and its model take one title per source
// (chapters from the sources), lay out the menus with a shipped style, and
// fill the author, whose build renders the pages through the canvas on a
// window of no display. Ctrl+C cancels the build.
//
//   discwright_dvd_build [options] -o <output folder> <source>...
//   discwright_dvd_build [options] -o <output folder> --project <menu project.qmp>
//
// A VIDEO_TS already in the output folder is replaced only with --force; an
// output folder this program made is removed again when the build fails.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/common/IDvdMenuCanvasOwner.h"
#include "discwright/engine/CDvdvAuthor.h"
#include "discwright/engine/CDvdvEdit.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/MakerLibraries.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuStyleManager.h"
#include "makerlibs/calvex/Calvex.h"
#include "makerlibs/flowkit/Flowkit.h"
#include "makerlibs/picdec/Picdec.h"
#include "makerlibs/pressa3/Pressa3.h"
#include "makerlibs/splicewell/Splicewell.h"
#include "makerlibs/stalwick/Stalwick.h"
#include "makerlibs/trimwell/Trimwell.h"
#include "makerlibs/vektitleeffect/VekTitleEffect.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CException.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowClass.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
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

constexpr const char* kDefaultStyle = "Ocean_Grid";

int Usage(const char* program)
{
    std::fprintf(stderr,
        "usage: %s [options] -o <output folder> <movie.mpg | project.dwj>...\n"
        "       %s [options] -o <output folder> --project <menu project.qmp>\n"
        "  --mode copy    cut and join, encoding only what the DVD rules need (the default)\n"
        "  --mode encode  encode every title with the title's output parameters\n"
        "  --mode gop     copy whole GOPs of DVD-compliant movies\n"
        "  --style NAME   the menus' style, a style of the program's DVDMenuStyle folder (%s)\n"
        "  --wide         16:9 menus (else 4:3)\n"
        "  --no-menu      no menu pages: the disc plays title 1\n"
        "  --chapter-menus  a chapter menu for every title, also of one chapter\n"
        "  --first-play   the disc starts with the first title, not the title menu\n"
        "  --play-next    each title goes on to the next one\n"
        "  --after-last menu|first|stop  after the last title (with --play-next; the title menu by default)\n"
        "  --force        replace a VIDEO_TS already in the output folder\n",
        program, program, kDefaultStyle);
    return 2;
}

// The options that shape the menus and the play order.
struct CMenuOptions {
    std::string style;
    std::string project;
    bool wide { false };
    bool noMenu { false };
    bool chapterMenus { false };
    bool firstPlay { false };
    bool playNext { false };
    LONG afterLast { 0 };
};

// What the canvas tells a main dialog; there is none to tell here.
class CNoDialog : public IDvdMenuCanvasOwner {
public:
    void NotifyChange(int, LPARAM) override { }
    void StyleNotifyChange(int, LPARAM) override { }
    void ItemPanelNotifyChange(int, LPARAM) override { }
    void CommandNotifyChange(int, LPARAM) override { }
    void EditViewNotifyChange(int, LPARAM) override { }
    void LoadTextBodyFromItem() override { }
    void SetCurrentItemIndex(int) override { }
    BOOL IsItemPanelVisible() const override { return FALSE; }
    HWND GetDialogWindow() const override { return nullptr; }
};

// The style of that name in the program's style folder, laid out at its
// largest grid; null when it is not there or cannot be read.
std::unique_ptr<CDvdMenuStyle> LoadShippedStyle(const std::string& name)
{
    CString title;
    if (name.empty() || name.find('/') != std::string::npos || !CString::FromUtf8(name, title))
        return nullptr;
    if (title.Right(6).CompareNoCase(u".style") != 0)
        title += u".style";
    auto style = std::make_unique<CDvdMenuStyle>();
    if (!style->Load(GetStyleFolder() + title))
        return nullptr;
    int rows = 0, columns = 0;
    if (style->GetMaxRowCol(rows, columns))
        style->SetButtonLayout(rows, columns);
    return style;
}

// The first line of what a message box said while a source loaded.
std::string FirstLine(const CString& text)
{
    const std::string narrow = Narrow(text);
    return narrow.substr(0, narrow.find('\n'));
}

// A message of several lines on one.
std::string OneLine(const CString& text)
{
    std::string line = Narrow(text);
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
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

namespace {

// Reports an engine exception about `what` and deletes it.
int Refuse(const std::string& what, CException* exception)
{
    std::fprintf(stderr, "%s: %s\n", what.c_str(), MessageOf(exception).c_str());
    exception->Delete();
    return 1;
}

// The source as the menu document opens it; null, said, when it cannot be
// a title.
std::unique_ptr<CPinoDocModel> OpenSource(CDvdMenuDocument& document, const std::string& source, LONG mode)
{
    CString path;
    if (!CString::FromUtf8(source, path)) {
        std::fprintf(stderr, "%s: the name is not UTF-8\n", source.c_str());
        return nullptr;
    }
    std::unique_ptr<CPinoDocModel> model;
    // Nobody answers a message box here: a movie that went missing is not searched for.
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    CException* failure = nullptr;
    try {
        model = document.AddTitleFromFile(path);
    } catch (CException* exception) {
        failure = exception;
    }
    // A project whose movie is missing or cannot be read loads without
    // it, telling so in a box: here that fails the build. The box says why.
    const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
    for (const CMessageBoxRecord& box : boxes)
        std::fprintf(stderr, "%s: %s\n", source.c_str(), FirstLine(box.text).c_str());
    if (failure != nullptr) {
        Refuse(source, failure);
        return nullptr;
    }
    if (!boxes.empty())
        return nullptr;
    if (model->GetTotalFrames() <= 0) {
        std::fprintf(stderr, "%s: no pictures to write\n", source.c_str());
        return nullptr;
    }
    if (const size_t chapters = NamedChapters(*model); chapters > static_cast<size_t>(kMaxChapters))
        std::fprintf(stderr, "%s: %zu chapters; a title holds %d, the chapters after the %dth are dropped\n",
            source.c_str(), chapters, kMaxChapters, kMaxChapters);
    if (mode >= 0)
        model->GetWriteMovieParam().m_nMode = mode;
    return model;
}

// The window the canvas draws on: of no display, never shown to anyone.
class CCanvasWindow {
public:
    CCanvasWindow()
    {
        WNDCLASSW wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = kClass;
        if (RegisterClassW(&wc) != 0)
            m_window = CreateWindowExW(0, kClass, u"", WS_POPUP, 0, 0, 720, 576, nullptr, nullptr, nullptr, nullptr);
    }
    ~CCanvasWindow()
    {
        if (m_window != nullptr)
            DestroyWindow(m_window);
        UnregisterClassW(kClass, nullptr);
    }
    CCanvasWindow(const CCanvasWindow&) = delete;
    CCanvasWindow& operator=(const CCanvasWindow&) = delete;
    HWND Get() const { return m_window; }

private:
    static constexpr const char16_t* kClass = u"DvdBuild.Canvas";
    HWND m_window { nullptr };
};

} // namespace

int main(int argc, char** argv)
{
    std::string output;
    LONG mode = -1;
    bool force = false;
    CMenuOptions menu;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        const bool hasValue = i + 1 < argc;
        if ((argument == "-o" || argument == "--output") && hasValue) {
            output = argv[++i];
        } else if (argument == "--mode" && hasValue) {
            const std::string_view value(argv[++i]);
            mode = value == "copy" ? 0 : value == "encode" ? 1 : value == "gop" ? 2 : -2;
            if (mode == -2)
                return Usage(argv[0]);
        } else if (argument == "--style" && hasValue) {
            menu.style = argv[++i];
        } else if (argument == "--project" && hasValue) {
            menu.project = argv[++i];
        } else if (argument == "--after-last" && hasValue) {
            const std::string_view value(argv[++i]);
            menu.afterLast = value == "menu" ? 0 : value == "first" ? 1 : value == "stop" ? 2 : -1;
            if (menu.afterLast < 0)
                return Usage(argv[0]);
        } else if (argument == "--wide") {
            menu.wide = true;
        } else if (argument == "--no-menu") {
            menu.noMenu = true;
        } else if (argument == "--chapter-menus") {
            menu.chapterMenus = true;
        } else if (argument == "--first-play") {
            menu.firstPlay = true;
        } else if (argument == "--play-next") {
            menu.playNext = true;
        } else if (argument == "--force") {
            force = true;
        } else if (!argument.empty() && argument.front() == '-') {
            return Usage(argv[0]);
        } else {
            sources.emplace_back(argument);
        }
    }
    if (output.empty() || (sources.empty() == menu.project.empty()))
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
    if (!menu.project.empty())
        sources.push_back(menu.project);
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

    // The canvas's window belongs to no display, whatever the terminal has.
    setenv("SUITE_DISPLAY", "headless", 1);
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
    RegisterPressa3Module();
    RegisterVekTitleEffectModule();

    CDvdMenuDocument document;
    CDvdMenuModel& model = document.GetModel();
    if (!menu.project.empty()) {
        CString path;
        CString::FromUtf8(menu.project, path);
        CHeadlessMessageBoxes::QueueAnswer(IDNO);
        try {
            model.OpenProject(path);
        } catch (CException* exception) {
            CHeadlessMessageBoxes::Take();
            return Refuse(menu.project, exception);
        }
        // The questions whether to look for a missing movie were answered
        // No; what became of its title is said below.
        for (const CMessageBoxRecord& box : CHeadlessMessageBoxes::Take())
            if ((box.flags & MB_TYPEMASK) != MB_YESNO)
                std::fprintf(stderr, "%s: %s\n", menu.project.c_str(), FirstLine(box.text).c_str());
        // A disc without one of the project's titles is not the disc asked for.
        const std::vector<CLeftOutTitle>& leftOut = model.GetLeftOutTitles();
        for (const CLeftOutTitle& title : leftOut)
            std::fprintf(stderr, "%s: title %d (%s) cannot be had: %s\n", menu.project.c_str(), title.number + 1,
                Narrow(title.source).c_str(), OneLine(title.reason).c_str());
        if (!leftOut.empty())
            return 1;
        if (model.GetTitleCount() == 0) {
            std::fprintf(stderr, "%s: the project has no title\n", menu.project.c_str());
            return 1;
        }
        if (!menu.style.empty() || menu.wide) {
            std::fprintf(stderr, "%s: the project names its own style and shape; --style and --wide are not taken\n",
                menu.project.c_str());
        }
    } else {
        const std::string styleName = menu.style.empty() ? kDefaultStyle : menu.style;
        std::unique_ptr<CDvdMenuStyle> style = LoadShippedStyle(styleName);
        if (style == nullptr) {
            std::fprintf(stderr, "%s: no such menu style in %s\n", styleName.c_str(), Narrow(GetStyleFolder()).c_str());
            return 1;
        }
        document.Set16x9(menu.wide ? TRUE : FALSE);
        model.SetStyle(std::move(style), FALSE);
        for (const std::string& source : sources) {
            std::unique_ptr<CPinoDocModel> title = OpenSource(document, source, mode);
            if (title == nullptr)
                return 1;
            try {
                model.AddTitle(std::move(title));
            } catch (CException* exception) {
                return Refuse(source, exception);
            }
            std::fprintf(stderr, "title %d: %s, %ld pictures\n", model.GetTitleCount(), source.c_str(),
                static_cast<long>(model.GetTitle(model.GetTitleCount() - 1)->GetSourceModel()->GetTotalFrames()));
        }
        model.m_bEnableMenu = menu.noMenu ? FALSE : TRUE;
        if (menu.chapterMenus)
            model.SetChapterMenuEnabled(TRUE);
        model.m_nFirstPlay = menu.firstPlay ? 1 : 0;
        model.m_nNextPlay = menu.playNext ? 1 : 0;
        model.m_nLastPlay = menu.afterLast;
    }

    // The pages render through the canvas, shown on a window of its own; a
    // disc without menus has no pages and needs neither.
    CNoDialog dialog;
    std::optional<CCanvasWindow> window;
    if (model.m_bEnableMenu) {
        window.emplace();
        CDvdMenuCanvas* canvas = document.GetCanvas();
        if (window->Get() == nullptr || canvas == nullptr || !canvas->Create(&dialog, window->Get())) {
            std::fprintf(stderr, "the menu pages cannot be rendered: no page canvas\n");
            return 1;
        }
        canvas->m_bPageShown = TRUE;
    }

    CDvdvAuthor author;
    try {
        if (!model.BuildDvdVideo(author)) {
            std::fprintf(stderr, "the buttons of a menu page cannot be made\n");
            return 1;
        }
    } catch (CException* exception) {
        return Refuse("the menus", exception);
    }
    std::vector<LONG> titleFrames;
    size_t menuPages = author.m_vmgMenu.m_pages.size();
    for (const auto& title : author.m_titles) {
        titleFrames.push_back(title->m_pModel != nullptr ? title->m_pModel->GetTotalFrames() : 0);
        menuPages += title->m_vtsMenu.m_pages.size();
    }
    std::fprintf(stderr, "menus: %zu page%s (%s, %s)\n", menuPages, menuPages == 1 ? "" : "s",
        model.GetStyle() != nullptr ? Narrow(model.GetStyle()->m_strName).c_str() : "no style",
        document.IsWide() ? "16:9" : "4:3");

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
