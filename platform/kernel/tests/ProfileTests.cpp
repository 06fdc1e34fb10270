/*
 * Reads and writes INI files through the private profile functions and compares the resulting
 * bytes, since layout, comments and line endings must survive a change. Lookups go through Read,
 * while whole files are checked with ReadWholeFile, which bypasses the profile functions and shows
 * what is really on disk. Later tests bring in threads, forked children, sudden ends and a full
 * volume to check that a write reported as done is in the file and that a failed one changes
 * nothing. CProfileBatch is the exception: its writes stay with the writing thread until Commit.
 */
#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Profile.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/SmallVolume.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

std::u16string Read(const std::u16string& file, const char16_t* section, const char16_t* key,
    const char16_t* def = u"<none>")
{
    char16_t buffer[256];
    const DWORD n = GetPrivateProfileStringW(section, key, def, buffer, 256, file.c_str());
    return std::u16string(buffer, n);
}

// A file with the awkward cases in one place: a byte-order mark, blanks around a key and its
// value, a quoted value, an empty one, a key given twice and a commented-out key. Tests that write
// to it expect the untouched lines back byte for byte.
const char* const kFixture = "\xEF\xBB\xBF"
                             "; project settings\r\n"
                             "[General]\r\n"
                             "Name=First\r\n"
                             "  Spaced Key  =   padded value   \r\n"
                             "Quoted=\"  kept  \"\r\n"
                             "Empty=\r\n"
                             "Name=Second\r\n"
                             "\r\n"
                             "[Output]\r\n"
                             ";Name=commented\r\n"
                             "Title=日本語\r\n"
                             "\r\n";

} // namespace

TEST(Profile, LooksUpNamesWithoutCaseAndFallsBackToDefaults)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "a.ini", kFixture);
    const auto file = dir.Wide("a.ini");

    EXPECT_EQ(Read(file, u"general", u"NAME"), u"First"); // the first of two wins
    EXPECT_EQ(Read(file, u"GENERAL", u"spaced key"), u"padded value");
    // Quotes are taken off but protect the blanks inside them, unlike the bare value above, which
    // is trimmed.
    EXPECT_EQ(Read(file, u"General", u"Quoted"), u"  kept  ");
    // A key that is present but empty gives an empty string, not the default.
    EXPECT_EQ(Read(file, u"General", u"Empty"), u"");
    EXPECT_EQ(Read(file, u"output", u"title"), u"日本語");
    EXPECT_EQ(Read(file, u"Output", u"Name"), u"<none>"); // a comment is no key
    EXPECT_EQ(Read(file, u"Missing", u"Name"), u"<none>");
    // Trailing blanks are removed from the default too, and a null default counts as empty.
    EXPECT_EQ(Read(file, u"General", u"Missing", u"dflt  "), u"dflt");
    EXPECT_EQ(Read(file, u"General", u"Missing", nullptr), u"");
    // A missing file, or even a missing folder, is no special case for a reader: the default comes
    // back.
    EXPECT_EQ(Read(dir.Wide("none.ini"), u"General", u"Name"), u"<none>");
    EXPECT_EQ(Read(dir.Wide("no/folder.ini"), u"General", u"Name"), u"<none>");
}

TEST(Profile, CutsValuesToTheBuffer)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "a.ini", "[S]\nK=0123456789\n");
    const auto file = dir.Wide("a.ini");
    char16_t buffer[8];
    // The size counts the terminator, so room for 5 gives 4 characters of the ten, "0123", and the
    // return value is the length copied.
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"K", u"", buffer, 5, file.c_str()), 4u);
    EXPECT_EQ(std::u16string(buffer), u"0123");
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    // Room for one character holds just the terminator, and room for none must still return 0.
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"K", u"", buffer, 1, file.c_str()), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"K", u"", buffer, 0, file.c_str()), 0u);
}

