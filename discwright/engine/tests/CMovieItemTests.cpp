/*
 * Checks how project files become movie items and what the items work out from their marks and
 * stream facts. Most project tests write a text file and read it through an archive: the header
 * first, for the version and the movie count, then each movie by its index below the same base
 * section. The other tests build items directly and set by hand the stream facts they need. The
 * stream tests open a movie information object first and copy its facts into an item, which also
 * trims marks, chapters and the current frame to the new length.
 */
#include "discwright/engine/CMovieItem.h"

#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/CIniArchive.h"
#include "discwright/engine/CMovieInfo.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "discwright/engine/tests/ThrownException.h"
#include "makerlibs/picdec/Picdec.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/AppProfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The title's movies, as the output parameters read them.
class CMovieList : public IOutputParamMovies {
public:
    // An index outside the list, negative ones included, gives null. The pointer is only lent: the
    // list keeps ownership of the item.
    IOutputParamMovie* GetMovie(int index) override
    {
        return index >= 0 && static_cast<size_t>(index) < items.size() ? items[static_cast<size_t>(index)].get() : nullptr;
    }
    // Held by pointer so that an item keeps its address while the vector grows; its marks point
    // back to it through m_pMovie.
    std::vector<std::unique_ptr<CMovieItem>> items;
};

// Keeps the list's own order, so one comparison covers sorting, dropped duplicates and missing
// entries together.
std::vector<DWORD> Frames(const CMarkList& list)
{
    std::vector<DWORD> frames;
    for (const std::unique_ptr<CMarkItem>& mark : list)
        frames.push_back(mark->m_dwFrame);
    return frames;
}

// The frames must differ from each other, since AddMark refuses a frame it already has. A failed
// assertion here leaves only this helper; the calling test runs on.
void SetMarks(CMovieItem& item, const std::vector<DWORD>& frames)
{
    for (const DWORD frame : frames)
        ASSERT_TRUE(item.AddMark(std::make_unique<CMarkItem>(&item, frame)));
}

class MovieItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.UseOwnProfile();
    }

    // An item keeps the style in m_nTimecodeType, so the tests write the profile before they
    // create or reset the item that is to use it.
    void SetTimecodeStyle(int value) { CAppProfile::Current().WriteProfileInt(u"Profiles", u"TimecodeTypeFrame", value); }

    CString WriteProject(const std::string& text)
    {
        // The counter gives each project of a test a file of its own, so a loop over cases never
        // reads an earlier case's text.
        const fs::path path = m_environment.Folder() / ("project" + std::to_string(m_nProjects++) + ".dwj");
        WriteWholeFile(path, text);
        return WidePath(path);
    }

    // The movies of a project as the source model reads them, from `base`.
    void ReadProject(const CString& path, CMovieList& movies, const CString& base = CString())
    {
        CIniArchive archive(path);
        // With the base T1 the sections are looked up as T1_PROJECT, T1_MOVIE0 and
        // T1_MOVIE0_MARK0; without a base the plain names apply.
        archive.SetSection(base);
        // The header has to come first: it supplies the count for the loop, and it throws on a
        // refused version before any item is made.
        const int count = ReadDwjProjectHeader(archive);
        for (int index = 0; index < count; ++index) {
            auto item = std::make_unique<CMovieItem>(CString());
            item->ReadIni(archive, index);
            movies.items.push_back(std::move(item));
        }
        // The readers must put the section back to the base, or the next movie would be looked up
        // below the wrong name.
        EXPECT_EQ(archive.GetSection(), base);
    }

    CHostTestEnvironment m_environment;
    int m_nProjects { 0 };
};

