/*
 * Reads and writes the one-line text record by which an editor describes a piece of video, and
 * derives the usable chapters from it. ParseRecord resets the info to defaults, splits the text
 * into key and value tokens and fills the fields; FormatRecord writes the fields back as text.
 * Free text travels escaped so that it survives the tokenizer. The chapter functions share one
 * filter, so their counts, frames and labels agree. Each object also holds one reference to the
 * shared host link from construction to destruction.
 */
#include "discwright/engine/HostContent.h"

#include "discwright/engine/HostLink.h"
#include "discwright/engine/HostWorkFolder.h"
#include "platform/base/TextConv.h"

#include <cstdlib>

namespace {

// The prefixes' lengths, 6 and 4, are written out where they are compared and cut off, so a change
// here has to be made there too.
constexpr char16_t kEditorPrefix[] = u"Dummy:";
constexpr char16_t kEscapePrefix[] = u"HEX:";

// The values index kKeys, so both lists must keep the same order; FindKey returns such an index
// for the switch in ParseRecord.
enum ERecordKey {
    KEY_CONTENT_NAME,
    KEY_WIDTH,
    KEY_HEIGHT,
    KEY_FPS,
    KEY_FRAME,
    KEY_IN_FRAME,
    KEY_OUT_FRAME,
    KEY_VIDEO_BITRATE,
    KEY_ASPECT_X,
    KEY_ASPECT_Y,
    KEY_AUDIO_BITRATE,
    KEY_CHANNEL,
    KEY_AUDIO_TYPE,
    KEY_SAMPLING_RATE,
    KEY_ATTR,
    KEY_CHAPTER,
    KEY_CHAPTER_LABEL,
    KEY_ID,
    KEY_FILE_NAME,
    KEY_CONNECT,
    KEY_COUNT
};

// The writer's order.
constexpr const char16_t* kKeys[KEY_COUNT] = { u"ContentName", u"Width", u"Height", u"fps", u"frame", u"inframe",
    u"outframe", u"VideoBitrate", u"AspectX", u"AspectY", u"AudioBitrate", u"Channel", u"AudioType",
    u"SamplingRate", u"Attr", u"Chapter", u"ChapterLabel", u"ID", u"FileName", u"Connect" };

// One frame at 29.97 fps: 3003 ticks of a 90 kHz clock are 333666.67 units of 100 ns, cut to a
// whole number.
constexpr LONGLONG kNtscFrameDuration = 333666;
constexpr LONG kNtscFrameTicks = 3003;
constexpr LONG kMaxChapterLabels = 9999;

int FindKey(const CString& key)
{
    for (int i = 0; i < KEY_COUNT; ++i)
        if (key.CompareNoCase(kKeys[i]) == 0)
            return i;
    return -1;
}

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

DWORD HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return static_cast<DWORD>(c - u'0');
    if (c >= u'a' && c <= u'f')
        return static_cast<DWORD>(c - u'a' + 10);
    return static_cast<DWORD>(c - u'A' + 10);
}

// Leading decimal digits, 0 when there are none.
LONG LeadingInteger(const CString& value)
{
    // The mask keeps the running value below 2^32, so a long row of digits wraps instead of
    // overflowing. "29.97" gives 29, "-5" gives 0 because the sign is no digit, and values from
    // 2^31 up come out negative.
    LONGLONG n = 0;
    for (int i = 0; i < value.GetLength() && value[i] >= u'0' && value[i] <= u'9'; ++i)
        n = (n * 10 + (value[i] - u'0')) & 0xFFFFFFFF;
    return static_cast<LONG>(static_cast<DWORD>(n));
}

// A token ends at a space, a comma or '=' outside double quotes; a quote
// toggles quoting and stays in the token.
std::vector<CString> Tokenize(const CString& text)
{
    std::vector<CString> tokens;
    CString token;
    bool quoted = false;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u' ' || c == u',' || c == u'=')) {
            // Runs of separators yield no empty tokens, so an empty value holds its place in the
            // key and value pairs only when written as "". Example: Width=720 fps="29.97" gives
            // Width, 720, fps and "29.97" with its quotes.
            if (!token.IsEmpty())
                tokens.push_back(token);
            token.Empty();
            continue;
        }
        token += c;
    }
    if (!token.IsEmpty())
        tokens.push_back(token);
    return tokens;
}

CString CleanValue(CString value)
{
    // At most one quote goes from each end, and the second trim removes spaces that stood inside
    // the quotes.
    value.Trim();
    if (!value.IsEmpty() && value[0] == u'"')
        value.Delete(0);
    if (!value.IsEmpty() && value[value.GetLength() - 1] == u'"')
        value.Delete(value.GetLength() - 1);
    value.Trim();
    return value;
}

CString Quoted(const CString& text) { return u"\"" + text + u"\""; }