TEST(Profile, ReadsIntegersAsWindowsDoes)
{
    CTempDir dir;
    const auto file = dir.Wide("n.ini");
    // The default passed below is 99, so an expected 0 means the value was found but has no
    // leading number. Digits are read up to the first character that does not fit: "12ab" gives
    // 12, while "-0x10" stops at the x and gives 0. Negative numbers wrap to unsigned, so -1
    // becomes 0xFFFFFFFF.
    struct Case {
        const char16_t* value;
        UINT expected;
    } cases[] = {
        { u"4294967295", 0xFFFFFFFFu },
        { u"-1", 0xFFFFFFFFu },
        { u"0x1f", 31 },
        { u"0X1F", 31 },
        { u"12ab", 12 },
        { u"+7", 7 },
        { u"4294967297", 1 }, // wraps to 32 bits
        { u"abc", 0 },
        { u"0x", 0 },
        { u"-0x10", 0 }, // a sign goes with decimal digits only
        { u"  42  ", 42 },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WritePrivateProfileStringW(u"N", u"V", c.value, file.c_str()));
        EXPECT_EQ(GetPrivateProfileIntW(u"N", u"V", 99, file.c_str()), c.expected) << std::string(c.value, c.value + 1);
    }
    ASSERT_TRUE(WritePrivateProfileStringW(u"N", u"V", u"", file.c_str()));
    EXPECT_EQ(GetPrivateProfileIntW(u"N", u"V", 99, file.c_str()), 99u); // empty gives the default
    // A negative default comes back as the same 32 bits read unsigned: -5 gives 4294967291.
    EXPECT_EQ(GetPrivateProfileIntW(u"N", u"Missing", -5, file.c_str()), static_cast<UINT>(-5));
}

TEST(Profile, WritesInPlaceAppendsAndCreates)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "a.ini", kFixture);
    const auto file = dir.Wide("a.ini");

    // The name matches without regard to case, but the file keeps its own spelling. Of the two
    // Name lines the first is changed, the one a read would find.
    ASSERT_TRUE(WritePrivateProfileStringW(u"GENERAL", u"name", u"Changed", file.c_str()));
    // A new key goes after the section's last line with text, ahead of the blank line that
    // separates it from [Output].
    ASSERT_TRUE(WritePrivateProfileStringW(u"general", u"Added", u"1", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Output", u"Title", u"Neu", file.c_str()));
    // The fixture already ends in a blank line, so no further one is put before the new section.
    ASSERT_TRUE(WritePrivateProfileStringW(u"Fresh", u"Key", u"v", file.c_str()));
    // With every argument null there is nothing to write, and the call still reports success.
    ASSERT_TRUE(WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ReadWholeFile(dir.Path() / "a.ini"),
        "\xEF\xBB\xBF"
        "; project settings\r\n"
        "[General]\r\n"
        "Name=Changed\r\n"
        "  Spaced Key  =   padded value   \r\n"
        "Quoted=\"  kept  \"\r\n"
        "Empty=\r\n"
        "Name=Second\r\n"
        "Added=1\r\n"
        "\r\n"
        "[Output]\r\n"
        ";Name=commented\r\n"
        "Title=Neu\r\n"
        "\r\n"
        "[Fresh]\r\n"
        "Key=v\r\n");

    // A file that did not exist is created with CRLF endings and no byte-order mark. A blank line
    // is put before [B], and z, written last, still lands in [A] above that line.
    const auto created = dir.Wide("new.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"x", u"1", created.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"B", u"y", u"2", created.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"z", u"3", created.c_str()));
    EXPECT_EQ(ReadWholeFile(dir.Path() / "new.ini"), "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
}

TEST(Profile, KeepsLfFilesAsLf)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "lf.ini", "[S]\nK=1\n");
    const auto file = dir.Wide("lf.ini");
    // The new line takes its ending from the file, so a file with LF endings does not become a
    // mixture.
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"L", u"2", file.c_str()));
    EXPECT_EQ(ReadWholeFile(dir.Path() / "lf.ini"), "[S]\nK=1\nL=2\n");
}

