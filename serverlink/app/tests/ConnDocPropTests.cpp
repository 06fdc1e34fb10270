// The three kinds' properties against the registry store: what a save
// writes byte for byte, what missing and damaged values load as, the root
// paths and the sameness rules, and the FTP password kept protected.
#include "serverlink/app/FtpDoc.h"
#include "serverlink/app/LocalDoc.h"
#include "serverlink/app/SanDoc.h"
#include "serverlink/app/tests/ConnDocTestSupport.h"
#include "serverlink/engine/PasswordScramble.h"

#include "platform/kernel/DataProtection.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

template <size_t N> void Put(WCHAR (&field)[N], std::u16string_view text)
{
    SetSettingText(field, text);
}

std::u16string Text(const WCHAR* field) { return std::u16string(field); }

class ConnDocPropTest : public CRegistryFixture {
protected:
    void SetUp() override
    {
        CRegistryFixture::SetUp();
        m_doc = SubKey(u"Document.FTP.01");
    }
    void TearDown() override
    {
        RegCloseKey(m_doc);
        CRegistryFixture::TearDown();
    }
    CFtpProp& Ftp(CFtpDoc& doc) { return *doc.GetTypedProp(); }
    // The FTP properties loaded from the document's key.
    tagFTPPARAM LoadFtp()
    {
        CFtpDoc doc;
        EXPECT_EQ(doc.GetTypedProp()->Load(m_doc), S_OK);
        return doc.GetTypedProp()->m_param;
    }
    void SetScrambled(HKEY key, std::u16string_view password)
    {
        BYTE stored[1024];
        const std::u16string text(password);
        const int bytes = ScramblePassword(stored, sizeof stored, text.c_str());
        ASSERT_GE(bytes, 0);
        Set(key, u"Password", REG_BINARY, stored, static_cast<DWORD>(bytes));
    }

    HKEY m_doc { nullptr };
};

} // namespace

TEST_F(ConnDocPropTest, FtpSaveWritesEachValueAndTheLoginOnlyWithTheFlag)
{
    CFtpDoc doc;
    CFtpProp& prop = Ftp(doc);
    EXPECT_EQ(Text(prop.m_param.folder), u"/GXF");
    EXPECT_EQ(prop.m_param.flag, 0);
    Put(prop.m_param.server, u"server1");
    Put(prop.m_param.user, u"editor");
    Put(prop.m_param.password, u"pässwörd");
    prop.m_param.flag = 1;
    ASSERT_EQ(prop.Save(m_doc), S_OK);
    EXPECT_EQ(Stored(m_doc, u"Server"), Sz(u"server1"));
    EXPECT_EQ(Stored(m_doc, u"Q7Bin"), Sz(u"/GXF"));
    EXPECT_EQ(Stored(m_doc, u"SaveInfo"), Dword(1));
    EXPECT_EQ(Stored(m_doc, u"Username"), Sz(u"editor"));
    const StoredValue password = Stored(m_doc, u"Password");
    EXPECT_EQ(password.first, REG_BINARY);
    EXPECT_TRUE(IsProtectedDataBlob(password.second.data(), static_cast<DWORD>(password.second.size())));

    const tagFTPPARAM loaded = LoadFtp();
    EXPECT_EQ(std::memcmp(&loaded, &prop.m_param, offsetof(tagFTPPARAM, flag) + 1), 0); // byte for byte

    // Saved again without the flag: no login is left.
    prop.m_param.flag = 0;
    ASSERT_EQ(prop.Save(m_doc), S_OK);
    EXPECT_EQ(Stored(m_doc, u"Username"), kMissing);
    EXPECT_EQ(Stored(m_doc, u"Password"), kMissing);
    EXPECT_EQ(Stored(m_doc, u"SaveInfo"), Dword(0));
    EXPECT_EQ(Stored(m_doc, u"Server"), Sz(u"server1"));
}

