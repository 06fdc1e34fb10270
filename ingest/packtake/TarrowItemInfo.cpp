/*
 * Reads a clip document or an edit list into one array of numbered texts, which columns, sort keys
 * and item comparison then share. Load chooses the reader by the root's tag. Both readers fill the
 * codec texts before they set the duration, because SetDurationText takes the rate and the
 * timecode kind from that array. User metadata comes last and cannot fail a clip. Nothing is
 * cleared beforehand, so a second Load on one object would append to the chunk or item names
 * already there.
 */
#include "ingest/packtake/TarrowItemInfo.h"

#include "ingest/framework/PathFunctions.h"
#include "ingest/framework/SortKeys.h"
#include "ingest/framework/Timecode.h"
#include "ingest/framework/XmlReader.h"

#include "platform/base/WinError.h"

#include <initializer_list>

namespace {

// Gives the flag a name at the call sites; !kRequired marks a value that may be missing.
constexpr bool kRequired = true;

struct CRate {
    const char16_t* text;
    DWORD numerator;
    DWORD denominator;
};

// Rates are kept as exact fractions: 30000 / 1001 is about 29.97 frames a second, 60000 / 1001
// about 59.94. A rate text that is not listed here leaves the duration empty.
constexpr CRate kRates[] = {
    { u"FPS_5994", 60000, 1001 },
    { u"FPS_2997", 30000, 1001 },
    { u"FPS_50", 50, 1 },
    { u"FPS_25", 25, 1 },
};

// One group of the user-metadata document: its element, the first text it
// fills and the values below it, in text order.
struct CUserGroup {
    const char16_t* name;
    int first;
    std::initializer_list<const char16_t*> values;
};

// Seven values, which is why the three groups that share this list start seven apart, at 42, 49
// and 56.
constexpr std::initializer_list<const char16_t*> kPerson { u"FamilyName", u"FirstName", u"LinkingName",
    u"PersonDescription", u"Salutation", u"Telephone", u"Email" };

// Each start is the previous start plus the number of values there: Main has seven from 22, so it
// ends at 28 and Titles begins at 29. Organization is the exception and points back to text 4,
// which ReadClip has filled before. ProjectName lands on 75, the last slot, so an added value
// means moving the later starts and raising kTextCount.
const CUserGroup kUserGroups[] = {
    { u"Main", 22, { u"SpokenLanguageCode", u"CreationDateTime", u"TakeNumber", u"VersionNumber", u"EditStatus",
                       u"VideoProfile", u"IsCopy" } },
    { u"Titles", 29, { u"MainTitle", u"WorkingTitle", u"VersionTitle" } },
    { u"Event", 32, { u"EventIndication", u"EventStartDateTime", u"EventEndDateTime" } },
    { u"Publication", 35, { u"PublicationOrganizationName", u"PublicationServiceName", u"PublicationMedium" } },
    { u"Annotation", 38, { u"AnnotationKind", u"AnnotationSynopsis", u"AnnotationDescription", u"CueWords" } },
    { u"Operator", 42, kPerson },
    { u"Reporter", 49, kPerson },
    { u"Producer", 56, kPerson },
    { u"Organization", CTarrowItemInfo::TEXT_ORGANIZATION, { u"OrganizationName" } },
    { u"Location", 63, { u"LocationKind", u"StreetNumber", u"StreetName", u"City", u"Province", u"PostalCode",
                           u"Country" } },
    { u"Rights", 70, { u"CopyrightOwner", u"Protected", u"RightCondition" } },
    { u"DeviceParameters", 73, { u"DeviceType" } },
    { u"Project", 74, { u"ProjectNumber", u"ProjectName" } },
};

// A name from the document that becomes a path: one plain name (no
// separator, ':', control character, "." or ".."); empty only where
// `emptyAllowed`.
bool IsSafeName(const CString& name, bool emptyAllowed)
{
    return name.IsEmpty() ? emptyAllowed : FileLib::IsPlainName(name);
}

// An optional file name of the clip document: missing or empty names
// nothing, anything else must be a plain name.
HRESULT ReadFileName(IXMLDOMElement* root, const char16_t* element, CString& name)
{
    const HRESULT read = XmlGetChildText(root, element, name, !kRequired);
    if (FAILED(read))
        return read;
    return IsSafeName(name, true) ? S_OK : E_FAIL;
}

// An edit-list item's clip: its ASSET_ID without "/Clips/" and ".tqz".
CString EdlClipName(CString assetId)
{
    // "/Clips/Shot7.tqz" becomes "Shot7", the form that a playlist compares with a clip's NAME.
    assetId.Replace(u"/Clips/", u"");
    assetId.Replace(u".tqz", u"");
    return assetId;
}

} // namespace