TEST(Profile, FailedWritesLeaveFilesIntact)
{
    CTempDir dir;
    // An ordinary file stands where the path needs a folder, so the write has nowhere to go.
    WriteWholeFile(dir.Path() / "plain", "not a folder");
    const auto below = dir.Wide("plain/a.ini");
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", u"v", below.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(ReadWholeFile(dir.Path() / "plain"), "not a folder");

    WriteWholeFile(dir.Path() / "ro.ini", "[S]\r\nK=old\r\n");
    // The folder stays writable, so a new file could still be moved over this one. The write has
    // to respect the file's own mode and refuse.
    chmod((dir.Path() / "ro.ini").c_str(), 0444);
    const auto ro = dir.Wide("ro.ini");
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", u"new", ro.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadWholeFile(dir.Path() / "ro.ini"), "[S]\r\nK=old\r\n");
    EXPECT_EQ(Read(ro, u"S", u"K"), u"old");

    // A text that would read back as further lines is refused.
    WriteWholeFile(dir.Path() / "a.ini", "[S]\r\nK=old\r\n");
    const auto file = dir.Wide("a.ini");
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", u"x\r\n[Other]\r\nK=y", file.c_str()));
    // Written as it stands, the key "K=" would read back as K with a changed value, and the
    // section "S]" would end at its first bracket.
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K=", u"x", file.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(u"S]", u"K", u"x", file.c_str()));
    EXPECT_EQ(ReadWholeFile(dir.Path() / "a.ini"), "[S]\r\nK=old\r\n");
    // No temporary files are left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    // The three are plain, ro.ini and a.ini. A temporary file from one of the refused writes would
    // raise the count.
    EXPECT_EQ(entries, 3);
}

