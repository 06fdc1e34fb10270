/*
 * Reads a skin from a bounded text file and the pictures it names, and makes colour-shifted looks
 * of it to draw from. CVekGuiSkin::Read passes the text to CSkinFileParser, which fills a new skin
 * line by line, and the skin is handed out only when the whole file has passed.
 * CVekGuiSkinLook::Apply then copies the colours and pictures with their channels moved, and keeps
 * the skin for its part rectangles. To draw, a part id gives an index and a rectangle in the skin,
 * and that index picks the picture in the look, so both picture lists must keep one order. Failed
 * reads leave a reason in `error`; lookups of an unknown id just return false.
 */
#include "makerlibs/vekguiselector/CVekGuiSkin.h"

#include "platform/base/TextConv.h"
#include "platform/gdi/CImage.h"
#include "platform/kernel/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <new>
#include <string_view>

namespace {

// Compared with the whole first line that is neither empty nor a comment, so even a trailing blank
// makes the file fail.
constexpr std::string_view kSignature = "VekGuiSkin 1";

// The whole file when it is a regular one within the bound. A FIFO or a
// device is refused without waiting on it.
bool ReadBoundedFile(const std::string& path, std::string& bytes, std::string& error)
{
    // O_NONBLOCK keeps open() itself from waiting for a FIFO's writer. The type is then checked on
    // the open descriptor, so it holds for the very file that is read, whatever happens to the
    // path meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot be opened";
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!ok)
        error = "not a regular file";
    // One byte past the bound tells a file that grew since fstat.
    char buffer[4096];
    // The size is tested before each append, so `bytes` does not outgrow the bound, and a file of
    // exactly that size still passes. After a failure it may hold the first part of the file.
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the call before anything was read, so it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "read failed";
            ok = false;
        } else if (n == 0) {
            break;
        } else if (bytes.size() + static_cast<size_t>(n) > kMaxSkinFileBytes) {
            error = "larger than the bound";
            ok = false;
        } else {
            bytes.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return ok;
}

// The whole text must be the number: "12x" stops at the x and is refused, and so are a leading
// blank or a plus sign. On failure `value` keeps what it had.
bool ParseNumber(std::string_view text, long long low, long long high, long long& value)
{
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high)
        return false;
    value = v;
    return true;
}

// "#RRGGBB" as a COLORREF.
bool ParseColor(std::string_view text, COLORREF& color)
{
    // The fixed length makes the pointers up to data() + 7 below valid, and rules out short forms
    // with three digits.
    if (text.size() != 7 || text[0] != '#')
        return false;
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(text.data() + 1, text.data() + 7, v, 16);
    if (ec != std::errc() || end != text.data() + 7)
        return false;
    // "#1E5A8C" gives v = 0x1E5A8C. Each cast keeps the low byte of the shifted value, so red is
    // 0x1E, green 0x5A and blue 0x8C.
    color = RGB(static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v));
    return true;
}

// The words are views into `line` and live only as long as its text. A run of blanks separates
// once and yields no empty word.
std::vector<std::string_view> SplitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool HasControlChar(std::u16string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; });
}

// A picture is named by a plain file name in the skin's own folder.
bool IsPlainPngName(std::string_view name)
{
    // Five characters are the least for one letter and ".png", and they also keep the substr() for
    // the ending in range. Refusing separators and the colon keeps the name from leading out of
    // the folder.
    if (name.size() < 5 || name.size() > 128 || name.find_first_of("/\\:") != std::string_view::npos)
        return false;
    if (name == "." || name == ".." || name.front() == '.')
        return false;
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return false;
    std::string ext(name.substr(name.size() - 4));
    // Lowers ASCII letters only and asks no locale, so "Face.PNG" passes wherever the program
    // runs.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return ext == ".png";
}

} // namespace

// Writes into the caller's skin as it goes, so after a failed Parse that skin is half filled and
// has to be dropped, as Read does. One parser serves one file, since its picture numbers stay from
// line to line.
class CSkinFileParser {
public:
    CSkinFileParser(CVekGuiSkin& skin, std::u16string folder)
        : m_skin(skin)
        , m_folder(std::move(folder))
    {
    }