TEST_F(MovieItemTest, RefusesProjectsByTheirVersion)
{
    // The rows also fix the order of the checks. A VERSION of 1.0 or x is refused with 11214 even
    // where no PROJECT section follows. Then a missing or negative number gives 11213, and only
    // after that is the major version compared: 4.0 gives 11214, but 4 with minor -1 gives 11213.
    // Major versions 2 and 3 pass, and a missing MOVIECOUNT counts as 0.
    struct CCase {
        const char* text;
        // 0 stands for no exception; the numbers below it matter only in that case.
        UINT thrown;
        int major, minor, movies;
    } cases[] = {
        { "[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=3\n", 0, 2, 0, 3 },
        { "[PROJECT]\nMAJORVERSION=3\nMINORVERSION=7\n", 0, 3, 7, 0 },
        { "[VERSION]\nVERSION=1.0\n[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\n", 11214, 0, 0, 0 },
        { "[VERSION]\nVERSION=\n[PROJECT]\nMAJORVERSION=2\nMINORVERSION=1\nMOVIECOUNT=1\n", 0, 2, 1, 1 },
        { "[VERSION]\nVERSION=x\n", 11214, 0, 0, 0 },
        { "[PROJECT]\nMAJORVERSION=4\nMINORVERSION=0\n", 11214, 0, 0, 0 },
        { "[PROJECT]\nMAJORVERSION=1\nMINORVERSION=0\n", 11214, 0, 0, 0 },
        { "[PROJECT]\nMAJORVERSION=2\n", 11213, 0, 0, 0 },
        { "[PROJECT]\nMAJORVERSION=-2\nMINORVERSION=0\n", 11213, 0, 0, 0 },
        { "[PROJECT]\nMAJORVERSION=4\nMINORVERSION=-1\n", 11213, 0, 0, 0 },
        { "", 11213, 0, 0, 0 },
    };
    for (const CCase& c : cases) {
        CIniArchive archive(WriteProject(c.text));
        int movies = -1;
        EXPECT_EQ(ThrownPinoId([&] { movies = ReadDwjProjectHeader(archive); }), c.thrown) << c.text;
        // This holds for refused projects too: the section has to be restored when the header
        // reader leaves by an exception.
        EXPECT_EQ(archive.GetSection(), CString()) << c.text;
        // After a refusal the lambda has assigned nothing, so movies is still -1 and there is no
        // version to compare.
        if (c.thrown != 0)
            continue;
        EXPECT_EQ(movies, c.movies) << c.text;
        EXPECT_EQ(archive.GetMajorVersion(), c.major) << c.text;
        EXPECT_EQ(archive.GetMinorVersion(), c.minor) << c.text;
    }

    // The user reads the refusal in the program's own words.
    ASSERT_TRUE(RegisterDiscwrightResources());
    for (const auto& [id, text] : { std::pair<UINT, const char16_t*> { 11213, u"Not a valid project file." },
             { 11214, u"The project version is not supported." } }) {
        WCHAR buffer[128] {};
        EXPECT_TRUE(CPinoException(id).GetErrorMessage(buffer, 128));
        EXPECT_EQ(CString(buffer), CString(text));
    }
}

TEST_F(MovieItemTest, ReadsEveryKeyOfAMovieAndItsMarks)
{
    const CString path = WriteProject("[PROJECT]\nMAJORVERSION=3\nMINORVERSION=0\nMOVIECOUNT=1\n"
                                      "[MOVIE0]\nPATHNAME=/media/clip one.mpg\nCURRENTFRAME=321\nAUDIO_OFFSET_FILE=-40\n"
                                      "MARKCOUNT=4\nCHAPTERCOUNT=3\nAUDIO_LEVEL=50\n"
                                      "CROP_TOP=65537\nCROP_BOTTOM=2\nCROP_LEFT=3\nCROP_RIGHT=4\nCROP_STRETCH=5\n"
                                      "[MOVIE0_MARK0]\nFRAME=500\nPTS=-9000\nMarkAttr=2\nAUDIO_OFFSET_MARK=7\n"
                                      "CROP_MARK_TOP=8\nCROP_MARK_BOTTOM=65545\nCROP_MARK_LEFT=10\nCROP_MARK_RIGHT=11\n"
                                      "CROP_MARK_STRETCH=12\n"
                                      "[MOVIE0_MARK1]\nFRAME=100\nPTS=8589934592\n"
                                      "[MOVIE0_MARK2]\nFRAME=200\n"
                                      "[MOVIE0_MARK3]\nFRAME=100\nPTS=5\n"
                                      "[MOVIE0_CHAPTER0]\nFRAME=300\nPTS=27000\nMarkAttr=0\n"
                                      "[MOVIE0_CHAPTER1]\nFRAME=30\nMarkAttr=5\n"
                                      "[MOVIE0_CHAPTER2]\nFRAME=300\nPTS=1\n");
    CMovieList movies;
    ReadProject(path, movies);
    ASSERT_EQ(movies.items.size(), 1u);
    const CMovieItem& item = *movies.items[0];
    EXPECT_EQ(item.m_strPath, CString(u"/media/clip one.mpg"));
    EXPECT_EQ(item.m_dwCurrentFrame, 321u);
    EXPECT_EQ(item.m_nAudioOffsetFile, -40);
    // The file gives the level in percent, the item holds a factor: 50 becomes 0.5.
    EXPECT_FLOAT_EQ(item.m_fAudioLevel, 0.5f);
    EXPECT_TRUE(item.m_bAudioLevelChanged);
    EXPECT_EQ(item.m_wCropTop, 1); // the low 16 bits of 65537
    EXPECT_EQ(item.m_wCropBottom, 2);
    EXPECT_EQ(item.m_wCropLeft, 3);
    EXPECT_EQ(item.m_wCropRight, 4);
    EXPECT_EQ(item.m_nCropStretch, 5);
    EXPECT_TRUE(item.m_bCropChanged);

    // Sorted, and the second section at frame 100 dropped.
    ASSERT_EQ(Frames(item.GetMarks()), (std::vector<DWORD> { 100, 200, 500 }));
    // MARK1 and MARK3 both name frame 100. The section read first wins, so the time is MARK1's and
    // not the 5 of MARK3. Its value is 2 to the power 33, which would be lost if the time passed
    // through 32 bits.
    const CMarkItem& first = *item.GetMarks()[0];
    EXPECT_EQ(first.m_llPts, 8589934592LL);
    EXPECT_EQ(first.m_pMovie, &item);
    // MARK1 has no crop keys. The flag tells a crop given by the file from the default zeros.
    EXPECT_FALSE(first.m_bCropChanged);
    EXPECT_EQ(item.GetMarks()[1]->m_llPts, 0); // not in the file: unset
    const CMarkItem& last = *item.GetMarks()[2];
    EXPECT_EQ(last.m_llPts, -9000);
    EXPECT_EQ(last.m_nMarkAttr, 2);
    EXPECT_EQ(last.m_nAudioOffset, 7);
    EXPECT_EQ(last.m_wCropTop, 8);
    // 65545 is 65536 + 9, so the low 16 bits leave 9.
    EXPECT_EQ(last.m_wCropBottom, 9);
    EXPECT_EQ(last.m_wCropLeft, 10);
    EXPECT_EQ(last.m_wCropRight, 11);
    EXPECT_EQ(last.m_nCropStretch, 12);
    EXPECT_TRUE(last.m_bCropChanged);

    // The file lists 300, 30 and 300 again; the repeat is dropped and the first section at 300
    // keeps its time of 27000.
    ASSERT_EQ(Frames(item.GetChapters()), (std::vector<DWORD> { 30, 300 }));
    // The sections say 0, 5 and nothing, yet each chapter carries the chapter attribute: the list
    // it belongs to decides, not the file.
    for (const std::unique_ptr<CMarkItem>& chapter : item.GetChapters())
        EXPECT_EQ(chapter->m_nMarkAttr, MARK_ATTR_CHAPTER);
    EXPECT_EQ(item.GetChapters()[0]->m_llPts, 0);
    EXPECT_EQ(item.GetChapters()[1]->m_llPts, 27000);
}