CString Decimal(LONG value)
{
    CString text;
    text.Format(u"%d", value);
    return text;
}

void SetChapterLabel(std::vector<CString>& labels, const CString& value)
{
    if (value.IsEmpty())
        return;
    LONG position = 0;
    CString label = value;
    // The first colon ends the position, so the one inside the escape prefix stays with the label.
    // "3:HEX:00410042" sets label 3 to "AB"; with one label present, position 2 is filled with an
    // empty one. A value without a colon keeps position 0 and is dropped.
    if (const int colon = value.Find(u':'); colon >= 0) {
        position = LeadingInteger(value.Left(colon));
        label = value.Mid(colon + 1);
    }
    // The position comes from the editor's text: one no timeline reaches
    // would otherwise make room for billions of labels.
    if (position <= 0 || position > kMaxChapterLabels)
        return;
    label = UnescapeRecordText(label);
    const size_t n = static_cast<size_t>(position);
    if (n <= labels.size())
        labels[n - 1] = label;
    else {
        labels.resize(n - 1);
        labels.push_back(label);
    }
}

void SetId(HostContentId& id, const CString& value)
{
    if (value.GetLength() != 32)
        return;
    // All digits are checked before any word is written, so a malformed id leaves the old one
    // whole.
    for (int i = 0; i < 32; ++i)
        if (!IsHexDigit(value[i]))
            return;
    for (int word = 0; word < 4; ++word) {
        DWORD n = 0;
        for (int i = 0; i < 8; ++i)
            n = (n << 4) | HexValue(value[word * 8 + i]);
        id.words[word] = n;
    }
}

void ResetInfo(HostContentInfo& info)
{
    info.m_strContentName.Empty(); // the file name and the attribute text stay unless the text sets them
    info.m_video = MpegVideoInfo {};
    info.m_audio = MpegAudioInfo {};
    info.m_video.width = 720;
    info.m_video.height = 480;
    info.m_video.frameDuration = kNtscFrameDuration;
    info.m_video.frameTicks = kNtscFrameTicks;
    info.m_video.bitrate = 6000000;
    info.m_video.aspectX = 4;
    info.m_video.aspectY = 3;
    info.m_audio.format = AUDIO_AC3;
    info.m_audio.channels = 2;
    info.m_audio.samplingRate = 48000;
    info.m_audio.bitrate = 256000;
    info.m_audio.channelLayout = 2;
    info.m_nFrameCount = 0;
    // -1 marks a frame the text has not set; ParseRecord replaces it after reading the record.
    info.m_nInFrame = -1;
    info.m_nOutFrame = -1;
    info.m_id = HostContentId {};
    info.m_chapters.clear();
    info.m_chapterLabels.clear();
    info.m_dwSelection = 0;
}

} // namespace

CHostContent::CHostContent(const CString& record)
{
    EnsureWorkFolder();
    // The link is acquired before parsing because a Connect entry in the record acts on it.
    HostLinkAcquire();
    ParseRecord(record);
}

CHostContent::CHostContent(const CHostContent& other)
    : m_strRecord(other.m_strRecord)
    , m_bEditorContent(other.m_bEditorContent)
    , m_info(other.m_info)
{
    EnsureWorkFolder();
    // The copy needs a reference of its own, since its destructor releases one.
    HostLinkAcquire();
}

CHostContent& CHostContent::operator=(const CHostContent& other)
{
    // The link is left alone here: both objects already hold their reference, and assignment
    // changes neither lifetime.
    m_strRecord = other.m_strRecord;
    m_bEditorContent = other.m_bEditorContent;
    m_info = other.m_info;
    return *this;
}

CHostContent::~CHostContent() { HostLinkRelease(); }

