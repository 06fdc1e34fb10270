/*
 * Parses one information file, a clip's or a playlist's as its root tag tells, into column texts,
 * a frame count and a gid, with media file names for a clip and InOut entries for a playlist. Load
 * picks the reader, which stops at the first value it cannot get and leaves those already read in
 * place, so an object whose load failed should be dropped. The duration text is worked out from
 * the frame count once the rate and drop-frame texts are known; for a playlist the caller supplies
 * them through SetDurationText. GetColumnText then hands out each text or its sort key.
 */
#include "ingest/cardtake/GFItemInfo.h"

#include "ingest/framework/PathFunctions.h"
#include "ingest/framework/SortKeys.h"
#include "ingest/framework/Timecode.h"
#include "ingest/framework/XmlReader.h"

#include "platform/base/WinError.h"

namespace {

// Stops a reader at its first failed value.
#define GF_READ(call)                          \
    do {                                       \
        if (const HRESULT read_ = (call); read_ != S_OK) \
            return read_;                      \
    } while (false)

constexpr bool kRequired = true;

using FileLib::IsPlainName;

struct CRate {
    const char16_t* text;
    DWORD numerator;
    DWORD denominator;
};

// Rates are whole frames per second as a fraction, so an interlaced format has half the number in
// its name: "50i" is 25/1 and "59.94i" is 30000/1001, about 29.97. The "Over59.94p" formats count
// at 24000/1001, about 23.98. A format not listed here gets no duration text.
constexpr CRate kRates[] = {
    { u"59.94p", 60000, 1001 },
    { u"59.94i", 30000, 1001 },
    { u"50p", 50, 1 },
    { u"50i", 25, 1 },
    { u"23.98p", 24000, 1001 },
    { u"23.98pOver59.94p2-3pd", 24000, 1001 },
    { u"23.98pOver59.94p2-3-3-2pd", 24000, 1001 },
};

// The media files of one "VideoFiles" or "AudioFiles" element.
HRESULT ReadFileList(IXMLDOMElement* files, const char16_t* folder, std::vector<CString>& into)
{
    DWORD count = 0;
    GF_READ(XmlGetAttributeNumber(files, u"count", count, kRequired, 10));
    for (DWORD i = 0; i < count; ++i) {
        // Stricter than the bin and clip lists: a count above the number of "File" elements fails
        // the clip instead of skipping the gap.
        const CComPtr<IXMLDOMElement> file = XmlGetElement(files, u"File", static_cast<long>(i));
        if (!file)
            return E_FAIL;
        CString name;
        GF_READ(XmlGetChildText(file, u"FileName", name, kRequired));
        // The name is joined to the folder as it stands, "VIDEO/" and "0001.MXF" giving
        // "VIDEO/0001.MXF", so it has to be a plain name.
        if (!IsPlainName(name))
            return E_FAIL;
        into.push_back(CString(folder) + name);
    }
    return S_OK;
}

} // namespace

HRESULT CGFItemInfo::Load(const CString& folder, const CString& file)
{
    try {
        // Media files and InOut entries are appended without clearing first, so each object is
        // meant to be loaded once.
        CComPtr<IXMLDOMElement> root;
        GF_READ(XmlLoadDocument(FileLib::AppendToFolder(folder, file), root));
        // Compared with case, unlike the root tags of the bin and clip lists.
        const CString tag = XmlGetTagName(root);
        if (tag == u"Clip") {
            GF_READ(ReadClip(root));
            // The name is built from the clip number, not read: 7 gives "PIC/0007TYPC.bmp", and
            // 12345 keeps all its digits. Whether the file exists is not checked here. A
            // playlist's path stays empty.
            m_thumbnailPath.Format(u"PIC/%04dTYPC.bmp", m_number);
            return S_OK;
        }
        if (tag == u"PlayList")
            return ReadPlayList(root);
        return E_FAIL;
    } catch (const _com_error& error) {
        return error.Error();
    }
}

