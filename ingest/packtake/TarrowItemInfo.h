#pragma once
// A Tarrow clip document or edit list read into the 76 texts of the
// contents list and the metadata view; for a clip also the user-metadata
// document it names, its media chunks, its thumbnail and user-metadata
// names; for an edit list the clip names of its items.

#include "ingest/framework/RefObject.h"

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <vector>

struct IXMLDOMElement;

class CTarrowItemInfo : public CRefObject {
public:
    static constexpr int kTextCount = 76;
    enum EText {
        TEXT_NAME = 0,
        TEXT_START_TIMECODE = 1,
        TEXT_DURATION = 2,
        TEXT_VERSION = 3,
        TEXT_ORGANIZATION = 4,
        TEXT_FPS = 8,
        TEXT_TIMECODE = 9,
        TEXT_COMPRESSION = 12,
        TEXT_VIDEO_SIZE = 13,
        TEXT_ASPECT_RATIO = 14,
        TEXT_COMPONENT_DEPTH = 16,
        TEXT_BITRATE = 17,
        TEXT_CHANNELS = 19,
        TEXT_BITS_PER_SAMPLE = 20,
        TEXT_SAMPLES_PER_SECOND = 21,
        TEXT_FIRST_USER = 22,
    };

    // Reads folder + file: a "CLIP" root (then its user metadata) or an
    // "EDL" root. E_FAIL for another root, a missing required value, or a
    // clip whose NAME, chunk, thumbnail or user-metadata name is not one
    // plain name; a COM error's own HRESULT.
    HRESULT Load(const CString& folder, const CString& file);

    // Texts 0 to 75, empty outside; with `sortKey` the video size as width
    // and height and the depth, bitrate and audio numbers zero-padded.
    void GetColumnText(CString& out, int index, bool sortKey) const;
    // The i-th chunk's file name in the clip folder, the i-th edit-list
    // item's clip name; empty out of range.
    CString GetMediaFile(int i) const;
    CString GetEdlItem(int i) const;
    int GetMediaFileCount() const { return static_cast<int>(m_mediaFiles.size()); }
    int GetEdlItemCount() const { return static_cast<int>(m_edlItems.size()); }

    // Text 2 from `frames` and texts 8 and 9; E_FAIL, text 2 left alone,
    // for a rate or timecode text not in the lists. A count beyond the
    // timecode's range shows the placeholder.
    HRESULT SetDurationText(ULONGLONG frames);

    const CString& Text(int index) const { return m_texts[index]; }
    // In the clip folder; empty when the document names none.
    const CString& ThumbnailPath() const { return m_thumbnailPath; }
    const CString& UserMetadataPath() const { return m_userMetadataPath; }

private:
    HRESULT ReadClip(IXMLDOMElement* root);
    HRESULT ReadEditList(IXMLDOMElement* root);
    HRESULT ReadCodecProperties(IXMLDOMElement* root);
    void ReadUserMetadata(IXMLDOMElement* root);

    CString m_texts[kTextCount];
    CString m_thumbnailPath;
    CString m_userMetadataPath;
    std::vector<CString> m_mediaFiles;
    std::vector<CString> m_edlItems;
};