    bool Parse(std::string_view text, std::string& error)
    {
        size_t lineNumber = 0;
        bool signed_ = false;
        while (!text.empty()) {
            // Empty lines and comments are counted too, so the number in a message matches what an
            // editor shows.
            ++lineNumber;
            const size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            // The last line may lack its newline. Without the npos case, end + 1 would wrap to 0
            // and the same line would be read for ever.
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            // Only a ';' in the first column starts a comment. After a blank it reaches ParseLine
            // as a word and fails as an unknown keyword.
            if (line.empty() || line.front() == ';')
                continue;
            if (!signed_) {
                if (line != kSignature)
                    return Fail(error, lineNumber, "not a skin file");
                signed_ = true;
                continue;
            }
            if (!ParseLine(line, error)) {
                // ParseLine leaves only the reason, and the line number is put before it here.
                error = "line " + std::to_string(lineNumber) + ": " + error;
                return false;
            }
        }
        if (!signed_)
            return Fail(error, lineNumber, "not a skin file");
        // An empty field can only mean that its line was not given, because ParseName refuses an
        // empty name.
        if (m_skin.m_name.empty() || m_skin.m_category.empty()) {
            error = "no name or no category";
            return false;
        }
        return CheckParts(error);
    }

private:
    static bool Fail(std::string& error, size_t line, const char* why)
    {
        error = "line " + std::to_string(line) + ": " + why;
        return false;
    }

    // The text after the keyword, as a name: 1 to kMaxSkinNameLength
    // characters of UTF-8 without control characters.
    static bool ParseName(std::string_view line, size_t keywordLength, std::u16string& out)
    {
        // Works on the raw rest of the line and not on its words, so blanks inside a name survive:
        // "Name  Dark Blue " gives "Dark Blue".
        std::string_view rest = line.substr(keywordLength);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
            rest.remove_suffix(1);
        std::u16string name;
        // The length counts UTF-16 units, so a character that needs a surrogate pair counts as
        // two.
        if (rest.empty() || !Utf8ToUtf16(rest, name) || name.size() > kMaxSkinNameLength || HasControlChar(name))
            return false;
        out = std::move(name);
        return true;
    }

    // Handles one line after the signature. Blanks before the keyword are allowed, and a line of
    // nothing but blanks passes.
    bool ParseLine(std::string_view line, std::string& error)
    {
        const std::vector<std::string_view> words = SplitWords(line);
        if (words.empty())
            return true;
        const std::string_view keyword = words[0];
        if (keyword == "Name" || keyword == "Category") {
            std::u16string& field = keyword == "Name" ? m_skin.m_name : m_skin.m_category;
            if (!field.empty())
                return Say(error, "given twice");
            // Only blanks can stand before the first word, so the first match is the keyword
            // itself even when the name repeats it.
            const size_t at = line.find(keyword);
            if (!ParseName(line, at + keyword.size(), field))
                return Say(error, "bad name");
            return true;
        }
        if (keyword == "Picture")
            return ParsePicture(words, error);
        if (keyword == "Color") {
            long long id = 0;
            COLORREF color = 0;
            if (words.size() != 3 || !ParseNumber(words[1], 0, 65535, id) || !ParseColor(words[2], color))
                return Say(error, "bad colour");
            if (m_skin.m_colors.size() >= kMaxSkinColors)
                return Say(error, "too many colours");
            // emplace() leaves an existing entry alone and reports it, so a second line for one id
            // fails and does not replace the first.
            if (!m_skin.m_colors.emplace(static_cast<LONG>(id), color).second)
                return Say(error, "colour given twice");
            return true;
        }
        if (keyword == "Part") {
            long long v[6] {};
            if (words.size() != 7 || !ParseNumber(words[1], 0, 65535, v[0]) || !ParseNumber(words[2], 1, kMaxSkinPictures, v[1]))
                return Say(error, "bad part");
            // v[i] comes from words[i + 1], as word 0 is the keyword. The order is id, picture,
            // left, top, width, height.
            for (int i = 2; i < 6; ++i) {
                if (!ParseNumber(words[static_cast<size_t>(i) + 1], 0, kMaxSkinPictureSide, v[i]))
                    return Say(error, "bad part");
            }
            // The picture's line must come before the part's, since the number is looked up among
            // those read so far.
            const auto picture = m_pictureIndex.find(static_cast<int>(v[1]));
            if (picture == m_pictureIndex.end())
                return Say(error, "part of a picture not declared");
            // Checked apart from the range above, which allows 0 because left and top may be 0.
            if (v[4] == 0 || v[5] == 0)
                return Say(error, "empty part");
            if (m_skin.m_parts.size() >= kMaxSkinParts)
                return Say(error, "too many parts");
            CVekGuiSkinPart part;
            part.picture = picture->second;
            // Stored as edges with an exclusive right and bottom: "Part 7 1 10 20 30 40" becomes
            // the rectangle 10, 20, 40, 60.
            part.rect = { static_cast<LONG>(v[2]), static_cast<LONG>(v[3]), static_cast<LONG>(v[2] + v[4]),
                static_cast<LONG>(v[3] + v[5]) };
            if (!m_skin.m_parts.emplace(static_cast<LONG>(v[0]), part).second)
                return Say(error, "part given twice");
            return true;
        }
        return Say(error, "unknown keyword");
    }

