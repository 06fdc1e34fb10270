#pragma once
// One GF clip's or playlist's information file read into the texts of the
// contents list and the metadata view, its numbers, the clip's media files
// and the playlist's InOut entries.

#include "ingest/framework/RefObject.h"

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <memory>
#include <vector>

struct IXMLDOMElement;

struct tagPlayListInfo {
    DWORD binNo { 0 };
    DWORD clipNo { 0 };
    DWORD inFrame { 0 };
    DWORD outFrame { 0 };
    DWORD audioOffset { 0 };
};

class CGFItemInfo : public CRefObject {
public:
    static constexpr int kTextCount = 25;
    enum EText {
        TEXT_TITLE = 0,
        TEXT_DURATION = 1,
        TEXT_START_TC = 2,
        TEXT_UBITS = 3,
        TEXT_BITRATE = 12,
        TEXT_DISPLAY_SIZE = 13,
        TEXT_FRAME_RATE = 15,
        TEXT_CHANNELS = 17,
        TEXT_BITS_PER_SAMPLE = 18,
        TEXT_SAMPLES_PER_SEC = 19,
        TEXT_DROP_FRAME = 24,
    };

    // Reads folder/file: a "Clip" or a "PlayList" root; E_FAIL for another
    // root, a missing required value or a clip that names an unsafe file or
    // folder; a COM error's own HRESULT.
    HRESULT Load(const CString& folder, const CString& file);

    // Columns 0 to 24; with `sortKey` the numeric columns as zero-padded
    // numbers and a display size as its width and height side by side.
    void GetColumnText(CString& out, int column, bool sortKey) const;
    // Media file `i` below the clip's folder ("VIDEO/..." first, then
    // "AUDIO/..."); empty out of range.
    CString GetMediaFile(int i) const;
    int GetMediaFileCount() const { return static_cast<int>(m_mediaFiles.size()); }
    const tagPlayListInfo* GetInOutEntry(int i) const;
    int GetInOutCount() const { return static_cast<int>(m_inOut.size()); }

    // Text 1 from a frame-rate and a drop-frame text; E_FAIL, text 1 left
    // alone, for a text not in the lists.
    HRESULT SetDurationText(const CString& frameRate, const CString& dropFrame);

    const CString& Text(int index) const { return m_texts[index]; }
    int Number() const { return m_number; }
    int DurationFrames() const { return m_durationFrames; }
    const CString& ThumbnailPath() const { return m_thumbnailPath; }
    const CString& Gid() const { return m_gid; }

private:
    HRESULT ReadClip(IXMLDOMElement* root);
    HRESULT ReadPlayList(IXMLDOMElement* root);
    void SetStartTimecodeSeparator();

    CString m_texts[kTextCount];
    int m_number { 0 };
    int m_durationFrames { 0 };
    CString m_thumbnailPath;
    CString m_gid;
    std::vector<CString> m_mediaFiles;
    std::vector<std::unique_ptr<tagPlayListInfo>> m_inOut;
};
