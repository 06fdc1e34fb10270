// The label program's parameter file, written for a document of titles
// from numbered movies made by ffmpeg: read back with libxml2, its
// thumbnails decoded and read by the numbers their pictures show, the
// project information from the editor peer, and the label peer started
// with it.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/HostContent.h"
#include "discwright/engine/HostLink.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuPage.h"
#include "discwright/menu/CDvdMenuTitleInfo.h"
#include "discwright/menu/CLabelPrintLink.h"
#include "discwright/menu/tests/LabelPeerTesting.h"
#include "makerlibs/vekserializer/VekSerializer.h"
#include "peers/kavel/EditorPeer.h"
#include "platform/gdi/CImage.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Threads.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/MessageBox.h"
#include "skinlib/CVekXMLAccess.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// A conversion that fails is reported, but the test goes on with whatever text came out.
std::string Narrow(const CString& text)
{
    std::string out;
    EXPECT_TRUE(text.ToUtf8(out));
    return out;
}


// Every value of the document below its root as "path=text", in document
// order; the root's own name and namespace first.
std::vector<std::string> ReadBack(const std::filesystem::path& file)
{
    // Stays empty when the file cannot be parsed, so the comparison in the test fails rather than
    // the helper.
    std::vector<std::string> lines;
    xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    if (doc == nullptr)
        return lines;
    const xmlNode* root = xmlDocGetRootElement(doc);
    // A missing prefix, namespace or encoding is null in libxml2 and is turned into an empty
    // string.
    const auto text = [](const xmlChar* s) { return s != nullptr ? std::string(reinterpret_cast<const char*>(s)) : std::string(); };
    lines.push_back("root " + text(root->ns != nullptr ? root->ns->prefix : nullptr) + ":" + text(root->name) + " "
        + text(root->ns != nullptr ? root->ns->href : nullptr) + " " + text(doc->encoding));
    // Walks depth first. It is a std::function because a lambda held in an auto variable cannot
    // call itself by name.
    std::function<void(const xmlNode*, const std::string&)> walk = [&](const xmlNode* node, const std::string& path) {
        bool container = false;
        // Looks at all children first: one child element makes the node a container, which gives
        // no line of its own, and any text directly inside it is left out.
        for (const xmlNode* child = node->children; child != nullptr; child = child->next)
            container |= child->type == XML_ELEMENT_NODE;
        if (!container) {
            // libxml2 returns a new string here, which the caller has to free.
            xmlChar* content = xmlNodeGetContent(node);
            lines.push_back(path + "=" + text(content));
            xmlFree(content);
            return;
        }
        for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
            // A child with a namespace gets "ns:" in its path. The expected lines have none, so
            // only the root may carry the namespace.
            if (child->type == XML_ELEMENT_NODE)
                walk(child, (path.empty() ? "" : path + "/") + (child->ns != nullptr ? "ns:" : "") + text(child->name));
        }
    };
    walk(root, "");
    xmlFreeDoc(doc);
    return lines;
}

// The number a numbered picture shows: eight columns, bit i bright in
// column i; -1 when a column is neither bright nor dark or the picture is
// not opaque.
int PictureNumber(const std::filesystem::path& png, int* width = nullptr, int* height = nullptr)
{
    // Returns -2 when the file does not load, so a missing picture can be told from an unclear
    // one.
    CImage picture;
    CString path;
    CString::FromUtf8(png.string(), path);
    if (FAILED(picture.Load(path.GetString())))
        return -2;
    if (width != nullptr)
        *width = picture.GetWidth();
    if (height != nullptr)
        *height = picture.GetHeight();
    const int bytes = picture.GetBPP() / 8;
    int number = 0;
    for (int column = 0; column < 8; ++column) {
        long sum = 0;
        int count = 0;
        // Leaves a margin on both sides of a column, where scaling and compression blur the
        // border. At 720 pixels a column is 90 wide and the first is sampled from 22 up to 68, in
        // the middle half of the height.
        const int x0 = picture.GetWidth() * column / 8 + picture.GetWidth() / 32;
        const int x1 = picture.GetWidth() * (column + 1) / 8 - picture.GetWidth() / 32;
        for (int y = picture.GetHeight() / 4; y < picture.GetHeight() * 3 / 4; y += 7) {
            for (int x = x0; x < x1; x += 5) {
                const BYTE* p = static_cast<const BYTE*>(picture.GetPixelAddress(x, y));
                // Only pictures of 4 bytes per pixel have an alpha to check.
                if (bytes == 4 && p[3] != 255)
                    return -1;
                sum += (p[0] + p[1] + p[2]) / 3;
                ++count;
            }
        }
        const long mean = sum / count;
        // Averages above 180 set the bit and those up to 70 leave it clear. Frame 30 is 11110 in
        // binary, so columns 1 to 4 are bright.
        if (mean > 180)
            number |= 1 << column;
        else if (mean > 70)
            return -1;
    }
    return number;
}