TEST_F(ConnDocPropTest, FtpLoadKeepsDefaultsForWhatCannotBeRead)
{
    // Nothing stored: the defaults.
    tagFTPPARAM loaded = LoadFtp();
    EXPECT_EQ(Text(loaded.server), u"");
    EXPECT_EQ(Text(loaded.folder), u"/GXF");
    EXPECT_EQ(loaded.flag, 0);

    // A bin of an odd length, unterminated, of another type, too long: "/GXF".
    const std::u16string bin = u"/Clips";
    Set(m_doc, u"Q7Bin", REG_SZ, bin.c_str(), 5);
    EXPECT_EQ(Text(LoadFtp().folder), u"/GXF");
    Set(m_doc, u"Q7Bin", REG_SZ, bin.c_str(), 12);
    EXPECT_EQ(Text(LoadFtp().folder), u"/GXF");
    SetDword(m_doc, u"Q7Bin", 7);
    EXPECT_EQ(Text(LoadFtp().folder), u"/GXF");
    SetText(m_doc, u"Q7Bin", std::u16string(260, u'b'));
    EXPECT_EQ(Text(LoadFtp().folder), u"/GXF");
    SetText(m_doc, u"Q7Bin", u"/Clips", REG_EXPAND_SZ);
    EXPECT_EQ(Text(LoadFtp().folder), u"/Clips");
    SetText(m_doc, u"Q7Bin", u"");
    EXPECT_EQ(Text(LoadFtp().folder), u""); // read, and empty

    // An over-long server is not cut into another host's name.
    SetText(m_doc, u"Server", std::u16string(256, u's'));
    EXPECT_EQ(Text(LoadFtp().server), u"");
    SetText(m_doc, u"Server", std::u16string(255, u's'));
    EXPECT_EQ(Text(LoadFtp().server), std::u16string(255, u's'));

    // A login stored without the flag is not read; with it, it is.
    SetText(m_doc, u"Username", u"editor");
    SetScrambled(m_doc, u"old");
    EXPECT_EQ(Text(LoadFtp().user), u"");
    EXPECT_EQ(Text(LoadFtp().password), u"");
    SetDword(m_doc, u"SaveInfo", 0x101); // the low byte is the flag
    loaded = LoadFtp();
    EXPECT_EQ(loaded.flag, 1);
    EXPECT_EQ(Text(loaded.user), u"editor");
    EXPECT_EQ(Text(loaded.password), u"old");

    // A "Password" of another type is ignored.
    SetText(m_doc, u"Password", u"plain");
    EXPECT_EQ(Text(LoadFtp().password), u"");
}

TEST_F(ConnDocPropTest, ScrambledPasswordLoadsAndIsStoredProtectedNextTime)
{
    SetDword(m_doc, u"SaveInfo", 1);
    SetText(m_doc, u"Server", u"server1");
    SetScrambled(m_doc, u"s3cret pässword");
    CFtpDoc doc;
    ASSERT_EQ(Ftp(doc).Load(m_doc), S_OK);
    EXPECT_EQ(Text(Ftp(doc).m_param.password), u"s3cret pässword");
    ASSERT_EQ(Ftp(doc).Save(m_doc), S_OK);
    const StoredValue stored = Stored(m_doc, u"Password");
    EXPECT_TRUE(IsProtectedDataBlob(stored.second.data(), static_cast<DWORD>(stored.second.size())));
    EXPECT_EQ(Text(LoadFtp().password), u"s3cret pässword");

    // At most 127 characters, from either form.
    SetScrambled(m_doc, std::u16string(300, u'p'));
    EXPECT_EQ(Text(LoadFtp().password), std::u16string(127, u'p'));
}

