// The document list against the registry store: the first run and the save
// after it, counts and subkeys that disagree, kinds the user emptied, the
// older single-server values, deleted documents and subkeys that cannot be
// made, the uniqueness test, the list read while it changes, and the engine
// on the real documents.
#include "serverlink/app/ConnDocList.h"

#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/FtpDoc.h"
#include "serverlink/app/LocalDoc.h"
#include "serverlink/app/SanDoc.h"
#include "serverlink/app/tests/ConnDocTestSupport.h"
#include "serverlink/engine/PasswordScramble.h"
#include "serverlink/engine/SharedMem.h"
#include "serverlink/engine/TaskMan.h"

#include "platform/kernel/DataProtection.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/ui/Messages.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

// Reads up to the first zero, so what is left in the array behind a shorter text does not count in
// a comparison.
std::u16string Text(const WCHAR* field) { return std::u16string(field); }

// The cast is not checked: call it only for a document of the FTP kind. The reference is good for
// as long as the document lives.
CFtpProp& FtpOf(const boost::shared_ptr<CQ7ConnDoc>& doc) { return *static_cast<CFtpDoc&>(*doc).GetTypedProp(); }

// The helpers work on the fixture's m_key, which stands for the program's key. Tests set up values
// there or save a list, load a second list from the same key, and compare both the documents and
// the raw values.
class ConnDocListTest : public CRegistryFixture {
protected:
    std::vector<int> Kinds(ConnDocList& list)
    {
        std::vector<int> kinds;
        for (const auto& doc : list.docs)
            kinds.push_back(doc->GetKind());
        return kinds;
    }
    // Gives the kinds in list order, so a single comparison checks how many documents came, which
    // kinds they are and how they are ordered.
    std::vector<int> Load(ConnDocList& list)
    {
        EXPECT_EQ(LoadConnDocs(&list, m_key), 0);
        return Kinds(list);
    }
    boost::shared_ptr<CQ7ConnDoc> AddFtp(ConnDocList& list, std::u16string_view server, std::u16string_view user = {},
        std::u16string_view password = {})
    {
        boost::shared_ptr<CQ7ConnDoc> doc;
        AddConnDoc(&list, doc, kConnDocFtp);
        EXPECT_TRUE(doc);
        SetSettingText(FtpOf(doc).m_param.server, server);
        SetSettingText(FtpOf(doc).m_param.user, user);
        SetSettingText(FtpOf(doc).m_param.password, password);
        // The flag goes with the login: with a user it is 1 and the save writes the user name,
        // without one it is 0.
        FtpOf(doc).m_param.flag = user.empty() ? 0 : 1;
        return doc;
    }
    // A subkey that cannot be opened and a value that is not there both give kMissing.
    StoredValue StoredIn(LPCWSTR subKey, LPCWSTR name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(m_key, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return kMissing;
        StoredValue value = Stored(key, name);
        RegCloseKey(key);
        return value;
    }
    // The older single-server values, the password scrambled.
    void SetOldValues(std::u16string_view server, std::u16string_view bin, std::u16string_view password = u"oldpw")
    {
        SetDword(m_key, u"SaveInfo", 1);
        // An empty server writes no value at all, which is the case of old settings without a
        // server.
        if (!server.empty())
            SetText(m_key, u"Server", server);
        SetText(m_key, u"Q7Bin", bin);
        SetText(m_key, u"Username", u"olduser");
        BYTE stored[256];
        const std::u16string text(password);
        // The scrambled length is returned, negative on failure, and exactly that many bytes are
        // stored.
        const int bytes = ScramblePassword(stored, sizeof stored, text.c_str());
        ASSERT_GE(bytes, 0);
        Set(m_key, u"Password", REG_BINARY, stored, static_cast<DWORD>(bytes));
    }
};

const std::vector<int> kFirstRun { kConnDocFtp, kConnDocSan, kConnDocLocal };

} // namespace