// Gives each test its own document, registry files and Documents folder, while the numbered movie
// is made once and shared by the suite.
class LabelParamFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Comes first, because the movie is written into the folder of this environment.
        s_environment = new CHostTestEnvironment();
        TestMediaOptions options = NtscDvdMedia();
        options.container = TestContainer::DvdProgram;
        options.audio = TestAudio::Ac3;
        options.frames = 60;
        // Each frame shows its own number, which lets PictureNumber tell from a thumbnail which of
        // the 60 frames it was taken from.
        options.numbered = true;
        const std::filesystem::path folder = s_environment->Folder() / "movies";
        std::filesystem::create_directories(folder);
        s_movie = new std::filesystem::path(MakeTestMedia(folder, "Trip.mpg", options));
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
        // Kept so that a test can unregister the library and put it back.
        m_serializer = RegisterVekSerializerModule();
        // Throws away boxes left from earlier tests, so ShownMessage counts only those of this
        // one.
        CHeadlessMessageBoxes::Take();
        // The registries, the peer's record and the Documents folder all point into the temporary
        // folder of the test, so nothing carries over from one test to the next.
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        setenv("SUITE_MACHINE_REGISTRY", m_dir.Narrow("machine.db").c_str(), 1);
        setenv("LABEL_PEER_RECORD", m_dir.Narrow("record.txt").c_str(), 1);
        std::filesystem::create_directories(m_dir.Path() / "Documents");
        setenv("XDG_DOCUMENTS_DIR", m_dir.Narrow("Documents").c_str(), 1);
        HostLinkTimeouts timeouts;
        timeouts.slotWait = 3000;
        timeouts.replyWait = 2000;
        timeouts.frameWait = 4000;
        timeouts.frameAnswer = 1500;
        timeouts.sharedMutex = 2000;
        SetHostLinkTimeouts(timeouts);
        Model().SetStyle(Style(u"Ocean_Grid.style"), FALSE);
        Model().SetChapterMenuEnabled(TRUE);
    }
    void TearDown() override
    {
        // The link goes first, while the timeouts and the variables it was made under still hold.
        m_link.reset();
        SetHostLinkTimeouts(HostLinkTimeouts {});
        for (const char* name : { "SUITE_USER_REGISTRY", "SUITE_MACHINE_REGISTRY", "LABEL_PEER_RECORD", "XDG_DOCUMENTS_DIR" })
            unsetenv(name);
    }

    static std::unique_ptr<CDvdMenuStyle> Style(const char16_t* name)
    {
        auto style = std::make_unique<CDvdMenuStyle>();
        // EXPECT is used because the function returns the style; a failed load is reported and the
        // test continues.
        EXPECT_TRUE(style->Load(GetStyleFolder() + name));
        return style;
    }
    CDvdMenuModel& Model() { return m_doc.GetModel(); }

    // A title of the numbered movie with chapters at frames 0 and 30.
    CDvdMenuTitleInfo* AddTitle()
    {
        // The 60 frames fall into two chapters of 30, so the middles are frame 15 and 45 for the
        // chapters and 30 for the title. The movie is marked before its source model is moved into
        // the document; after that, Movie finds it through the title.
        std::unique_ptr<CPinoDocModel> source = CDvdMenuModel::CreateSourceModel(WidePath(*s_movie));
        CMovieItem* movie = source->GetFirstMovie();
        movie->AddMarkAtStart();
        movie->AddChapterAt(30);
        return Model().AddTitle(std::move(source));
    }
    static CMovieItem* Movie(CDvdMenuTitleInfo* title) { return title->GetSourceModel()->GetFirstMovie(); }

    // The editor, with its project, and the link to it.
    void ConnectEditor(const std::string& projectPath, const std::string& user)
    {
        // A failed ASSERT in this helper only leaves the helper, not the test that called it.
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady());
        m_peer.Send("project-path " + projectPath);
        m_peer.Send("project-user " + user);
        // Waits until the peer has taken in the project path and user, so both are in place before
        // the link is created and can ask for them.
        ASSERT_TRUE(m_peer.Sync());
        m_link.emplace();
        ASSERT_TRUE(m_peer.WaitLine("connected").has_value());
        // The peer's own line may come before this side counts as connected, so the state is
        // polled, for about 30 seconds at most.
        for (int i = 0; i < 3000 && !IsHostLinkConnected(); ++i)
            Sleep(10);
        ASSERT_TRUE(IsHostLinkConnected());
    }

    // A label peer installed and registered for the machine.
    void InstallLabelPeer()
    {
        // The folder name has a blank in it, so the path must hold together when the program is
        // registered and started. This has to run before FindLabelProgram.
        const std::filesystem::path peer = m_dir.Path() / "Label Program" / "LABELMINT.EXE";
        std::filesystem::create_directories(peer.parent_path());
        std::filesystem::copy_file(LABEL_PEER_PATH, peer);
        ASSERT_EQ(RunAndWait({ peer.string(), "--register", "machine", "100" }), 0);
    }

    // The one message box shown since the last look.
    std::u16string ShownMessage()
    {
        // Take also empties the list, so each call sees only the boxes since the one before. None
        // or several boxes give a text in brackets, which makes the mismatch readable in the
        // test's output.
        const auto shown = CHeadlessMessageBoxes::Take();
        if (shown.size() != 1)
            return u"(" + std::u16string(shown.empty() ? u"none" : u"several") + u")";
        // A box that is shown must carry the error icon.
        EXPECT_EQ(shown[0].flags & MB_ICONERROR, MB_ICONERROR);
        return shown[0].text.GetString();
    }

    // These two are pointers because they are created and deleted by the suite's own set-up and
    // tear-down, not by a single test.
    inline static CHostTestEnvironment* s_environment = nullptr;
    inline static std::filesystem::path* s_movie = nullptr;
    CTempDir m_dir;
    HMODULE m_serializer { nullptr };
    CDvdMenuDocument m_doc;
    CEditorPeer m_peer;
    // Empty until ConnectEditor fills it. It is declared after m_peer and therefore destroyed
    // before it.
    std::optional<CHostContent> m_link;
};

} // namespace