TEST_F(MovieItemTest, MissingKeysTakeTheirDefaultsAndChangeNoFlag)
{
    // What the application writes for a title of the editor: the bare keys.
    const CString path = WriteProject("[VERSION]\nVERSION=\n[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=1\n"
                                      "[MOVIE0]\nPATHNAME=a.mpg\nMARKCOUNT=1\nCHAPTERCOUNT=1\n"
                                      "[MOVIE0_MARK0]\nFRAME=0\n[MOVIE0_CHAPTER0]\nFRAME=90\n");
    CMovieList movies;
    ReadProject(path, movies);
    ASSERT_EQ(movies.items.size(), 1u);
    const CMovieItem& item = *movies.items[0];
    EXPECT_EQ(item.m_dwCurrentFrame, 0u);
    EXPECT_EQ(item.m_nAudioOffsetFile, 0);
    // Without AUDIO_LEVEL the factor is exactly 1, and the changed flag below stays clear because
    // no key was read.
    EXPECT_EQ(item.m_fAudioLevel, 1.0f);
    EXPECT_FALSE(item.m_bAudioLevelChanged);
    EXPECT_EQ(item.m_wCropTop + item.m_wCropBottom + item.m_wCropLeft + item.m_wCropRight + item.m_nCropStretch, 0);
    EXPECT_FALSE(item.m_bCropChanged);
    // Frame 0 is a mark like any other, not a sign of an empty entry.
    ASSERT_EQ(Frames(item.GetMarks()), std::vector<DWORD> { 0 });
    EXPECT_EQ(item.GetMarks()[0]->m_nMarkAttr, 0);
    EXPECT_FALSE(item.GetMarks()[0]->m_bCropChanged);
    ASSERT_EQ(Frames(item.GetChapters()), std::vector<DWORD> { 90 });
    EXPECT_EQ(item.GetChapters()[0]->m_llPts, 0);
}

// The counts are the file's word: marks and chapters end at the first
// section that is not there, so counts of two billion read at once.
// Every counted section is read, a missing one with its defaults (frame 0,
// once: its repeats are dropped), and a count far beyond the file's
// sections costs no more than the sections there are.
TEST_F(MovieItemTest, CountedSectionsAreReadWithDefaultsForTheMissingOnes)
{
    const CString path = WriteProject("[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=1\n"
                                      "[MOVIE0]\nPATHNAME=a.mpg\nMARKCOUNT=2000000000\nCHAPTERCOUNT=2147483647\n"
                                      "[MOVIE0_MARK0]\nFRAME=10\n[MOVIE0_MARK1]\nFRAME=20\n[MOVIE0_MARK3]\nFRAME=40\n"
                                      "[MOVIE0_CHAPTER0]\nFRAME=15\n");
    CMovieList movies;
    ReadProject(path, movies);
    ASSERT_EQ(movies.items.size(), 1u);
    // MARK2 is absent but does not end the reading: it yields the 0, and MARK3 still brings its
    // 40. The many absent sections after it yield 0 again and add nothing.
    EXPECT_EQ(Frames(movies.items[0]->GetMarks()), (std::vector<DWORD> { 0, 10, 20, 40 }));
    EXPECT_EQ(Frames(movies.items[0]->GetChapters()), (std::vector<DWORD> { 0, 15 }));
}

