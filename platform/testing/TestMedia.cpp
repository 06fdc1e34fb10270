/*
 * Runs ffmpeg and ffprobe as child processes to make media files for tests, and reads back what
 * such files hold. The makers turn an options struct into an argument vector in ffmpeg's order
 * (inputs, then stream maps and codecs, then muxer and output path) and hand it to RunTestProgram,
 * which throws unless the program exits with 0. The probes and the reference decode let the
 * program write a file into the folder and then load that file. ReadPictureNumbers, SplitTestFile
 * and ReadTestVideoLayout start no program. The calls share no state but the files in the folder,
 * so a name used twice there is written over.
 */
#include "platform/testing/TestMedia.h"

#include "platform/testing/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// POSIX leaves this declaration to the program. It is handed to the child below, so the child runs
// in the test's own environment.
extern char** environ;

namespace {

// For error messages only: the program itself gets the vector, so the quotes need not follow a
// shell's rules. An argument with a space is put in single quotes, the others stand as they are.
std::string CommandText(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty())
            text += ' ';
        text += argument.find(' ') == std::string::npos ? argument : "'" + argument + "'";
    }
    return text;
}

// Keeps the last 2000 bytes, since a program's final error stands at the end of its log; "..."
// marks that the front was dropped.
std::string LogTail(const std::filesystem::path& log)
{
    const std::string text = ReadWholeFile(log);
    constexpr size_t kTail = 2000;
    return text.size() <= kTail ? text : "..." + text.substr(text.size() - kTail);
}

// Reads the log at the moment of the throw, so the message still tells the cause after the test's
// folder has been removed.
[[noreturn]] void Fail(const std::vector<std::string>& arguments, const std::string& why,
    const std::filesystem::path& log)
{
    throw std::runtime_error(CommandText(arguments) + "\n" + why + "; log " + log.string() + ":\n" + LogTail(log));
}