TEST_F(LabelParamFileTest, DescribesTheDiscAndStartsTheLabelProgramWithIt)
{
    const std::filesystem::path projects = m_dir.Path() / "My Projects";
    // With Label and Label1 already there, the first free name is Label2.
    std::filesystem::create_directories(projects / "Label");
    std::filesystem::create_directories(projects / "Label1");
    ConnectEditor((projects / "Film.kvp").string(), "J\xc3\xbcrgen");

    CDvdMenuTitleInfo* first = AddTitle();
    CDvdMenuTitleInfo* second = AddTitle();
    ASSERT_EQ(first->GetChapterCount(), 2);
    // These three settings appear in the file as start=play, afterPlayTitle=menu and
    // afterPlayAll=stop.
    Model().m_nFirstPlay = 1;
    Model().m_nNextPlay = 0;
    Model().m_nLastPlay = -2;
    // Page -1 is the title menu and pages 0 and 1 are the chapter menus of the two titles. Their
    // labels become the names in the file.
    Model().GetPage(-1, 0)->GetPageLabelItem()->SetText(u"Summer");
    Model().GetPage(0, 0)->GetPageLabelItem()->SetText(u"Beach scenes");
    // An empty text is written as a single blank, not as an empty element.
    Model().GetPage(1, 0)->GetPageLabelItem()->SetText(u"");
    Model().FindTitleMenuItem(MENU_INDEX_FIRST, MENU_ROLE_FREE)->SetText(u"Beach day");
    Model().FindTitleMenuItem(MENU_INDEX_FIRST + 1, MENU_ROLE_FREE)->SetText(u"");
    first->FindChapterMenuItem(MENU_INDEX_FIRST, MENU_ROLE_FREE)->SetText(u"Arrival");
    // The second title's second chapter has no button on its menu.
    CDvdMenuPage* page = nullptr;
    // The search also returns the page that holds the button, which is needed to remove it. The
    // chapter stays in the file with its name, but its thumbnail is a blank and no picture is
    // made.
    CDvdMenuItem* button = second->FindChapterMenuItem(MENU_INDEX_FIRST + 1, MENU_ROLE_BUTTON, &page);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(page->GetItemList().RemoveItem(button));

    // Encoding: the first title re-encodes at 6.5 Mbit/s with 5.1 audio; the
    // second is set by hand to MPEG-1 without a rate of its own, so its
    // movie's 8 Mbit/s count.
    CWriteMovieParam& firstParameters = first->GetSourceModel()->GetWriteMovieParam();
    firstParameters.m_nMode = 1;
    firstParameters.m_bManualSetting = 0;
    // Written in megabits with one decimal, 6.5Mbps, while audio rates are written in whole
    // kilobits: 256000 becomes 256kbps.
    firstParameters.m_video.bitrate = 6500000;
    Movie(first)->m_audio.channelLayout = 7;
    Movie(first)->m_audio.option6 = 1;
    Movie(first)->m_audio.bitrate = 256000;
    CWriteMovieParam& secondParameters = second->GetSourceModel()->GetWriteMovieParam();
    secondParameters.m_nMode = 1;
    secondParameters.m_bManualSetting = 1;
    secondParameters.m_mpeg2.isMpeg2 = 0;
    secondParameters.m_video.bitrate = 0;
    Movie(second)->m_video.bitrate = 8000000;
    Movie(second)->m_audio.channelLayout = 2;
    Movie(second)->m_audio.bitrate = 384000;

    InstallLabelPeer();
    // The order matters from here on: the program is found, the file is written, and only then can
    // Launch pass it on.
    CLabelPrintLink link(&m_doc);
    ASSERT_TRUE(link.FindLabelProgram());
    ASSERT_TRUE(link.WriteParamXml());
    EXPECT_EQ(ShownMessage(), u"(none)");
    // Writing the file must not leave frame requests in synchronous mode for the rest of the
    // program.
    EXPECT_FALSE(HostLinkFlags().FramesSynchronous);

    // The slash at the end belongs to the value, since tempFolder is written with it.
    const std::string folder = (projects / "Label2").string() + "/";
    const std::string param = folder + "Param.xml";
    EXPECT_EQ(Narrow(link.GetParamFilePath()), param);
    const std::string chapterTwo = Narrow(second->FindChapterMenuItem(MENU_INDEX_FIRST + 1, MENU_ROLE_FREE)->GetText());
    // Lengths are in whole seconds: 60 frames at about 30 a second make 2 per title and 4 in all,
    // and each chapter of 30 frames makes 1.
    const std::vector<std::string> expected {
        "root kavel:kavel http://www.orvane.com/ns/kavel UTF-8",
        "dvdlabel/info/category=1",
        "dvdlabel/info/paper=1",
        "dvdlabel/info/media=DVD",
        "dvdlabel/info/userName=J\xc3\xbcrgen",
        "dvdlabel/info/style=" + Narrow(GetStyleFolder()) + "Ocean_Grid.style",
        "dvdlabel/info/projectFile=" + (projects / "Film.kvp").string(),
        "dvdlabel/info/tempFolder=" + folder,
        "dvdlabel/info/application=Kavel",
        "dvdlabel/info/detail=Discwright.exe 1.5.0.0",
        "dvdlabel/info/menu/start=play",
        "dvdlabel/info/menu/afterPlayTitle=menu",
        "dvdlabel/info/menu/afterPlayAll=stop",
        "dvdlabel/titles/count=2",
        "dvdlabel/titles/length=4",
        "dvdlabel/titles/useMenu=1",
        "dvdlabel/titles/name=Summer",
        "dvdlabel/titles/title/number=1",
        "dvdlabel/titles/title/length=2",
        "dvdlabel/titles/title/name=Beach day",
        "dvdlabel/titles/title/thumbnail=" + folder + "Thumbnail-1.png",
        "dvdlabel/titles/title/chapters/count=2",
        "dvdlabel/titles/title/chapters/useMenu=1",
        "dvdlabel/titles/title/chapters/name=Beach scenes",
        "dvdlabel/titles/title/chapters/chapter/number=1",
        "dvdlabel/titles/title/chapters/chapter/length=1",
        "dvdlabel/titles/title/chapters/chapter/name=Arrival",
        "dvdlabel/titles/title/chapters/chapter/thumbnail=" + folder + "Thumbnail-1-1.png",
        "dvdlabel/titles/title/chapters/chapter/number=2",
        "dvdlabel/titles/title/chapters/chapter/length=1",
        "dvdlabel/titles/title/chapters/chapter/name=Chapter 2",
        "dvdlabel/titles/title/chapters/chapter/thumbnail=" + folder + "Thumbnail-1-2.png",
        "dvdlabel/titles/title/encode/video/type=MPEG-2",
        "dvdlabel/titles/title/encode/video/aspect=4:3",
        "dvdlabel/titles/title/encode/video/resolution=720x480",
        "dvdlabel/titles/title/encode/video/bitrate=6.5Mbps",
        "dvdlabel/titles/title/encode/audio/type=Dolby Digital (AC-3)",
        "dvdlabel/titles/title/encode/audio/channel=3/2.1",
        "dvdlabel/titles/title/encode/audio/bitrate=256kbps",
        "dvdlabel/titles/title/number=2",
        "dvdlabel/titles/title/length=2",
        "dvdlabel/titles/title/name= ",
        "dvdlabel/titles/title/thumbnail=" + folder + "Thumbnail-2.png",
        "dvdlabel/titles/title/chapters/count=2",
        "dvdlabel/titles/title/chapters/useMenu=1",
        "dvdlabel/titles/title/chapters/name= ",
        "dvdlabel/titles/title/chapters/chapter/number=1",
        "dvdlabel/titles/title/chapters/chapter/length=1",
        "dvdlabel/titles/title/chapters/chapter/name=Chapter 1",
        "dvdlabel/titles/title/chapters/chapter/thumbnail=" + folder + "Thumbnail-2-1.png",
        "dvdlabel/titles/title/chapters/chapter/number=2",
        "dvdlabel/titles/title/chapters/chapter/length=1",
        "dvdlabel/titles/title/chapters/chapter/name=" + chapterTwo,
        "dvdlabel/titles/title/chapters/chapter/thumbnail= ",
        "dvdlabel/titles/title/encode/video/type=MPEG-2",
        "dvdlabel/titles/title/encode/video/aspect= ",
        "dvdlabel/titles/title/encode/video/resolution= ",
        "dvdlabel/titles/title/encode/video/bitrate=8.0Mbps",
        "dvdlabel/titles/title/encode/audio/type=Dolby Digital (AC-3)",
        "dvdlabel/titles/title/encode/audio/channel=2/0",
        "dvdlabel/titles/title/encode/audio/bitrate=384kbps",
    };
    // Comparing the whole list also checks the order of the elements and that there are no others.
    EXPECT_EQ(ReadBack(param), expected);
    EXPECT_EQ(chapterTwo, "Chapter 2");

    // The thumbnails show the middle of the title and of each chapter.
    int width = 0, height = 0;
    EXPECT_EQ(PictureNumber(folder + "Thumbnail-1.png", &width, &height), 30);
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 480);
    // Chapter 1 covers frames 0 to 29 and chapter 2 frames 30 to 59, so their middles are 15 and
    // 45.
    EXPECT_EQ(PictureNumber(folder + "Thumbnail-1-1.png"), 15);
    EXPECT_EQ(PictureNumber(folder + "Thumbnail-1-2.png"), 45);
    EXPECT_EQ(PictureNumber(folder + "Thumbnail-2-1.png"), 15);
    EXPECT_FALSE(std::filesystem::exists(folder + "Thumbnail-2-2.png"));

    // The program gets the file as one argument and reads it whole.
    EXPECT_NE(link.Launch(), 0u);
    const std::string contents = ReadWholeFileText(param);
    // The peer is a process of its own, so its record is waited for. The project folder has a
    // blank in its name; a path passed without care would arrive as two arguments.
    EXPECT_EQ(ReadWhenDone(m_dir.Path() / "record.txt"),
        "arg /KAVEL/" + param + "\nfile " + std::to_string(contents.size()) + "\n" + contents + "end\n");

    // A second description goes to a folder of its own.
    ASSERT_TRUE(link.WriteParamXml());
    EXPECT_EQ(Narrow(link.GetParamFilePath()), (projects / "Label3").string() + "/Param.xml");
}

