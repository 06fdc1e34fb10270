/*
 * Turns a SAN server's XML listing of one bin into item records, and keeps a bin's known children
 * in step with it. SanListingTop finds the element under the declaration and IsSanListingOf checks
 * that it belongs to the bin asked for. ParseList then walks the entries under the manager's lock,
 * fills new or changed items through ParseBinElement and ParseClipElement, and logs each addition,
 * change and removal it reports in the manager's change list. The parsers of timecodes, video
 * settings and tracks are lenient: text they can't read ends as zero or a default. A clip's
 * Description, Keywords and the like aren't in the listing; ReadSanClipProperties asks the storage
 * for them separately.
 */
#include "serverlink/app/SanListing.h"

#include "serverlink/app/SanConnMan.h"

#include "makerlibs/q7storage/Q7StorageAccess.h"

#include "platform/base/WinError.h"
#include "platform/kernel/DeclaredVolumes.h"
#include "platform/kernel/NamesFromOutside.h"

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char16_t* kTimecodeSeparators = u":;.,";
constexpr const char16_t* kTokenSeparators = u" ";

// The tokens up to the first empty one (runs of delimiters count as one),
// at most `limit` of them.
std::vector<CString> SplitTokens(const CString& text, const char16_t* delimiters, size_t limit)
{
    std::vector<CString> tokens;
    int start = 0;
    while (tokens.size() < limit) {
        CString token = text.Tokenize(delimiters, start);
        if (token.IsEmpty())
            break;
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// The numbers before and after `separator` ("16:9", "1280x720").
std::pair<int, int> NumberPair(const CString& token, char16_t separator)
{
    // Without the separator the whole token is the first number and the second is 0, so "16" gives
    // 16 and 0.
    const int at = token.Find(separator);
    if (at < 0)
        return { SanTextToInt(token.View()), 0 };
    return { SanTextToInt(token.View().substr(0, static_cast<size_t>(at))),
        SanTextToInt(token.View().substr(static_cast<size_t>(at) + 1)) };
}

// The rate is a fraction in frames, not fields, per second: 1080i50 is 25 / 1, and 30000 / 1001 is
// about 29.97.
struct CSanFormat {
    const char16_t* name;
    int numerator;
    int denominator;
    int fieldOrder;
};

constexpr std::array<CSanFormat, 5> kSanFormats { {
    { u"1080i50", 25, 1, kSanFieldTopFirst },
    { u"1080i59", 30000, 1001, kSanFieldTopFirst },
    { u"720p50", 50, 1, kSanFieldProgressive },
    { u"720p59", 60000, 1001, kSanFieldProgressive },
    { u"PAL", 25, 1, kSanFieldTopFirst },
} };
// NTSC, and any name the table does not hold.
constexpr CSanFormat kSanDefaultFormat { u"NTSC", 30000, 1001, kSanFieldTopFirst };

int SanKindOfElement(const CString& name)
{
    struct CElement {
        const char16_t* name;
        int kind;
    };
    static constexpr std::array<CElement, 6> kElements { {
        { u"Bin", kSanBin },
        { u"SmartBin", kSanSmartBin },
        { u"MasterClip", kSanMasterClip },
        { u"SubClip", kSanSubClip },
        { u"Graphic", kSanGraphic },
        { u"Sequence", kSanSequence },
    } };
    for (const CElement& element : kElements)
        if (name == element.name)
            return element.kind;
    // ParseList still makes an item for such an element, but fills no record and reports no
    // addition.
    return kSanOther;
}

// Server paths keep the server's own separator.
CString JoinServerPath(const CString& path, const CString& name)
{
    // An empty path is the root, whose entries have no leading separator; a path that ends in one
    // doesn't get a second.
    if (path.IsEmpty())
        return name;
    if (path[path.GetLength() - 1] == u'\\')
        return path + name;
    return path + u'\\' + name;
}

WCHAR UpperLetter(WCHAR c)
{
    return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - u'a' + u'A') : c;
}

// Links and ".." are resolved as far as the path exists, and a tail that doesn't exist yet is
// kept. An error gives an empty path, which IsAtOrBelow refuses.
std::filesystem::path Resolved(const CString& path)
{
    std::string utf8;
    path.ToUtf8(utf8);
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::path(utf8), error);
    return error ? std::filesystem::path() : resolved;
}