// Owns the list of files the child opens in place of its standard streams. The destructor frees it
// also when Fail throws out of RunTestProgram. Copying is off because two owners would destroy the
// same list twice.
class CFileActions {
public:
    CFileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~CFileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    CFileActions(const CFileActions&) = delete;
    CFileActions& operator=(const CFileActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// The MPEG-1 system container wins over mpegVersion: with Mpeg1System and mpegVersion 2 the result
// is still mpeg1video.
const char* VideoCodec(const TestMediaOptions& options)
{
    const bool mpeg1 = options.container == TestContainer::Mpeg1System || options.mpegVersion == 1;
    return mpeg1 ? "mpeg1video" : "mpeg2video";
}

// Null means no audio. Callers must test for it before they add an audio input, as a null pointer
// cannot become a std::string argument.
const char* AudioCodec(TestAudio audio)
{
    switch (audio) {
    case TestAudio::MpegLayer2:
        return "mp2";
    case TestAudio::Ac3:
        return "ac3";
    case TestAudio::Lpcm:
        return "pcm_s16be"; // the program stream muxer writes it as DVD LPCM
    case TestAudio::None:
        break;
    }
    return nullptr;
}

// A video elementary stream has no container, and its muxer carries the same name as the codec, so
// that case falls out of the switch to the last line.
const char* MuxerOf(const TestMediaOptions& options)
{
    switch (options.container) {
    case TestContainer::DvdProgram:
        return "dvd";
    case TestContainer::Mpeg1System:
        return "mpeg";
    case TestContainer::Transport:
        return "mpegts";
    case TestContainer::VideoOnly:
        break;
    }
    // Compares the text, because == on two const char* would compare addresses.
    return std::strcmp(VideoCodec(options), "mpeg1video") == 0 ? "mpeg1video" : "mpeg2video";
}

// Length of `frames` pictures as text for ffmpeg. 6 frames give 6 / 25 = 0.24 in PAL and 6 * 1001
// / 30000 = 0.2002 otherwise. The floating-point constants keep the division from being cut to
// whole seconds.
std::string SecondsOf(int frames, bool pal)
{
    std::ostringstream seconds;
    seconds << (pal ? frames / 25.0 : frames * 1001.0 / 30000.0);
    return seconds.str();
}

// The ffmpeg command of a clip up to its muxer: the picture, then one tone
// per audio track.
std::vector<std::string> ClipArguments(const TestClipOptions& options)
{
    // testsrc2 has no length here and would run on for ever; -frames:v below ends the picture.
    const std::string source = std::string("testsrc2=size=720x") + (options.pal ? "576:rate=25" : "480:rate=30000/1001");
    std::vector<std::string> arguments { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
        "lavfi", "-i", source };
    // Each track is an input of its own with its own pitch, so tracks can be told apart: 500, 750,
    // 1000 and 1250 Hz for four tracks. The duration matches the picture, as -frames:v does not
    // limit audio.
    for (int track = 0; track < options.audioTracks; ++track) {
        arguments.insert(arguments.end(), { "-f", "lavfi", "-i",
                                              "sine=frequency=" + std::to_string(500 + 250 * track)
                                                  + ":sample_rate=48000:duration=" + SecondsOf(options.frames, options.pal) });
    }
    // Maps must follow all inputs. Input 0 is the picture, so audio track 0 is input 1, track 1 is
    // input 2 and so on. The explicit maps are needed because ffmpeg by default would take just
    // one audio stream.
    arguments.insert(arguments.end(), { "-map", "0:v", "-frames:v", std::to_string(options.frames) });
    for (int track = 0; track < options.audioTracks; ++track)
        arguments.insert(arguments.end(), { "-map", std::to_string(track + 1) + ":a" });
    switch (options.video) {
    case TestClipVideo::Mpeg2LongGop:
    case TestClipVideo::Mpeg2Intra: {
        const bool intra = options.video == TestClipVideo::Mpeg2Intra;
        arguments.insert(arguments.end(), { "-c:v", "mpeg2video", "-pix_fmt", "yuv420p", "-b:v", "4M", "-g",
                                              intra ? "1" : "3", "-bf", intra ? "0" : "1", "-sc_threshold",
                                              "1000000000", "-flags:v", "+bitexact+cgop" });
        break;
    }
    case TestClipVideo::Dv25:
        arguments.insert(arguments.end(), { "-c:v", "dvvideo", "-pix_fmt", options.pal ? "yuv420p" : "yuv411p" });
        break;
    case TestClipVideo::Dv50:
        arguments.insert(arguments.end(), { "-c:v", "dvvideo", "-pix_fmt", "yuv422p" });
        break;
    }
    if (options.audioTracks > 0)
        arguments.insert(arguments.end(), { "-c:a", "pcm_s16le", "-ac", "1", "-flags:a", "+bitexact" });
    if (!options.startTimecode.empty())
        arguments.insert(arguments.end(), { "-timecode", options.startTimecode });
    // Keeps version and time dependent data out of the file, so that the same options give the
    // same bytes with the same ffmpeg.
    arguments.insert(arguments.end(), { "-fflags", "+bitexact" });
    return arguments;
}

// Shared by the GXF and MXF makers, which differ only in the muxer. The muxer and path are added
// last because ffmpeg applies options to the output file that follows them.
std::filesystem::path MakeClip(const std::filesystem::path& folder, const std::string& name,
    const TestClipOptions& options, const char* muxer)
{
    const std::filesystem::path media = folder / name;
    std::vector<std::string> arguments = ClipArguments(options);
    arguments.insert(arguments.end(), { "-f", muxer, media.string() });
    RunTestProgram(arguments, folder / ("ffmpeg-" + name + ".log"));
    return media;
}

} // namespace

std::filesystem::path MakeGxfTestMedia(const std::filesystem::path& folder, const std::string& name,
    const TestClipOptions& options)
{
    // Checked before anything is run, so a refused call leaves no file or log behind.
    if (options.audioTracks < 0 || options.audioTracks > 4)
        throw std::invalid_argument("a GXF test clip has at most four audio tracks");
    return MakeClip(folder, name, options, "gxf");
}

std::filesystem::path MakeMxfTestMedia(const std::filesystem::path& folder, const std::string& name,
    const TestClipOptions& options)
{
    return MakeClip(folder, name, options, "mxf");
}

std::filesystem::path MakeDvTestMedia(const std::filesystem::path& folder, const std::string& name, bool pal,
    bool audio, int frames)
{
    const std::filesystem::path media = folder / name;
    std::vector<std::string> arguments { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
        "lavfi", "-i", std::string("testsrc2=size=720x") + (pal ? "576:rate=25" : "480:rate=30000/1001") };
    // This tone has no duration: the -t further down ends both picture and sound.
    if (audio)
        arguments.insert(arguments.end(), { "-f", "lavfi", "-i", "sine=sample_rate=48000" });
    arguments.insert(arguments.end(), { "-c:v", "dvvideo", "-pix_fmt", pal ? "yuv420p" : "yuv411p" });
    // The DV muxer wants each frame's audio at hand: a length in time, not
    // a frame count, keeps the two streams together.
    if (audio)
        arguments.insert(arguments.end(), { "-c:a", "pcm_s16le", "-ac", "2" });
    // As an output option, -t limits both streams. 4 frames are 0.16 seconds in PAL.
    arguments.insert(arguments.end(), { "-t", SecondsOf(frames, pal), "-fflags", "+bitexact", "-f", "dv", media.string() });
    RunTestProgram(arguments, folder / ("ffmpeg-" + name + ".log"));
    return media;
}

// Starts the program, waits for it and turns each kind of failure into an exception: not started,
// not waited for, ended by a signal, or a non-zero exit status. It returns only after the child
// has ended, so callers may read the output file at once.
void RunTestProgram(const std::vector<std::string>& arguments, const std::filesystem::path& log,
    const std::filesystem::path& output)
{
    if (arguments.empty())
        throw std::invalid_argument("no program to run");
    CFileActions actions;
    const std::string logPath = log.string();
    // Without `output`, standard output and standard error both go to the log. Both paths are kept
    // in named strings so that the c_str() pointers stay valid up to the spawn.
    const std::string outputPath = output.empty() ? logPath : output.string();
    // Standard input is empty, so a program that asks a question gets end of file instead of
    // hanging the test.
    posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
    // An output file is emptied first, so that a second run leaves nothing of the first in it. The
    // log is opened twice in the shared case, and O_APPEND makes both streams write at its end
    // rather than over each other.
    posix_spawn_file_actions_addopen(actions.Get(), 1, outputPath.c_str(),
        O_WRONLY | O_CREAT | (output.empty() ? O_APPEND : O_TRUNC), 0600);
    posix_spawn_file_actions_addopen(actions.Get(), 2, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);

    std::vector<char*> argv;
    // The spawn call wants char* but does not write to the strings. The pointers refer into
    // `arguments`, which outlives the call.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The argument list must end with a null pointer.
    argv.push_back(nullptr);

    pid_t child = 0;
    // The error comes back as the return value, not in errno, which is why strerror gets
    // `started`.
    const int started = posix_spawnp(&child, argv[0], actions.Get(), nullptr, argv.data(), environ);
    if (started != 0)
        Fail(arguments, std::string("cannot start: ") + std::strerror(started), log);
    int status = 0;
    // A signal that reaches the test process can break off the wait with EINTR; the child is still
    // running then, so wait again.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            Fail(arguments, std::string("cannot wait: ") + std::strerror(errno), log);
    }
    // Must come before WEXITSTATUS, which has a meaning only for a child that exited. Stopped
    // children are not reported without WUNTRACED, so what is left here is death by a signal.
    if (!WIFEXITED(status))
        Fail(arguments, "ended by signal " + std::to_string(WTERMSIG(status)), log);
    if (WEXITSTATUS(status) != 0)
        Fail(arguments, "exit status " + std::to_string(WEXITSTATUS(status)), log);
}