TEST_F(MovieItemTest, SectionsHangBelowTheBaseAndTheOutputFollowsTheMovies)
{
    const CString path = WriteProject("[T1_PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=2\n"
                                      "[T1_MOVIE0]\nPATHNAME=first.mpg\nMARKCOUNT=2\nAUDIO_OFFSET_FILE=12\n"
                                      "[T1_MOVIE0_MARK0]\nFRAME=10\n[T1_MOVIE0_MARK1]\nFRAME=110\n"
                                      "[T1_MOVIE1]\nPATHNAME=second.mpg\nMARKCOUNT=3\nAUDIO_LEVEL=150\n"
                                      "[T1_MOVIE1_MARK0]\nFRAME=0\n[T1_MOVIE1_MARK1]\nFRAME=50\n[T1_MOVIE1_MARK2]\nFRAME=70\n"
                                      "[T1_OUTPUT]\nFILENAME=out.mpg\nMANUAL_SETTING=1\nPARAM_MOVIE_INDEX=1\n"
                                      // Sections of an empty base must not be taken for these.
                                      "[MOVIE0]\nPATHNAME=wrong.mpg\n[PROJECT]\nMOVIECOUNT=9\n");
    CMovieList movies;
    ReadProject(path, movies, u"T1");
    ASSERT_EQ(movies.items.size(), 2u);
    EXPECT_EQ(movies.items[0]->m_strPath, CString(u"first.mpg"));
    EXPECT_EQ(movies.items[0]->m_nAudioOffsetFile, 12);
    EXPECT_EQ(movies.items[1]->m_strPath, CString(u"second.mpg"));
    // A level above 100 percent is kept and not cut to 1.
    EXPECT_FLOAT_EQ(movies.items[1]->m_fAudioLevel, 1.5f);

    // Each movie keeps its own stretches: 100 frames, then 50 + the rest to 100.
    movies.items[0]->m_dwFrameCount = 500;
    // The frame count is not in the project file; it belongs to the stream, which is not opened
    // here.
    movies.items[1]->m_dwFrameCount = 100;
    EXPECT_EQ(movies.items[0]->GetEditedLength(), 100);
    // Marks 0 and 50 keep 50 frames, and the open in point at 70 keeps the 30 up to frame count
    // 100.
    EXPECT_EQ(movies.items[1]->GetEditedLength(), 80);
    // The first stretch uses up 50 edited frames, so edited frame 55 is five frames into the
    // second one: 70 + 5.
    EXPECT_EQ(movies.items[1]->EditedToSourceFrame(55), 75);
    movies.items[1]->m_video.mpegVersion = 2;
    movies.items[1]->m_video.width = 352;
    movies.items[1]->m_nSourceKind = kSourceMpeg;

    CIniArchive archive(path);
    // A new archive starts without the base, so it has to be set again before the output section
    // is read.
    archive.SetSection(u"T1");
    CWriteMovieParam parameters;
    // The movie list goes along because the section names its base movie only by number, here
    // PARAM_MOVIE_INDEX=1.
    parameters.ReadIni(archive, &movies);
    EXPECT_EQ(parameters.m_strFileName, CString(u"out.mpg"));
    // Only movie 1 was given this width, so the value shows which movie was picked.
    EXPECT_EQ(parameters.m_video.width, 352); // from the base movie the section names
}

TEST_F(MovieItemTest, EditedFramesFollowTheMarkPairs)
{
    // Marks work in pairs, in point and out point, and the out frame itself is not kept: 100 and
    // 200 keep frames 100 to 199. An in point without a partner runs to the frame count, so 100,
    // 200, 500 with 1,000 frames keep 100 + 500 = 600. Without marks the length is 0 and no edited
    // frame exists, while source frames map to themselves.
    struct CCase {
        std::vector<DWORD> marks;
        DWORD frameCount;
        LONG length;
        // Edited frame 150 of the second case lies 50 past the first stretch of 100, so its source
        // is 500 + 50 = 550. Positions outside the edited length, negative ones too, give -1.
        std::vector<std::pair<LONG, LONG>> editedToSource;
        // The way back adds up the stretches before: source 550 is 100 + 50 = 150. The last case
        // gets 150 - 100 = 50 although its frame count is 0, so this direction does not depend on
        // the count.
        std::vector<std::pair<DWORD, LONG>> sourceToEdited;
    } cases[] = {
        { {}, 1000, 0, { { 0, -1 }, { 5, -1 } }, { { 0, 0 }, { 77, 77 } } },
        // A last in point runs to the end of the movie.
        { { 100, 200, 500 }, 1000, 600,
            { { 0, 100 }, { 99, 199 }, { 100, 500 }, { 150, 550 }, { 599, 999 }, { 600, -1 }, { -1, -1 } },
            { { 100, 0 }, { 150, 50 }, { 500, 100 }, { 550, 150 }, { 999, 599 } } },
        { { 0 }, 300, 300, { { 0, 0 }, { 299, 299 }, { 300, -1 } }, { { 0, 0 }, { 299, 299 } } },
        { { 10, 20, 30, 40 }, 100, 20, { { 0, 10 }, { 9, 19 }, { 10, 30 }, { 19, 39 }, { 20, -1 } },
            { { 10, 0 }, { 19, 9 }, { 30, 10 }, { 35, 15 } } },
        { { 0, 1 }, 10, 1, { { 0, 0 }, { 1, -1 } }, { { 0, 0 } } },
        // Before the stream facts are taken an in point lies beyond the end
        // and keeps nothing.
        { { 100 }, 0, 0, { { 0, -1 } }, { { 150, 50 } } },
    };
    for (const CCase& c : cases) {
        // The braces matter: with round brackets this line would declare a function instead of an
        // item.
        CMovieItem item { CString() };
        // The marks go in while the frame count is not yet set; adding a mark does not compare it
        // with the movie's length.
        SetMarks(item, c.marks);
        item.m_dwFrameCount = c.frameCount;
        const std::string label = ::testing::PrintToString(c.marks);
        EXPECT_EQ(item.GetEditedLength(), c.length) << label;
        for (const auto& [edited, source] : c.editedToSource)
            EXPECT_EQ(item.EditedToSourceFrame(edited), source) << label << " edited " << edited;
        for (const auto& [source, edited] : c.sourceToEdited)
            EXPECT_EQ(item.SourceToEditedFrame(source), edited) << label << " source " << source;
    }
}