// The path's components start with all of the folder's.
bool IsAtOrBelow(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    if (path.empty() || folder.empty())
        return false;
    // Whole components are compared, not characters, so "/vol/san10" isn't below "/vol/san1". A
    // folder written with a trailing separator ends in an empty component; the second test lets
    // that one go unmatched.
    const auto [inFolder, inPath] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return inFolder == folder.end() || (inFolder->empty() && std::next(inFolder) == folder.end());
}

} // namespace

namespace SanTimecode {

// Packs the text as BCD, two digits to a byte, hours on top: "01:02:03:04" becomes 0x01020304.
// Missing trailing parts stay 0. The frame tens keep two bits only, which leaves bit 0x40 free for
// the drop-frame mark; a ';' or ',' anywhere in the text sets it, so "00:01:00;02" becomes
// 0x00010042.
DWORD ParseTimecodeText(const CString& text)
{
    std::array<int, 4> values {}; // hours, minutes, seconds, frames
    const std::vector<CString> tokens = SplitTokens(text, kTimecodeSeparators, values.size());
    for (size_t i = 0; i < tokens.size(); ++i)
        values[i] = SanTextToInt(tokens[i].View());
    // Tens and units of each value, each kept to the bits of its field.
    const auto field = [](int value, int tensMask, int shift) {
        const DWORD units = static_cast<DWORD>(value % 10) & 0xF;
        const DWORD tens = static_cast<DWORD>(value / 10) & static_cast<DWORD>(tensMask);
        return (tens << 4 | units) << shift;
    };
    DWORD word = field(values[0], 0xF, 24) | field(values[1], 0xF, 16) | field(values[2], 0xF, 8)
        | field(values[3], 0x3, 0);
    if (text.FindOneOf(u";,") >= 0)
        word |= 0x40;
    return word;
}

// The denominator comes before the numerator here; swapped arguments would still compile. Rates or
// lengths of zero or less give 0.
DWORD FramesToBcdTimecode(int denominator, int numerator, int frames, BOOL drop)
{
    if (denominator <= 0 || numerator <= 0 || frames <= 0)
        return 0;
    // Rounds to the nearest whole rate, so 30000 / 1001 counts as 30 and 60000 / 1001 as 60. The
    // sum is made in 64 bits so that a large numerator can't overflow.
    const int fps = static_cast<int>((static_cast<long long>(denominator) / 2 + numerator) / denominator);
    if (fps <= 0)
        return 0;
    int hours = 0, minutes = 0, seconds = 0, frame = 0;
    if (fps == 30 && drop) {
        // 17982 frames per ten minutes: two frame numbers are skipped at
        // the start of every minute but each tenth.
        const int tens = frames / 17982;
        const int rest = frames % 17982;
        int minute = 0;
        // The first minute of each ten skips no numbers and has 1800 frames; the nine after it
        // have 1798 each, and 1800 + 9 * 1798 = 17982.
        if (rest < 1800) {
            seconds = rest / 30 % 60;
            frame = rest % 30;
        } else {
            // Taking 2 off lines the short minutes up at multiples of 1798, and adding it back
            // skips numbers 0 and 1. For rest = 1800, minute is 1 and inMinute is 2, which reads
            // 00:01:00;02.
            minute = (rest - 2) / 1798;
            const int inMinute = (rest - 2) % 1798 + 2;
            seconds = inMinute / 30;
            frame = inMinute % 30;
        }
        minutes = tens % 6 * 10 + minute;
        hours = tens / 6 % 24;
    } else {
        // Other rates are counted straight through, and hours wrap at 24: 90000 frames at 25 give
        // 3600 seconds, or 01:00:00:00. The drop mark is still written below when `drop` is set.
        const int total = frames / fps;
        frame = frames % fps;
        seconds = total % 60;
        minutes = total / 60 % 60;
        hours = total / 3600 % 24;
    }
    CString text;
    text.Format(u"%d%d:%d%d:%d%d%s%d%d", hours / 10, hours % 10, minutes / 10, minutes % 10, seconds / 10,
        seconds % 10, drop ? u";" : u":", frame / 10, frame % 10);
    return ParseTimecodeText(text);
}

} // namespace SanTimecode