TestMediaOptions NtscDvdMedia()
{
    TestMediaOptions options;
    options.container = TestContainer::DvdProgram;
    options.audio = TestAudio::MpegLayer2;
    return options;
}

// Built on the NTSC set, so a change to container or audio there applies here too; only height and
// rate differ.
TestMediaOptions PalDvdMedia()
{
    TestMediaOptions options = NtscDvdMedia();
    options.height = 576;
    options.rateNumerator = 25;
    options.rateDenominator = 1;
    return options;
}

std::filesystem::path MakeTestMedia(const std::filesystem::path& folder, const std::string& name,
    const TestMediaOptions& options)
{
    const std::filesystem::path media = folder / name;
    const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
    const std::string rate = std::to_string(options.rateNumerator) + "/" + std::to_string(options.rateDenominator);
    // The cast comes first so the whole sum is done in double: 36 * 1001 / 30000 = 1.2012 seconds.
    const double seconds = static_cast<double>(options.frames) * options.rateDenominator / options.rateNumerator;

    // Numbered pictures: eight columns, column i bright when bit i of the
    // picture's number is set.
    const std::string source = options.numbered
        ? "color=c=black:size=" + size + ":rate=" + rate
            + ",geq=lum='if(mod(floor(N/pow(2,floor(X*8/W))),2),235,16)':cb=128:cr=128"
        : "testsrc2=size=" + size + ":rate=" + rate;
    std::vector<std::string> arguments { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
        "lavfi", "-i", source };
    // An elementary stream cannot hold sound, so options.audio is ignored there.
    const char* audioCodec = options.container == TestContainer::VideoOnly ? nullptr : AudioCodec(options.audio);
    if (audioCodec != nullptr) {
        std::ostringstream sine;
        sine << "sine=frequency=1000:sample_rate=48000:duration=" << seconds;
        arguments.insert(arguments.end(), { "-f", "lavfi", "-i", sine.str() });
    }
    arguments.insert(arguments.end(), { "-map", "0:v", "-frames:v", std::to_string(options.frames), "-c:v",
        VideoCodec(options), "-pix_fmt", "yuv420p", "-b:v", options.videoBitrate, "-g",
        std::to_string(options.gopSize), "-bf", std::to_string(options.bFrames),
        // No scene-change pictures: the GOP pattern stays what the test asked for.
        "-sc_threshold", "1000000000", "-flags:v", options.closedGop ? "+bitexact+cgop" : "+bitexact", "-aspect",
        options.wide ? "16:9" : "4:3" });
    // Caps the rate for the DVD container only; the other containers get just the average from
    // videoBitrate.
    if (options.container == TestContainer::DvdProgram)
        arguments.insert(arguments.end(), { "-maxrate", "9000k", "-bufsize", "1835k" });
    if (audioCodec != nullptr) {
        arguments.insert(arguments.end(), { "-map", "1:a", "-c:a", audioCodec, "-ac", "2", "-flags:a", "+bitexact" });
        // PCM has no bit rate to choose: it follows from sample rate, sample size and channels.
        if (options.audio != TestAudio::Lpcm)
            arguments.insert(arguments.end(), { "-b:a", "192k" });
    }
    arguments.insert(arguments.end(), { "-fflags", "+bitexact", "-f", MuxerOf(options), media.string() });
    RunTestProgram(arguments, folder / ("ffmpeg-" + name + ".log"));
    return media;
}