TEST_F(MovieItemTest, AddsMarksAndChaptersInFrameOrderOnce)
{
    CMovieItem item { CString() };
    // Created without a movie on purpose: AddMark has to enter the item as its owner, which is
    // verified below.
    EXPECT_TRUE(item.AddMark(std::make_unique<CMarkItem>(nullptr, 40)));
    // Adds a mark at frame 0 and lends a pointer to it, or gives null when frame 0 is already
    // marked. Its time is -1, unlike the 0 of a mark read from a file without PTS.
    CMarkItem* start = item.AddMarkAtStart();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->m_llPts, -1);
    EXPECT_EQ(start->m_pMovie, &item);
    EXPECT_EQ(item.AddMarkAtStart(), nullptr);
    EXPECT_FALSE(item.AddMark(std::make_unique<CMarkItem>(&item, 40)));
    EXPECT_TRUE(item.AddMark(std::make_unique<CMarkItem>(&item, 20)));
    EXPECT_EQ(Frames(item.GetMarks()), (std::vector<DWORD> { 0, 20, 40 }));
    EXPECT_EQ(item.GetMarks()[2]->m_pMovie, &item);

    CMarkItem* chapter = item.AddChapterAt(90);
    ASSERT_NE(chapter, nullptr);
    EXPECT_EQ(chapter->m_nMarkAttr, MARK_ATTR_CHAPTER);
    // A repeated frame is answered with null, so callers must test the result before they use the
    // chapter.
    EXPECT_EQ(item.AddChapterAt(90), nullptr);
    EXPECT_NE(item.AddChapterAt(15), nullptr);
    EXPECT_EQ(Frames(item.GetChapters()), (std::vector<DWORD> { 15, 90 }));
}

TEST_F(MovieItemTest, AnEditorTimelineBringsItsChapters)
{
    // The result starts at the in frame 100, although the first chapter given is 0. It has no 205,
    // which follows 200 by five frames, and no 550, which lies past the out frame 500.
    const CString record(u"Dummy: frame=600 inframe=100 outframe=500 Chapter=0 Chapter=200 Chapter=205 Chapter=300 "
                         u"Chapter=550");
    CMovieItem item(record);
    EXPECT_EQ(item.m_strPath, record);
    std::vector<DWORD> expected;
    GetChapterFrames(CHostContent(record), expected);
    EXPECT_EQ(Frames(item.GetChapters()), expected);
    // The comparison above only shows that the item agrees with GetChapterFrames; this one pins
    // the actual frames, so a change to both cannot pass unseen.
    EXPECT_EQ(Frames(item.GetChapters()), (std::vector<DWORD> { 100, 200, 300 }));
    // The in and out frames of the record do not turn into marks.
    EXPECT_TRUE(item.GetMarks().empty());

    // The word has to stand at the start of the string. In the middle of a path it does not make
    // the path a timeline record.
    CMovieItem file(u"/media/Dummy: chapters.mpg");
    EXPECT_TRUE(file.GetChapters().empty());
}

TEST_F(MovieItemTest, FormatsFramesAndTimesInTheTimecodeStyle)
{
    struct CCase {
        // The length of a frame in units of 100 ns. 333,666 is the cut-off form of 1001/30000 s,
        // and 0 has to give a zero time instead of a division by zero.
        LONGLONG period;
        // Style 0 ends in hundredths of a second and style 1 in frames: frame 30 at 25 frames per
        // second is 1.2 s, written 01.20 or 01:05. Hundredths are cut, not rounded: frame 107892
        // is at 3599.9964 s and still reads 59.99.
        int style; // -1: not in the profile
        DWORD frame;
        const char16_t* text;
    } cases[] = {
        { 333666, -1, 30, u"0:00:01:00" },
        // 5005 frames are 167.0017 s exactly; 5005 x 333,666 would give 166.9998 s.
        { 333666, 1, 5005, u"0:02:47:00" },
        { 333666, 0, 5005, u"0:02:47.00" },
        { 333666, 0, 107892, u"0:59:59.99" },
        { 400000, 1, 30, u"0:00:01:05" },
        { 400000, 0, 30, u"0:00:01.20" },
        { 400000, 2, 90000, u"1:00:00:00" },
        { 0, 1, 30, u"0:00:00:00" },
    };
    for (const CCase& c : cases) {
        // A written style stays in the profile for the cases that follow, so the case without an
        // entry has to come first.
        if (c.style >= 0)
            SetTimecodeStyle(c.style);
        CMovieItem item { CString() };
        item.m_video.frameDuration = c.period;
        EXPECT_EQ(item.FormatFrame(c.frame), CString(c.text)) << c.period << " " << c.frame;
    }
    SetTimecodeStyle(0);
    CMovieItem item { CString() };
    // 36,000,000,000 units are one hour, and the 123,456 on top are 12.3 ms, cut to 01.
    EXPECT_EQ(item.FormatTime(36'000'000'000 + 123'456), CString(u"1:00:00.01"));
}