    bool ParsePicture(const std::vector<std::string_view>& words, std::string& error)
    {
        long long number = 0;
        if (words.size() != 3 || !ParseNumber(words[1], 1, kMaxSkinPictures, number) || !IsPlainPngName(words[2]))
            return Say(error, "bad picture");
        // Asked before the file is loaded, so a repeated number costs no decoding. As numbers run
        // from 1 to kMaxSkinPictures and none repeats, this also limits how many pictures a skin
        // has.
        if (m_pictureIndex.count(static_cast<int>(number)) != 0)
            return Say(error, "picture given twice");
        std::u16string name;
        if (!Utf8ToUtf16(words[2], name))
            return Say(error, "bad picture");
        auto picture = std::make_shared<CImage>();
        const std::u16string path = m_folder + u"/" + name;
        if (FAILED(picture->Load(path.c_str())))
            return Say(error, "picture cannot be read");
        if (picture->GetWidth() > kMaxSkinPictureSide || picture->GetHeight() > kMaxSkinPictureSide)
            return Say(error, "picture larger than the bound");
        // The index is taken before the push_back, so it is the new picture's position. Numbers in
        // the file may have gaps or any order: pictures 5 and then 2 become 0 and 1.
        m_pictureIndex.emplace(static_cast<int>(number), m_skin.m_pictures.size());
        m_skin.m_pictures.push_back(std::move(picture));
        return true;
    }

    // Every part inside its picture.
    bool CheckParts(std::string& error) const
    {
        // Comparing right and bottom is enough, because left and top cannot be negative and no
        // part is empty. In a picture 64 wide, left 60 with width 4 just fits, and width 5 does
        // not.
        for (const auto& [id, part] : m_skin.m_parts) {
            const CImage& picture = *m_skin.m_pictures[part.picture];
            if (part.rect.right > picture.GetWidth() || part.rect.bottom > picture.GetHeight()) {
                error = "part " + std::to_string(id) + " outside its picture";
                return false;
            }
        }
        return true;
    }

    static bool Say(std::string& error, const char* why)
    {
        error = why;
        return false;
    }

    CVekGuiSkin& m_skin;
    std::u16string m_folder;
    // From the number used in the file to the position in the skin's picture list, which is what a
    // part stores.
    std::map<int, size_t> m_pictureIndex;
};

// Returns null with the reason in `error`. The folder is used both for the skin file and for the
// pictures it names.
std::shared_ptr<const CVekGuiSkin> CVekGuiSkin::Read(const std::u16string& folder, const std::u16string& fileName,
    std::string& error)
{
    std::string native;
    if (!WidePathToNative(folder + u"/" + fileName, native)) {
        error = "bad path";
        return nullptr;
    }
    std::string text;
    if (!ReadBoundedFile(native, text, error))
        return nullptr;
    // Running out of memory while parsing becomes an ordinary failed read, and the half-filled
    // skin goes with its shared_ptr.
    try {
        auto skin = std::make_shared<CVekGuiSkin>();
        CSkinFileParser parser(*skin, folder);
        if (!parser.Parse(text, error))
            return nullptr;
        return skin;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return nullptr;
    }
}

