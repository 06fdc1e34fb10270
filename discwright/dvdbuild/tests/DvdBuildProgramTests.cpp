// discwright_dvd_build as a user runs it, on movies ffmpeg makes: what it
// says and leaves behind on bad input, the aspect of the sample movie, the
// stale work folders it clears, and its peak memory when one stream of a
// title ends before the other.

#include "makerlibs/calvex/walk/DvdWalk.h"
#include "platform/testing/TempDir.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct CRun {
    int exitCode { -1 };
    std::string errors; // standard error
    std::string output; // standard output
    long peakKiB { 0 };
};

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program with `arguments` in `folder`, its settings kept there.
CRun RunProgram(const fs::path& folder, const std::vector<std::string>& arguments,
    const std::string& path = DVD_BUILD_PROGRAM)
{
    const fs::path errors = folder / "stderr.txt";
    const fs::path output = folder / "stdout.txt";
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::setenv("SUITE_USER_REGISTRY", (folder / "user.db").c_str(), 1);
        ::setenv("SUITE_MACHINE_REGISTRY", (folder / "machine.db").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> argv;
        std::string program = path;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    CRun run;
    int status = 0;
    rusage usage {};
    ::wait4(child, &status, 0, &usage);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = usage.ru_maxrss;
    run.errors = ReadText(errors);
    run.output = ReadText(output);
    return run;
}

void Ffmpeg(const std::string& arguments)
{
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// An NTSC DVD program stream of `seconds` with a tone, made as the README's sample is.
void MakeSample(const fs::path& path, int seconds, const std::string& extra, const std::string& size = "720x480",
    const std::string& rate = "30000/1001", const std::string& target = "ntsc-dvd")
{
    Ffmpeg("-f lavfi -i testsrc=size=" + size + ":rate=" + rate + " -f lavfi -i sine=frequency=440:sample_rate=48000 -t "
        + std::to_string(seconds) + " -target " + target + " " + extra + " " + path.string());
}

// The hidden names and everything else in the folder, when it exists.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    return names;
}

class DvdBuildProgramTest : public ::testing::Test {
protected:
    CTempDir m_temp;
};

TEST_F(DvdBuildProgramTest, BadInputIsNamedAndLeavesNoFolderBehind)
{
    const fs::path& folder = m_temp.Path();
    MakeSample(folder / "ntsc.mpg", 2, "-aspect 4:3");
    MakeSample(folder / "pal.mpg", 2, "-aspect 4:3", "720x576", "25", "pal-dvd");
    MakeSample(folder / "square.mpg", 2, ""); // square pixels: 3:2
    {
        std::ofstream text(folder / "text.mpg");
        text << "not a movie\n";
    }
    const auto project = [&](const std::string& name, const std::string& movie) {
        std::ofstream out(folder / name);
        out << "[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=1\n[MOVIE0]\nPATHNAME=" << (folder / movie).string()
            << "\nMARKCOUNT=0\n";
    };
    project("gone.dwj", "gone.mpg");
    project("text.dwj", "text.mpg");
    // Menu projects whose second title cannot be had: no disc without it.
    ASSERT_EQ(::mkfifo((folder / "pipe.mpg").c_str(), 0600), 0);
    const auto menuProject = [&](const std::string& name, const std::string& second) {
        std::ofstream out(folder / name);
        out << "[DVD_PROJECT]\nMAJORVERSION=2\nMINORVERSION=5\nSTYLE=Ocean_Grid.style\nTITLECOUNT=3\n";
        for (int i = 0; i < 3; ++i)
            out << "[DVDTITLE" << i << "]\nPROJECT_FILENAME=" << (folder / (i == 1 ? second : "ntsc.mpg")).string() << "\n";
    };
    menuProject("gone.qmp", "gone.mpg");
    menuProject("fifo.qmp", "pipe.mpg");
    menuProject("text.qmp", "text.mpg");

    struct CCase {
        std::vector<std::string> sources;
        std::string said;
    };
    const CCase cases[] = {
        { { "gone.mpg" }, "gone.mpg: no such file" },
        { { "text.mpg" }, "text.mpg: Can not read" },
        { { "gone.dwj" }, "gone.mpg\" does not exist" },
        { { "text.dwj" }, "text.dwj: Can not read" },
        { { "square.mpg" }, "display aspect 3:2 is not one of DVD-Video's 4:3 and 16:9; encode the title with the 4:3" },
        { { "ntsc.mpg", "pal.mpg" }, "pal.mpg: Can not add file, as the TV System format is different." },
        { { "--style", "Nowhere", "ntsc.mpg" }, "Nowhere: no such menu style" },
        { { "--project", "gone.qmp" }, "gone.qmp: title 2 (" + (folder / "gone.mpg").string() + ") cannot be had" },
        { { "--project", "fifo.qmp" }, "fifo.qmp: title 2 (" + (folder / "pipe.mpg").string() + ") cannot be had" },
        { { "--project", "text.qmp" }, "text.qmp: title 2 (" + (folder / "text.mpg").string() + ") cannot be had" },
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.said);
        std::vector<std::string> arguments { "-o", "disc" };
        arguments.insert(arguments.end(), test.sources.begin(), test.sources.end());
        const CRun run = RunProgram(folder, arguments);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.errors.find(test.said), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(folder / "disc")) << "an output folder was left";
    }

    // 100 titles: the limit is said at the 100th, before anything is written; an output
    // folder that was there stays, empty.
    fs::create_directory(folder / "many");
    std::vector<std::string> many { "-o", "many" };
    for (int i = 0; i < 100; ++i)
        many.push_back("ntsc.mpg");
    const CRun run = RunProgram(folder, many);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errors.find("ntsc.mpg: Too many titles. (Max 99)"), std::string::npos) << run.errors;
    EXPECT_TRUE(Names(folder / "many").empty());
}

