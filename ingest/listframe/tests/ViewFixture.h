#pragma once
// The list frame with the folder and metadata views in a main window that
// answers WM_GET_LIST_FRAME, under the program's application object, with
// a profile of the test's own and Cardtake's resources (its menus and the
// frame's keys); a contents stand-in records what it was asked to load.

#include "ingest/listframe/FolderView.h"
#include "ingest/listframe/MetadataView.h"
#include "ingest/listframe/tests/MainStandIn.h"
#include "platform/kernel/Modules.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "skinlib/tests/RegistryFixture.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

std::span<const CEmbeddedScript> CardtakeResourceScripts();

namespace views_test {

// The main dialog, and the row labels Cardtake's column titles give.
inline constexpr char kScript[] = R"(
300 DIALOGEX 0, 0, 500, 400
STYLE WS_POPUP | WS_CAPTION | WS_VISIBLE
CAPTION "Ingest"
BEGIN
END

STRINGTABLE
BEGIN
    2000 "Clip title"
    2001 "Duration"
    2002 "Start TC"
    2004 "UBits"
    2005 "Input source"
    2006 "Device manufacturer"
    2007 "Device model"
    2008 "Device serial No."
    2009 "Clip memo"
    2010 "Video codec"
    2011 "GOP structure"
    2012 "Chroma format"
    2013 "Bitrate"
    2014 "Display size"
    2015 "Aspect ratio"
    2016 "Frame rate"
    2017 "Audio codec"
    2018 "Channels"
    2019 "Bits per sample"
    2020 "Samples per sec"
    2021 "Start date"
    2022 "End date"
END
)";

class CContentsStandIn : public CLFTabListView, public ILFContentsView {
    DECLARE_DYNCREATE(CContentsStandIn)
public:
    void LoadFolder(const CString& folder) override { loaded.push_back(folder); }
    void Reload() override {}
    void SetReportView(bool) override {}
    void ToggleThumbnailSize() override {}
    bool SmallThumbnails() const override { return false; }
    bool SingleSelectedItem(LPARAM&) const override { return false; }
    std::vector<CString> loaded;
};

class ViewFixture : public CRegistryFixture {
protected:
    static constexpr int kWidth = 600, kHeight = 400;

    void SetUp() override
    {
        CRegistryFixture::SetUp();
        CAppProfile::Current().SetAppName(u"Cardtake");
        CAppProfile::Current().SetRegistryKey(u"Orvane");
        std::vector<CEmbeddedScript> scripts(CardtakeResourceScripts().begin(), CardtakeResourceScripts().end());
        scripts.push_back(CEmbeddedScript { "views", kScript, sizeof kScript - 1 });
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
        ASSERT_TRUE(m_main.Create(300));
        m_app.m_pMainWnd = &m_main;
    }
    void TearDown() override
    {
        CloseFrame();
        m_main.DestroyWindow();
        m_app.m_pMainWnd = nullptr;
        CRegistryFixture::TearDown();
    }

    // A frame of the two views, laid out and filled as the main dialog does
    // (or left as the frame makes it).
    void MakeFrame(bool fill = true)
    {
        CloseFrame();
        CListFrameConfig config;
        config.folderView = RUNTIME_CLASS(CLFFolderView);
        config.contentsView = m_contentsClass;
        config.metadataView = RUNTIME_CLASS(CLFMetadataView);
        m_frame = new CListFrame(std::move(config));
        ASSERT_TRUE(m_frame->Create(RECT { 0, 0, kWidth, kHeight }, &m_main));
        m_frame->ShowWindow(SW_SHOW);
        m_main.frame = m_frame->GetSafeHwnd();
        if (fill) {
            m_frame->LoadLayout();
            Folders().OnInitialUpdate();
        }
        user::Pump();
    }
    // The frame goes, and its views save as they go.
    void CloseFrame()
    {
        if (m_frame != nullptr)
            m_frame->DestroyWindow();
        m_frame = nullptr;
        m_main.frame = nullptr;
    }

    CLFFolderView& Folders() const { return *static_cast<CLFFolderView*>(m_frame->FolderView()); }
    CLFMetadataView& Metadata() const { return *static_cast<CLFMetadataView*>(m_frame->MetadataView()); }
    CContentsStandIn& Contents() const { return *static_cast<CContentsStandIn*>(m_frame->ContentsView()); }

    static std::vector<CString> Rows(CListCtrl& list, int column = 0)
    {
        std::vector<CString> rows;
        for (int i = 0; i < list.GetItemCount(); ++i)
            rows.push_back(list.GetItemText(i, column));
        return rows;
    }
    static CString Stored(const char16_t* section, const char16_t* entry)
    {
        return CAppProfile::Current().GetProfileString(section, entry, u"<none>");
    }
    // A right click at that point of the screen.
    static void RightClick(POINT screen)
    {
        user::MoveTo(screen);
        user::Button(MOUSEEVENTF_RIGHTDOWN);
        user::Button(MOUSEEVENTF_RIGHTUP);
        user::Pump();
    }
    static int StoredInt(const char16_t* section, const char16_t* entry)
    {
        return static_cast<int>(CAppProfile::Current().GetProfileInt(section, entry, -12345));
    }

    CWinApp m_app { u"Cardtake" };
    CMainStandIn m_main;
    CListFrame* m_frame { nullptr }; // deletes itself with its window
    // The contents pane's class: the stand-in unless a test wants the view.
    const CRuntimeClass* m_contentsClass { RUNTIME_CLASS(CContentsStandIn) };
};

} // namespace views_test