HRESULT CTarrowItemInfo::Load(const CString& folder, const CString& file)
{
    // The XML calls may raise _com_error; it is turned into its HRESULT here, so callers handle
    // one kind of failure.
    try {
        CComPtr<IXMLDOMElement> root;
        XML_READ(XmlLoadDocument(FileLib::AppendToFolder(folder, file), root));
        const CString tag = XmlGetTagName(root);
        if (tag == u"EDL")
            return ReadEditList(root);
        if (tag != u"CLIP")
            return E_FAIL;
        XML_READ(ReadClip(root));
    } catch (const _com_error& error) {
        return error.Error();
    }
    // Only ReadClip sets this path, and edit lists have already returned above.
    if (m_userMetadataPath.IsEmpty())
        return S_OK;
    // Whatever the user metadata holds, the clip has loaded.
    try {
        CComPtr<IXMLDOMElement> story;
        // Tested against S_OK and not with FAILED, so another success code also skips the user
        // metadata.
        if (XmlLoadDocument(FileLib::AppendToFolder(folder, m_userMetadataPath), story) == S_OK)
            ReadUserMetadata(story);
    } catch (const _com_error&) {
    }
    return S_OK;
}

HRESULT CTarrowItemInfo::ReadClip(IXMLDOMElement* root)
{
    XML_READ(XmlGetAttributeText(root, u"NAME", m_texts[TEXT_NAME], kRequired));
    // The name makes the clip's folder at the destination.
    if (!IsSafeName(m_texts[TEXT_NAME], true))
        return E_FAIL;
    XML_READ(XmlGetAttributeText(root, u"START_TIMECODE", m_texts[TEXT_START_TIMECODE], kRequired));
    XML_READ(XmlGetAttributeText(root, u"VERSION", m_texts[TEXT_VERSION], kRequired));
    XML_READ(ReadFileName(root, u"THUMBNAIL", m_thumbnailPath));
    XML_READ(ReadFileName(root, u"USERMETADATA", m_userMetadataPath));

    const CComPtr<IXMLDOMElement> descriptive = XmlGetElement(root, u"DESCRIPTIVEMETADATA", 0);
    if (!descriptive)
        return E_FAIL;
    const char16_t* const descriptiveTexts[] = { u"OrganizationName", u"CreationTime", u"OperatorName", u"DeviceID" };
    // The names fill texts 4 to 7 in this order, with DeviceID in 7, right before TEXT_FPS at 8.
    for (int i = 0; i < 4; ++i)
        XML_READ(XmlGetChildText(descriptive, descriptiveTexts[i], m_texts[TEXT_ORGANIZATION + i], kRequired));

    XML_READ(ReadCodecProperties(root));

    const CComPtr<IXMLDOMElement> media = XmlGetElement(root, u"MEDIA", 0);
    if (!media)
        return E_FAIL;
    DWORD chunks = 0;
    XML_READ(XmlGetAttributeNumber(media, u"NumOfChunks", chunks, kRequired, 10));
    // NumOfChunks decides how many elements must exist: a count of 3 with two Chunk elements fails
    // the load, while elements beyond the count are not read.
    for (DWORD i = 0; i < chunks; ++i) {
        const CComPtr<IXMLDOMElement> chunk = XmlGetElement(media, u"Chunk", static_cast<long>(i));
        if (!chunk)
            return E_FAIL;
        CString assetId;
        XML_READ(XmlGetAttributeText(chunk, u"ASSET_ID", assetId, kRequired));
        // Unlike the optional names above, an empty one is refused: joined to the clip folder it
        // would name the folder itself, not a chunk.
        if (!IsSafeName(assetId, false))
            return E_FAIL;
        m_mediaFiles.push_back(assetId);
    }

    DWORD frames = 0;
    XML_READ(XmlGetAttributeNumber(root, u"DURATION_IN_FRAMES", frames, kRequired, 10));
    // A rate or timecode text of a camera we do not know leaves the
    // duration unknown; the clip stays listed.
    if (FAILED(SetDurationText(frames)))
        m_texts[TEXT_DURATION].Empty();
    return S_OK;
}