TEST_F(LabelParamFileTest, WithoutTheEditorTheUserAndProjectAreLeftOut)
{
    // One title and no title menu: the title is named by its chapter menu.
    CDvdMenuTitleInfo* title = AddTitle();
    Model().SetTitleMenuEnabled(FALSE);
    Model().GetPage(0, 0)->GetPageLabelItem()->SetText(u"Our trip");
    CLabelPrintLink link(&m_doc);
    // No label program is installed in this test, so writing the file does not depend on finding
    // one.
    ASSERT_TRUE(link.WriteParamXml());
    // With no project to stand beside, the label folder goes into the Documents folder set by the
    // fixture.
    const std::string folder = (m_dir.Path() / "Documents" / "Label").string() + "/";
    EXPECT_EQ(Narrow(link.GetParamFilePath()), folder + "Param.xml");
    const std::vector<std::string> lines = ReadBack(folder + "Param.xml");
    for (const std::string& line : lines) {
        // The elements must be missing altogether; a blank value would be found here as well.
        EXPECT_FALSE(line.starts_with("dvdlabel/info/userName")) << line;
        EXPECT_FALSE(line.starts_with("dvdlabel/info/projectFile")) << line;
    }
    // Compares whole lines, so the value has to match and not just the path.
    const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("dvdlabel/info/tempFolder=" + folder));
    EXPECT_TRUE(has("dvdlabel/titles/useMenu=0"));
    EXPECT_TRUE(has("dvdlabel/titles/title/name=Our trip"));
    EXPECT_TRUE(has("dvdlabel/titles/title/chapters/name=Our trip"));
    (void)title;
}

