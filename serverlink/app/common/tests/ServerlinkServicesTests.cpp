#include "serverlink/app/common/ServerlinkServices.h"

#include "platform/kernel/Modules.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Focus.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

TEST(ServerlinkServices, SettingsTakeTheirDefaultsAndStoredValues)
{
    CTempDir dir;
    setenv("SUITE_USER_REGISTRY", dir.Narrow("user.db").c_str(), 1);
    CAppProfile::Current().SetAppName(u"Serverlink");
    CAppProfile::Current().SetRegistryKey(u"Tests");
    CServerlinkSettings s = LoadServerlinkSettings(u"Settings", u"/videos");
    EXPECT_EQ(s.AddTobin, 1);
    EXPECT_EQ(s.Clip, 1);
    EXPECT_EQ(s.SameDir, 1);
    EXPECT_EQ(s.UsePrjDir, 0);
    EXPECT_EQ(s.MXF, 1u);
    EXPECT_EQ(s.RegistClipAsTaskStarts, 1u);
    EXPECT_EQ(s.Timeout, 2000u);
    EXPECT_EQ(std::u16string(s.Prefix), u"");
    EXPECT_EQ(std::u16string(s.DestDirForTC), u"/videos");
    EXPECT_EQ(std::u16string(s.DestDirForDL), u"/videos");

    const CAppProfile& profile = CAppProfile::Current();
    ASSERT_TRUE(profile.WriteProfileInt(u"Settings", u"MXF", 0));
    ASSERT_TRUE(profile.WriteProfileInt(u"Settings", u"UsePrjDir", 1));
    ASSERT_TRUE(profile.WriteProfileString(u"Settings", u"DestDirForDL", u"/srv/out"));
    ASSERT_TRUE(profile.WriteProfileString(u"Settings", u"DestDirForTC", std::u16string(300, u'a').c_str()));
    s = LoadServerlinkSettings(u"Settings", u"/videos");
    EXPECT_EQ(s.MXF, 0u);
    EXPECT_EQ(s.UsePrjDir, 1);
    EXPECT_EQ(std::u16string(s.DestDirForDL), u"/srv/out");
    EXPECT_EQ(std::u16string(s.DestDirForTC), u"/videos"); // too long for its field: never cut
}

TEST(ServerlinkServices, PathIdsAreStablePerVirtualPathAcrossThreads)
{
    const DWORD first = GetVirtualPathId(u"ftp:/srv/GXF/a.gxf");
    EXPECT_NE(first, 0u);
    EXPECT_EQ(GetVirtualPathId(u"ftp:/srv/GXF/a.gxf"), first);
    EXPECT_NE(GetVirtualPathId(u"ftp:/srv/GXF/b.gxf"), first);

    std::vector<std::thread> threads;
    std::vector<DWORD> ids(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&ids, i] { ids[i] = GetVirtualPathId(u"shared/path"); });
    for (auto& t : threads)
        t.join();
    for (DWORD id : ids)
        EXPECT_EQ(id, ids[0]);

    const CQ7ConnDoc doc(kConnDocFtp, u"ftp:\\srv");
    EXPECT_EQ(doc.GetVirtualPath(u"\\GXF\\a.gxf"), CString(u"ftp:/srv/GXF/a.gxf"));
    EXPECT_EQ(doc.GetPathId(u"GXF/a.gxf", 0), first);
}

TEST(ServerlinkServices, FtpDocumentsItemsAndData)
{
    ConnDocList list;
    tagFTPPARAM param {};
    std::copy_n(u"SRV", 4, param.server);
    list.docs.push_back(boost::shared_ptr<CQ7ConnDoc>(new CQ7ConnDoc(kConnDocLocal, u"")));
    list.docs.push_back(boost::shared_ptr<CQ7ConnDoc>(new CFtpDoc(u"ftp:SRV", param)));
    list.docs.push_back(boost::shared_ptr<CQ7ConnDoc>(new CQ7ConnDoc(kConnDocSan, u"")));
    list.docs.push_back(boost::shared_ptr<CQ7ConnDoc>(new CFtpDoc(u"ftp:B", param)));
    std::vector<boost::shared_ptr<CQ7ConnDoc>> ftp { list.docs[0] };
    GetFtpConnDocs(&list, ftp);
    ASSERT_EQ(ftp.size(), 2u);
    EXPECT_EQ(ftp[0], list.docs[1]);
    EXPECT_EQ(ftp[1], list.docs[3]);
    EXPECT_EQ(std::u16string(ftp[0]->GetFtpParam()->server), u"SRV");
    EXPECT_EQ(list.docs[0]->GetFtpParam(), nullptr);

    CFtpConnMan man;
    tagFTPFILEDATA data;
    data.name = u"a.gxf";
    data.size = 1u << 20;
    man.SetItem(boost::shared_ptr<CFtpItem>(new CFtpFileItem(7, data)));
    EXPECT_FALSE(man.GetItem(8));
    const boost::shared_ptr<CFtpItem> item = man.GetItem(7);
    ASSERT_TRUE(item);
    const auto* record = static_cast<tagFTPFILEDATA*>(GetItemDataPtr(item));
    EXPECT_EQ(record->name, CString(u"a.gxf"));
    EXPECT_EQ(record->size, 1u << 20);
    EXPECT_EQ(GetItemDataPtr({}), nullptr);
}

TEST(ServerlinkServices, EnableAppWindowsLeavesOneOutAndCounts)
{
    CIsolatedRuntime runtime;
    CRecordingClass windowClass;
    CAppWindows windows;
    EXPECT_EQ(windows.Enable(nullptr, FALSE), 0);
    const HWND a = windowClass.Create();
    const HWND b = windowClass.Create();
    windows.Register(a);
    windows.Register(b);
    windows.Register(a);
    EXPECT_EQ(windows.Enable(b, FALSE), 1);
    EXPECT_FALSE(IsWindowEnabled(a));
    EXPECT_TRUE(IsWindowEnabled(b));
    EXPECT_EQ(windows.Enable(nullptr, FALSE), 2);
    EXPECT_EQ(windows.Enable(nullptr, TRUE), 2);
    EXPECT_TRUE(IsWindowEnabled(a) && IsWindowEnabled(b));
    windows.Unregister(a);
    EXPECT_EQ(windows.Enable(nullptr, TRUE), 1);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(ServerlinkServices, ResourcesHoldTheTaskTexts)
{
    ASSERT_TRUE(RegisterServerlinkResources());
    CString text;
    ASSERT_TRUE(text.LoadString(IDS_STILL_PROCESSING));
    EXPECT_EQ(text, CString(u"Still processing now.\nDo you want to stop processing and remove it from the list?"));
    ASSERT_TRUE(text.LoadString(112));
    EXPECT_EQ(text, CString(u"Done(Complete)"));
}