TEST_F(ConnDocListTest, FirstRunGivesOneOfEachKindAndTheSaveWritesThem)
{
    ConnDocList list;
    EXPECT_EQ(Load(list), kFirstRun);
    EXPECT_EQ(list.docs[0]->GetName(), CString(u"*FTP"));
    EXPECT_EQ(list.docs[1]->GetName(), CString(u"*SAN"));
    EXPECT_EQ(list.docs[2]->GetName(), CString(u"*LOCAL"));
    // Only the middle document is marked, so the Connected values below show that the mark is
    // saved for each document separately.
    list.docs[1]->m_bConnectedAtExit = TRUE;
    EXPECT_EQ(SaveConnDocs(&list, m_key), 0);

    // This value ends the first run: the next load takes the counts as they are and adds no
    // defaults.
    EXPECT_EQ(Stored(m_key, u"FirstTime"), Dword(0));
    EXPECT_EQ(Stored(m_key, u"Document.FTP.Max"), Dword(1));
    EXPECT_EQ(Stored(m_key, u"Document.SAN.Max"), Dword(1));
    EXPECT_EQ(Stored(m_key, u"Document.LOC.Max"), Dword(1));
    EXPECT_EQ(StoredIn(u"Document.FTP.01", u"Server"), Sz(u""));
    EXPECT_EQ(StoredIn(u"Document.FTP.01", u"Q7Bin"), Sz(u"/GXF"));
    EXPECT_EQ(StoredIn(u"Document.FTP.01", u"SaveInfo"), Dword(0));
    // Without a saved login the two values are absent, not empty.
    EXPECT_EQ(StoredIn(u"Document.FTP.01", u"Username"), kMissing);
    EXPECT_EQ(StoredIn(u"Document.FTP.01", u"Password"), kMissing);
    EXPECT_EQ(StoredIn(u"Document.FTP.01", u"Connected"), Dword(0));
    EXPECT_EQ(StoredIn(u"Document.SAN.01", u"Server"), Sz(u""));
    // The letter V and its terminator, two bytes each.
    EXPECT_EQ(StoredIn(u"Document.SAN.01", u"Drive"), (StoredValue { REG_SZ, { 'V', 0, 0, 0 } }));
    EXPECT_EQ(StoredIn(u"Document.SAN.01", u"Connected"), Dword(1));
    EXPECT_EQ(StoredIn(u"Document.LOC.01", u"Path"), Sz(u""));
    EXPECT_EQ(StoredIn(u"Document.LOC.01", u"Connected"), Dword(0));

    // The next start reads the three back (no first run any more).
    ConnDocList again;
    EXPECT_EQ(Load(again), kFirstRun);
    EXPECT_TRUE(again.docs[1]->m_bConnectedAtExit);
    EXPECT_FALSE(again.docs[0]->m_bConnectedAtExit);
}

TEST_F(ConnDocListTest, CountsAboveTheSubkeysAndKindsTheUserEmptied)
{
    // "Document.LOC.Max" 3 with only its first subkey: one local document.
    SetDword(m_key, u"FirstTime", 0);
    SetDword(m_key, u"Document.LOC.Max", 3);
    HKEY first = SubKey(u"Document.LOC.01");
    SetText(first, u"Path", u"/media/one");
    RegCloseKey(first);
    // Number 02 is left out on purpose. Loading stops at the first number without a subkey, so 03
    // is not reached although the count is 3.
    HKEY third = SubKey(u"Document.LOC.03");
    SetText(third, u"Path", u"/media/three");
    RegCloseKey(third);
    ConnDocList list;
    EXPECT_EQ(Load(list), std::vector<int> { kConnDocLocal });
    EXPECT_EQ(Text(static_cast<CLocalDoc&>(*list.docs[0]).GetTypedProp()->m_path), u"/media/one");

    // Saved: the count is what was saved, and the stale subkey goes.
    SaveConnDocs(&list, m_key);
    EXPECT_EQ(Stored(m_key, u"Document.LOC.Max"), Dword(1));
    EXPECT_TRUE(HasSubKey(u"Document.LOC.01"));
    EXPECT_FALSE(HasSubKey(u"Document.LOC.03"));

    // The user deletes the last local document: none at the next start.
    ASSERT_EQ(RemoveConnDoc(&list, list.docs[0].get()), S_OK);
    // The list is empty by now, so this passes null, which must be refused. The condition keeps
    // the test from indexing an empty list.
    EXPECT_EQ(RemoveConnDoc(&list, list.docs.empty() ? nullptr : list.docs[0].get()), E_FAIL);
    SaveConnDocs(&list, m_key);
    EXPECT_EQ(Stored(m_key, u"Document.LOC.Max"), Dword(0));
    // A kind without documents gets a count of 0 written, not a missing value.
    EXPECT_EQ(Stored(m_key, u"Document.FTP.Max"), Dword(0));
    EXPECT_FALSE(HasSubKey(u"Document.LOC.01"));
    ConnDocList again;
    // With all counts at 0 and the first run over, the list stays empty; the defaults do not come
    // back.
    EXPECT_EQ(Load(again), std::vector<int> {});
}