TEST_F(LabelParamFileTest, AFolderOrDocumentThatCannotBeWrittenShowsTheMessageAndStartsNothing)
{
    AddTitle();
    InstallLabelPeer();
    CLabelPrintLink link(&m_doc);
    ASSERT_TRUE(link.FindLabelProgram());

    // The project's folder is a file: no label folder in it.
    WriteWholeFile(m_dir.Path() / "blocked", "x");
    // The parent of the project path is a plain file, so no directory can be created below it.
    ConnectEditor((m_dir.Path() / "blocked" / "Film.kvp").string(), "");
    EXPECT_FALSE(link.WriteParamXml());
    EXPECT_EQ(ShownMessage(), u"Failed to save output file.\n\nFile name : " + m_dir.Wide("blocked") + u"/Label/Param.xml");
    // After a failure the path is empty, and Launch answers 0 without starting the program.
    EXPECT_TRUE(link.GetParamFilePath().IsEmpty());
    EXPECT_EQ(link.Launch(), 0u);

    // Without the serializer library nothing is written.
    std::filesystem::remove(m_dir.Path() / "blocked");
    UnregisterModule(m_serializer);
    EXPECT_FALSE(link.WriteParamXml());
    // Put back before the checks, so a failing one cannot leave the library unregistered.
    m_serializer = RegisterVekSerializerModule();
    EXPECT_EQ(ShownMessage(), u"Failed to save output file.\n\nFile name : " + m_dir.Wide("blocked") + u"/Label/Param.xml");
    // The folder is made before the document is written and stays behind, empty of a Param.xml. It
    // has no number, since the first attempt created nothing.
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.Path() / "blocked" / "Label"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "blocked" / "Label" / "Param.xml"));
    EXPECT_TRUE(link.GetParamFilePath().IsEmpty());
    EXPECT_EQ(link.Launch(), 0u);
    // The peer writes this file when it runs, so its absence shows that it was never started.
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "record.txt"));
}