// Reads leading blanks, one sign and digits, and stops at the first other character, so "48x" is
// 48 and text without digits is 0. Values out of range are clamped to the limits of int.
int SanTextToInt(std::u16string_view text)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || (text[at] >= u'\t' && text[at] <= u'\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        negative = text[at++] == u'-';
    long long value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        value = value * 10 + (text[at] - u'0');
        // Stopping here keeps the next multiplication from overflowing. The limit is one above
        // INT_MAX so that INT_MIN can still be read exactly.
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// The tokens count by position: "DV 25 16:9 PAL 720x576" gives the format "DV 25", aspect 16 and
// 9, rate 25 / 1 and size 720 by 576. Missing tokens leave their fields as the caller set them,
// but rate and field order are set in any case, from the NTSC default if need be. ParseClipElement
// relies on that for the duration.
void ParseSanVideoSettings(tagSANCLIPDATA& record, const CString& text)
{
    const std::vector<CString> tokens = SplitTokens(text, kTokenSeparators, 5);
    CString formatName;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const CString& token = tokens[i];
        switch (i) {
        case 0: record.VideoFormat = token; break;
        case 1: record.VideoFormat = record.VideoFormat + u' ' + token; break;
        case 2: std::tie(record.AspectX, record.AspectY) = NumberPair(token, u':'); break;
        case 3: formatName = token; break;
        case 4: std::tie(record.Width, record.Height) = NumberPair(token, u'x'); break;
        default: break;
        }
    }
    CSanFormat format = kSanDefaultFormat;
    for (const CSanFormat& known : kSanFormats)
        if (formatName == known.name)
            format = known;
    record.RateNumerator = format.numerator;
    record.RateDenominator = format.denominator;
    record.FieldOrder = format.fieldOrder;
}

// A token is a number and a closing letter: "1V 2A" sets video, audio and two channels. When
// several tokens end in A, the last one's number stays.
void ParseSanTracks(tagSANCLIPDATA& record, const CString& text)
{
    int start = 0;
    for (;;) {
        const CString token = text.Tokenize(kTokenSeparators, start);
        // The empty token at the end of the text stops the loop, and so does a token of a single
        // character.
        if (token.GetLength() < 2)
            break;
        switch (token[token.GetLength() - 1]) {
        case u'V': record.HasVideo = TRUE; break;
        case u'A':
            record.HasAudio = TRUE;
            record.AudioChannels = SanTextToInt(token.View().substr(0, static_cast<size_t>(token.GetLength() - 1)));
            break;
        default: break;
        }
    }
}

bool IsSanEntryName(const CString& name)
{
    return IsPlainFileName(name.View()) && name[0] != u':';
}

bool SanVolumePath(WCHAR drive, const CString& path, CString& native)
{
    // Emptied first, so that each refusal leaves no path behind. ParseClipElement ignores the
    // return value and counts on this.
    native.Empty();
    if (path.GetLength() < 2 || path[1] != u':' || UpperLetter(path[0]) != UpperLetter(drive))
        return false;
    CString posix;
    if (!DrivePathToNative(path, posix))
        return false;
    CString folder;
    for (const CDeclaredVolume& volume : GetDeclaredVolumes())
        if (volume.letter == UpperLetter(drive))
            folder = volume.folder;
    // A link on the way may lead anywhere: what counts is where the path
    // ends up.
    if (folder.IsEmpty() || !IsAtOrBelow(Resolved(posix), Resolved(folder)))
        return false;
    native = posix;
    return true;
}

