#include "platform/net/CFile.h"

#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

TEST(CFile, ReadsSeeksAndReportsFailuresAsFileExceptions)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "a.bin", "0123456789");
    CFile file;
    ASSERT_TRUE(file.Open(dir.Wide("a.bin").c_str(), CFile::modeRead | CFile::shareDenyNone));
    EXPECT_EQ(file.GetLength(), 10u);
    char buffer[4] {};
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file.Seek(-2, CFile::end), 8u);
    EXPECT_EQ(file.Read(buffer, 4), 2u);
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    try {
        file.Seek(0, 7);
        ADD_FAILURE() << "no exception";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_lOsError, static_cast<LONG>(ERROR_INVALID_PARAMETER));
        e->Delete();
    }
    file.Abort();
    EXPECT_EQ(file.m_hFile, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(file.m_strFileName.IsEmpty());

    CFileException error;
    EXPECT_FALSE(file.Open(dir.Wide("missing").c_str(), CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    char16_t text[256];
    ASSERT_TRUE(error.GetErrorMessage(text, 256));
    EXPECT_NE(CString(text).Find(u"missing"), -1);
}

TEST(CFileFind, LooksOneEntryAhead)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "a.txt", "1");
    WriteWholeFile(dir.Path() / "b.txt", "22");
    CFileFind find;
    ASSERT_TRUE(find.FindFile(dir.Wide("*.txt").c_str()));
    EXPECT_TRUE(find.GetFileName().IsEmpty()); // not on an entry yet
    EXPECT_TRUE(find.FindNextFile());
    EXPECT_EQ(find.GetFileName(), CString(u"a.txt"));
    EXPECT_EQ(find.GetLength(), 1u);
    EXPECT_FALSE(find.FindNextFile()); // the last entry, still readable
    EXPECT_EQ(find.GetFileName(), CString(u"b.txt"));
    EXPECT_EQ(find.GetLength(), 2u);
    EXPECT_FALSE(find.IsDirectory());
    FILETIME written {};
    EXPECT_TRUE(find.GetLastWriteTime(&written));
    EXPECT_NE(written.dwHighDateTime, 0u);
}