TEST_F(ConnDocPropTest, PasswordIsNeverInTheStoreAndOpensOnlyForItsUser)
{
    const std::u16string secret = u"Plain-Secret-4711";
    {
        CFtpDoc doc;
        Put(Ftp(doc).m_param.server, u"server1");
        Put(Ftp(doc).m_param.password, secret);
        Ftp(doc).m_param.flag = 1;
        ASSERT_EQ(Ftp(doc).Save(m_doc), S_OK);
    }
    EXPECT_EQ(Text(LoadFtp().password), secret);
    const std::string file = StoreFileBytes();
    ASSERT_FALSE(file.empty());
    const std::string utf16(reinterpret_cast<const char*>(secret.data()), secret.size() * 2);
    const std::string utf8 = "Plain-Secret-4711";
    EXPECT_EQ(file.find(utf16), std::string::npos);
    EXPECT_EQ(file.find(utf8), std::string::npos);

    // Another user (another home, another key): an empty password, never
    // garbage; the rest of the settings load.
    UseHome("other");
    tagFTPPARAM loaded = LoadFtp();
    EXPECT_EQ(Text(loaded.password), u"");
    EXPECT_EQ(Text(loaded.server), u"server1");

    // A damaged blob: empty as well.
    UseHome("home");
    StoredValue stored = Stored(m_doc, u"Password");
    stored.second.back() ^= 0x40;
    Set(m_doc, u"Password", REG_BINARY, stored.second.data(), static_cast<DWORD>(stored.second.size()));
    EXPECT_EQ(Text(LoadFtp().password), u"");
}

TEST_F(ConnDocPropTest, FtpRootPathsAndSameness)
{
    struct Case {
        std::u16string server, bin, root;
    } cases[] = {
        { u"server1", u"/GXF", u"//server1/GXF/" },
        { u"server1", u"/", u"//server1/" },
        { u"server1", u"GXF/", u"//server1/GXF/" },
        { u"server1", u"//GXF/clips", u"//server1/GXF/clips/" },
        { u"", u"/GXF", u"" },
        { u"server1", u"", u"" },
    };
    for (const Case& c : cases) {
        CFtpDoc doc;
        Put(Ftp(doc).m_param.server, c.server);
        Put(Ftp(doc).m_param.folder, c.bin);
        CString root;
        Ftp(doc).GetRootPath(root);
        EXPECT_EQ(std::u16string(root.GetString()), c.root);
        EXPECT_EQ(Ftp(doc).IsValid(), c.root.empty() ? FALSE : TRUE);
    }
    CFtpDoc upper, lower, otherBin;
    Put(Ftp(upper).m_param.server, u"SERVER1");
    Put(Ftp(lower).m_param.server, u"server1");
    Put(Ftp(otherBin).m_param.server, u"server1");
    Put(Ftp(otherBin).m_param.folder, u"/MXF");
    EXPECT_TRUE(Ftp(upper).IsSame(&Ftp(lower)));
    EXPECT_FALSE(Ftp(lower).IsSame(&Ftp(otherBin)));
    // Another kind with the same root path is another thing.
    CLocalDoc local;
    Put(local.GetTypedProp()->m_path, u"//server1/GXF");
    EXPECT_FALSE(Ftp(lower).IsSame(local.GetTypedProp()));
    EXPECT_EQ(lower.GetFtpParam(), &Ftp(lower).m_param);
    EXPECT_EQ(local.GetFtpParam(), nullptr);
}