TEST_F(MovieItemTest, FillsTheEncoderRecordFromTheStream)
{
    struct CCase {
        // Ticks run at 90 kHz: 90000 / 3600 = 25 frames per second gives rate code 3, 3003 gives 4
        // and 1500 gives 8. The field order sets the first two encoder words: 0, 1 for top first,
        // 0, 0 for bottom first and 1, 0 for frames.
        LONG version, ticks, headerBitrate, profile, level, fieldOrder, streamType, sourceKind;
        // Only stream type 1 gives storage 1. With a bitrate in the header, that one becomes the
        // maximum and the effective bitrate the target; without it the fixed pair 1,000,000 and
        // 1,856,000 is used. The buffer size is smaller for level 1 and for MPEG-1.
        LONG storage, rateCode, vbv, bitrate, maxBitrate;
        Mpeg2VideoParams mpeg2;
    } cases[] = {
        // MPEG-2 at 25 frames per second, main level.
        { 2, 3600, 8000000, 2, 2, FIELD_ORDER_TOP_FIRST, 1, kSourceMpeg, 1, 3, 229376, 6500000, 8000000,
            { 1, 4, 8, { 0, 1, 1, 0 }, 77 } },
        { 2, 3003, 9800000, 1, 1, FIELD_ORDER_BOTTOM_FIRST, 0, kSourceMpeg, 0, 4, 59392, 6500000, 9800000,
            { 1, 5, 10, { 0, 0, 1, 0 }, 77 } },
        { 2, 1500, 0, 5, 4, FIELD_ORDER_FRAME, 5, kSourceMpeg, 0, 8, 229376, 1000000, 1856000,
            { 1, 1, 4, { 1, 0, 1, 0 }, 77 } },
        // Unknown profile and level take Main; an unknown rate code 4.
        { 2, 1234, 0, 9, 9, 0, 0, kSourceMpeg, 0, 4, 229376, 1000000, 1856000, { 1, 4, 8, { 1, 0, 1, 0 }, 77 } },
        { 1, 3003, 1150000, 0, 0, FIELD_ORDER_FRAME, 1, kSourceMpeg, 1, 4, 40960, 6500000, 1150000, {} },
        { 2, 3003, 0, 2, 2, FIELD_ORDER_FRAME, -1, kSourceNone, 0, -1, 229376, 1000000, 1856000,
            { 1, 4, 8, { 1, 0, 1, 0 }, 77 } },
    };
    for (const CCase& c : cases) {
        CMovieItem item { CString() };
        item.m_video.mpegVersion = c.version;
        item.m_video.width = 720;
        item.m_video.height = 576;
        item.m_video.frameTicks = c.ticks;
        item.m_video.bitrate = c.headerBitrate;
        item.m_video.profile = c.profile;
        item.m_video.level = c.level;
        item.m_video.fieldOrder = c.fieldOrder;
        item.m_nStreamType = c.streamType;
        item.m_nSourceKind = c.sourceKind;
        item.m_nAspectCode = 3;
        item.m_nEffectiveBitrate = 6500000;
        item.m_nGopLength = 15;
        item.m_nAnchorDistance = 3;

        // Marked for MPEG-2 and filled with values no case expects, so a field left unwritten
        // shows up. The 77 has to survive for MPEG-2 movies, whereas the MPEG-1 case expects the
        // whole record cleared.
        Mpeg2VideoParams mpeg2 { 1, 0, 0, { 9, 9, 9, 9 }, 77 };
        AudioEncodeParams audio;
        VideoEncodeParams video;
        video.flags = VIDEO_FLAG_CLOSED_GOP;
        // The flags and this value belong to the caller and must come back unchanged, while the
        // audio pointer and the reserved field set below must be cleared.
        video.rate8 = 44;
        video.mpeg2 = &mpeg2;
        video.audio = &audio;
        video.reserved = 5;
        // No case expects -5, so a storage type that was not written is noticed.
        LONG storage = -5;
        item.FillEncoderParams(video, &storage);
        const std::string label = std::to_string(c.version) + "/" + std::to_string(c.ticks);
        EXPECT_EQ(storage, c.storage) << label;
        EXPECT_EQ(video.flags, VIDEO_FLAG_CLOSED_GOP) << label;
        EXPECT_EQ(video.width, 720) << label;
        EXPECT_EQ(video.height, 576) << label;
        EXPECT_EQ(video.aspectCode, 3) << label;
        EXPECT_EQ(video.frameRateCode, c.rateCode) << label;
        EXPECT_EQ(video.vbvBufferSize, c.vbv) << label;
        EXPECT_EQ(video.bitrate, c.bitrate) << label;
        EXPECT_EQ(video.maxBitrate, c.maxBitrate) << label;
        EXPECT_EQ(video.rate8, 44) << label;
        EXPECT_EQ(video.maxGopFrames, 15) << label;
        EXPECT_EQ(video.ipDistance, 3) << label;
        EXPECT_EQ(video.mpeg2, &mpeg2) << label;
        EXPECT_EQ(video.audio, nullptr) << label;
        EXPECT_EQ(video.reserved, 0u) << label;
        EXPECT_EQ(mpeg2.isMpeg2, c.mpeg2.isMpeg2) << label;
        EXPECT_EQ(mpeg2.profile, c.mpeg2.profile) << label;
        EXPECT_EQ(mpeg2.level, c.mpeg2.level) << label;
        EXPECT_EQ(mpeg2.encoder, c.mpeg2.encoder) << label;
        EXPECT_EQ(mpeg2.word7, c.mpeg2.word7) << label;
    }

    // A record that is not marked for MPEG-2 is left alone, and the
    // storage type only filled when asked for.
    CMovieItem item { CString() };
    item.m_video.mpegVersion = 2;
    // The first field is 0 here, so the profile, level and encoder words must stay as they are
    // even though the movie is MPEG-2.
    Mpeg2VideoParams mpeg2 { 0, 3, 6, { 9, 9, 9, 9 }, 7 };
    VideoEncodeParams video;
    video.mpeg2 = &mpeg2;
    item.FillEncoderParams(video, nullptr);
    EXPECT_EQ(mpeg2.profile, 3);
    EXPECT_EQ(mpeg2.encoder[0], 9);
}

