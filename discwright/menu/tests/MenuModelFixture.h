#pragma once
// What the tests of the model's snapshots and project file share: one
// movie made by ffmpeg, the document stand-in, and a model built on the
// shipped styles.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "discwright/menu/CDvdMenuModel.h"
#include "discwright/menu/tests/MenuModelTestDocument.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class CMenuModelFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_environment = new CHostTestEnvironment();
        TestMediaOptions options = NtscDvdMedia();
        options.frames = 6;
        const std::filesystem::path folder = s_environment->Folder() / "movies";
        std::filesystem::create_directories(folder);
        s_movie = new std::filesystem::path(MakeTestMedia(folder, "Holiday.mpg", options));
    }
    static void TearDownTestSuite()
    {
        delete s_movie;
        delete s_environment;
    }

    void SetUp() override
    {
        ASSERT_TRUE(RegisterDiscwrightResources());
        RegisterMovieLibraries();
        CHeadlessMessageBoxes::Take();
    }

    static std::unique_ptr<CDvdMenuStyle> Style(const char16_t* name)
    {
        auto style = std::make_unique<CDvdMenuStyle>();
        const CString path = GetStyleFolder() + name;
        std::string shown;
        path.ToUtf8(shown);
        EXPECT_TRUE(style->Load(path)) << "style " << shown;
        return style;
    }

    // Titles from the movie, or from copies of it named as given.
    static void AddTitles(CDvdMenuModel& model, int count, const std::vector<std::string>& names = {})
    {
        for (int i = 0; i < count; ++i) {
            std::filesystem::path movie = *s_movie;
            if (i < static_cast<int>(names.size())) {
                movie = s_movie->parent_path() / names[static_cast<size_t>(i)];
                std::filesystem::copy_file(*s_movie, movie, std::filesystem::copy_options::overwrite_existing);
            }
            model.AddTitle(CDvdMenuModel::CreateSourceModel(WidePath(movie)));
        }
    }

    // A grid model of `titles` titles, laid out 2 × 3, with options and an
    // edited label that a snapshot must carry.
    void Build(CDvdMenuModel& model, int titles, const std::vector<std::string>& names = {})
    {
        model.SetStyle(Style(u"Ocean_Grid.style"), FALSE);
        ASSERT_TRUE(model.SetButtonLayout(2, 3));
        AddTitles(model, titles, names);
        model.m_nFirstPlay = 1;
        model.m_nLastPlay = -2;
        model.SetSubButtonEnabled(FALSE);
        model.SetMasterProjectName(u"Summer");
        model.FindTitleMenuItem(MENU_INDEX_FIRST, MENU_ROLE_FREE)->SetText(u"Beach day");
    }

    inline static CHostTestEnvironment* s_environment = nullptr;
    inline static std::filesystem::path* s_movie = nullptr;
    CDocumentDouble m_document;
    CDvdMenuModel m_model { &m_document };
};