TEST_F(ConnDocListTest, DeletingTheMiddleOfThreeLeavesTwoNumberedAndNoLoginOfIt)
{
    ConnDocList list;
    AddFtp(list, u"alpha", u"ua", u"pa");
    // The test's own pointer keeps the document alive after it has left the list.
    const auto middle = AddFtp(list, u"beta", u"ub", u"Middle-Secret");
    AddFtp(list, u"gamma", u"uc", u"pc");
    SaveConnDocs(&list, m_key);
    EXPECT_EQ(Stored(m_key, u"Document.FTP.Max"), Dword(3));
    EXPECT_EQ(StoredIn(u"Document.FTP.02", u"Username"), Sz(u"ub"));

    ASSERT_EQ(RemoveConnDoc(&list, middle.get()), S_OK);
    SaveConnDocs(&list, m_key);
    EXPECT_EQ(Stored(m_key, u"Document.FTP.Max"), Dword(2));
    EXPECT_EQ(StoredIn(u"Document.FTP.01", u"Server"), Sz(u"alpha"));
    // The last document moves up from number 03 to 02, over the deleted one's values, so its login
    // has to replace the old one completely and subkey 03 has to go.
    EXPECT_EQ(StoredIn(u"Document.FTP.02", u"Server"), Sz(u"gamma"));
    EXPECT_EQ(StoredIn(u"Document.FTP.02", u"Username"), Sz(u"uc"));
    EXPECT_FALSE(HasSubKey(u"Document.FTP.03"));

    ConnDocList again;
    EXPECT_EQ(Load(again), (std::vector<int> { kConnDocFtp, kConnDocFtp }));
    // The load gives the password back as plain text, and it must be the one that belongs to
    // gamma.
    EXPECT_EQ(Text(FtpOf(again.docs[1]).m_param.password), u"pc");
    for (const auto& doc : again.docs)
        EXPECT_NE(Text(FtpOf(doc).m_param.user), u"ub");
}

TEST_F(ConnDocListTest, ASubkeyThatCannotBeMadeLeavesNoGap)
{
    ConnDocList list;
    AddFtp(list, u"alpha");
    AddFtp(list, u"beta");
    AddFtp(list, u"gamma");
    int opens = 0;
    // The third argument stands in for the opening of subkeys. Here the second call fails, which
    // is the one for beta; the others open the real subkey.
    SaveConnDocs(&list, m_key, [&opens](HKEY appKey, LPCWSTR name) -> HKEY {
        return ++opens == 2 ? nullptr : OpenOrCreateConnDocKey(appKey, name);
    });
    // The save goes on with gamma after the failure.
    EXPECT_EQ(opens, 3);
    // The count covers only what was written, and gamma takes the number that beta could not use.
    // With a gap at 02 the next load would have stopped after alpha.
    EXPECT_EQ(Stored(m_key, u"Document.FTP.Max"), Dword(2));
    EXPECT_EQ(StoredIn(u"Document.FTP.02", u"Server"), Sz(u"gamma"));
    EXPECT_FALSE(HasSubKey(u"Document.FTP.03"));
    ConnDocList again;
    EXPECT_EQ(Load(again), (std::vector<int> { kConnDocFtp, kConnDocFtp })); // saved: no first run
    EXPECT_EQ(Text(FtpOf(again.docs[1]).m_param.server), u"gamma");
}