TEST_F(DvdBuildProgramTest, AnExistingVideoTsNeedsForceAndStaleWorkFoldersGo)
{
    const fs::path& folder = m_temp.Path();
    MakeSample(folder / "sample.mpg", 2, "-aspect 4:3");
    ASSERT_EQ(RunProgram(folder, { "-o", "disc", "sample.mpg" }).exitCode, 0);
    const auto built = fs::last_write_time(folder / "disc" / "VIDEO_TS" / "VIDEO_TS.IFO");

    const CRun refused = RunProgram(folder, { "-o", "disc", "sample.mpg" });
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.errors.find("VIDEO_TS already exists: give --force to replace it"), std::string::npos)
        << refused.errors;
    EXPECT_EQ(fs::last_write_time(folder / "disc" / "VIDEO_TS" / "VIDEO_TS.IFO"), built);

    // What a killed build leaves: its work folder, and one of the folder
    // being replaced. A folder of another name, or a link, is not ours.
    fs::create_directories(folder / "disc" / ".VIDEO_TS.a1b2c3" / "half");
    fs::create_directories(folder / "disc" / ".VIDEO_TS.old.d4e5f6" / "VIDEO_TS");
    fs::create_directories(folder / "disc" / ".other");
    fs::create_directories(folder / "kept");
    fs::create_directory_symlink(folder / "kept", folder / "disc" / ".VIDEO_TS.link00");
    const CRun forced = RunProgram(folder, { "--force", "-o", "disc", "sample.mpg" });
    EXPECT_EQ(forced.exitCode, 0) << forced.errors;
    EXPECT_NE(forced.errors.find("already exists and is replaced"), std::string::npos) << forced.errors;
    std::vector<std::string> names = Names(folder / "disc");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { ".VIDEO_TS.link00", ".other", "AUDIO_TS", "VIDEO_TS" }));
    EXPECT_TRUE(fs::is_directory(folder / "kept"));
}

// The README's sample (made with -aspect 4:3) is a 4:3 stream on a 4:3 disc.
TEST_F(DvdBuildProgramTest, TheSampleIsFourThreeInTheStreamAndTheIfo)
{
    const fs::path& folder = m_temp.Path();
    MakeSample(folder / "sample.mpg", 3, "-aspect 4:3");
    const CRun run = RunProgram(folder, { "-o", "disc", "sample.mpg" });
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    dvd_reader_t* dvd = DVDOpen((folder / "disc").c_str());
    ASSERT_NE(dvd, nullptr);
    ifo_handle_t* vts = ifoOpen(dvd, 1);
    ASSERT_NE(vts, nullptr);
    EXPECT_EQ(vts->vtsi_mat->vts_video_attr.display_aspect_ratio, 0); // 4:3
    ifoClose(vts);
    DVDClose(dvd);

    const fs::path probe = folder / "probe.txt";
    const std::string command = "ffprobe -v error -select_streams v:0 -show_entries stream=display_aspect_ratio -of "
                                "default=nw=1:nk=1 "
        + (folder / "disc" / "VIDEO_TS" / "VTS_01_1.VOB").string() + " > " + probe.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(probe);
    std::string aspect;
    in >> aspect;
    EXPECT_EQ(aspect, "4:3");
}