// Works in three steps: encode a numbered elementary stream, cut its first GOP off at byte level,
// then put the rest into a program stream without encoding again. `options` is taken by value, so
// the changes made here do not reach the caller.
std::filesystem::path MakeOpenStartTestMedia(const std::filesystem::path& folder, const std::string& name,
    TestMediaOptions options, int* firstNumber)
{
    // The first encode is video only, so the sound is added when the cut stream is muxed.
    const TestAudio audio = options.audio;
    options.container = TestContainer::VideoOnly;
    options.closedGop = false;
    options.numbered = true;
    const std::filesystem::path whole = MakeTestMedia(folder, name + "-whole.m2v", options);
    const std::string stream = ReadWholeFile(whole);
    const TestVideoLayout layout = ReadTestVideoLayout(stream);
    // Needs a second GOP that is open, and at least one more after it. Otherwise the cut would not
    // give the wanted start, and the test would check something else without notice.
    if (layout.gops.size() < 3 || layout.gops[1].closed)
        throw std::runtime_error("no open second GOP in " + whole.string());
    // The first GOP's sequence header goes in front of the second GOP.
    const std::string cut = layout.sequenceHeader + stream.substr(layout.gops[1].offset);
    const std::filesystem::path elementary = folder / (name + "-cut.m2v");
    WriteWholeFile(elementary, cut);
    const std::filesystem::path media = folder / name;
    std::vector<std::string> arguments { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
        "mpegvideo", "-i", elementary.string() };
    const char* audioCodec = AudioCodec(audio);
    if (audioCodec != nullptr) {
        std::ostringstream sine;
        sine << "sine=frequency=1000:sample_rate=48000:duration="
             << static_cast<double>(options.frames) * options.rateDenominator / options.rateNumerator;
        // The tone is as long as the uncut stream; -shortest ends it with the shorter picture.
        arguments.insert(arguments.end(), { "-f", "lavfi", "-i", sine.str(), "-map", "0:v", "-map", "1:a", "-c:a",
                                              audioCodec, "-ac", "2", "-shortest" });
    }
    // Copying is essential: a new encode would replace the B pictures whose reference is gone.
    arguments.insert(arguments.end(), { "-c:v", "copy", "-fflags", "+bitexact", "-f", "dvd", media.string() });
    RunTestProgram(arguments, folder / ("ffmpeg-" + name + ".log"));
    // The pictures cut away are exactly those numbered below this one, so it is the offset from a
    // frame's place in the result to its drawn number. Null is allowed when the caller does not
    // want it.
    if (firstNumber != nullptr)
        *firstNumber = layout.gops[1].firstFrame;
    return media;
}