TEST_F(ConnDocListTest, OlderSingleServerValues)
{
    const std::u16string oldNames[] = { u"SaveInfo", u"Server", u"Q7Bin", u"Username", u"Password" };
    // Lists the old values still in the key, in the order of oldNames, so the result can be
    // compared with a literal list.
    const auto oldValuesLeft = [&] {
        std::vector<std::u16string> left;
        for (const auto& name : oldNames) {
            if (Stored(m_key, name.c_str()).first != REG_NONE)
                left.push_back(name);
        }
        return left;
    };

    // The first run: the three defaults and the older server as a fourth,
    // its scrambled password read as its text; the values are gone.
    SetOldValues(u"server1", u"/GXF");
    {
        ConnDocList list;
        // The moved server goes to the end of the list, behind the three defaults, although it is
        // an FTP document.
        EXPECT_EQ(Load(list), (std::vector<int> { kConnDocFtp, kConnDocSan, kConnDocLocal, kConnDocFtp }));
        const tagFTPPARAM& moved = FtpOf(list.docs[3]).m_param;
        EXPECT_EQ(Text(moved.server), u"server1");
        EXPECT_EQ(Text(moved.folder), u"/GXF");
        EXPECT_EQ(Text(moved.user), u"olduser");
        EXPECT_EQ(Text(moved.password), u"oldpw");
        EXPECT_EQ(moved.flag, 1);
        EXPECT_EQ(oldValuesLeft(), std::vector<std::u16string> {});
        // Saved protected.
        SaveConnDocs(&list, m_key);
        // The default FTP document is saved as 01, so the moved one is the second of its kind.
        const StoredValue password = StoredIn(u"Document.FTP.02", u"Password");
        EXPECT_TRUE(IsProtectedDataBlob(password.second.data(), static_cast<DWORD>(password.second.size())));
    }

    // The same server (in another case) and bin as a stored document: the
    // values go, no second document comes, and the main window is told.
    SetOldValues(u"SERVER1", u"/GXF");
    {
        CRecordingClass windows;
        const HWND main = windows.Create(u"main");
        ConnDocList list;
        EXPECT_EQ(LoadConnDocs(&list, m_key, main), 0);
        // Loading goes kind by kind, so the moved document, last in the list before the save, now
        // stands right after the first FTP document.
        EXPECT_EQ(Kinds(list), (std::vector<int> { kConnDocFtp, kConnDocFtp, kConnDocSan, kConnDocLocal }));
        EXPECT_EQ(oldValuesLeft(), std::vector<std::u16string> {});
        MSG msg;
        ASSERT_TRUE(PeekMessageW(&msg, main, UM_DOCSCHANGED, UM_DOCSCHANGED, PM_REMOVE));
        // The note carries no data; it only says that the documents changed.
        EXPECT_EQ(msg.wParam, 0u);
        EXPECT_EQ(msg.lParam, 0);
        // Nothing to move the next time: no note.
        ConnDocList again;
        EXPECT_EQ(LoadConnDocs(&again, m_key, main), 0);
        EXPECT_FALSE(PeekMessageW(&msg, main, UM_DOCSCHANGED, UM_DOCSCHANGED, PM_REMOVE));
        DestroyWindow(main);
    }

    // No server: no document, the values stay, but not the password.
    SetOldValues(u"", u"/GXF");
    {
        ConnDocList list;
        // The four stored documents and nothing new.
        EXPECT_EQ(Load(list).size(), 4u);
        // The password goes even when there is no document to move it to, so it does not stay
        // behind under the old name.
        EXPECT_EQ(oldValuesLeft(), (std::vector<std::u16string> { u"SaveInfo", u"Q7Bin", u"Username" }));
    }

    // A bin of an odd number of bytes: "/GXF".
    SetOldValues(u"server2", u"");
    const std::u16string bin = u"/MXF";
    Set(m_key, u"Q7Bin", REG_SZ, bin.c_str(), 7);
    {
        ConnDocList list;
        ASSERT_EQ(Load(list).size(), 5u);
        EXPECT_EQ(Text(FtpOf(list.docs[4]).m_param.server), u"server2");
        EXPECT_EQ(Text(FtpOf(list.docs[4]).m_param.folder), u"/GXF");
    }
}