// The README's run: two movies, the first in a project with a second
// chapter, on a disc with a title menu and chapter menus, 16:9; the walk
// goes through both menus into chapter 2 and back to the title menu after
// the title. Without menus the disc plays title 1 at once.
TEST_F(DvdBuildProgramTest, TheDiscsMenusLeadToTheChapters)
{
    const fs::path& folder = m_temp.Path();
    MakeSample(folder / "one.mpg", 3, "-aspect 16:9");
    MakeSample(folder / "two.mpg", 2, "-aspect 16:9");
    {
        std::ofstream out(folder / "one.dwj");
        out << "[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=1\n[MOVIE0]\nPATHNAME=" << (folder / "one.mpg").string()
            << "\nMARKCOUNT=0\nCHAPTERCOUNT=1\n[MOVIE0_CHAPTER0]\nFRAME=45\n";
    }
    const CRun build = RunProgram(folder, { "--style", "Filmstrip", "--wide", "--chapter-menus", "-o", "disc", "one.dwj",
        "two.mpg" });
    ASSERT_EQ(build.exitCode, 0) << build.errors;
    EXPECT_NE(build.errors.find("menus: 3 pages"), std::string::npos) << build.errors;
    const CRun walk = RunProgram(folder, { (folder / "disc").string() }, DVD_WALK_PROGRAM);
    ASSERT_EQ(walk.exitCode, 0) << walk.errors << walk.output;
    EXPECT_EQ(walk.errors, "");
    EXPECT_NE(walk.output.find("the title menu ("), std::string::npos) << walk.output;
    EXPECT_NE(walk.output.find("a chapter menu ("), std::string::npos) << walk.output;
    EXPECT_NE(walk.output.find("title 1, chapter 2 plays\nafter the title: the title menu"), std::string::npos)
        << walk.output;

    // The same titles from a menu project, with its own style and options.
    {
        std::ofstream out(folder / "menus.qmp");
        out << "[DVD_PROJECT]\nMAJORVERSION=2\nMINORVERSION=5\nSTYLE=Gallery.style\nTITLECOUNT=2\nENABLETITLEMENU=1\n"
            << "ENABLECHAPTERMENU=0\n[DVDTITLE0]\nPROJECT_FILENAME=" << (folder / "one.dwj").string()
            << "\n[DVDTITLE1]\nPROJECT_FILENAME=" << (folder / "two.mpg").string() << "\n";
    }
    const CRun project = RunProgram(folder, { "--project", "menus.qmp", "-o", "fromproject" });
    ASSERT_EQ(project.exitCode, 0) << project.errors;
    EXPECT_NE(project.errors.find("menus: 2 pages (Gallery, 4:3)"), std::string::npos) << project.errors;
    const CRun projectWalk = RunProgram(folder, { (folder / "fromproject").string() }, DVD_WALK_PROGRAM);
    EXPECT_NE(projectWalk.output.find("title 1, chapter 2 plays"), std::string::npos) << projectWalk.output;

    const CRun plain = RunProgram(folder, { "--no-menu", "-o", "plain", "one.dwj", "two.mpg" });
    ASSERT_EQ(plain.exitCode, 0) << plain.errors;
    const CRun straight = RunProgram(folder, { (folder / "plain").string() }, DVD_WALK_PROGRAM);
    EXPECT_EQ(straight.output, "first play\ntitle 1, chapter 1 plays\nafter the title: title 2 plays\n");
}

// Wide discs of many titles, each of two chapters, with chapter menus: a
// viewer pressing every button of every menu reaches every chapter of
// every title, none of them left without a button on a crowded page.
TEST_F(DvdBuildProgramTest, EveryChapterOfEveryTitleIsReachedFromTheMenus)
{
    const fs::path& folder = m_temp.Path();
    MakeSample(folder / "movie.mpg", 2, "-aspect 16:9");
    struct CCase {
        const char* style;
        int titles;
    };
    for (const CCase& c : { CCase { "Ocean_Grid", 12 }, CCase { "Slate_List", 99 } }) {
        SCOPED_TRACE(c.style);
        std::vector<std::string> arguments { "--style", c.style, "--wide", "--chapter-menus", "-o", c.style };
        for (int t = 1; t <= c.titles; ++t) {
            const std::string name = "title" + std::to_string(t) + ".dwj";
            std::ofstream(folder / name) << "[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=1\n[MOVIE0]\nPATHNAME="
                                         << (folder / "movie.mpg").string()
                                         << "\nMARKCOUNT=0\nCHAPTERCOUNT=1\n[MOVIE0_CHAPTER0]\nFRAME=30\n";
            arguments.push_back(name);
        }
        const CRun build = RunProgram(folder, arguments);
        ASSERT_EQ(build.exitCode, 0) << build.errors;
        const CDiscReach reach = ReachFromMenus(folder / c.style);
        ASSERT_FALSE(reach.error) << reach.message;
        std::vector<std::string> missing;
        for (int t = 1; t <= c.titles; ++t)
            for (int chapter = 1; chapter <= 2; ++chapter)
                if (reach.chapters.count({ t, chapter }) == 0)
                    missing.push_back(std::to_string(t) + "." + std::to_string(chapter));
        EXPECT_TRUE(missing.empty()) << missing.size() << " chapters not reached, the first " << missing.front()
                                     << " (" << reach.menus << " menus, " << reach.presses << " presses)";
        EXPECT_EQ(reach.chapters.size(), static_cast<size_t>(2 * c.titles));
    }
}