// The first node must be the XML declaration. The same enumerator is then moved on and returned,
// standing on the node after it; a null pointer means there was none.
boost::shared_ptr<CXmlLibEnum> SanListingTop(CXmlLib& document)
{
    boost::shared_ptr<CXmlLibEnum> node = document.GetFirstChild();
    if (!node || node->GetName().CompareNoCase(u"xml") != 0 || node->MoveNext() != S_OK)
        return {};
    return node;
}

bool IsSanListingOf(const CString& name, const CString& path)
{
    if (path.IsEmpty())
        return name.CompareNoCase(u"Bins") == 0;
    // Only the last component counts, in any case: "Sport\Finals" matches "finals". Without a
    // backslash ReverseFind gives -1, and Mid(0) takes the whole path.
    return name.CompareNoCase(path.Mid(path.ReverseFind(u'\\') + 1)) == 0;
}

CString GetSanClipProperty(Q7StorageAccess& storage, const CString& path, LPCWSTR name)
{
    CComBSTR value;
    storage.GetProperty(CComBSTR(path.View()), CComBSTR(name), &value);
    CString text(value.View());
    return text.Trim();
}

HRESULT ReadSanClipProperties(Q7StorageAccess& storage, const CString& path, SanClipProperties& out)
{
    const auto read = [&](const char16_t* name) { return GetSanClipProperty(storage, path, name); };
    // Only the text "true", in any case, counts; an absent property reads as empty and so as
    // false.
    out.UnderConstruction = read(u"UnderConstruction").CompareNoCase(u"true") == 0;
    out.ModifiedDate = read(u"ModifiedDate");
    out.Description = read(u"Description");
    out.Creator = read(u"Creator");
    out.Keywords = read(u"Keywords");
    return S_OK;
}

HRESULT ParseBinElement(tagSANBINDATA& record, const CString& path, CXmlLibEnum& element)
{
    record.Name = element.GetAttribute(u"Name");
    record.RevisionID = element.GetAttribute(u"RevisionID");
    // Kept as the server wrote it, unlike a clip's folder, which goes through SanVolumePath.
    record.Folder = element.GetAttribute(u"Folder");
    record.Path = path;
    return S_OK;
}

// Also runs on a record already in use, so it resets the fields before parsing. The order matters:
// the duration needs the rate from the video settings and the drop bit of the start timecode, and
// the audio rate needs the channels from the tracks.
HRESULT ParseClipElement(tagSANCLIPDATA& record, const CString& path, CXmlLibEnum& element, WCHAR drive)
{
    record.Path = path;
    record.PropertiesRead = FALSE;
    record.Name = element.GetAttribute(u"Name");
    SanVolumePath(drive, element.GetAttribute(u"Folder"), record.Folder);
    record.Modified = FILETIME {};
    record.Properties.UnderConstruction = FALSE;
    record.StartTimecode = SanTimecode::ParseTimecodeText(element.GetAttribute(u"StartTimecode"));
    record.HasAudio = record.HasVideo = FALSE;
    record.AspectX = record.AspectY = record.Width = record.Height = 0;
    record.RateNumerator = record.RateDenominator = record.FieldOrder = 0;
    record.AudioChannels = record.AudioRate = 0;
    record.VideoFormat.Empty();
    ParseSanVideoSettings(record, element.GetAttribute(u"VideoSettings"));
    ParseSanTracks(record, element.GetAttribute(u"Tracks"));
    record.AudioRate = record.AudioChannels > 0 ? 48000 : 0;
    record.Length = SanTextToInt(element.GetAttribute(u"Length").View());
    // The length is in frames, and the start timecode decides how it is counted: 1800 frames at
    // 30000 / 1001 give 0x00010042 with the drop bit and 0x00010000 without.
    record.Duration = SanTimecode::FramesToBcdTimecode(record.RateDenominator, record.RateNumerator, record.Length,
        (record.StartTimecode & 0x40) != 0);
    SanVolumePath(drive, element.GetAttribute(u"Thumbnail"), record.ThumbnailFile);
    record.HeaderFile = record.Folder.IsEmpty() ? CString() : record.Folder + u"/header.hdr";
    // The cached column text may come from the old values, so it goes with them.
    record.CachedText.Empty();
    record.CachedColumn = kSanColumnNone;
    return S_OK;
}