// Reads only the luma plane, which comes first in a yuv420p picture. Numbers are recovered modulo
// 256, as there are eight columns.
std::vector<int> ReadPictureNumbers(const std::string& pictures, int width, int height)
{
    // Luma takes width * height bytes and the two chroma planes a quarter of that each: 720 x 480
    // gives 518400.
    const size_t pictureBytes = static_cast<size_t>(width) * height * 3 / 2;
    std::vector<int> numbers;
    // The test for zero keeps an empty picture size from looping for ever. A partial picture at
    // the end is left out.
    for (size_t at = 0; pictureBytes > 0 && at + pictureBytes <= pictures.size(); at += pictureBytes) {
        int number = 0;
        // Stops at the first unclear column, since -1 already has all bits set and must not be
        // mixed with later ones.
        for (int bit = 0; bit < 8 && number >= 0; ++bit) {
            // The middle half of the column, away from its edges.
            const int left = bit * width / 8 + width / 32;
            // For width 720, column 0 spans 0 to 89 and is sampled from 22 up to 68, so blur from
            // coding at the borders does not count.
            const int right = (bit + 1) * width / 8 - width / 32;
            long sum = 0;
            long count = 0;
            for (int y = height / 8; y < height - height / 8; y += 4) {
                for (int x = left; x < right; x += 4) {
                    sum += static_cast<unsigned char>(pictures[at + static_cast<size_t>(y) * width + x]);
                    ++count;
                }
            }
            const long mean = count > 0 ? sum / count : 0;
            // Bright columns lie near 235 and dark ones near 16. A mean from 71 to 180 is neither,
            // as when two pictures are blended, and makes the number -1.
            if (mean > 180)
                number |= 1 << bit;
            else if (mean > 70)
                number = -1;
        }
        numbers.push_back(number);
    }
    return numbers;
}