TEST_F(ConnDocListTest, UniquenessSkipsTheEditedDocument)
{
    ConnDocList list;
    // Null properties have nothing to clash with and count as unique.
    EXPECT_TRUE(IsConnPropUnique(&list, nullptr, nullptr));
    CFtpDoc alone;
    SetSettingText(alone.GetTypedProp()->m_param.server, u"server1");
    // In an empty list there is nothing to compare with, so the result is true; this document
    // itself is not in the list.
    EXPECT_TRUE(IsConnPropUnique(&list, alone.GetTypedProp(), nullptr));
    const auto edited = AddFtp(list, u"server1");
    const auto other = AddFtp(list, u"server2");

    // The settings dialog's scratch document: the edited one's settings,
    // unchanged, pass; another document's do not, in any case.
    boost::shared_ptr<CQ7ConnDoc> scratch;
    // NewConnDoc makes a document without adding it, so the scratch one cannot be compared with
    // itself.
    NewConnDoc(&list, scratch, kConnDocFtp);
    SetSettingText(FtpOf(scratch).m_param.server, u"server1");
    // The last argument names the properties to pass over. Without it the edited document would
    // clash with its own unchanged settings.
    EXPECT_TRUE(IsConnPropUnique(&list, scratch->GetProp().get(), edited->GetProp().get()));
    SetSettingText(FtpOf(scratch).m_param.server, u"SERVER2");
    // Skipping the edited document must not hide the clash with the other one: SERVER2 and server2
    // count as the same server.
    EXPECT_FALSE(IsConnPropUnique(&list, scratch->GetProp().get(), edited->GetProp().get()));
    // The other document edited with only its case changed.
    EXPECT_TRUE(IsConnPropUnique(&list, scratch->GetProp().get(), other->GetProp().get()));
    // A new document (nothing skipped) equal to one in the list.
    EXPECT_FALSE(IsConnPropUnique(&list, scratch->GetProp().get(), nullptr));
    SetSettingText(FtpOf(scratch).m_param.server, u"server3");
    EXPECT_TRUE(IsConnPropUnique(&list, scratch->GetProp().get(), nullptr));
    // Still the two that were added: neither the scratch document nor the tests themselves changed
    // the list.
    EXPECT_EQ(list.docs.size(), 2u);
}