// Widened before the addition, so no offset can overflow, then held to a byte: 200 + 100 gives
// 255, and 30 - 50 gives 0.
BYTE ShiftChannel(BYTE value, LONG offset)
{
    const long long shifted = static_cast<long long>(value) + offset;
    return static_cast<BYTE>(std::clamp<long long>(shifted, 0, 255));
}

namespace {

// A 32-bit copy of `source` with its colour channels moved.
std::shared_ptr<const CImage> TintPicture(const CImage& source, LONG r, LONG g, LONG b)
{
    auto tinted = std::make_shared<CImage>();
    const bool alpha = source.HasAlphaChannel();
    if (!tinted->Create(source.GetWidth(), source.GetHeight(), 32, alpha ? CImage::createAlphaChannel : 0))
        return nullptr;
    // The loop reads at least three bytes for each pixel and steps by this many, so it fits
    // sources of 24 or 32 bits.
    const int bytes = source.GetBPP() / 8;
    const auto* from = static_cast<const BYTE*>(source.GetBits());
    auto* to = static_cast<BYTE*>(tinted->GetBits());
    for (int y = 0; y < source.GetHeight(); ++y) {
        // Each picture goes by its own pitch: rows may be padded, and in a bottom-up bitmap the
        // pitch is negative, hence the signed offset.
        const BYTE* s = from + static_cast<ptrdiff_t>(y) * source.GetPitch();
        BYTE* d = to + static_cast<ptrdiff_t>(y) * tinted->GetPitch();
        for (int x = 0; x < source.GetWidth(); ++x, s += bytes, d += 4) {
            // The bytes of a pixel lie in the order blue, green, red, so the offsets are applied
            // in reverse. Alpha is copied unshifted, and a source without a fourth byte gets 0.
            d[0] = ShiftChannel(s[0], b);
            d[1] = ShiftChannel(s[1], g);
            d[2] = ShiftChannel(s[2], r);
            d[3] = bytes == 4 ? s[3] : 0;
        }
    }
    return tinted;
}

} // namespace

// Starts from the skin's own values on each call, so offsets do not add up from one look to the
// next. The skin must not be null, as it is used without a test.
std::shared_ptr<const CVekGuiSkinLook> CVekGuiSkinLook::Apply(std::shared_ptr<const CVekGuiSkin> skin, LONG r, LONG g,
    LONG b)
{
    auto look = std::make_shared<CVekGuiSkinLook>();
    for (const auto& [id, color] : skin->Colors()) {
        look->m_colors.emplace(id,
            RGB(ShiftChannel(GetRValue(color), r), ShiftChannel(GetGValue(color), g), ShiftChannel(GetBValue(color), b)));
    }
    for (const auto& picture : skin->Pictures()) {
        auto tinted = TintPicture(*picture, r, g, b);
        // One picture that cannot be made gives up the whole look; leaving it out would shift the
        // indices the parts use.
        if (!tinted)
            return nullptr;
        look->m_pictures.push_back(std::move(tinted));
    }
    // Moved only here, after the loops that still read the skin through this pointer.
    look->m_skin = std::move(skin);
    look->m_r = r;
    look->m_g = g;
    look->m_b = b;
    return look;
}

// An unknown id leaves `color` as it was, so a caller can put a default there first.
bool CVekGuiSkinLook::Color(LONG id, COLORREF& color) const
{
    const auto found = m_colors.find(id);
    if (found == m_colors.end())
        return false;
    color = found->second;
    return true;
}

// The rectangle is in the picture's own pixels. It comes from the skin, since shifting colours
// does not change the layout.
bool CVekGuiSkinLook::PartRect(LONG id, RECT& rect) const
{
    const auto found = m_skin->Parts().find(id);
    if (found == m_skin->Parts().end())
        return false;
    rect = found->second.rect;
    return true;
}

// Stretches the part to the given size. False means either an unknown id or a failed StretchBlt,
// and the two cannot be told apart by the result.
bool CVekGuiSkinLook::DrawPart(HDC dc, int x, int y, int width, int height, LONG id, DWORD rop) const
{
    const auto found = m_skin->Parts().find(id);
    if (found == m_skin->Parts().end())
        return false;
    const RECT& r = found->second.rect;
    return m_pictures[found->second.picture]->StretchBlt(dc, x, y, width, height, r.left, r.top, r.right - r.left,
               r.bottom - r.top, rop)
        != FALSE;
}