std::vector<std::filesystem::path> SplitTestFile(const std::filesystem::path& source,
    const std::filesystem::path& folder, const std::string& name, const std::vector<size_t>& sizes)
{
    const std::string bytes = ReadWholeFile(source);
    std::vector<std::filesystem::path> pieces;
    size_t offset = 0;
    // Writes the next `length` bytes and moves offset on. The piece's name depends on how many
    // came before, so the calls must run in file order.
    const auto write = [&](size_t length) {
        std::string pieceName = name;
        if (!pieces.empty()) {
            char suffix[16];
            // The first piece has no suffix, so the second is .000: sizes 10 and 20 on a 50-byte
            // file give "name" (10), "name.000" (20) and "name.001" (the last 20).
            std::snprintf(suffix, sizeof suffix, ".%03zu", pieces.size() - 1);
            pieceName += suffix;
        }
        const std::filesystem::path piece = folder / pieceName;
        WriteWholeFile(piece, bytes.substr(offset, length));
        offset += length;
        pieces.push_back(piece);
    };
    for (const size_t size : sizes) {
        // offset never passes the file's size, so the subtraction cannot wrap. Pieces written
        // before a size that does not fit stay in the folder.
        if (size > bytes.size() - offset)
            throw std::invalid_argument("pieces larger than " + source.string());
        write(size);
    }
    if (offset < bytes.size())
        write(bytes.size() - offset);
    return pieces;
}

std::string DecodeReferenceFrames(const std::filesystem::path& folder, const std::filesystem::path& media,
    const std::string& pixelFormat)
{
    // The pixel format is part of the name, so decodes of one file into two formats do not
    // overwrite each other.
    const std::string stem = media.filename().string() + "-" + pixelFormat;
    const std::filesystem::path raw = folder / (stem + ".raw");
    // passthrough stops ffmpeg from repeating or dropping frames to even out the timing, which
    // would shift the pictures a test compares.
    RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", media.string(), "-map",
                       "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", pixelFormat, raw.string() },
        folder / ("ffmpeg-" + stem + ".log"));
    return ReadWholeFile(raw);
}

TestMediaProbe ProbeTestMedia(const std::filesystem::path& folder, const std::filesystem::path& media)
{
    const std::string stem = "ffprobe-" + media.filename().string();
    const std::filesystem::path report = folder / (stem + ".txt");
    // The report gets only standard output; error messages go to the log and cannot be mistaken
    // for report lines.
    RunTestProgram({ "ffprobe", "-v", "error", "-show_entries",
                       "format=format_name:stream=codec_name,codec_type,width,height,display_aspect_ratio,r_frame_rate",
                       "-of", "default", media.string() },
        folder / (stem + ".log"), report);

    TestMediaProbe probe;
    std::istringstream lines(ReadWholeFile(report));
    std::string line;
    // Set at codec_type and cleared at the next [STREAM]. It relies on ffprobe printing codec_type
    // ahead of width, height and the rest.
    bool firstVideo = false; // the lines belong to the first video stream
    bool videoSeen = false;
    bool inProgram = false; // a transport stream's programs list their streams again
    while (std::getline(lines, line)) {
        // Both marks are handled before the skip, or the closing one would be passed over and the
        // rest of the report lost.
        if (line == "[PROGRAM]" || line == "[/PROGRAM]")
            inProgram = line == "[PROGRAM]";
        if (inProgram)
            continue;
        if (line == "[STREAM]")
            firstVideo = false;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "format_name") {
            probe.formatName = value;
        } else if (key == "codec_name") {
            // Taken before the stream's type is known, so audio and other streams are listed too.
            probe.codecs.push_back(value);
        } else if (key == "codec_type" && value == "video" && !videoSeen) {
            firstVideo = videoSeen = true;
        } else if (firstVideo && key == "width") {
            probe.width = std::stoi(value);
        } else if (firstVideo && key == "height") {
            probe.height = std::stoi(value);
        } else if (firstVideo && key == "display_aspect_ratio") {
            probe.displayAspect = value;
        } else if (firstVideo && key == "r_frame_rate") {
            probe.frameRate = value;
        }
    }
    return probe;
}

