// The volume walk over the mount table and the declarations, and the
// declarations another process makes while this one runs.
#include "platform/kernel/VolumeWalk.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/DeclaredVolumes.h"
#include "platform/kernel/Profile.h"

#include "platform/testing/ChildProcess.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <mntent.h>

namespace {

std::string Narrow(const CString& text)
{
    std::string out;
    Utf16ToUtf8(text.View(), out);
    return out;
}

CString Wide(const std::string& text)
{
    std::u16string out;
    Utf8ToUtf16(text, out);
    return CString(out);
}

// The type the mount table gives "/" (the last mount there counts).
std::string RootMountType()
{
    std::string type;
    FILE* table = setmntent("/proc/self/mounts", "r");
    // With no table the loop ends at once and the type stays empty. getmntent reuses its buffer,
    // so the type is copied out of each entry.
    while (mntent* entry = table != nullptr ? getmntent(table) : nullptr) {
        if (std::string(entry->mnt_dir) == "/")
            type = entry->mnt_type;
    }
    if (table != nullptr)
        endmntent(table);
    // Upper case is how the walk is expected to name it, for example "ext4" as "EXT4". The inner
    // cast matters because toupper is undefined for negative char values.
    for (char& c : type)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return type;
}

std::vector<std::string> Roots()
{
    std::vector<std::string> roots;
    for (const CWalkVolume& volume : GetVolumeWalk())
        roots.push_back(Narrow(volume.root));
    return roots;
}

// An exact string match, so the root has to be given as the walk reports it, without a trailing
// slash for a folder.
bool Walked(const std::string& root)
{
    const std::vector<std::string> roots = Roots();
    return std::find(roots.begin(), roots.end(), root) != roots.end();
}

// Points SUITE_VOLUMES at an ini file in a temporary folder, so declarations made by a test stay
// inside it. Child processes forked by a test inherit the setting and share the same file.
class VolumeWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "b-card", "a-card", "sub/c-card", "letter" })
            std::filesystem::create_directories(m_dir.Path() / name);
        setenv("SUITE_VOLUMES", m_dir.Narrow("volumes.ini").c_str(), 1);
    }
    void TearDown() override { unsetenv("SUITE_VOLUMES"); }

    CString Folder(const std::string& name) const { return Wide(m_dir.Narrow(name)); }

    CTempDir m_dir;
};

TEST_F(VolumeWalk, ListsTheRootAndTheDeclaredVolumesByRootWithTheirNames)
{
    // Declared out of order, and the next one with a trailing slash, so the sorting and the
    // trimmed roots expected below must come from the code under test.
    ASSERT_TRUE(DeclareVolumeFolder(Folder("b-card"), u"CARD_B", u"FAT32"));
    ASSERT_TRUE(DeclareVolumeFolder(Folder("a-card") + u"/", u"CARD_A", u"exFAT"));
    ASSERT_TRUE(DeclareVolumeFolder(Folder("sub/c-card"), u"", u"REV UDF"));
    // A drive letter is declared by writing its ini section directly. No file system is written,
    // so an empty one is expected.
    WritePrivateProfileStringW(u"V:", u"Folder", Folder("letter"), Folder("volumes.ini"));
    WritePrivateProfileStringW(u"V:", u"Label", u"SAN", Folder("volumes.ini"));

    const std::vector<CWalkVolume> walk = GetVolumeWalk();
    ASSERT_FALSE(walk.empty());
    EXPECT_EQ(walk.front().root, CString(u"/"));
    EXPECT_EQ(walk.front().kind, CVolumeKind::SystemRoot);
    EXPECT_EQ(Narrow(walk.front().fileSystem), RootMountType());
    EXPECT_TRUE(std::is_sorted(walk.begin(), walk.end(), [](const auto& a, const auto& b) { return a.root < b.root; }));

    // Ours, in the walk's order: by root, the letter ("V:\" sorts after
    // every folder) last.
    const struct {
        CString root;
        const char16_t* label;
        const char16_t* fileSystem;
    } expected[] = {
        { Folder("a-card"), u"CARD_A", u"exFAT" },
        { Folder("b-card"), u"CARD_B", u"FAT32" },
        { Folder("sub/c-card"), u"", u"REV UDF" },
        { u"V:\\", u"SAN", u"" },
    };
    // The walk may also hold mounts of the machine running the test, so only declared volumes are
    // compared.
    std::vector<CWalkVolume> ours;
    for (const CWalkVolume& volume : walk) {
        if (volume.kind == CVolumeKind::Declared)
            ours.push_back(volume);
    }
    // Has to stop the test on a mismatch, because the loop indexes `expected` by the size of
    // `ours`.
    ASSERT_EQ(ours.size(), std::size(expected));
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].root, expected[i].root) << i;
        EXPECT_EQ(ours[i].label, CString(expected[i].label)) << i;
        EXPECT_EQ(ours[i].fileSystem, CString(expected[i].fileSystem)) << i;
    }

    // The names of each root, trailing separators or not; a path that is
    // no volume's root fails.
    const struct {
        CString root;
        CString label;
        CString fileSystem;
    } asked[] = {
        { Folder("a-card") + u"/", u"CARD_A", u"exFAT" },
        { Folder("sub/c-card"), u"", u"REV UDF" },
        { u"V:\\", u"SAN", u"" },
        { u"/", walk.front().label, Wide(RootMountType()) },
    };
    for (const auto& c : asked) {
        WCHAR label[64] {};
        WCHAR fileSystem[64] {};
        ASSERT_TRUE(GetVolumeInformationW(c.root, label, 64, nullptr, nullptr, nullptr, fileSystem, 64)) << Narrow(c.root);
        EXPECT_EQ(CString(label), c.label) << Narrow(c.root);
        EXPECT_EQ(CString(fileSystem), c.fileSystem) << Narrow(c.root);
    }
    // In turn: the parent of a volume, a path below one, a relative path and an empty one.
    for (const CString& path : { Folder("sub"), Folder("a-card/x"), CString(u"relative"), CString() }) {
        SetLastError(0);
        EXPECT_FALSE(GetVolumeInformationW(path, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0)) << Narrow(path);
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << Narrow(path);
    }

    // A withdrawn folder is no volume any more; the others stay.
    ASSERT_TRUE(WithdrawVolumeFolder(Folder("b-card")));
    EXPECT_FALSE(Walked(Narrow(Folder("b-card"))));
    EXPECT_TRUE(Walked(Narrow(Folder("a-card"))));
    EXPECT_FALSE(DeclareVolumeFolder(u"relative/card", u"X", u"FAT"));
}