HRESULT CTarrowItemInfo::ReadEditList(IXMLDOMElement* root)
{
    XML_READ(XmlGetAttributeText(root, u"NAME", m_texts[TEXT_NAME], kRequired));
    XML_READ(XmlGetAttributeText(root, u"START_TIMECODE", m_texts[TEXT_START_TIMECODE], kRequired));
    XML_READ(XmlGetAttributeText(root, u"VERSION", m_texts[TEXT_VERSION], kRequired));
    XML_READ(ReadCodecProperties(root));
    const CComPtr<IXMLDOMElement> track = XmlGetElement(root, u"TRACK", 0);
    if (!track)
        return E_FAIL;
    // Summed in 64 bits: a total past the timecode's range shows the
    // placeholder instead of a wrapped time.
    ULONGLONG total = 0;
    // No item count is read, so items are fetched until none comes back. A track without items
    // still loads, with a total of 0 and no clip names.
    for (long k = 0;; ++k) {
        const CComPtr<IXMLDOMElement> item = XmlGetElement(track, u"Item", k);
        if (!item)
            break;
        DWORD frames = 0;
        XML_READ(XmlGetAttributeNumber(item, u"DURATION_IN_FRAMES", frames, kRequired, 10));
        total += frames;
        CString assetId;
        XML_READ(XmlGetAttributeText(item, u"ASSET_ID", assetId, kRequired));
        m_edlItems.push_back(EdlClipName(assetId));
    }
    if (FAILED(SetDurationText(total)))
        m_texts[TEXT_DURATION].Empty();
    return S_OK;
}

HRESULT CTarrowItemInfo::ReadCodecProperties(IXMLDOMElement* root)
{
    const CComPtr<IXMLDOMElement> codec = XmlGetElement(root, u"CODECPROPERTIES", 0);
    if (!codec)
        return E_FAIL;
    XML_READ(XmlGetChildText(codec, u"Fps", m_texts[TEXT_FPS], kRequired));
    XML_READ(XmlGetChildText(codec, u"TimeCode", m_texts[TEXT_TIMECODE], kRequired));
    XML_READ(XmlGetChildText(codec, u"FileFormat", m_texts[10], kRequired));
    // Video and Audio may each be absent, which leaves their texts empty; once the element is
    // there, its children are all required.
    if (const CComPtr<IXMLDOMElement> video = XmlGetElement(codec, u"Video", 0)) {
        const char16_t* const videoTexts[] = { u"VideoMode", u"CompressionType", u"Size", u"AspectRatio",
            u"ChromaSubsampling", u"ComponentDepth", u"BitRate", u"EssenceWrapping" };
        // The array order is the text order from 11 on: Size is at place 2 and so goes to 13,
        // TEXT_VIDEO_SIZE, and EssenceWrapping ends at 18. A reordered name would fill the wrong
        // column and upset the matching of playlist items to clips.
        for (int i = 0; i < 8; ++i)
            XML_READ(XmlGetChildText(video, videoTexts[i], m_texts[11 + i], kRequired));
    }
    if (const CComPtr<IXMLDOMElement> audio = XmlGetElement(codec, u"Audio", 0)) {
        const char16_t* const audioTexts[] = { u"NumChannels", u"BitsPerSample", u"SamplesPerSecond" };
        // These fill 19 to 21, right up to the first user text at 22.
        for (int i = 0; i < 3; ++i)
            XML_READ(XmlGetChildText(audio, audioTexts[i], m_texts[TEXT_CHANNELS + i], kRequired));
    }
    return S_OK;
}