TEST_F(MovieItemTest, ResetClearsTheStreamFactsAndTheFileValues)
{
    // Written before the project is read, because the item takes up the style when it is created.
    SetTimecodeStyle(0);
    const CString path = WriteProject("[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=1\n"
                                      "[MOVIE0]\nPATHNAME=a.mpg\nCURRENTFRAME=9\nAUDIO_OFFSET_FILE=3\nAUDIO_LEVEL=20\n"
                                      "CROP_LEFT=8\nMARKCOUNT=1\n[MOVIE0_MARK0]\nFRAME=4\n");
    CMovieList movies;
    ReadProject(path, movies);
    ASSERT_EQ(movies.items.size(), 1u);
    CMovieItem& item = *movies.items[0];
    EXPECT_EQ(item.m_nTimecodeType, 0);
    // Changed behind the item's back: the reset has to read the profile again and not just keep
    // the old style.
    SetTimecodeStyle(1);
    item.m_dwFrameCount = 50;
    item.m_video.width = 720;
    item.m_video.aspectX = 16;
    item.m_llDuration = 1000;
    item.m_nSourceKind = kSourceMpeg;
    // 0 is a stream type of its own, which is why the reset has to go back to -1 and not to 0.
    item.m_nStreamType = 0;
    item.ResetStreamInfo();
    EXPECT_EQ(item.m_dwCurrentFrame, 0u);
    EXPECT_EQ(item.m_dwFrameCount, 0u);
    EXPECT_EQ(item.m_video.width, 0);
    EXPECT_EQ(item.m_video.aspectX, 0);
    EXPECT_EQ(item.m_llDuration, 0);
    EXPECT_EQ(item.m_nSourceKind, kSourceNone);
    EXPECT_EQ(item.m_nStreamType, -1);
    EXPECT_EQ(item.m_nTimecodeType, 1);
    EXPECT_EQ(item.m_nAudioOffsetFile, 0);
    EXPECT_EQ(item.m_fAudioLevel, 1.0f);
    EXPECT_EQ(item.m_wCropLeft, 0);
    EXPECT_FALSE(item.m_bAudioLevelChanged);
    EXPECT_FALSE(item.m_bCropChanged);
    // The path survives the reset, so the same item can be filled again from its file.
    EXPECT_EQ(item.m_strPath, CString(u"a.mpg"));
    EXPECT_EQ(Frames(item.GetMarks()), std::vector<DWORD> { 4 }); // marks are not stream facts
}

class MovieItemStreamTest : public MovieItemTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since hiding it would leave the test without its own
        // profile; the libraries must be registered before a movie is opened.
        MovieItemTest::SetUp();
        RegisterMovieLibraries();
    }
};