HRESULT CGFItemInfo::ReadClip(IXMLDOMElement* root)
{
    GF_READ(XmlGetAttributeText(root, u"gid", m_gid, kRequired));
    // The gid names the clip's folder in the work folder.
    if (!IsPlainName(m_gid))
        return E_FAIL;
    DWORD number = 0;
    GF_READ(XmlGetChildNumber(root, u"No.", number, kRequired, 10));
    m_number = static_cast<int>(number);
    // The index of each text is the column number GetColumnText takes, so the plain numbers here
    // and the TEXT_ constants must stay in step.
    GF_READ(XmlGetChildText(root, u"Title", m_texts[0], kRequired));
    GF_READ(XmlGetChildText(root, u"StartDate", m_texts[20], kRequired));
    GF_READ(XmlGetChildText(root, u"EndDate", m_texts[21], kRequired));
    DWORD duration = 0;
    GF_READ(XmlGetChildNumber(root, u"ClipDuration", duration, kRequired, 10));
    m_durationFrames = static_cast<int>(duration);
    GF_READ(XmlGetChildText(root, u"StartTC", m_texts[2], kRequired));
    GF_READ(XmlGetChildText(root, u"DropFrame", m_texts[24], kRequired));
    GF_READ(XmlGetChildText(root, u"UBits", m_texts[3], kRequired));
    GF_READ(XmlGetChildText(root, u"InputSource", m_texts[4], kRequired));

    const CComPtr<IXMLDOMElement> device = XmlGetElement(root, u"Device", 0);
    if (!device)
        return E_FAIL;
    GF_READ(XmlGetChildText(device, u"Manufacturer", m_texts[5], kRequired));
    GF_READ(XmlGetChildText(device, u"Model", m_texts[6], kRequired));
    GF_READ(XmlGetChildText(device, u"SerialNo.", m_texts[7], kRequired));
    GF_READ(XmlGetChildText(root, u"ClipMemo", m_texts[8], kRequired));

    const CComPtr<IXMLDOMElement> video = XmlGetElement(root, u"Video", 0);
    if (!video)
        return E_FAIL;
    const char16_t* const videoTexts[] = { u"VideoCodec", u"GOPStructure", u"ChromaFormat", u"Bitrate", u"DisplaySize",
        u"AspectRatio", u"FrameRate" };
    // Fills columns 9 to 15 in the order of the array, from "VideoCodec" at 9 to "FrameRate" at
    // 15.
    for (int i = 0; i < 7; ++i)
        GF_READ(XmlGetChildText(video, videoTexts[i], m_texts[9 + i], kRequired));

    const CComPtr<IXMLDOMElement> audios = XmlGetElement(root, u"Audios", 0);
    if (!audios)
        return E_FAIL;
    GF_READ(XmlGetChildText(audios, u"AudioCodec", m_texts[16], kRequired));
    DWORD channels = 0;
    GF_READ(XmlGetChildNumber(audios, u"Channels", channels, kRequired, 10));
    // The column shows twice the value in the file: 2 becomes "4".
    m_texts[17].Format(u"%d", static_cast<int>(channels * 2));
    GF_READ(XmlGetChildText(audios, u"BitsPerSample", m_texts[18], kRequired));
    GF_READ(XmlGetChildText(audios, u"SamplesPerSec", m_texts[19], kRequired));

    // Video goes in before audio, which sets the order of the media file list. A clip without
    // "VideoFiles" still loads, but an "Audio" element without "AudioFiles" fails it.
    if (const CComPtr<IXMLDOMElement> videoFiles = XmlGetElement(video, u"VideoFiles", 0))
        GF_READ(ReadFileList(videoFiles, u"VIDEO/", m_mediaFiles));
    // There is no count for the "Audio" elements, so the first index without one ends the loop; a
    // clip with none keeps just its video files.
    for (long k = 0;; ++k) {
        const CComPtr<IXMLDOMElement> audio = XmlGetElement(audios, u"Audio", k);
        if (!audio)
            break;
        const CComPtr<IXMLDOMElement> audioFiles = XmlGetElement(audio, u"AudioFiles", 0);
        if (!audioFiles)
            return E_FAIL;
        GF_READ(ReadFileList(audioFiles, u"AUDIO/", m_mediaFiles));
    }

    // A rate or drop-frame text of a camera we do not know leaves the
    // duration unknown; the clip and its files stay listed.
    if (FAILED(SetDurationText(m_texts[TEXT_FRAME_RATE], m_texts[TEXT_DROP_FRAME])))
        m_texts[TEXT_DURATION].Empty();
    // Comes after both the start timecode and the drop-frame text have been read, as it needs the
    // two.
    SetStartTimecodeSeparator();
    return S_OK;
}