void CHostContent::ParseRecord(const CString& text)
{
    m_strRecord = text;
    // The prefix must match in case. Any other text is kept as the record, while the info gets
    // only the defaults.
    m_bEditorContent = text.Left(6) == kEditorPrefix ? TRUE : FALSE;
    ResetInfo(m_info);
    if (m_bEditorContent) {
        const std::vector<CString> tokens = Tokenize(text.Mid(6));
        // A key left without a value at the end is ignored. An unknown key is skipped together
        // with its value, so the pairs after it stay aligned.
        for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
            const int key = FindKey(tokens[i]);
            if (key < 0)
                continue;
            const CString value = CleanValue(tokens[i + 1]);
            const LONG number = LeadingInteger(value);
            HostContentInfo& info = m_info;
            switch (key) {
            case KEY_CONTENT_NAME: info.m_strContentName = UnescapeRecordText(value); break;
            case KEY_WIDTH: info.m_video.width = number; break;
            case KEY_HEIGHT: info.m_video.height = number; break;
            case KEY_FPS:
                // The test for 0 also guards the divisions below. "25" gives a duration of 400000
                // and 3600 ticks.
                if (value == u"29.97" || number == 0) {
                    info.m_video.frameDuration = kNtscFrameDuration;
                    info.m_video.frameTicks = kNtscFrameTicks;
                    info.m_bNtsc = TRUE;
                } else {
                    info.m_video.frameDuration = 10000000LL / number;
                    info.m_video.frameTicks = 90000 / number;
                    info.m_bNtsc = FALSE;
                }
                break;
            case KEY_FRAME: info.m_nFrameCount = number; break;
            case KEY_IN_FRAME: info.m_nInFrame = number; break;
            case KEY_OUT_FRAME: info.m_nOutFrame = number; break;
            case KEY_VIDEO_BITRATE: info.m_video.bitrate = number; break;
            case KEY_ASPECT_X: info.m_video.aspectX = number; break;
            case KEY_ASPECT_Y: info.m_video.aspectY = number; break;
            case KEY_AUDIO_BITRATE: info.m_audio.bitrate = number; break;
            case KEY_CHANNEL: info.m_audio.channels = number; break;
            case KEY_AUDIO_TYPE:
                // Any type other than AC3 and LPCM, misspelt ones included, is taken as MPEG.
                info.m_audio.format = value.CompareNoCase(u"AC3") == 0 ? AUDIO_AC3
                    : value.CompareNoCase(u"LPCM") == 0               ? AUDIO_LPCM
                                                                      : AUDIO_MPEG;
                break;
            case KEY_SAMPLING_RATE: info.m_audio.samplingRate = number; break;
            case KEY_ATTR: info.m_strAttribute = value; break;
            // Chapters are added in the order of the text, neither sorted nor checked;
            // FilterChapters does the sifting later.
            case KEY_CHAPTER: info.m_chapters.push_back(static_cast<DWORD>(number)); break;
            case KEY_CHAPTER_LABEL: SetChapterLabel(info.m_chapterLabels, value); break;
            case KEY_ID: SetId(info.m_id, value); break;
            case KEY_FILE_NAME: info.m_strFileName = UnescapeRecordText(value); break;
            // This entry acts on the link at once instead of filling a field. FormatRecord writes
            // no Connect entry, so parsing its output does not repeat the action.
            case KEY_CONNECT: RestartHostLinkFor(value); break;
            default: break;
            }
        }
    }
    // This waits until the whole text is read, because the frame count that the out frame falls
    // back to may come after other keys.
    if (m_info.m_nInFrame == -1)
        m_info.m_nInFrame = 0;
    if (m_info.m_nOutFrame == -1)
        m_info.m_nOutFrame = m_info.m_nFrameCount;
}

void CHostContent::FormatRecord()
{
    // A record that did not come from the editor keeps its text unchanged, even if the info was
    // altered.
    if (!m_bEditorContent)
        return;
    const HostContentInfo& info = m_info;
    CString text = kEditorPrefix;
    // Values passed through Quoted are never empty, so an empty attribute is still written as ""
    // and keeps its place for the tokenizer.
    auto add = [&text](int key, const CString& value) {
        if (!value.IsEmpty())
            text += CString(u" ") + kKeys[key] + u"=" + value;
    };
    const LONG ticks = info.m_video.frameTicks;
    add(KEY_CONTENT_NAME, Quoted(EscapeRecordText(info.m_strContentName)));
    add(KEY_WIDTH, Decimal(info.m_video.width));
    add(KEY_HEIGHT, Decimal(info.m_video.height));
    // 3600 ticks are written as 25. A tick count of 0 must not reach the division, and 3000 ticks,
    // from "30", are written as 29.97 and so come back as 3003.
    add(KEY_FPS, ticks == 3003 || ticks == 3000 || ticks == 0 ? CString(u"29.97") : Decimal(90000 / ticks));
    add(KEY_FRAME, Decimal(info.m_nFrameCount));
    add(KEY_IN_FRAME, Decimal(info.m_nInFrame));
    add(KEY_OUT_FRAME, Decimal(info.m_nOutFrame));
    add(KEY_VIDEO_BITRATE, Decimal(info.m_video.bitrate));
    add(KEY_ASPECT_X, Decimal(info.m_video.aspectX));
    add(KEY_ASPECT_Y, Decimal(info.m_video.aspectY));
    add(KEY_AUDIO_BITRATE, Decimal(info.m_audio.bitrate));
    add(KEY_CHANNEL, Decimal(info.m_audio.channels));
    add(KEY_AUDIO_TYPE, Quoted(info.m_audio.format == AUDIO_AC3 ? u"AC3" : info.m_audio.format == AUDIO_LPCM ? u"LPCM" : u"MPEG"));
    add(KEY_SAMPLING_RATE, Decimal(info.m_audio.samplingRate));
    add(KEY_ATTR, Quoted(info.m_strAttribute));
    for (DWORD frame : info.m_chapters) {
        CString value;
        value.Format(u"%u", frame);
        add(KEY_CHAPTER, value);
    }
    // Positions count from 1 as SetChapterLabel expects, and empty labels are written too.
    for (size_t i = 0; i < info.m_chapterLabels.size(); ++i) {
        CString value;
        value.Format(u"%d:%s", static_cast<int>(i + 1), EscapeRecordText(info.m_chapterLabels[i]));
        add(KEY_CHAPTER_LABEL, Quoted(value));
    }
    CString id;
    // Eight digits with leading zeros per word make up the 32 that SetId insists on.
    id.Format(u"%08x%08x%08x%08x", info.m_id.words[0], info.m_id.words[1], info.m_id.words[2], info.m_id.words[3]);
    add(KEY_ID, Quoted(id));
    add(KEY_FILE_NAME, Quoted(EscapeRecordText(info.m_strFileName)));
    m_strRecord = text;
}

