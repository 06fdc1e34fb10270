// The convert verb as a file manager starts it: the desktop entry the
// settings mode wrote, its Exec line expanded for a camera file with blanks
// in its name, runs the converter with "-c" on that file, which converts it.
#include "IntegrationFixture.h"

#include "platform/testing/TestMedia.h"

namespace {

class ShellVerb : public CTestInstallation { };

TEST_F(ShellVerb, TheConvertEntryStartsTheConverterOnTheFileWhichConvertsIt)
{
    PlaceFiltersBeside();
    ASSERT_EQ(InstallStep(), 2);
    TestAvchdOptions media;
    media.width = 640;
    media.height = 360;
    media.frames = 12;
    media.interlaced = false;
    media.audio = TestAvchdAudio::Stereo;
    media.videoBitrate = "1M";
    const fs::path folder = m_root.Path() / "card one";
    fs::create_directories(folder);
    const std::string clip = MakeAvchdTestMedia(folder, "day at the sea.MTS", media).string();

    const std::vector<std::string> command
        = ExpandExec(Applications() + "/" + avchd::kConvertEntryName, clip);
    ASSERT_EQ(command, (std::vector<std::string> { Converter(), "-c", clip }));
    EXPECT_EQ(Run(command), 1);
    const fs::path output = folder / "day at the sea.avi";
    ASSERT_TRUE(fs::exists(output));
    const TestMediaProbe probe = ProbeTestMedia(m_root.Path(), output);
    EXPECT_EQ(probe.formatName, "avi");
    EXPECT_EQ(probe.width, 640);
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

} // namespace