TEST(Profile, SeesChangesMadeByOthers)
{
    CTempDir dir;
    const auto file = dir.Wide("a.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"mine", file.c_str()));
    EXPECT_EQ(Read(file, u"S", u"K"), u"mine");
    // In the file when the call returned.
    EXPECT_EQ(ReadWholeFile(dir.Path() / "a.ini"), "[S]\r\nK=mine\r\n");
    // This change goes around the profile functions, so anything they remember of the file must be
    // recognised as stale. The same holds for the removal below.
    WriteWholeFile(dir.Path() / "a.ini", "[S]\r\nK=someone else's\r\n");
    EXPECT_EQ(Read(file, u"S", u"K"), u"someone else's");
    std::filesystem::remove(dir.Path() / "a.ini");
    EXPECT_EQ(Read(file, u"S", u"K"), u"<none>");
}

TEST(Profile, ManyKeysFromManyThreads)
{
    CTempDir dir;
    const auto file = dir.Wide("big.ini");
    std::vector<std::thread> threads;
    // Four threads add 500 keys each to one file, every thread in its own section. A write that
    // started from an outdated copy of the file would drop keys another thread had just added.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&file, t] {
            for (int i = 0; i < 500; ++i) {
                const std::u16string section = u"MOVIE" + std::u16string(1, static_cast<char16_t>(u'0' + t));
                std::string key = "Key" + std::to_string(i);
                std::u16string wideKey(key.begin(), key.end());
                WritePrivateProfileStringW(section.c_str(), wideKey.c_str(), wideKey.c_str(), file.c_str());
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t) {
        const std::u16string section = u"movie" + std::u16string(1, static_cast<char16_t>(u'0' + t));
        // A step of 37 samples 14 keys from each section. The counts below cover the rest.
        for (int i = 0; i < 500; i += 37) {
            std::string key = "Key" + std::to_string(i);
            std::u16string wideKey(key.begin(), key.end());
            EXPECT_EQ(Read(file, section.c_str(), wideKey.c_str()), wideKey);
        }
    }
    const std::string bytes = ReadWholeFile(dir.Path() / "big.ini");
    // Names and values contain no bracket or equals sign, so the counts are exact: 4 sections,
    // none created twice, and 4 times 500 keys, none lost or doubled.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '['), 4);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '='), 2000);
}

TEST(Profile, FileCallsSeeWhatWasJustWritten)
{
    CTempDir dir;
    const auto file = dir.Wide("a.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"v", file.c_str()));
    // Opened straight after the write with nothing closed or flushed in between, so the bytes must
    // already be visible to ordinary file calls.
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char bytes[64] {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(h, bytes, sizeof bytes, &read, nullptr));
    CloseHandle(h);
    EXPECT_EQ(std::string(bytes, read), "[S]\r\nK=v\r\n");
}

namespace {

// Builds names such as K7. Digits are ASCII, so widening them one by one is enough.
std::u16string Numbered(const char16_t* stem, int i)
{
    const std::string digits = std::to_string(i);
    return stem + std::u16string(digits.begin(), digits.end());
}

} // namespace

// What returned TRUE is in the file however the writer ends right after.
TEST(Profile, WritesOutliveTheirWriter)
{
    // Neither ending runs exit handlers or destructors, so a write still held in the process's
    // memory at that moment would be lost.
    const struct {
        const char* how;
        void (*end)();
    } endings[] = {
        { "SIGKILL", [] { raise(SIGKILL); } },
        { "_exit", [] { _exit(0); } },
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.how);
        CTempDir dir;
        const auto file = dir.Wide("a.ini");
        const pid_t child = ForkChild([&] {
            for (int i = 0; i < 20; ++i) {
                if (!WritePrivateProfileStringW(u"S", Numbered(u"K", i).c_str(), u"v", file.c_str()))
                    return 1;
            }
            // Does not come back. The return below is reached only if the ending failed, and its 2
            // is then not among the accepted results.
            ending.end();
            return 2;
        });
        const int result = JoinChild(child);
        // The child gives 0 after _exit and 128 + 9 = 137 after SIGKILL. A 1 would mean that a
        // write was refused.
        EXPECT_TRUE(result == 0 || result == 128 + SIGKILL) << result;
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(Read(file, u"S", Numbered(u"K", i).c_str()), u"v") << i;
    }
}

// Two processes writing keys of one file at the same time keep all of them,
// and a reader that parsed the file before sees them all at once.
TEST(Profile, WritersInTwoProcessesKeepEachOthersKeys)
{
    CTempDir dir;
    const auto file = dir.Wide("shared.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(u"Parent", u"First", u"1", file.c_str()));
    // Reading before the fork makes the parent parse the file while it has just this one key. The
    // reads after the children end must not answer from that old state.
    EXPECT_EQ(Read(file, u"Parent", u"First"), u"1");
    // Both children wait here so that their writes overlap. Without it the first could be done
    // before the second had started.
    CPipe go;
    std::vector<pid_t> children;
    for (const char16_t* section : { u"A", u"B" }) {
        children.push_back(ForkChild([&, section] {
            if (!go.Wait(5000))
                return 3;
            for (int i = 0; i < 150; ++i) {
                if (!WritePrivateProfileStringW(section, Numbered(u"K", i).c_str(), Numbered(u"v", i).c_str(),
                        file.c_str()))
                    return 1;
            }
            return 0;
        }));
    }
    // One signal for each child.
    go.Signal();
    go.Signal();
    for (const pid_t child : children)
        EXPECT_EQ(JoinChild(child), 0);
    for (const char16_t* section : { u"A", u"B" }) {
        for (int i = 0; i < 150; ++i)
            EXPECT_EQ(Read(file, section, Numbered(u"K", i).c_str()), Numbered(u"v", i)) << i;
    }
    EXPECT_EQ(Read(file, u"Parent", u"First"), u"1");
}

namespace {

// Set in a child just after the fork. Parent and child have separate memory from then on, so the
// parent's copy stays false.
bool g_forkedChild = false;

} // namespace

// The leak checker, where it runs, looks at a forked child's exit too; the
// parent's threads that were mid-call at the fork are not there to hold
// their memory, so it would see leaks that are none.
extern "C" int __lsan_is_turned_off() { return g_forkedChild ? 1 : 0; }

// A child that writes and then exits normally (exit handlers run) ends,
// even when it was forked while another thread of the parent was writing.
TEST(Profile, ForkedChildrenEndNormally)
{
    CTempDir dir;
    const auto file = dir.Wide("a.ini");
    std::atomic<bool> stop { false };
    // Keeps a profile write in progress nearly all the time, so that some of the forks below are
    // likely to happen in the middle of one.
    std::thread writer([&] {
        for (int i = 0; !stop; ++i)
            WritePrivateProfileStringW(u"Thread", u"K", Numbered(u"v", i % 10).c_str(), file.c_str());
    });
    std::vector<pid_t> children;
    for (int i = 0; i < 5; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            g_forkedChild = true;
            // After a fork the child has just the thread that called it, so a lock held by the
            // writer would stay locked there for good. The alarm turns such a hang into death by a
            // signal, which fails the check on the exit code.
            alarm(10);
            const BOOL written = WritePrivateProfileStringW(u"Child", Numbered(u"K", i).c_str(), u"v", file.c_str());
            // std::exit, unlike _exit, runs the exit handlers and static destructors, which is the
            // part being tested.
            std::exit(written ? 0 : 1);
        }
        children.push_back(child);
    }
    stop = true;
    writer.join();
    for (size_t i = 0; i < children.size(); ++i) {
        EXPECT_EQ(JoinChild(children[i]), 0);
        // Each child's key must have survived the writer thread's and the other children's
        // rewriting of the same file.
        EXPECT_EQ(Read(file, u"Child", Numbered(u"K", static_cast<int>(i)).c_str()), u"v");
    }
}

TEST(Profile, AFullDiskFailsTheWriteAndKeepsTheFile)
{
    CSmallVolume volume(64);
    if (!volume.IsMounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    const std::string before = "[S]\r\nK=old\r\n";
    WriteWholeFile(volume.Path() / "a.ini", before);
    const auto file = volume.Wide("a.ini");
    EXPECT_EQ(Read(file, u"S", u"K"), u"old");
    // From here on new data does not fit, though a.ini itself is still in place.
    ASSERT_TRUE(volume.Fill());

    const std::u16string big(8000, u'x');
    // Cleared so that ERROR_DISK_FULL can only come from the write that follows.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", big.c_str(), file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    // The same failure for a file that does not exist yet: no empty or partial b.ini may remain.
    EXPECT_FALSE(WritePrivateProfileStringW(u"New", u"K", big.c_str(), volume.Wide("b.ini").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(ReadWholeFile(volume.Path() / "a.ini"), before);
    EXPECT_EQ(Read(file, u"S", u"K"), u"old");
    EXPECT_FALSE(std::filesystem::exists(volume.Path() / "b.ini"));
    // Apart from the file and the filler nothing may be left, so a temporary file begun by a
    // failed write has to be gone too.
    for (const auto& entry : std::filesystem::directory_iterator(volume.Path()))
        EXPECT_TRUE(entry.path().filename() == "a.ini" || entry.path().filename() == ".filler") << entry.path();

    volume.Unfill();
    // The same call succeeds once there is room, which shows that the failures left nothing behind
    // to block later writes.
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"K", big.c_str(), file.c_str()));
    EXPECT_EQ(ReadWholeFile(volume.Path() / "a.ini"), "[S]\r\nK=" + std::string(8000, 'x') + "\r\n");
}

// A batch's writes reach the file together at Commit, or not at all.
TEST(Profile, BatchesWriteTheFileOnceAtCommit)
{
    CTempDir dir;
    const auto file = dir.Wide("a.ini");
    WriteWholeFile(dir.Path() / "a.ini", "[S]\r\nK=old\r\n");
    {
        CProfileBatch batch(file.c_str());
        ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"new", file.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringW(u"T", u"L", u"1", file.c_str()));
        EXPECT_EQ(Read(file, u"S", u"K"), u"new"); // this thread sees the batch
        EXPECT_EQ(ReadWholeFile(dir.Path() / "a.ini"), "[S]\r\nK=old\r\n");
        std::u16string seen;
        // Joined at once, so seen can be read without a lock. The batch is still open while the
        // other thread reads.
        std::thread([&] { seen = Read(file, u"S", u"K"); }).join();
        EXPECT_EQ(seen, u"old"); // others see the file
        ASSERT_TRUE(batch.Commit());
    }
    EXPECT_EQ(ReadWholeFile(dir.Path() / "a.ini"), "[S]\r\nK=new\r\n\r\n[T]\r\nL=1\r\n");
    {
        // Leaves its scope without Commit, so the pending value is dropped and the one committed
        // before stays.
        CProfileBatch dropped(file.c_str());
        ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"lost", file.c_str()));
    }
    EXPECT_EQ(Read(file, u"S", u"K"), u"new");
    // After the batch, writes go through again.
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"through", file.c_str()));
    EXPECT_EQ(ReadWholeFile(dir.Path() / "a.ini"), "[S]\r\nK=through\r\n\r\n[T]\r\nL=1\r\n");

    CSmallVolume volume(64);
    if (!volume.IsMounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    WriteWholeFile(volume.Path() / "b.ini", "[S]\r\nK=old\r\n");
    const auto full = volume.Wide("b.ini");
    ASSERT_TRUE(volume.Fill());
    CProfileBatch batch(full.c_str());
    const std::u16string big(8000, u'x');
    // Succeeds on a full volume because the value is held in the batch and nothing is written yet.
    // The lack of room shows up at Commit.
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", big.c_str(), full.c_str()));
    EXPECT_FALSE(batch.Commit());
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(ReadWholeFile(volume.Path() / "b.ini"), "[S]\r\nK=old\r\n");
    // The batch object still exists here, yet its own thread reads the old value: a failed Commit
    // also gives up the pending writes.
    EXPECT_EQ(Read(full, u"S", u"K"), u"old");
}