TEST_F(ConnDocListTest, NewDocumentsOfEachKindStayOutOfTheList)
{
    ConnDocList list;
    struct Case {
        int kind;
        const char16_t* name;
    } cases[] = { { kConnDocFtp, u"*FTP" }, { kConnDocSan, u"*SAN" }, { kConnDocLocal, u"*LOCAL" } };
    // Goes through the kinds and checks what each has right after it is made, before any settings
    // are filled in.
    for (const Case& c : cases) {
        boost::shared_ptr<CQ7ConnDoc> doc;
        NewConnDoc(&list, doc, c.kind);
        ASSERT_TRUE(doc);
        EXPECT_EQ(list.status, S_OK);
        EXPECT_EQ(doc->GetKind(), c.kind);
        EXPECT_EQ(doc->GetName(), CString(c.name));
        // Each kind has its own parts: the local kind (LocalDocTests.cpp),
        // the SAN kind (SanConnManTests) and the FTP kind (FtpConnManTests).
        if (c.kind == kConnDocLocal) {
            EXPECT_NE(doc->GetListCtrl(), nullptr);
            EXPECT_TRUE(doc->GetConnMan());
            continue;
        }
        EXPECT_EQ(doc->ProcessSelection(), S_FALSE);
        if (c.kind == kConnDocSan) {
            EXPECT_TRUE(doc->GetListCtrl());
            EXPECT_FALSE(doc->GetConnMan()->IsConnected());
            continue;
        }
        EXPECT_TRUE(doc->GetListCtrl());
        ASSERT_TRUE(doc->GetConnMan());
        // The FTP manager asks for the missing settings; without a settings
        // dialog that is a cancel, and nothing connects.
        EXPECT_EQ(doc->GetConnMan()->Connect(), E_FAIL);
        EXPECT_FALSE(doc->GetConnMan()->IsConnected());
        // Disconnecting a manager that is not connected is no error, but it says that there was
        // nothing to do.
        EXPECT_EQ(doc->GetConnMan()->Disconnect(0), S_FALSE);
    }
    for (int kind : { 0, 4, -1 }) {
        // Starts with a document in the pointer, so an unknown kind has to clear it and not leave
        // the caller with the old one.
        boost::shared_ptr<CQ7ConnDoc> doc(new CFtpDoc);
        NewConnDoc(&list, doc, kind);
        EXPECT_FALSE(doc);
        EXPECT_EQ(list.status, E_FAIL);
        AddConnDoc(&list, doc, kind);
        EXPECT_FALSE(doc);
    }
    // Neither the known kinds nor the failed calls of AddConnDoc left anything in the list.
    EXPECT_TRUE(list.docs.empty());
}

