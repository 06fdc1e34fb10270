// Frameforge on small camera-like streams: what ffprobe and ffmpeg read in
// the AVIs it writes, its refusals from both entries, cancelling, outputs
// that cannot be written, and the progress unit.

#include "makerlibs/frameforge/Frameforge.h"
#include "makerlibs/frameforge/FrameforgeConvert.h"
#include "makerlibs/frameforge/FrameforgeProgress.h"
#include "makerlibs/frameforge/tests/FrameforgeTestSupport.h"
#include "makerlibs/kxcodec/KxCodec.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Registry.h"
#include "platform/testing/SmallVolume.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the callback saw; the library calls it on the converting thread.
struct CReports {
    // Position and length as Record read them, in the units the library reports, one pair for each
    // progress report.
    std::vector<std::pair<uint32_t, uint32_t>> progress;
    std::vector<std::string> messages;
    std::vector<int> otherTypes;
    std::thread::id caller;
    bool otherThread { false };
    // The default of -1 never matches, because the index it is compared with starts at 0.
    int cancelAt { -1 }; // answer 0 to this progress report
};
// Record is a plain function that ignores its last argument, so what it sees goes here. A test
// that passes Record calls ResetReports before the conversion, or the reports of an earlier run
// would be counted too.
CReports g_reports;

// The type decides how the pointers are read: a progress report points at two 32-bit numbers, a
// message at a C string in the first pointer only. The answer 1 lets the conversion go on, 0
// cancels it.
int Record(int type, void* a, void* b, void*)
{
    // Only a flag is set here; the test body checks it after the conversion has returned.
    if (std::this_thread::get_id() != g_reports.caller)
        g_reports.otherThread = true;
    if (type == FRAMEFORGE_PROGRESS) {
        g_reports.progress.emplace_back(*static_cast<uint32_t*>(a), *static_cast<uint32_t*>(b));
        // The report just appended has index size - 1. With cancelAt 0 the first report makes the
        // size 1, so 1 - 1 matches and the answer is 0.
        return static_cast<int>(g_reports.progress.size()) - 1 == g_reports.cancelAt ? 0 : 1;
    }
    if (type == FRAMEFORGE_MESSAGE)
        g_reports.messages.emplace_back(static_cast<const char*>(a));
    else
        g_reports.otherTypes.push_back(type);
    return 1;
}

// Must run on the thread that then calls the conversion, since its id becomes the one Record
// compares with.
void ResetReports(int cancelAt = -1)
{
    g_reports = CReports {};
    g_reports.caller = std::this_thread::get_id();
    g_reports.cancelAt = cancelAt;
}

// Creates the key when it is missing, so it works before anything has read the preset. It returns
// void because ASSERT_EQ can only be used in such a function.
void SetPreset(DWORD preset)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKxSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegSetValueExW(key, u"preset", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&preset), sizeof preset);
    RegCloseKey(key);
}

// Opens the key without creating it, unlike ReadKxPreset, so looking does not change what a test
// is about to check. A missing key and a missing value both come back as nullopt.
std::optional<DWORD> StoredPreset()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKxSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD preset = 0;
    DWORD bytes = sizeof preset;
    const LONG read = RegQueryValueExW(key, u"preset", nullptr, nullptr, reinterpret_cast<BYTE*>(&preset), &bytes);
    RegCloseKey(key);
    return read == ERROR_SUCCESS ? std::optional<DWORD>(preset) : std::nullopt;
}

// A clip of 20 pictures, which keeps encoding and PSNR decoding short: 0.8 s at 25 a second, about
// 0.67 s at 30000/1001.
TestAvchdOptions Small(int width, int height, bool interlaced, bool pal, TestAvchdAudio audio)
{
    TestAvchdOptions options;
    options.width = width;
    options.height = height;
    options.interlaced = interlaced;
    options.rateNumerator = pal ? 25 : 30000;
    options.rateDenominator = pal ? 1 : 1001;
    options.audio = audio;
    options.frames = 20;
    options.videoBitrate = "1M";
    return options;
}