// `first` must stand on the bin's first entry, as the loop reads before it moves. A null argument
// fails before anything is touched, so the known children stay.
HRESULT ParseList(CSanConnMan& manager, CXmlLib* document, const boost::shared_ptr<CXmlLibEnum>& first,
    CQ7ConnManItem::ChildMap* children, const CString& path)
{
    if (document == nullptr || !first || children == nullptr)
        return E_FAIL;
    // Held until the return, as the children, the manager's item map and its change list are
    // altered together.
    const CQ7ConnConnMan::Lock lock = manager.LockItems();
    const CQ7ConnDoc& doc = *manager.GetDoc();
    std::vector<ItemChange>& changes = manager.ChangeList();
    std::set<DWORD> seen;
    CXmlLibEnum& element = *first;
    // The `continue` below jumps to the loop's condition, so a skipped entry still moves the
    // enumerator on. It isn't marked as seen either.
    do {
        const int kind = SanKindOfElement(element.GetName());
        const CString name = element.GetAttribute(u"Name");
        // The name becomes a server path and a path ID: one that could name
        // the bin itself, another entry or a folder path is left out.
        if (!IsSanEntryName(name))
            continue;
        const BOOL folder = IsSanBin(kind);
        const CString serverPath = JoinServerPath(path, name);
        CString virtualPath;
        doc.MakeVirtualPath(virtualPath, serverPath, folder);
        const DWORD id = doc.GetPathId(serverPath, folder);

        CQ7ConnManItem::Ptr item;
        const auto known = children->find(id);
        if (known != children->end() && known->second && known->second->m_nKind == kind) {
            // An entry known under the same kind keeps its item, and with it what was read into
            // the record since. A name listed twice finds its own first item here and isn't added
            // again.
            item = known->second;
        } else if (known != children->end()) {
            // The kind decides which record an item carries, so an item of another kind can't be
            // reused; a new one takes over the same ID.
            children->erase(known);
            manager.UnmapItem(id);
        }
        seen.insert(id);
        const bool isNew = !item;
        if (isNew) {
            item = MakeSanItem(virtualPath, kind, id);
            (*children)[id] = item;
            manager.MapItem(item);
        }

        if (IsSanBin(kind)) {
            if (isNew) {
                ParseBinElement(*item->GetData<tagSANBINDATA>(), serverPath, element);
                changes.push_back({ id, kItemAdded });
            }
        } else if (IsSanClip(kind)) {
            auto& record = *item->GetData<tagSANCLIPDATA>();
            if (isNew) {
                ParseClipElement(record, serverPath, element, manager.GetDrive());
                changes.push_back({ id, kItemAdded });
            } else if (SanTextToInt(element.GetAttribute(u"Length").View()) != record.Length) {
                // A different Length is the one sign that makes a known clip be parsed again; a
                // change in another attribute alone isn't picked up. Parsing also clears
                // PropertiesRead.
                ParseClipElement(record, serverPath, element, manager.GetDrive());
                changes.push_back({ id, kItemChanged });
            }
        }
    } while (element.MoveNext() == S_OK);

    // Children the listing didn't name are gone from the bin. erase() returns the next child, so
    // the iterator advances by itself only for those that stay.
    for (auto child = children->begin(); child != children->end();) {
        if (seen.count(child->first) != 0) {
            ++child;
            continue;
        }
        changes.push_back({ child->first, kItemRemoved });
        child = children->erase(child);
    }
    return S_OK;
}