TEST(LabelVersionDetail, NamesUpToThreeFilesOfTheProgramsFolder)
{
    // This test does not use the fixture and has to register the resources itself.
    ASSERT_TRUE(RegisterDiscwrightResources());
    EXPECT_EQ(std::u16string(BuildVersionDetail().GetString()), u"Discwright.exe 1.5.0.0");

    // Files without version information count with a blank; missing ones
    // not at all.
    CTempDir dir;
    std::filesystem::create_directories(dir.Path() / "PlugIn");
    // Four files exist but only three are named: the search goes in a fixed order and stops before
    // Brellin.exe.
    for (const char* name : { "PlugIn/VekSystemExtension.tpi", "Kavel Lumen.exe", "Kavel Brisk.exe", "Brellin.exe" })
        WriteWholeFile(dir.Path() / name, "MZ");
    // Each name is followed by a blank and its version text, itself a blank here, and two more
    // blanks separate the entries. That makes four between names and two at the end.
    EXPECT_EQ(std::u16string(BuildVersionDetail(dir.Wide().c_str()).GetString()),
        u"PlugIn\\VekSystemExtension.tpi    Kavel Lumen.exe    Kavel Brisk.exe  ");
    // An empty text means that there is no such file, a single blank that the file has no version
    // information. This is how the list above tells them apart.
    EXPECT_EQ(std::u16string(GetFileVersionText(dir.Wide("Kavel.exe").c_str()).GetString()), u"");
    EXPECT_EQ(std::u16string(GetFileVersionText(dir.Wide("Brellin.exe").c_str()).GetString()), u" ");
}