// The reader gets a vector of shared pointers, so a document that is removed during its loop stays
// alive until the reader lets it go.
TEST_F(ConnDocListTest, FtpDocumentsReadOnAnotherThreadWhileTheListChanges)
{
    ConnDocList list;
    // This one stays at index 0 for the whole test, so the list is not empty between the changes.
    AddFtp(list, u"kept");
    std::atomic<bool> done { false };
    std::atomic<int> rounds { 0 };
    std::thread reader([&] {
        std::vector<boost::shared_ptr<CQ7ConnDoc>> docs;
        while (!done) {
            GetFtpConnDocs(&list, docs);
            for (const auto& doc : docs) {
                const tagFTPPARAM* param = doc->GetFtpParam();
                // Local documents come and go as well, and must not turn up among those handed out
                // here, since each is read as an FTP one.
                EXPECT_NE(param, nullptr);
                EXPECT_NE(param->folder[0], 0);
            }
            ++rounds;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        boost::shared_ptr<CQ7ConnDoc> doc;
        AddConnDoc(&list, doc, i % 3 == 0 ? kConnDocLocal : kConnDocFtp);
        // At this point the list holds "kept" and the new document, so index 1 exists and "kept"
        // is not the one removed. Reading the list directly is fine here because only this thread
        // changes it.
        boost::shared_ptr<CQ7ConnDoc> removed = i % 2 == 0 ? doc : list.docs[1];
        ASSERT_EQ(RemoveConnDoc(&list, removed.get()), S_OK);
    }
    // The reader went round while the list changed, at least once more after.
    const int seen = rounds;
    // Two more rounds, because the one under way may have begun before the last change; the second
    // surely starts after it.
    while (rounds < seen + 2)
        std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_GT(rounds, 0);
}

// The transfer engine on the application's own documents.
class EngineOnDocumentsTest : public CRegistryFixture {
protected:
    // Both destination folders point to a directory that exists, so the engine has somewhere to
    // put its files.
    void SetUp() override
    {
        CRegistryFixture::SetUp();
        std::filesystem::create_directories(m_dir.Path() / "dl");
        m_app.SharedSettings().Change([this](AppSettings& settings) {
            SetSettingText(settings.DestDirForDL, m_dir.Wide("dl"));
            SetSettingText(settings.DestDirForTC, m_dir.Wide("dl"));
            settings.SameDir = 0;
        });
    }
    boost::shared_ptr<CQ7ConnDoc> AddFtp(std::u16string_view server, std::u16string_view bin,
        std::u16string_view user, std::u16string_view password)
    {
        // Unlike the helper of ConnDocListTest, this one adds to the application's own list, where
        // the engine looks, and also sets the folder.
        boost::shared_ptr<CQ7ConnDoc> doc;
        AddConnDoc(m_app.Documents(), doc, kConnDocFtp);
        SetSettingText(FtpOf(doc).m_param.server, server);
        SetSettingText(FtpOf(doc).m_param.folder, bin);
        SetSettingText(FtpOf(doc).m_param.user, user);
        SetSettingText(FtpOf(doc).m_param.password, password);
        return doc;
    }

    // The members are destroyed in reverse order: the task manager goes first, then the
    // application with its documents, and the runtime last.
    CIsolatedRuntime m_runtime;
    CServerlinkApp m_app;
    CTaskMan m_tasks;
};

TEST_F(EngineOnDocumentsTest, RequestsTakeTheLoginAndPathIdOfTheServersDocument)
{
    // The wrong server comes first, so an engine that simply took the first FTP document would be
    // caught by its login.
    AddFtp(u"other", u"/GXF", u"someone", u"else");
    const auto server1 = AddFtp(u"server1", u"/GXF", u"editor", u"pw1");
    // Counted before the requests, so that a temporary document left in the list by the engine
    // would show.
    const size_t listed = m_app.Documents()->docs.size();

    auto block = boost::shared_ptr<CSharedMem>(new CSharedMem(u"EngineOnDocsRequest", DownloadRequest::kDataBytes, 0));
    auto* data = static_cast<BYTE*>(block->GetData());
    ASSERT_NE(data, nullptr);
    const std::u16string remote = u"//server1/GXF/clip01.gxf";
    // The terminator is copied too: the path has 24 characters, so (24 + 1) * 2 = 50 bytes.
    std::memcpy(data + DownloadRequest::kRemotePath, remote.c_str(), (remote.size() + 1) * 2);
    ASSERT_EQ(m_tasks.AddRequestedTask(block), S_OK);
    const auto task = m_tasks.GetTasks().back();
    EXPECT_EQ(Text(task->ftp.server), u"server1");
    EXPECT_EQ(Text(task->ftp.user), u"editor");
    EXPECT_EQ(Text(task->ftp.password), u"pw1");
    // The engine has to split the path into the server, the folder /GXF and the file name; the
    // document gives the same ID only if the split was right.
    EXPECT_EQ(task->id, server1->GetPathId(u"clip01.gxf", FALSE));
    EXPECT_EQ(m_app.Documents()->docs.size(), listed); // the temporary document stayed out

    // A local file queued without an ID: the ID a local document for its
    // folder gives it.
    const std::filesystem::path folder = m_dir.Path() / "clips";
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before it is queued.
    std::ofstream(folder / "clip02.gxf") << "gxf";
    const std::u16string path = m_dir.Wide("clips/clip02.gxf");
    ASSERT_EQ(m_tasks.AddLocalTask(path.c_str(), 0), S_OK);
    boost::shared_ptr<CQ7ConnDoc> local;
    // A document can be made without a list, which is all that is needed to work out an ID.
    NewConnDoc(nullptr, local, kConnDocLocal);
    SetSettingText(static_cast<CLocalDoc&>(*local).GetTypedProp()->m_path, m_dir.Wide("clips"));
    EXPECT_EQ(m_tasks.GetTasks().back()->id, local->GetPathId(u"clip02.gxf", FALSE));
    EXPECT_EQ(m_app.Documents()->docs.size(), listed);
}