void CTarrowItemInfo::ReadUserMetadata(IXMLDOMElement* root)
{
    // Case is ignored for this root only; "CLIP" and "EDL" must match exactly.
    if (XmlGetTagName(root).CompareNoCase(u"Story") != 0)
        return;
    for (const CUserGroup& group : kUserGroups) {
        const CComPtr<IXMLDOMElement> element = XmlGetElement(root, group.name, 0);
        if (!element)
            continue;
        // The index advances for a missing value too, and the read's result is ignored, so later
        // values keep their own numbers.
        int index = group.first;
        for (const char16_t* value : group.values)
            XmlGetChildText(element, value, m_texts[index++], !kRequired);
    }
}

HRESULT CTarrowItemInfo::SetDurationText(ULONGLONG frames)
{
    const CRate* rate = nullptr;
    for (const CRate& known : kRates) {
        // The listed texts differ from one another, so at most one entry matches and the loop
        // needs no early exit.
        if (m_texts[TEXT_FPS] == known.text)
            rate = &known;
    }
    if (rate == nullptr)
        return E_FAIL;
    // Both lookups finish before text 2 is written. For example, 1500 frames with "FPS_25" and
    // "NonDrop" are formatted without drop at 25 / 1, which is one minute.
    BOOL drop = FALSE;
    if (m_texts[TEXT_TIMECODE] == u"Drop")
        drop = TRUE;
    else if (m_texts[TEXT_TIMECODE] != u"NonDrop")
        return E_FAIL;
    // Beyond 0x7FFFFFFF the count is held there, which is past the range of
    // the timecode and so shows the placeholder.
    const LONG count = frames > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<LONG>(frames);
    m_texts[TEXT_DURATION] = FormatFramesAsTimecode(count, drop, rate->numerator, rate->denominator).Left(20);
    return S_OK;
}

void CTarrowItemInfo::GetColumnText(CString& out, int index, bool sortKey) const
{
    if (index < 0 || index >= kTextCount) {
        out.Empty();
        return;
    }
    const CString& text = m_texts[index];
    // As plain text "10" sorts before "8"; the keys made here put numbers in numeric order. They
    // are returned only for sorting, and the other columns sort by the text they show.
    if (sortKey && index == TEXT_VIDEO_SIZE)
        out = SizeSortKey(text);
    else if (sortKey
        && (index == TEXT_COMPONENT_DEPTH || index == TEXT_BITRATE || index == TEXT_CHANNELS
            || index == TEXT_BITS_PER_SAMPLE || index == TEXT_SAMPLES_PER_SECOND))
        out = NumberSortKey(text);
    else
        out = text;
}

CString CTarrowItemInfo::GetMediaFile(int i) const
{
    // A negative index is caught before the cast, which would turn it into a huge unsigned one.
    return i >= 0 && i < GetMediaFileCount() ? m_mediaFiles[static_cast<std::size_t>(i)] : CString();
}

CString CTarrowItemInfo::GetEdlItem(int i) const
{
    return i >= 0 && i < GetEdlItemCount() ? m_edlItems[static_cast<std::size_t>(i)] : CString();
}