TEST_F(VolumeWalk, SeesAnotherProcesssDeclarationsAtItsNextWalk)
{
    const std::string card = Narrow(Folder("a-card"));
    ASSERT_TRUE(DeclareVolumeFolder(Folder("b-card"), u"B", u"FAT"));
    ASSERT_FALSE(Walked(card)); // read once, so the file is known to this process

    // The order matters: the second child withdraws what the first one declared.
    for (const bool declare : { true, false }) {
        const pid_t child = ForkChild([&] {
            const CString folder = Wide(card);
            // The result travels as the exit code, 0 for success, since a check failing inside the
            // child would not reach this process's test result.
            return (declare ? DeclareVolumeFolder(folder, u"OTHER", u"FAT32") : WithdrawVolumeFolder(folder)) ? 0 : 1;
        });
        ASSERT_EQ(JoinChild(child), 0);
        EXPECT_EQ(Walked(card), declare);
        // The child's change to the shared file must leave the parent's own declaration in place.
        EXPECT_TRUE(Walked(Narrow(Folder("b-card"))));
    }
}

TEST(ProfileSectionNames, AreListedOnceInFileOrderAndCutAtWholeNames)
{
    CTempDir dir;
    // Has a key before the first section, a section repeated in other letter case, and a name
    // padded with spaces.
    WriteWholeFile(dir.Path() / "a.ini", "x=1\r\n[Beta]\r\nk=1\r\n[alpha]\r\n[BETA]\r\nk=2\r\n[  Gamma ]\r\n");
    const CString file = Wide(dir.Narrow("a.ini"));
    WCHAR names[64];
    // Filled with a visible character, so zeros found later were written by the call.
    std::fill(std::begin(names), std::end(names), u'#');
    const DWORD used = GetPrivateProfileSectionNamesW(names, 64, file);
    // The count takes in each name with its zero but not the closing one: 5 + 6 + 6 = 17, so 18
    // characters are compared. The explicit lengths are needed because the text contains zeros.
    EXPECT_EQ(std::u16string(names, used + 1), std::u16string(u"Beta\0alpha\0Gamma\0\0", 18));
    EXPECT_EQ(names[used], 0);

    // Room for "Beta" and the closing zeros only.
    WCHAR small[8];
    // "alpha" would need 5 + 6 + 1 = 12 places. A list cut short reports the buffer size less 2,
    // here 6, and not the 5 that "Beta" and its zero take.
    EXPECT_EQ(GetPrivateProfileSectionNamesW(small, 8, file), 6u);
    EXPECT_EQ(std::u16string(small, 6), std::u16string(u"Beta\0\0", 6));
    EXPECT_EQ(GetPrivateProfileSectionNamesW(names, 64, Wide(dir.Narrow("missing.ini"))), 0u);
    // The buffer still held "Beta" from the first call, so a missing file must actively write an
    // empty list.
    EXPECT_EQ(names[0], 0);
}

} // namespace