HRESULT CGFItemInfo::ReadPlayList(IXMLDOMElement* root)
{
    GF_READ(XmlGetAttributeText(root, u"gid", m_gid, kRequired));
    GF_READ(XmlGetChildText(root, u"Title", m_texts[0], kRequired));
    GF_READ(XmlGetChildText(root, u"CreatedDate", m_texts[22], kRequired));
    GF_READ(XmlGetChildText(root, u"ModifiedDate", m_texts[23], kRequired));
    DWORD duration = 0;
    GF_READ(XmlGetChildNumber(root, u"PlayDuration", duration, kRequired, 10));
    m_durationFrames = static_cast<int>(duration);
    GF_READ(XmlGetChildText(root, u"StartTC", m_texts[2], kRequired));
    GF_READ(XmlGetChildText(root, u"DropFrame", m_texts[24], kRequired));
    GF_READ(XmlGetChildText(root, u"UBits", m_texts[3], kRequired));
    const CComPtr<IXMLDOMElement> list = XmlGetElement(root, u"List", 0);
    if (!list)
        return E_FAIL;
    DWORD count = 0;
    GF_READ(XmlGetAttributeNumber(list, u"count", count, kRequired, 10));
    for (DWORD i = 0; i < count; ++i) {
        const CComPtr<IXMLDOMElement> entry = XmlGetElement(list, u"InOut", static_cast<long>(i));
        // A gap fails the playlist, so each index below the count has its entry.
        if (!entry)
            return E_FAIL;
        auto info = std::make_unique<tagPlayListInfo>();
        GF_READ(XmlGetChildNumber(entry, u"BinNo.", info->binNo, kRequired, 10));
        GF_READ(XmlGetChildNumber(entry, u"ClipNo.", info->clipNo, kRequired, 10));
        GF_READ(XmlGetChildNumber(entry, u"InFrame", info->inFrame, kRequired, 10));
        GF_READ(XmlGetChildNumber(entry, u"OutFrame", info->outFrame, kRequired, 10));
        GF_READ(XmlGetChildNumber(entry, u"AudioOffset", info->audioOffset, kRequired, 10));
        // Added only once all five numbers are read. Each entry has its own allocation, so its
        // address stays the same as the vector grows.
        m_inOut.push_back(std::move(info));
    }
    // A playlist that loads therefore has at least one entry.
    if (m_inOut.empty())
        return E_FAIL;
    SetStartTimecodeSeparator();
    return S_OK;
}

HRESULT CGFItemInfo::SetDurationText(const CString& frameRate, const CString& dropFrame)
{
    const CRate* rate = nullptr;
    for (const CRate& known : kRates) {
        // The match is exact, case included, as it is for "true" and "false" below. On failure the
        // old duration text stays, which is why ReadClip empties it itself.
        if (frameRate == known.text)
            rate = &known;
    }
    if (rate == nullptr)
        return E_FAIL;
    BOOL drop = FALSE;
    if (dropFrame == u"true")
        drop = TRUE;
    else if (dropFrame != u"false")
        return E_FAIL;
    // With "50i", 250 frames are formatted at 25/1, which is ten seconds. The text is cut to 20
    // characters at most.
    m_texts[TEXT_DURATION] = FormatFramesAsTimecode(m_durationFrames, drop, rate->numerator, rate->denominator).Left(20);
    return S_OK;
}

void CGFItemInfo::SetStartTimecodeSeparator()
{
    CString& start = m_texts[TEXT_START_TC];
    // In "01:02:03:04" index 8 is the colon before the frames, so drop-frame time reads
    // "01:02:03;04". The length test keeps shorter texts from being indexed past their end; other
    // separators stay as they are.
    if (m_texts[TEXT_DROP_FRAME] == u"true" && start.GetLength() > 8 && start[8] == u':')
        start.SetAt(8, u';');
}

void CGFItemInfo::GetColumnText(CString& out, int column, bool sortKey) const
{
    if (column < 0 || column >= kTextCount) {
        out.Empty();
        return;
    }
    const CString& text = m_texts[column];
    // As plain text "100" would sort before "50", so columns holding numbers are turned into keys
    // when the caller wants to sort. The display size has a key function of its own, and the other
    // columns sort by the text itself.
    if (sortKey && (column == TEXT_BITRATE || column == TEXT_CHANNELS || column == TEXT_BITS_PER_SAMPLE
                       || column == TEXT_SAMPLES_PER_SEC)) {
        out = NumberSortKey(text);
        return;
    }
    out = sortKey && column == TEXT_DISPLAY_SIZE ? SizeSortKey(text) : text;
}

CString CGFItemInfo::GetMediaFile(int i) const
{
    return i >= 0 && i < GetMediaFileCount() ? m_mediaFiles[static_cast<std::size_t>(i)] : CString();
}

const tagPlayListInfo* CGFItemInfo::GetInOutEntry(int i) const
{
    // The pointer is borrowed: the entry belongs to m_inOut and lasts no longer than this object.
    return i >= 0 && i < GetInOutCount() ? m_inOut[static_cast<std::size_t>(i)].get() : nullptr;
}