CString EscapeRecordText(const CString& text)
{
    // Four hex digits per UTF-16 unit keep quotes, spaces, commas and equal signs away from
    // Tokenize: "AB" becomes HEX:00410042, and an empty text becomes the bare prefix.
    CString escaped = kEscapePrefix;
    for (int i = 0; i < text.GetLength(); ++i)
        escaped.AppendFormat(u"%04x", static_cast<unsigned>(text[i]));
    return escaped;
}

CString UnescapeRecordText(const CString& text)
{
    if (text.Left(4) != kEscapePrefix)
        return text;
    const CString digits = text.Mid(4);
    // A malformed escape is not dropped: what follows the prefix is returned as it stands, so
    // "HEX:004" gives "004".
    if (digits.GetLength() % 4 != 0)
        return digits;
    for (int i = 0; i < digits.GetLength(); ++i)
        if (!IsHexDigit(digits[i]))
            return digits;
    CString plain;
    for (int i = 0; i < digits.GetLength(); i += 4) {
        DWORD unit = 0;
        for (int k = 0; k < 4; ++k)
            unit = (unit << 4) | HexValue(digits[i + k]);
        // Units are appended one at a time, so both halves of a surrogate pair come back in order.
        plain += static_cast<char16_t>(unit);
    }
    return plain;
}

namespace {

// Calls `keep(frame, position)` for each chapter the filter keeps.
template <class Keep>
void FilterChapters(const CHostContent& content, Keep&& keep)
{
    // With in 100, out 500 and chapters 0, 110, 120 and 600, the kept frames are 100 and 120, or 0
    // and 20 when frames are relative. 110 falls too close to 100, and 600 lies past the end.
    const HostContentInfo& info = content.m_info;
    const DWORD in = static_cast<DWORD>(info.m_nInFrame);
    const DWORD out = static_cast<DWORD>(info.m_nOutFrame);
    const bool relative = HostLinkFlags().FramesRelative.load() != FALSE;
    // Far enough below zero that a first chapter at frame 0 passes the distance test.
    LONGLONG last = -30;
    for (size_t i = 0; i < info.m_chapters.size(); ++i) {
        DWORD frame = info.m_chapters[i];
        // Frame 0 stands for the start of the selection and skips the range test; other chapters
        // must lie from the in frame up to, but not including, the out frame.
        if (frame == 0)
            frame = in;
        else if (frame < in || frame >= out)
            continue;
        if (relative)
            frame -= in;
        // The distance is measured from the last chapter kept, not the last one seen, and in
        // either direction, as the list need not be sorted.
        if (std::llabs(static_cast<LONGLONG>(frame) - last) < 15)
            continue;
        last = frame;
        // The position is that in the unfiltered list, which is how the labels are numbered.
        keep(frame, i);
    }
}

} // namespace

void GetChapterFrames(const CHostContent& content, std::vector<DWORD>& frames)
{
    frames.clear();
    FilterChapters(content, [&](DWORD frame, size_t) { frames.push_back(frame); });
}

int GetChapterCount(const CHostContent& content)
{
    int count = 0;
    FilterChapters(content, [&](DWORD, size_t) { ++count; });
    return count;
}

CString GetChapterLabel(const CHostContent& content, int index)
{
    std::vector<CString> kept;
    const std::vector<CString>& labels = content.m_info.m_chapterLabels;
    FilterChapters(content, [&](DWORD, size_t position) {
        // `index` counts kept chapters, not stored ones: if the second of three chapters is
        // filtered out, index 1 gives the third label. Positions only rise, so chapters beyond the
        // label list come last and do not shift the others against GetChapterFrames.
        if (position < labels.size())
            kept.push_back(labels[position]);
    });
    if (index < 0 || static_cast<size_t>(index) >= kept.size())
        return CString();
    return kept[static_cast<size_t>(index)];
}
