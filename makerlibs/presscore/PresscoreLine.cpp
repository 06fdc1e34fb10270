/*
 * Turns Presscore's option line into a CPresscoreJob. The bytes are widened to UTF-16, split into
 * arguments, turned into UTF-8 and paired as option and value in a map. ParsePresscoreLine then
 * takes the known options out of that map, so that whatever remains is an error, and hands the
 * texts to small parsers that check form and range together. The job is filled along the way, so
 * its contents count only when the result is true.
 */
#include "makerlibs/presscore/PresscoreLine.h"

#include "makerlibs/ffmpeg/FfmpegMpegEncoder.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/Processes.h"

#include <charconv>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr int kMaxSide = 4095;         // what a sequence header and its extension can state
// LL keeps the product in 64 bits: 400 * 1073741823 is 429496729200, far beyond a 32-bit int.
constexpr int64_t kMaxBitrate = 400LL * 0x3FFFFFFF;
constexpr int kMaxGop = 1000;
constexpr int kMaxBFrames = 16;

// The whole text has to be the number: "6M" stops at the M and is refused. `value` may already be
// overwritten when the range check fails.
template <class T>
bool ParseNumber(std::string_view text, T& value, T low, T high)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

bool ParseSize(std::string_view text, int& width, int& height)
{
    // Split at the first x, so "720x480x2" leaves "480x2" as the height and fails.
    const size_t x = text.find('x');
    if (x == std::string_view::npos || !ParseNumber(text.substr(0, x), width, 16, kMaxSide)
        || !ParseNumber(text.substr(x + 1), height, 16, kMaxSide))
        return false;
    // 4:2:0 pictures have whole chroma samples.
    return width % 2 == 0 && height % 2 == 0;
}

// "25", "30000/1001": one of MPEG-2's eight rates.
bool ParseRate(std::string_view text, AVRational& rate)
{
    const size_t slash = text.find('/');
    int num = 0;
    int den = 1;
    // Without a slash, substr(0, npos) is the whole text and den stays 1.
    if (!ParseNumber(text.substr(0, slash), num, 1, 1000000))
        return false;
    if (slash != std::string_view::npos && !ParseNumber(text.substr(slash + 1), den, 1, 1000000))
        return false;
    // Lowest terms first, as the rate is looked up by its fraction: 50/2 becomes 25/1.
    av_reduce(&rate.num, &rate.den, num, den, 1000000);
    return MpegFrameRateCodeOf(rate) != 0;
}

bool ParseAspect(std::string_view text, long& code)
{
    static const std::map<std::string_view, long> kAspects { { "1:1", 1 }, { "4:3", 2 }, { "16:9", 3 },
        { "2.21:1", 4 } };
    const auto found = kAspects.find(text);
    if (found == kAspects.end())
        return false;
    code = found->second;
    return true;
}

} // namespace

std::string Latin1ToUtf8(std::string_view latin1)
{
    std::string out;
    out.reserve(latin1.size());
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            // Two bytes hold the character: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

bool ParsePresscoreLine(std::string_view latin1, CPresscoreJob& job)
{
    // Splitting by the command-line rules needs the line's characters: each
    // byte is the character of its number.
    std::u16string wide(latin1.begin(), latin1.end());
    // Where char is signed, 0xE9 was widened to 0xFFE9; the cast brings it back to 0x00E9.
    for (char16_t& c : wide)
        c = static_cast<char16_t>(static_cast<unsigned char>(c));
    std::vector<std::string> arguments;
    for (const CString& argument : SplitArgumentLine(wide.c_str())) {
        std::string utf8;
        if (!Utf16ToUtf8(std::u16string_view(argument.GetString(), argument.GetLength()), utf8))
            return false;
        arguments.push_back(std::move(utf8));
    }
    if (arguments.empty() || arguments.size() % 2 != 0)
        return false;

    std::map<std::string, std::string> values;
    for (size_t i = 0; i < arguments.size(); i += 2) {
        // emplace does not replace, so a repeated option shows up here.
        if (!values.emplace(arguments[i], arguments[i + 1]).second)
            return false;
    }
    const auto take = [&](const char* name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end())
            return std::nullopt;
        std::string value = std::move(found->second);
        values.erase(found);
        return value;
    };
    const auto input = take("-i");
    const auto output = take("-o");
    const auto size = take("-s");
    const auto rate = take("-r");
    const auto aspect = take("-aspect");
    const auto bitrate = take("-b");
    const auto gop = take("-g");
    const auto bFrames = take("-bf");
    if (!values.empty() || !input || !output || !size || !rate || !aspect || !bitrate || !gop)
        return false;
    job.input = *input;
    job.output = *output;
    if (job.input.empty() || job.output.empty() || !ParseSize(*size, job.width, job.height)
        || !ParseRate(*rate, job.rate) || !ParseAspect(*aspect, job.aspectCode)
        || !ParseNumber<int64_t>(*bitrate, job.bitrate, 1, kMaxBitrate)
        || !ParseNumber(*gop, job.gopFrames, 1, kMaxGop))
        return false;
    // Set here as well as in the struct, since a job may be reused from an earlier line.
    job.bFrames = 2;
    if (bFrames && !ParseNumber(*bFrames, job.bFrames, 0, kMaxBFrames))
        return false;
    // A GOP of n pictures holds at most n - 1 B pictures.
    if (job.bFrames >= job.gopFrames)
        job.bFrames = job.gopFrames - 1;
    return true;
}