// The title comes from a timeline in the editor, so its picture has to be asked for over the link
// and arrives later. WriteParamXml must have it before it returns, since the thumbnail is read
// right after.
TEST_F(LabelParamFileTest, AnEditorTitlesThumbnailWaitsForTheEditorsFrame)
{
    ConnectEditor((m_dir.Path() / "Film.kvp").string(), "Ann");
    // Sent and synchronised before the title is added, so the peer is ready to answer the first
    // request with a 16 by 8 picture.
    m_peer.Send("frames picture 16 8 0");
    ASSERT_TRUE(m_peer.Sync());
    const CString record = u"Dummy: ContentName=\"HEX:0041\" Width=16 Height=8 fps=29.97 frame=300 inframe=0 "
                           u"outframe=299 ID=\"00000001000000020000000300000004\" FileName=\"HEX:0061\"";
    Model().AddTitle(m_doc.AddTitleFromFile(record));
    CLabelPrintLink link(&m_doc);
    ASSERT_TRUE(link.WriteParamXml());
    EXPECT_FALSE(HostLinkFlags().FramesSynchronous);

    // The middle of the timeline, as the editor drew it.
    const std::optional<CPeerRequest> asked = m_peer.WaitRequest(HOST_REQ_FRAME);
    ASSERT_TRUE(asked.has_value());
    // The timeline runs from frame 0 to 299, and 299 / 2 cut to a whole number is 149. The frame
    // number is read at byte 16 of the request.
    EXPECT_EQ(HostReadWord(asked->payload.data() + 16), 149u);
    CImage thumbnail;
    // The label folder lies beside the project file, which is directly in the temporary folder.
    ASSERT_EQ(thumbnail.Load(m_dir.Wide("Label/Thumbnail-1.png").c_str()), S_OK);
    ASSERT_EQ(thumbnail.GetWidth(), 16);
    ASSERT_EQ(thumbnail.GetHeight(), 8);
    // Points in different rows and columns, the far corner among them, would show a picture that
    // is flipped or shifted.
    for (const POINT p : { POINT { 0, 0 }, POINT { 3, 0 }, POINT { 0, 5 }, POINT { 15, 7 } }) {
        const BYTE* pixel = static_cast<const BYTE*>(thumbnail.GetPixelAddress(p.x, p.y));
        // Only the green byte is compared with the brightness the peer drew for frame 149 at this
        // point.
        EXPECT_EQ(pixel[1], PeerPictureLuma(p.x, p.y, 149)) << p.x << "," << p.y;
    }
}