TEST_F(MovieItemStreamTest, TakesTheFactsOfARealMovieAndDropsWhatLiesBeyondIt)
{
    const fs::path media = MakeTestMedia(m_environment.Folder(), "dvd.mpg", NtscDvdMedia());
    CMovieInfo info;
    ASSERT_TRUE(info.Open(WidePath(media), TRUE));
    // Refers into the movie information, so it may only be used while info stays open, here to the
    // end of the test.
    const CMpegInfo& mpeg = *info.m_pMpegInfo;
    ASSERT_EQ(mpeg.m_dwFrameCount, 36u);

    CMovieItem item(WidePath(media));
    // With 36 frames the last valid one is 35. Mark 36 is just past the end and has to go, as does
    // the chapter at 36.
    SetMarks(item, { 0, 10, 35, 36 });
    item.AddChapterAt(5);
    item.AddChapterAt(36);
    item.AddChapterAt(90);
    item.m_dwCurrentFrame = 100;
    item.UpdateFromMovieInfo(info);

    EXPECT_EQ(item.m_nSourceKind, kSourceMpeg);
    EXPECT_EQ(item.m_llDuration, info.GetDuration());
    // The product is taken before the division to lose nothing: 36 frames last 1.2012 s, or
    // 12,012,000 units.
    EXPECT_EQ(item.m_llDuration, 36 * 1001 * 10'000'000LL / 30000);
    EXPECT_EQ(item.m_dwFrameCount, 36u);
    EXPECT_EQ(item.m_nGopLength, mpeg.m_nGopLength);
    EXPECT_EQ(item.m_nAnchorDistance, mpeg.m_nAnchorDistance);
    EXPECT_EQ(item.m_nStreamType, mpeg.m_nStreamType);
    EXPECT_EQ(item.m_video.width, 720);
    EXPECT_EQ(item.m_video.frameTicks, 3003);
    // The same frame length as the 3003 ticks above, in units of 100 ns and cut to a whole number.
    EXPECT_EQ(item.GetFramePeriod(), 333666);
    EXPECT_EQ(item.m_audio.format, AUDIO_MPEG);
    EXPECT_EQ(item.GetAudioDescription().samplingRate, mpeg.m_audio.samplingRate);
    EXPECT_EQ(item.m_nAspectCode, 2); // 4:3
    EXPECT_EQ(item.m_nEffectiveBitrate, mpeg.m_nEffectiveBitrate);
    EXPECT_EQ(Frames(item.GetMarks()), (std::vector<DWORD> { 0, 10, 35 }));
    EXPECT_EQ(Frames(item.GetChapters()), std::vector<DWORD> { 5 });
    // The current frame was 100; it is moved to the last frame instead of being set to 0.
    EXPECT_EQ(item.m_dwCurrentFrame, 35u);
    // Frames 0 to 9 make ten, and the open in point at 35 adds the one frame left.
    EXPECT_EQ(item.GetEditedLength(), 11);
    EXPECT_EQ(item.FormatFrame(30), CString(u"0:00:01:00"));

    Mpeg2VideoParams mpeg2 { 1 };
    VideoEncodeParams video;
    video.mpeg2 = &mpeg2;
    LONG storage = -1;
    item.FillEncoderParams(video, &storage);
    EXPECT_EQ(video.width, 720);
    EXPECT_EQ(video.height, 480);
    EXPECT_EQ(video.aspectCode, 2);
    EXPECT_EQ(video.frameRateCode, 4);
    EXPECT_EQ(video.vbvBufferSize, 229376);
    EXPECT_EQ(video.maxBitrate, mpeg.m_video.bitrate);
    EXPECT_EQ(mpeg2.isMpeg2, 1);
    EXPECT_EQ(mpeg2.level, LEVEL_MAIN);

    // A movie information that holds nothing leaves no frame to keep.
    CMovieInfo closed;
    item.m_dwCurrentFrame = 20;
    item.UpdateFromMovieInfo(closed);
    EXPECT_EQ(item.m_nSourceKind, kSourceNone);
    // This is what GetDuration gives without an open movie, as against the 0 that ResetStreamInfo
    // leaves.
    EXPECT_EQ(item.m_llDuration, -1);
    EXPECT_EQ(item.m_dwFrameCount, 0u);
    EXPECT_EQ(item.m_nStreamType, -1);
    EXPECT_TRUE(item.GetMarks().empty());
    EXPECT_TRUE(item.GetChapters().empty());
    // With no frames there is no last one to move to, so the position becomes 0 and must not wrap
    // below it.
    EXPECT_EQ(item.m_dwCurrentFrame, 0u);
    EXPECT_EQ(item.GetEditedLength(), 0);
}

TEST_F(MovieItemStreamTest, AnEditorTimelineHasNoSequenceHeader)
{
    const CString record(u"Dummy: Width=720 Height=480 fps=29.97 frame=300 inframe=0 outframe=300 AspectX=16 AspectY=9");
    CMovieInfo info;
    // The record itself takes the place of a path: Open accepts the text, and the facts come from
    // its entries.
    ASSERT_TRUE(info.Open(record, TRUE));
    CMovieItem item(record);
    item.UpdateFromMovieInfo(info);
    EXPECT_EQ(item.m_nSourceKind, kSourceMpeg);
    // The source still counts as MPEG, but without a header there is no aspect code, hence -1. The
    // ratio comes from the record's AspectX and AspectY instead.
    EXPECT_EQ(item.m_nAspectCode, -1);
    EXPECT_EQ(item.m_dwFrameCount, info.m_pMpegInfo->m_dwFrameCount);
    EXPECT_EQ(item.m_video.aspectX, 16);
}

} // namespace