// A build with menus holds one page's pictures and one copy of each font:
// from 6 to 30 titles its peak grows by less than 1 MiB a title (it grew
// by some 12 MiB a title when every title's pictures lived on, and by 3
// while each picture was kept at the movie's size and each label mapped
// the font anew). The sanitizers' own bookkeeping grows with the work.
TEST_F(DvdBuildProgramTest, PeakMemoryGrowsByLessThanAMebibyteATitle)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
    const fs::path& folder = m_temp.Path();
    MakeSample(folder / "movie.mpg", 2, "-aspect 16:9");
    std::ofstream(folder / "title.dwj") << "[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=1\n[MOVIE0]\nPATHNAME="
                                        << (folder / "movie.mpg").string()
                                        << "\nMARKCOUNT=0\nCHAPTERCOUNT=1\n[MOVIE0_CHAPTER0]\nFRAME=30\n";
    std::map<int, long> peaks;
    for (const int titles : { 6, 30 }) {
        std::vector<std::string> arguments { "-o", "disc" + std::to_string(titles) };
        for (int t = 1; t <= titles; ++t) {
            const std::string name = "title" + std::to_string(t) + ".dwj";
            fs::copy_file(folder / "title.dwj", folder / name, fs::copy_options::overwrite_existing);
            arguments.push_back(name);
        }
        const CRun build = RunProgram(folder, arguments);
        ASSERT_EQ(build.exitCode, 0) << build.errors;
        peaks[titles] = build.peakKiB;
    }
    const long perTitle = (peaks[30] - peaks[6]) / 24;
    std::fprintf(stderr, "peak %ld KiB with 6 titles, %ld KiB with 30: %ld KiB a title\n", peaks[6], peaks[30], perTitle);
    EXPECT_LT(perTitle, 1024);
}

// Peak memory holds when one stream ends before the other: within 1.5
// times that of the same title with both streams throughout, in the
// default mode and in GOP mode.
TEST_F(DvdBuildProgramTest, PeakMemoryStaysBoundedWhenAStreamEndsEarly)
{
    const fs::path& folder = m_temp.Path();
    constexpr int kSeconds = 90;
    const std::string seconds = std::to_string(kSeconds);
    const std::string third = std::to_string(kSeconds / 3);
    // One video, muxed with audio throughout, with audio for a third, and
    // cut to a third under audio throughout.
    Ffmpeg("-f lavfi -i testsrc=size=720x480:rate=30000/1001 -t " + seconds
        + " -c:v mpeg2video -b:v 8M -minrate 8M -maxrate 8M -bufsize 1835k -g 15 -bf 2 -aspect 4:3 "
        + (folder / "video.m2v").string());
    Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000 -t " + seconds + " -c:a ac3 -b:a 192k "
        + (folder / "audio.ac3").string());
    Ffmpeg("-i " + (folder / "video.m2v").string() + " -i " + (folder / "audio.ac3").string()
        + " -c copy -f dvd " + (folder / "both.mpg").string());
    Ffmpeg("-i " + (folder / "video.m2v").string() + " -t " + third + " -i " + (folder / "audio.ac3").string()
        + " -c copy -f dvd " + (folder / "audio-third.mpg").string());
    Ffmpeg("-t " + third + " -i " + (folder / "video.m2v").string() + " -i " + (folder / "audio.ac3").string()
        + " -c copy -f dvd " + (folder / "video-third.mpg").string());

    for (const char* mode : { "copy", "gop" }) {
        SCOPED_TRACE(mode);
        long throughout = 0;
        for (const char* movie : { "both.mpg", "audio-third.mpg", "video-third.mpg" }) {
            SCOPED_TRACE(movie);
            fs::remove_all(folder / "disc");
            const CRun run = RunProgram(folder, { "--mode", mode, "-o", "disc", movie });
            ASSERT_EQ(run.exitCode, 0) << run.errors;
            std::fprintf(stderr, "%s, %s: peak %ld KiB\n", mode, movie, run.peakKiB);
            if (throughout == 0)
                throughout = run.peakKiB;
            else
                EXPECT_LE(run.peakKiB, throughout * 3 / 2);
        }
    }
}

} // namespace
