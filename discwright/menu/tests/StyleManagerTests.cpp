/*
 * Checks how a library of DVD menu styles is built by scanning a folder: which files enter it, how
 * they are grouped, and when a binary cache stands in for a style file. Each test first points
 * XDG_CONFIG_HOME at a place of its own, since the caches live below it, then scans and looks at
 * the groups. A second scan under the same settings meets the caches left by the first. The
 * variable belongs to the whole process, so the settings object has to outlive the scans.
 */
#include "discwright/menu/CDvdMenuStyleManager.h"

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/FileUtils.h"
#include "discwright/menu/tests/StyleTestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The user's settings folder for one test, below a temp folder that does
// not have it yet.
class CSettingsFolder {
public:
    // An empty `config` selects new/.config below the temp folder, two levels that do not exist
    // yet, so they must be created before a cache can be written. Another value is used as it
    // stands, and Cache() then no longer names the place the variable points to.
    explicit CSettingsFolder(const std::string& config = {})
    {
        // The old value is copied at once, because the pointer from getenv may not survive the
        // setenv below. An empty optional means the variable was not set at all, which the
        // destructor restores with unsetenv.
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            m_old = old;
        setenv("XDG_CONFIG_HOME", config.empty() ? (m_dir.Path() / "new/.config").c_str() : config.c_str(), 1);
    }
    ~CSettingsFolder()
    {
        if (m_old)
            setenv("XDG_CONFIG_HOME", m_old->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    fs::path Cache(const std::string& name) const { return m_dir.Path() / "new/.config/Orvane/Kavel/5.00/Discwright" / name; }

private:
    CTempDir m_dir;
    std::optional<std::string> m_old;
};

// `keys` lands ahead of the default version keys, so a MAJORVERSION=3 given here wins over the 1
// that follows it.
std::string Grid(const std::string& keys) { return StyleSection(keys) + NavAndLabel() + GridSets(); }

const CDvdMenuStyle* Find(const CDvdMenuStyleManager& library, const char16_t* fileName)
{
    // Compares only the end of the path, so callers pass a leading slash: "/a.style" cannot match
    // a file called "ba.style". The pointer is borrowed from the library and ends with its groups.
    for (const auto& group : library.m_groups)
        for (const auto& style : group)
            if (style->GetPath().Right(CString(fileName).GetLength()) == fileName)
                return style.get();
    return nullptr;
}

int StyleCount(const CDvdMenuStyleManager& library)
{
    int count = 0;
    for (const auto& group : library.m_groups)
        count += static_cast<int>(group.size());
    return count;
}

// Equal to the file times' 100 ns.
bool SameTime(const fs::path& a, const fs::path& b)
{
    // A cache time may lose what lies below one 100 ns tick, so equality would be too strict. A
    // difference of 50 ns either way passes, one of exactly 100 ns does not.
    const auto difference = fs::last_write_time(a) - fs::last_write_time(b);
    return difference < std::chrono::nanoseconds(100) && difference > std::chrono::nanoseconds(-100);
}

} // namespace

TEST(StyleLibrary, ListsTheShippedStylesWithTheirLayoutsAndThumbnails)
{
    CSettingsFolder settings;
    CDvdMenuStyleManager library;
    library.ScanStyleFolder();
    ASSERT_EQ(library.m_groupNames.size(), 2U);
    // Groups in order of first appearance, the files in name order.
    EXPECT_EQ(library.m_groupNames[0], u"Simple");
    EXPECT_EQ(library.m_groupNames[1], u"Normal");
    ASSERT_EQ(StyleCount(library), 4);

    HDC dc = CreateCompatibleDC(nullptr);
    for (const auto& group : library.m_groups) {
        for (const auto& style : group) {
            SCOPED_TRACE(testing::PrintToString(style->GetPath()));
            EXPECT_EQ(style->m_nMinorVersion, 2);
            EXPECT_EQ(style->m_nWidth, 720);
            // A style without a wide background of its own gets the plain one for both, so unequal
            // paths show that the wide one was really read.
            EXPECT_NE(style->m_strWideBackground, style->m_strBackground);
            CImage background, wide;
            ASSERT_TRUE(SUCCEEDED(background.Load(style->m_strBackground)));
            ASSERT_TRUE(SUCCEEDED(wide.Load(style->m_strWideBackground)));
            EXPECT_EQ(background.GetWidth(), 720);
            EXPECT_EQ(background.GetHeight(), 480);
            // The caller owns the bitmap and has to delete it.
            HBITMAP thumbnail = style->CreateThumbnail(dc);
            EXPECT_NE(thumbnail, nullptr);
            DeleteObject(thumbnail);
            // The navigation buttons take their size from their pictures.
            EXPECT_EQ(style->m_navButtons[NAV_PREV].m_rect, CRect(40, 420, 87, 451));
            for (const CDvdMenuButtonItem& button : style->m_navButtons)
                EXPECT_TRUE(IsExistingFile(button.m_strSubPicture));
            // Every set lies on the page.
            const CRect page(0, 0, 720, 480);
            for (int i = 0; i < style->GetButtonSetCount(); ++i) {
                CRect inside;
                // The intersection equals the set's rectangle only when no part of the set sticks
                // out of the page. Without an overlap the comparison is made with an empty
                // rectangle.
                EXPECT_EQ(IntersectRect(&inside, &style->GetButtonSet(i)->m_rect, &page) ? inside : CRect(),
                    style->GetButtonSet(i)->m_rect);
            }
            // The cache takes the style's file name with .bin for its extension, and carries the
            // style file's time, by which a later scan judges it.
            const fs::path cache = settings.Cache(fs::path(style->GetPath().Str()).stem().string() + ".bin");
            EXPECT_TRUE(fs::exists(cache));
            EXPECT_TRUE(SameTime(cache, fs::path(style->GetPath().Str())));
        }
    }
    DeleteDC(dc);

    CDvdMenuStyle* ocean = library.m_groups[1][1].get();
    EXPECT_EQ(ocean->m_strName, u"Ocean Grid");
    int rows = 0, columns = 0;
    ASSERT_TRUE(ocean->GetMaxRowCol(rows, columns));
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(columns, 4);
    // Rows come first, then columns: 3 × 4 gives 12 sets, so index 11 is the last.
    ASSERT_TRUE(ocean->SetButtonLayout(3, 4));
    EXPECT_EQ(ocean->GetButtonSetCount(), 12);
    EXPECT_EQ(ocean->GetButtonSet(11)->m_bThumbnail, 1);

    const CDvdMenuStyle* slate = library.m_groups[0][1].get();
    EXPECT_EQ(slate->m_strName, u"Slate List\n(no thumbnail)");
    EXPECT_EQ(slate->GetTemplateSet()->m_bThumbnail, 0);

    const CDvdMenuStyle* gallery = library.m_groups[1][0].get();
    ASSERT_TRUE(gallery->IsFixed());
    ASSERT_EQ(gallery->GetButtonSetCount(), 4);
    const CDvdMenuButtonItem* frame = gallery->GetButtonSet(0)->GetPictureFrame();
    ASSERT_NE(frame, nullptr);
    // Cuts the four characters of ".png" before adding the suffix, so a frame x.png needs
    // x_Body.png beside it.
    EXPECT_TRUE(IsExistingFile(frame->m_strPicture.Left(frame->m_strPicture.GetLength() - 4) + u"_Body.png"));
    // Slot 3 is the first button set and part 1 its face, which for a set with a picture frame is
    // the frame's rectangle.
    EXPECT_EQ(CRect(gallery->GetPartRect(3, 1, 0)), frame->m_rect);

    EXPECT_EQ(library.m_groups[0][0]->GetButtonSetCount(), 3);

    // From the caches, the library is the same.
    CDvdMenuStyleManager again;
    again.ScanStyleFolder();
    ASSERT_EQ(StyleCount(again), 4);
    EXPECT_EQ(again.m_groups[1][1]->m_strName, u"Ocean Grid");
    EXPECT_EQ(again.m_groups[1][0]->GetButtonSet(3)->m_rect, gallery->GetButtonSet(3)->m_rect);
    EXPECT_EQ(again.m_groups[0][1]->m_pageLabel.m_strText, slate->m_pageLabel.m_strText);
}

TEST(StyleLibrary, UsesACacheOnlyWhileItIsCurrentAndWhole)
{
    CSettingsFolder settings;
    CStyleFolder folder;
    const fs::path style = folder.Path() / "A.style";
    const fs::path cache = settings.Cache("A.bin");
    folder.Write("A.style", Grid("NAME=Alpha\n"));
    CDvdMenuStyleManager library;
    library.ScanStyleFolder(folder.Folder());
    ASSERT_EQ(StyleCount(library), 1);
    ASSERT_TRUE(fs::exists(cache));
    EXPECT_TRUE(SameTime(cache, style));

    // A current cache is read instead of the style file: a cache of another
    // name, given the style's time, shows that name.
    CDvdMenuStyle other;
    // The style stays loaded in `other` after its file is removed, so the next scans find A.style
    // alone.
    ASSERT_TRUE(other.Load(folder.Write("B.style", Grid("NAME=Cached\n"))));
    fs::remove(folder.Path() / "B.style");
    CBlobStream record;
    const DWORD bytes = other.WriteCache(&record, TRUE);
    // A cache file is a four-byte length, low byte first, followed by the record: a length of
    // 0x0123 is stored as 23 01 00 00.
    std::string file(4, '\0');
    for (int i = 0; i < 4; ++i)
        file[static_cast<size_t>(i)] = static_cast<char>(bytes >> (8 * i));
    file.append(reinterpret_cast<const char*>(record.GetData()), bytes);
    const std::string current = file;
    auto plant = [&](const std::string& bytes, fs::file_time_type time) {
        // The time is set after the write, which would otherwise leave the current time on the
        // file.
        WriteWholeFile(cache, bytes);
        fs::last_write_time(cache, time);
    };
    auto nameAfterScan = [&] {
        library.ScanStyleFolder(folder.Folder());
        return StyleCount(library) == 1 ? library.m_groups[0][0]->m_strName : CString(u"(none)");
    };
    plant(current, fs::last_write_time(style));
    EXPECT_EQ(nameAfterScan(), u"Cached");

    // A style file touched, or replaced by an older copy, is read again and
    // its cache rewritten.
    for (auto change : { std::chrono::seconds(5), std::chrono::seconds(-3600) }) {
        plant(current, fs::last_write_time(style));
        // The older time matters as much as the newer one: a cache counts as current when the
        // times agree, not when it is the later of the two.
        fs::last_write_time(style, fs::last_write_time(style) + change);
        EXPECT_EQ(nameAfterScan(), u"Alpha");
        EXPECT_TRUE(SameTime(cache, style));
        EXPECT_NE(ReadWholeFile(cache), current);
    }

    // A damaged cache of the right time gives way to the style file too.
    std::string blank = current;
    // Index 14 is byte 10 of the record, behind the four length bytes. The length stays right and
    // only the content is spoiled.
    blank[4 + 4 + 2 * 3] = '_';
    std::string huge = current;
    // Sets the lowest and highest length bytes, giving at least 0x7F0000FF, far beyond the file's
    // end yet still positive as a signed number.
    huge[0] = '\xff';
    huge[3] = '\x7f';
    const std::string damaged[] = { "", blank, current.substr(0, current.size() - 5), huge, std::string(4, '\0') };
    for (const std::string& bytes : damaged) {
        SCOPED_TRACE(bytes.size());
        plant(bytes, fs::last_write_time(style));
        EXPECT_EQ(nameAfterScan(), u"Alpha");
        EXPECT_TRUE(SameTime(cache, style));
        // The first scan rewrote the cache with the style's time, so this one checks that the
        // replacement can itself be read.
        EXPECT_EQ(nameAfterScan(), u"Alpha");
    }
}

TEST(StyleLibrary, GroupsWithoutLetterCaseAndLeavesOutWhatItCannotRead)
{
    CSettingsFolder settings;
    CStyleFolder folder;
    folder.Write("a.style", Grid("GROUP=Normal\n"));
    folder.Write("b.style", Grid("GROUP=Other\n"));
    folder.Write("c.STYLE", Grid("GROUP=normal\n"));
    folder.Write("d.style", Grid("MAJORVERSION=3\n"));
    folder.Write("e.style.txt", Grid(""));
    // A folder with a matching name must not be taken for a style file.
    fs::create_directories(folder.Path() / "f.style");
    CDvdMenuStyleManager library;
    library.ScanStyleFolder(folder.Folder());
    ASSERT_EQ(library.m_groupNames.size(), 2U);
    EXPECT_EQ(library.m_groupNames[0], u"Normal");
    EXPECT_EQ(library.m_groupNames[1], u"Other");
    // The result is an index into the groups, or -1. The whole name has to match, so "Others" does
    // not find "Other".
    EXPECT_EQ(library.FindGroup(u"OTHER"), 1);
    EXPECT_EQ(library.FindGroup(u"Others"), -1);
    ASSERT_EQ(library.m_groups[0].size(), 2U);
    EXPECT_NE(Find(library, u"/a.style"), nullptr);
    EXPECT_NE(Find(library, u"/c.STYLE"), nullptr);
    EXPECT_EQ(Find(library, u"/d.style"), nullptr);
    EXPECT_TRUE(fs::exists(settings.Cache("c.bin")));
    // A style that was refused leaves no cache behind.
    EXPECT_FALSE(fs::exists(settings.Cache("d.bin")));
    library.Clear();
    EXPECT_TRUE(library.m_groupNames.empty());
    EXPECT_TRUE(library.m_groups.empty());
    // A missing folder gives an empty library.
    library.ScanStyleFolder(folder.Folder() + u"none/");
    EXPECT_TRUE(library.m_groups.empty());
}

TEST(StyleLibrary, KeepsNoCacheWithoutASettingsFolder)
{
    // No folder can be created below /proc, so the cache folder comes back empty.
    CSettingsFolder settings("/proc/self/no-settings");
    EXPECT_EQ(GetStyleCacheFolder(), u"");
    CStyleFolder folder;
    folder.Write("A.style", Grid(""));
    const fs::path before = fs::current_path();
    // An empty cache folder joined with "A.bin" would be a relative path. Making the style folder
    // current puts such a stray file where the last check looks for it.
    fs::current_path(folder.Path());
    CDvdMenuStyleManager library;
    library.ScanStyleFolder(folder.Folder());
    library.ScanStyleFolder(folder.Folder());
    // The current folder is process-wide, so it is put back before the temp folder goes.
    fs::current_path(before);
    EXPECT_EQ(StyleCount(library), 1);
    EXPECT_FALSE(fs::exists(folder.Path() / "A.bin"));
}