// Walks the start codes (00 00 01 and a code byte) once, carrying the last sequence header along
// until a GOP header claims it. Pictures ahead of the first GOP header are not recorded.
TestVideoLayout ReadTestVideoLayout(const std::string& stream)
{
    TestVideoLayout layout;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(stream[i]); };
    constexpr size_t kNone = std::string::npos;
    size_t sequenceHeader = kNone; // a sequence header followed so far only by its extensions
    // Eight bytes must remain, because a GOP header is read up to byte i + 7.
    for (size_t i = 0; i + 8 <= stream.size(); ++i) {
        if (byte(i) != 0 || byte(i + 1) != 0 || byte(i + 2) != 1)
            continue;
        const unsigned code = byte(i + 3);
        const bool headerPart = code == 0xB5 || code == 0xB2; // extensions, user data
        // The first code that is neither extension nor user data ends the header. It is stored
        // once, so later repeats do not replace it.
        if (sequenceHeader != kNone && !headerPart && layout.sequenceHeader.empty())
            layout.sequenceHeader = stream.substr(sequenceHeader, i - sequenceHeader);
        if (code == 0xB8) {
            TestVideoGop gop;
            gop.offset = i;
            gop.headerOffset = sequenceHeader != kNone ? sequenceHeader : i;
            // In a GOP header 25 bits of time code follow the start code, then the closed flag:
            // the second highest bit of the fourth byte.
            gop.closed = (byte(i + 7) & 0x40) != 0;
            // Display numbers run on from GOP to GOP: after a GOP that starts at 0 and holds 12
            // pictures, the next starts at 12.
            if (!layout.gops.empty())
                gop.firstFrame = layout.gops.back().firstFrame + layout.gops.back().pictures;
            layout.gops.push_back(gop);
        } else if (code == 0x00 && !layout.gops.empty()) {
            // The temporal reference has 10 bits, 8 in the first byte and 2 at the top of the
            // second; the picture type is the next 3. Bytes 00 90 give reference 2 and type 2, a P
            // picture, so in a GOP starting at 12 it is frame 14.
            const int temporalReference = (byte(i + 4) << 2) | (byte(i + 5) >> 6);
            TestVideoGop& gop = layout.gops.back();
            layout.pictures.push_back(TestVideoPicture { i, gop.firstFrame + temporalReference, (byte(i + 5) >> 3) & 7 });
            ++gop.pictures;
        }
        // Runs after the GOP branch, which still needs the old value. Extensions and user data
        // leave it alone; another code ends the link between a sequence header and a later GOP.
        if (code == 0xB3)
            sequenceHeader = i;
        else if (!headerPart)
            sequenceHeader = kNone;
        // With the loop's own step this moves past the four bytes of the start code.
        i += 3;
    }
    return layout;
}

std::map<std::string, std::string> ProbeFlat(const std::filesystem::path& folder,
    const std::filesystem::path& media, const std::string& entries, bool countPackets)
{
    std::vector<std::string> arguments { "ffprobe", "-v", "error" };
    if (countPackets)
        arguments.push_back("-count_packets");
    arguments.insert(arguments.end(), { "-show_entries", entries, "-of", "flat", media.string() });
    // The name is fixed, so each call in a folder replaces the last output, while the log grows.
    // The result is in memory by then, so earlier maps are not affected.
    const std::filesystem::path output = folder / "ffprobe-flat.txt";
    RunTestProgram(arguments, folder / "ffprobe-flat.log", output);
    std::map<std::string, std::string> values;
    std::istringstream lines(ReadWholeFile(output));
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        // Only the first '=' splits the line, so a value may hold more of them. Strings come in
        // quotes and numbers do not, hence the test before taking them off.
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        values[line.substr(0, equals)] = value;
    }
    return values;
}