TEST_F(ConnDocPropTest, SanValuesRootPathsAndDriveLetters)
{
    CSanDoc doc;
    CSanProp& prop = *doc.GetTypedProp();
    EXPECT_EQ(prop.m_drive, u'V');
    Put(prop.m_server, u"storage01");
    ASSERT_EQ(prop.Save(m_doc), S_OK);
    EXPECT_EQ(Stored(m_doc, u"Server"), Sz(u"storage01"));
    EXPECT_EQ(Stored(m_doc, u"Drive"), (StoredValue { REG_SZ, { 'V', 0, 0, 0 } }));
    CString root;
    prop.GetRootPath(root);
    EXPECT_EQ(root, CString(u"//storage01/V:/HaldenAVFiles/"));

    const auto load = [&] {
        CSanDoc loaded;
        EXPECT_EQ(loaded.GetTypedProp()->Load(m_doc), S_OK);
        return std::make_pair(Text(loaded.GetTypedProp()->m_server), loaded.GetTypedProp()->m_drive);
    };
    // A lower-case letter stays lower-case, and is another drive.
    SetText(m_doc, u"Drive", u"v");
    EXPECT_EQ(load(), std::make_pair(std::u16string(u"storage01"), u'v'));
    CSanDoc lowerDrive, upperServer;
    Put(lowerDrive.GetTypedProp()->m_server, u"storage01");
    lowerDrive.GetTypedProp()->m_drive = u'v';
    Put(upperServer.GetTypedProp()->m_server, u"STORAGE01");
    EXPECT_FALSE(prop.IsSame(lowerDrive.GetTypedProp()));
    EXPECT_TRUE(prop.IsSame(upperServer.GetTypedProp()));

    // A drive that is not one character: 'V'; missing values: empty and 'V'.
    SetText(m_doc, u"Drive", u"XY");
    EXPECT_EQ(load().second, u'V');
    RegDeleteValueW(m_doc, u"Drive");
    RegDeleteValueW(m_doc, u"Server");
    EXPECT_EQ(load(), std::make_pair(std::u16string(), u'V'));

    // A server too long for its field is not cut: the document asks again.
    SetText(m_doc, u"Server", std::u16string(260, u's'));
    EXPECT_EQ(load().first, u"");
    SetText(m_doc, u"Server", std::u16string(259, u's'));
    EXPECT_EQ(load().first, std::u16string(259, u's'));

    // Validity: a server and a letter.
    for (const auto& [drive, valid] : { std::pair { u'V', TRUE }, { u'z', TRUE }, { u'1', FALSE }, { u'\0', FALSE } }) {
        prop.m_drive = drive;
        EXPECT_EQ(prop.IsValid(), valid);
        prop.GetRootPath(root);
        EXPECT_EQ(root.IsEmpty(), !valid);
    }
    prop.m_drive = u'V';
    Put(prop.m_server, u"");
    EXPECT_FALSE(prop.IsValid());
}

TEST_F(ConnDocPropTest, LocalPathsOnPosixFolders)
{
    CLocalDoc doc;
    CLocalProp& prop = *doc.GetTypedProp();
    EXPECT_FALSE(prop.IsValid());
    Put(prop.m_path, u"/media/Clips");
    ASSERT_EQ(prop.Save(m_doc), S_OK);
    EXPECT_EQ(Stored(m_doc, u"Path"), Sz(u"/media/Clips"));

    struct Case {
        std::u16string path, root;
    } cases[] = {
        { u"/media/Clips", u"/media/Clips/" },
        { u"/media/Clips/", u"/media/Clips/" },
        { u"/media\\Clips\\", u"/media/Clips/" },
        { u"/", u"/" },
        { u"", u"" },
    };
    for (const Case& c : cases) {
        Put(prop.m_path, c.path);
        CString root;
        prop.GetRootPath(root);
        EXPECT_EQ(std::u16string(root.GetString()), c.root);
    }

    // Names that differ in case are two folders; a final '/' changes nothing.
    CLocalDoc lower, same;
    Put(prop.m_path, u"/media/Clips");
    Put(lower.GetTypedProp()->m_path, u"/media/clips");
    Put(same.GetTypedProp()->m_path, u"/media/Clips/");
    EXPECT_FALSE(prop.IsSame(lower.GetTypedProp()));
    EXPECT_TRUE(prop.IsSame(same.GetTypedProp()));

    // Missing or unreadable: an empty path.
    CLocalDoc loaded;
    ASSERT_EQ(loaded.GetTypedProp()->Load(m_doc), S_OK);
    EXPECT_EQ(Text(loaded.GetTypedProp()->m_path), u"/media/Clips");
    SetText(m_doc, u"Path", std::u16string(260, u'p'));
    ASSERT_EQ(loaded.GetTypedProp()->Load(m_doc), S_OK);
    EXPECT_EQ(Text(loaded.GetTypedProp()->m_path), u"");
}