// One conversion: the clip and arguments going in, then what ffprobe must say of the result.
struct CConversionCase {
    const char* name;
    const char* file;
    TestAvchdOptions media;
    const char* mix;
    int threads;
    std::optional<DWORD> preset; // none: the value is missing
    const char* tag;
    const char* aspect;          // display
    // Pixel shape, which differs from 1:1 when the stored picture is anamorphic: 240x180 with 4:3
    // pixels is shown as wide as 320, and 320:180 is 16:9.
    const char* sampleAspect;
    const char* fieldOrder;
    int channels;                // 0: no audio stream
};

// Lets GoogleTest print a failing case by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const CConversionCase& c) { return out << c.name; }

class FrameforgeConversion : public CFrameforgeTest, public ::testing::WithParamInterface<CConversionCase> {};

TEST_P(FrameforgeConversion, KeepsPictureShapeFramesAndSoundDuration)
{
    const CConversionCase& c = GetParam();
    // Written before the conversion starts, as the expected tag and PSNR floor depend on it.
    // Without a preset the registry stays empty and the default step 2 applies.
    if (c.preset)
        SetPreset(*c.preset);
    const fs::path source = MakeAvchdTestMedia(Folder(), c.file, c.media);
    const fs::path avi = Folder() / "out.avi";
    ResetReports();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Convert(source, avi, c.mix, c.threads, &Record), FRAMEFORGE_OK);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Not const, because operator[] is used below: a fact ffprobe did not give reads as an empty
    // string and fails its comparison instead of throwing.
    auto streams = ProbeAvi(avi);
    EXPECT_EQ(streams["format.format_name"], "avi");
    EXPECT_EQ(streams["streams.stream.0.codec_name"], "prores");
    EXPECT_EQ(streams["streams.stream.0.codec_tag_string"], c.tag);
    EXPECT_EQ(streams["streams.stream.0.width"], std::to_string(c.media.width));
    EXPECT_EQ(streams["streams.stream.0.height"], std::to_string(c.media.height));
    EXPECT_EQ(streams["streams.stream.0.display_aspect_ratio"], c.aspect);
    EXPECT_EQ(streams["streams.stream.0.sample_aspect_ratio"], c.sampleAspect);
    // One packet for each source picture, so none was dropped or doubled on the way.
    EXPECT_EQ(streams["streams.stream.0.nb_read_packets"], std::to_string(c.media.frames));
    EXPECT_EQ(streams["streams.stream.0.r_frame_rate"],
        std::to_string(c.media.rateNumerator) + "/" + std::to_string(c.media.rateDenominator));
    EXPECT_EQ(FieldOrderOf(avi), c.fieldOrder);
    if (c.channels == 0) {
        // Asks with count, since a lookup by operator[] would insert the key.
        EXPECT_EQ(streams.count("streams.stream.1.codec_name"), 0u);
    } else {
        EXPECT_EQ(streams["streams.stream.1.codec_name"], "pcm_s16le");
        EXPECT_EQ(streams["streams.stream.1.sample_rate"], "48000");
        EXPECT_EQ(streams["streams.stream.1.channels"], std::to_string(c.channels));
        const auto original = ProbeFlat(Folder(), source, "stream=codec_type,duration", false);
        // The sound may differ from the source by one picture's time: 40 ms at 25 a second, about
        // 33 ms at 30000/1001.
        const double frame = static_cast<double>(c.media.rateDenominator) / c.media.rateNumerator;
        // nb_frames counts samples here, so dividing by the rate of 48000 gives seconds.
        EXPECT_NEAR(std::stod(streams["streams.stream.1.nb_frames"]) / 48000,
            std::stod(original.at("streams.stream.1.duration")), frame);
    }
    // Goes through the same clamping as the tag: preset 9 is held to the floor of step 3, a
    // missing preset to that of step 2.
    const double floor = KxStepOf(c.preset.value_or(kKxDefaultPreset)).minimumPsnr;
    // LowestPsnr gives -1 when the decoded sizes differ, which is below every floor, so a lost
    // picture fails here as well.
    EXPECT_GE(LowestPsnr(source, avi, c.media.width, c.media.height), floor);

    // Reports on the caller's thread, in order, ten a second (a busy
    // machine wakes the reporting thread late: half that rate is counted),
    // ending whole.
    EXPECT_FALSE(g_reports.otherThread);
    // Fatal on failure, because the lines below index the first and last report.
    ASSERT_GE(g_reports.progress.size(), 2u);
    // A conversion of 2 s must give at least 5 * 2 - 1 = 9 reports; below 0.6 s the bound of two
    // above is the stricter one.
    EXPECT_GE(static_cast<double>(g_reports.progress.size()), 5 * seconds - 1) << seconds << " s";
    // Compares neighbours: the position may stand still but not go back, and the length stays that
    // of the first report.
    for (size_t i = 1; i < g_reports.progress.size(); ++i) {
        EXPECT_GE(g_reports.progress[i].first, g_reports.progress[i - 1].first);
        EXPECT_EQ(g_reports.progress[i].second, g_reports.progress[0].second);
    }
    EXPECT_EQ(g_reports.progress.back().first, g_reports.progress.back().second);
    // The length equals the byte count because the clip is far below 4 GiB, where ScaleProgress
    // leaves sizes unscaled.
    EXPECT_EQ(g_reports.progress.back().second, fs::file_size(source));
    EXPECT_TRUE(g_reports.otherTypes.empty());
    EXPECT_TRUE(g_reports.messages.empty());
    // Nothing but the output is left beside it.
    for (const auto& entry : fs::directory_iterator(Folder()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// The cases vary several things at once: mixing 5.1 down or keeping it, stereo that "3/2" does not
// widen, no sound, both rates, thread counts from 0 to 256, and presets missing, in range and
// beyond the last step. The names become part of the test names, so they must be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Media, FrameforgeConversion,
    ::testing::Values(
        CConversionCase { "InterlacedSurroundDownMixed", "00000.MTS",
            Small(320, 180, true, false, TestAvchdAudio::Surround51), "2/0", 0, std::nullopt, "apcn", "16:9", "1:1",
            "tt", 2 },
        CConversionCase { "InterlacedSurroundKept", "00001.MTS",
            Small(320, 180, true, false, TestAvchdAudio::Surround51), "3/2", 2, 3, "apch", "16:9", "1:1", "tt", 6 },
        CConversionCase { "AnamorphicStereoStaysStereo", "00002.m2ts",
            Small(240, 180, false, true, TestAvchdAudio::Stereo), "3/2", 4, 0, "apco", "16:9", "4:3", "progressive",
            2 },
        CConversionCase { "PalInterlacedSilent", "00003.MTS", Small(320, 180, true, true, TestAvchdAudio::None),
            "2/0", 0, 1, "apcs", "16:9", "1:1", "tt", 0 },
        CConversionCase { "NarrowProgressiveStepBeyondLast", "00004.MTS",
            [] {
                // Small has no argument for the picture shape, so a lambda called on the spot
                // changes that one option. Without wide, 240x180 is shown as 4:3 with square
                // pixels.
                TestAvchdOptions options = Small(240, 180, false, false, TestAvchdAudio::Stereo);
                options.wide = false;
                return options;
            }(),
            "2/0", 256, 9, "apch", "4:3", "1:1", "progressive", 2 }),
    [](const auto& info) { return std::string(info.param.name); });

// Some cameras mark their pictures full-range; the decoder gives them in
// the full-range form of 4:2:0.
TEST_F(CFrameforgeTest, TakesFullRangePictures)
{
    // Encoded directly by ffmpeg, with yuvj420p as the full-range pixel format; 0.8 s at 25 a
    // second makes the 20 packets expected below.
    const fs::path source = Folder() / "full.MTS";
    RunTestProgram({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc2=size=320x180:rate=25", "-t", "0.8", "-c:v", "libx264", "-profile:v", "high",
                       "-pix_fmt", "yuvj420p", "-mpegts_m2ts_mode", "1", "-f", "mpegts", source.string() },
        Folder() / "full.log");
    const fs::path avi = Folder() / "full.avi";
    ASSERT_EQ(Convert(source, avi, "2/0"), FRAMEFORGE_OK);
    EXPECT_EQ(ProbeAvi(avi)["streams.stream.0.nb_read_packets"], "20");
    EXPECT_GE(LowestPsnr(source, avi, 320, 180), KxStepOf(kKxDefaultPreset).minimumPsnr);
}

TEST_F(CFrameforgeTest, MissingPresetIsWrittenAsTwo)
{
    // Must come first: ReadKxPreset stores the default, after which the value would no longer be
    // missing.
    EXPECT_FALSE(StoredPreset());
    EXPECT_EQ(ReadKxPreset(), 2u);
    EXPECT_EQ(StoredPreset(), 2u);
    // Zero is a real step, so this shows that a stored 0 is not mistaken for a missing value.
    SetPreset(0);
    EXPECT_EQ(ReadKxPreset(), 0u);
}

struct CRefusal {
    const char* name;
    ResultCode code;
};

// Every bad input goes through both entries, which must agree on the code.
TEST_F(CFrameforgeTest, BothEntriesRefuseWhatIsNoCameraStream)
{
    TestAvchdOptions cut = Small(320, 180, true, false, TestAvchdAudio::Surround51);
    cut.cutShort = true;
    MakeAvchdTestMedia(Folder(), "cut.MTS", cut);
    TestMediaOptions mpeg2;
    mpeg2.container = TestContainer::Transport;
    mpeg2.audio = TestAudio::Ac3;
    MakeTestMedia(Folder(), "mpeg2.ts", mpeg2);
    WriteWholeFile(Folder() / "empty.MTS", "");
    // No byte of this is 0x47, the sync byte of a transport stream, so there is no packet to find,
    // while the empty file ends before anything can be judged.
    WriteWholeFile(Folder() / "text.MTS", std::string(4096, 'x'));
    TestAvchdOptions mp2 = Small(320, 180, false, true, TestAvchdAudio::None);
    MakeAvchdTestMedia(Folder(), "silent.MTS", mp2);
    // The same video with MPEG audio beside it: not a camera's.
    RunTestProgram({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", (Folder() / "silent.MTS").string(), "-f",
                       "lavfi", "-i", "sine=sample_rate=48000:duration=0.8", "-map", "0:v", "-map", "1:a", "-c:v",
                       "copy", "-c:a", "mp2", "-shortest", "-mpegts_m2ts_mode", "1", "-f", "mpegts",
                       (Folder() / "mp2.MTS").string() },
        Folder() / "mp2.log");
    fs::create_directory(Folder() / "folder.MTS");

    const CRefusal refusals[] = {
        { "cut.MTS", FRAMEFORGE_E_END_OF_INPUT },
        { "empty.MTS", FRAMEFORGE_E_END_OF_INPUT },
        { "mpeg2.ts", FRAMEFORGE_E_FORMAT },
        { "text.MTS", FRAMEFORGE_E_FORMAT },
        { "mp2.MTS", FRAMEFORGE_E_FORMAT },
        { "missing.MTS", FRAMEFORGE_E_OPEN_INPUT },
        { "folder.MTS", FRAMEFORGE_E_OPEN_INPUT },
    };
    // All refusals share one output name, so the check for its absence also shows that no earlier
    // round left a file.
    for (const CRefusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        EXPECT_EQ(Prepare(Folder() / refusal.name), refusal.code);
        EXPECT_EQ(Convert(Folder() / refusal.name, Folder() / "out.avi", "2/0"), refusal.code);
        EXPECT_FALSE(fs::exists(Folder() / "out.avi"));
    }
    // The counterpart to mp2.MTS: the same video without the MPEG audio is accepted, so the audio
    // is what gets that file refused.
    EXPECT_EQ(Prepare(Folder() / "silent.MTS"), FRAMEFORGE_OK);
    EXPECT_EQ(Frameforge(nullptr, 0, 0, 0, 0, 0, 0, 0, 0), FRAMEFORGE_E_OPEN_INPUT);
    // ffmpeg reads "file:" as a protocol prefix and would open this existing file; the entry must
    // treat it as an input that cannot be opened.
    EXPECT_EQ(Prepare("file:" + (Folder() / "silent.MTS").string()), FRAMEFORGE_E_OPEN_INPUT);
}

// Packets lost in transit, a picture size that changes, and noise after
// the stream: converted around the damage, with the count of what was
// dropped said once, or ended with the code of the fault.
TEST_F(CFrameforgeTest, DamagedStreamsAreConvertedAroundTheDamageOrEndWithTheirCode)
{
    // A camera's transport packet is 188 bytes behind a 4-byte time stamp, so cutting at multiples
    // of 192 removes whole packets and keeps the rest aligned.
    constexpr size_t kPacket = 192;
    const std::string wide = ReadWholeFile(
        MakeAvchdTestMedia(Folder(), "wide.MTS", Small(320, 180, true, false, TestAvchdAudio::Surround51)));
    const std::string narrow = ReadWholeFile(
        MakeAvchdTestMedia(Folder(), "narrow.MTS", Small(240, 180, true, false, TestAvchdAudio::Surround51)));
    std::string lost;
    // The first 40 packets stay whole so that the stream can still be recognised; after them every
    // ninth is left out, beginning with packet 45, then 54 and 63.
    for (size_t at = 0, packet = 0; at + kPacket <= wide.size(); at += kPacket, ++packet) {
        if (packet < 40 || packet % 9 != 0)
            lost += wide.substr(at, kPacket);
    }
    std::string noisy = wide;
    // A fixed seed gives the same noise on each run. The bytes are taken from bit 16 up because
    // the low bits of such a generator repeat after short periods.
    unsigned seed = 12345;
    for (int i = 0; i < 65536; ++i) {
        seed = seed * 1103515245u + 12345u;
        noisy.push_back(static_cast<char>(seed >> 16));
    }
    struct CDamage {
        const char* name;
        std::string bytes;
        ResultCode code;
        // False means that messages are not checked, not that there must be none.
        bool dropsSaid;
    };
    const CDamage damages[] = {
        { "lost.MTS", lost, FRAMEFORGE_OK, true },
        { "resized.MTS", wide + narrow, FRAMEFORGE_E_BAD_STREAM, false },
        { "noisy.MTS", noisy, FRAMEFORGE_OK, false },
    };
    for (const CDamage& damage : damages) {
        SCOPED_TRACE(damage.name);
        WriteWholeFile(Folder() / damage.name, damage.bytes);
        const fs::path avi = Folder() / "out.avi";
        ResetReports();
        // Succeeds for the resized stream too, whose change of size comes only after the whole
        // first clip; the conversion is what meets it.
        EXPECT_EQ(Prepare(Folder() / damage.name), FRAMEFORGE_OK);
        EXPECT_EQ(Convert(Folder() / damage.name, avi, "2/0", 0, &Record), damage.code);
        // An output exists exactly when the conversion succeeded, so the failed one must not leave
        // a partial AVI.
        EXPECT_EQ(fs::exists(avi), damage.code == FRAMEFORGE_OK);
        if (damage.dropsSaid) {
            ASSERT_EQ(g_reports.messages.size(), 1u);
            EXPECT_NE(g_reports.messages[0].find("damaged packets were dropped"), std::string::npos);
        }
        if (damage.code == FRAMEFORGE_OK) {
            auto streams = ProbeAvi(avi);
            EXPECT_EQ(streams["streams.stream.0.codec_name"], "prores");
            EXPECT_EQ(streams["streams.stream.1.channels"], "2");
        }
        // Clears the shared output name, or the existence check of the next round could be met by
        // this file. Removing a file that is not there is no error.
        fs::remove(avi);
    }
}

TEST_F(CFrameforgeTest, ArgumentsOutsideTheirValuesAreInvalid)
{
    const fs::path source = MakeAvchdTestMedia(Folder(), "a.MTS", Small(160, 90, false, true, TestAvchdAudio::None));
    const std::string in = source.string();
    const std::string out = (Folder() / "out.avi").string();
    struct CArguments {
        int sampleBits;
        const char* mix;
        int mode;
        int threads;
    };
    // Each row has one bad value among good ones: the sample bits, an unknown mix, a null mix,
    // mode 0, and a negative thread count.
    const CArguments invalid[] = { { 8, "2/0", 2, 0 }, { 16, "5/1", 1, 0 }, { 16, nullptr, 1, 0 },
        { 16, "3/2", 0, 0 }, { 16, "2/0", 2, -1 } };
    // Calls the entry directly, because Convert fixes the sample bits at 16 and derives the mode
    // from the mix.
    for (const CArguments& a : invalid) {
        EXPECT_EQ(FrameforgeEx(in.c_str(), out.c_str(), a.sampleBits, a.mix, a.mode, 0, a.threads, 0, nullptr, 0, 0),
            FRAMEFORGE_E_PARAMETER);
    }
    EXPECT_FALSE(fs::exists(out));
    // The fixed values of arguments 6, 8, 10 and 11 change nothing.
    EXPECT_EQ(FrameforgeEx(in.c_str(), out.c_str(), 16, "3/2", 1, 0, 4, 2, nullptr, 0, 0), FRAMEFORGE_OK);
}

TEST_F(CFrameforgeTest, CancelAtFirstReportLeavesNoFileAndTheOldOutputAlone)
{
    const fs::path source
        = MakeAvchdTestMedia(Folder(), "a.MTS", Small(320, 180, true, false, TestAvchdAudio::Surround51));
    const fs::path avi = Folder() / "out.avi";
    ResetReports(0);
    EXPECT_EQ(Convert(source, avi, "2/0", 0, &Record), FRAMEFORGE_CANCELED);
    // No further report may follow the one that was answered with 0.
    EXPECT_EQ(g_reports.progress.size(), 1u);
    EXPECT_FALSE(fs::exists(avi));

    WriteWholeFile(avi, "an earlier conversion");
    ResetReports(0);
    EXPECT_EQ(Convert(source, avi, "2/0", 0, &Record), FRAMEFORGE_CANCELED);
    // The old content must survive, so the output cannot be truncated or replaced before the
    // conversion is complete.
    EXPECT_EQ(ReadWholeFile(avi), "an earlier conversion");
    // Part-way: the second report comes while the pictures are converted
    // (a clip of this size takes far longer than one report's interval).
    TestAvchdOptions longer = Small(1280, 720, true, false, TestAvchdAudio::Surround51);
    longer.frames = 60;
    const fs::path second = MakeAvchdTestMedia(Folder(), "b.MTS", longer);
    // The first report is answered with 1 and the second with 0, hence the two reports expected
    // below.
    ResetReports(1);
    EXPECT_EQ(Convert(second, avi, "3/2", 0, &Record), FRAMEFORGE_CANCELED);
    EXPECT_EQ(g_reports.progress.size(), 2u);
    EXPECT_EQ(ReadWholeFile(avi), "an earlier conversion");
    // A name starting with a dot is what these tests take for a leftover working file.
    for (const auto& entry : fs::directory_iterator(Folder()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

TEST_F(CFrameforgeTest, OutputThatCannotBeCreatedGivesMinusFourAndLeavesNothing)
{
    const fs::path source = MakeAvchdTestMedia(Folder(), "a.MTS", Small(160, 90, false, true, TestAvchdAudio::Stereo));
    fs::create_directory(Folder() / "taken.avi");
    // Among these are a parent folder that does not exist, a folder in the output's place, a path
    // below a regular file, a protocol prefix and a device.
    const std::string outputs[] = {
        (Folder() / "no-such-folder" / "out.avi").string(),
        (Folder() / "taken.avi").string(),
        (Folder() / "a.MTS" / "out.avi").string(),
        "file:" + (Folder() / "out.avi").string(),
        "/dev/null",
        "",
    };
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        EXPECT_EQ(Convert(source, output, "2/0"), FRAMEFORGE_E_CREATE_OUTPUT);
    }
    // A folder without the right to write (the owner of every right, root,
    // writes anyway).
    fs::create_directory(Folder() / "locked");
    fs::permissions(Folder() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Root passes the permission check, so the refusal can only be expected of other users.
    if (geteuid() != 0) {
        EXPECT_EQ(Convert(source, Folder() / "locked" / "out.avi", "2/0"), FRAMEFORGE_E_CREATE_OUTPUT);
    }
    // Without the write right the owner could not delete anything inside the folder either.
    fs::permissions(Folder() / "locked", fs::perms::owner_all);
    EXPECT_TRUE(geteuid() == 0 || fs::is_empty(Folder() / "locked"));
    // The longest name a file may have is still staged beside itself.
    const std::string longest(251, 'n');
    // 251 letters and ".avi" make 255 bytes, the usual limit for a file name, so a working name
    // made by lengthening this one would be refused.
    EXPECT_EQ(Convert(source, Folder() / (longest + ".avi"), "2/0"), FRAMEFORGE_OK);
    EXPECT_TRUE(fs::exists(Folder() / (longest + ".avi")));
    EXPECT_FALSE(fs::exists(Folder() / "no-such-folder"));
    // The folder in the output's place was neither replaced nor filled.
    EXPECT_TRUE(fs::is_empty(Folder() / "taken.avi"));
    for (const auto& entry : fs::directory_iterator(Folder()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// The staged file is made private; the finished AVI has the modes of the
// file it replaced, else those of a new file.
TEST_F(CFrameforgeTest, FinishedOutputHasTheModesOfANewOrTheReplacedFile)
{
    const fs::path source = MakeAvchdTestMedia(Folder(), "a.MTS", Small(160, 90, false, true, TestAvchdAudio::None));
    // The mask belongs to the whole process, so the former one is kept and put back after both
    // conversions. With 022 a new file gets 0666 less 022, which is 0644.
    const mode_t mask = umask(022);
    ASSERT_EQ(Convert(source, Folder() / "new.avi", "2/0"), FRAMEFORGE_OK);
    WriteWholeFile(Folder() / "old.avi", "before");
    // 0640 differs from the 0644 of a new file, so the check below can tell inherited modes from
    // default ones.
    fs::permissions(Folder() / "old.avi", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(Convert(source, Folder() / "old.avi", "2/0"), FRAMEFORGE_OK);
    umask(mask);
    struct stat made {};
    ASSERT_EQ(stat((Folder() / "new.avi").c_str(), &made), 0);
    // Masking with 07777 removes the file type bits that st_mode also holds.
    EXPECT_EQ(made.st_mode & 07777, 0644u);
    ASSERT_EQ(stat((Folder() / "old.avi").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0640u);
    // Shows that the file was really replaced, as an untouched one would have kept its modes too.
    EXPECT_NE(ReadWholeFile(Folder() / "old.avi"), "before");
}

TEST_F(CFrameforgeTest, FullVolumeGivesMinusSixAndLeavesNothing)
{
    const fs::path source
        = MakeAvchdTestMedia(Folder(), "a.MTS", Small(320, 180, true, false, TestAvchdAudio::Surround51));
    CSmallVolume volume(256);
    // Mounting may not be possible where the tests run; the test is then skipped, not failed.
    if (!volume.IsMounted())
        GTEST_SKIP() << "no small volume can be mounted here";
    EXPECT_EQ(Convert(source, volume.Path() / "out.avi", "3/2"), FRAMEFORGE_E_WRITE);
    // The unfinished output and any working file must be gone from the full volume.
    EXPECT_TRUE(fs::is_empty(volume.Path()));
}

TEST(FrameforgeProgress, UnitFitsThirtyTwoBitsForAnySize)
{
    struct CCase {
        uint64_t position;
        uint64_t length;
        uint32_t units;    // of the length
        uint32_t position32;
    };
    constexpr uint64_t kGiB = 1ull << 30;
    // The expected values follow from dividing by the smallest power of two that makes the length
    // fit 32 bits. 4 GiB - 1 just fits and stays; 12 GiB is still 6 GiB after halving, so it is
    // divided by 4, giving 3 GiB, and the position 3 GiB becomes 0.75 GiB. A position beyond the
    // length, 70 of 64 GiB, is held at the length.
    const CCase cases[] = {
        { 50, 100, 100, 50 },
        { 0, 0, 0, 0 },
        { 4 * kGiB - 1, 4 * kGiB - 1, 0xFFFFFFFFu, 0xFFFFFFFFu },
        { 2 * kGiB, 4 * kGiB, 2 * static_cast<uint32_t>(kGiB), static_cast<uint32_t>(kGiB) },
        { 3 * kGiB, 12 * kGiB, 3 * static_cast<uint32_t>(kGiB), static_cast<uint32_t>(3 * kGiB / 4) },
        { 70 * kGiB, 64 * kGiB, static_cast<uint32_t>(2 * kGiB), static_cast<uint32_t>(2 * kGiB) },
        { UINT64_MAX / 2, UINT64_MAX, 0xFFFFFFFFu, 0x7FFFFFFFu },
    };
    for (const CCase& c : cases) {
        const CProgressUnits units = ScaleProgress(c.position, c.length);
        EXPECT_EQ(units.length, c.units) << c.length;
        EXPECT_EQ(units.position, c.position32) << c.length;
        // The percentage the console computes stays that of the bytes.
        if (c.length > 0 && c.position <= c.length) {
            const double bytes = 100.0 * static_cast<double>(c.position) / static_cast<double>(c.length);
            // Scaling rounds by less than one unit in billions, far inside the tolerance. The
            // condition above leaves out the zero length, which would divide by zero, and the
            // position that was cut back.
            EXPECT_NEAR(100.0 * units.position / units.length, bytes, 0.01);
        }
    }
}

TEST(FrameforgeThreads, DecoderAndEncoderShareTheCoresGiven)
{
    struct CCase {
        int given;
        int decoder;
        int encoder;
    };
    // From 1 to 4 cores the decoder has one thread and the encoder the full number. At 8 and above
    // the two add up to the number given, and at 100 the decoder gets 16, not a quarter.
    const CCase cases[] = { { 0, 1, 1 }, { 1, 1, 1 }, { 2, 1, 2 }, { 3, 1, 3 }, { 4, 1, 4 }, { 8, 2, 6 },
        { 16, 4, 12 }, { 100, 16, 84 } };
    for (const CCase& c : cases) {
        const CThreadShare share = ShareThreads(c.given);
        EXPECT_EQ(share.decoder, c.decoder) << c.given;
        EXPECT_EQ(share.encoder, c.encoder) << c.given;
    }
}

TEST(FrameforgeModule, IsFoundByItsNameWithBothEntries)
{
    // Registering comes first, as the library is then looked up by name.
    RegisterFrameforgeModule();
    const HMODULE module = LoadLibraryA("Frameforge.dll");
    ASSERT_NE(module, nullptr);
    // Both lookups must give the very functions linked into the test, not wrappers around them.
    EXPECT_EQ(EntryAs<FrameforgeEntry>(GetProcAddress(module, "Frameforge")), &Frameforge);
    EXPECT_EQ(EntryAs<FrameforgeExEntry>(GetProcAddress(module, "FrameforgeEx")), &FrameforgeEx);
    FreeLibrary(module);
}

} // namespace