namespace {

// Red, blue, green by the second, drawn in RGB before the encoder's
// conversion to YUV.
std::string ColourStepsFilter()
{
    // eq gives 1 or 0, so one channel is full and the others empty. At T = 4.2, floor is 4 and 4
    // mod 3 is 1, which lights blue.
    return "format=rgb24,geq=r='255*eq(mod(floor(T),3),0)':g='255*eq(mod(floor(T),3),2)':"
           "b='255*eq(mod(floor(T),3),1)'";
}

} // namespace

std::filesystem::path MakeAvchdTestMedia(const std::filesystem::path& folder, const std::string& name,
    const TestAvchdOptions& options)
{
    const std::filesystem::path media = folder / name;
    const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
    const std::string rate = std::to_string(options.rateNumerator) + "/" + std::to_string(options.rateDenominator);
    std::ostringstream seconds;
    seconds << static_cast<double>(options.frames) * options.rateDenominator / options.rateNumerator;
    std::vector<std::string> arguments { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
        "lavfi", "-i",
        (options.colourEachSecond ? "color=c=black:size=" : "testsrc2=size=") + size + ":rate=" + rate };
    if (options.audio != TestAvchdAudio::None) {
        // One tone per channel, so that a channel lost or swapped shows.
        const bool surround = options.audio == TestAvchdAudio::Surround51;
        // One expression per channel, separated by '|', in the order of the 5.1 layout. The fourth
        // is the low-frequency channel, so it gets a low 80 Hz tone.
        const std::string tones = surround
            ? "sin(2*PI*440*t)|sin(2*PI*550*t)|sin(2*PI*660*t)|0.5*sin(2*PI*80*t)|sin(2*PI*770*t)|sin(2*PI*880*t)"
            : "sin(2*PI*440*t)|sin(2*PI*550*t)";
        arguments.insert(arguments.end(), { "-f", "lavfi", "-i",
                                              "aevalsrc=" + tones + ":c=" + (surround ? "5.1" : "stereo")
                                                  + ":s=48000:d=" + seconds.str() });
    }
    // A length in time, not a frame count, so that the audio is not cut
    // where the last picture ends.
    arguments.insert(arguments.end(), { "-map", "0:v", "-t", seconds.str(), "-vf",
                                          std::string(options.colourEachSecond ? ColourStepsFilter() + "," : "")
                                              + (options.interlaced ? "setfield=tff" : "setfield=prog"), "-c:v", "libx264",
                                          "-profile:v", "high", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-b:v",
                                          options.videoBitrate, "-g", "15", "-bf", "2", "-aspect",
                                          options.wide ? "16:9" : "4:3" });
    // Field coding must be asked of the encoder as well: setfield only marks the frames as top
    // field first.
    if (options.interlaced)
        arguments.insert(arguments.end(), { "-flags:v", "+ildct+ilme", "-x264-params", "interlaced=1:tff=1" });
    if (options.audio != TestAvchdAudio::None)
        arguments.insert(arguments.end(), { "-map", "1:a", "-t", seconds.str(), "-c:a", "ac3", "-b:a",
                                              options.audio == TestAvchdAudio::Surround51 ? "448k" : "256k" });
    // This mode puts four bytes in front of each 188-byte transport packet, which makes 192.
    arguments.insert(arguments.end(), { "-mpegts_m2ts_mode", "1", "-fflags", "+bitexact", "-f", "mpegts",
                                          media.string() });
    RunTestProgram(arguments, folder / ("ffmpeg-" + name + ".log"));
    if (options.cutShort) {
        // The tables and the first packets of the first picture, and half
        // a packet more.
        constexpr size_t kPacket = 192;
        const std::string bytes = ReadWholeFile(media);
        // 192 * 8 + 96 = 1632 bytes, so the file ends in the middle of its ninth packet. The
        // minimum keeps a shorter file whole.
        const size_t keep = std::min(bytes.size(), kPacket * 8 + kPacket / 2);
        WriteWholeFile(media, bytes.substr(0, keep));
    }
    return media;
}
