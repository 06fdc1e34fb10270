#pragma once
// The encode parameter dialog of one title (template 480): automatic
// encoding, or the video bitrate mode and bitrates and the audio format,
// channels, sampling rate and bitrate chosen by hand. Every change of a
// control is written into the title's output parameters at once; Cancel
// puts the record back as it was when the dialog opened. The project's
// automatic-encode flag is the All Auto box: it is written with the other
// changes and stays after Cancel.

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/CWriteMovieParam.h"
#include "makerlibs/vekgui/VekGuiDialog.h"
#include "platform/base/CString.h"

#include <vector>

class CDvdMenuDocument;
class IPinoDocModel;

constexpr UINT IDD_DVD_ENCODE_PARAM = 480;

enum DvdEncodeParamControl : int {
    IDC_ENCODE_ALL_AUTO = 1543,
    IDC_ENCODE_VIDEO_GROUP = 1730,
    IDC_ENCODE_VIDEO_AUTO = 1545,
    IDC_ENCODE_VIDEO_STREAM_LABEL = 1742,
    IDC_ENCODE_VIDEO_STREAM = 1743,
    IDC_ENCODE_AVERAGE_LABEL = 1731,
    IDC_ENCODE_AVERAGE = 1732,
    IDC_ENCODE_MAXIMUM_LABEL = 1733,
    IDC_ENCODE_MAXIMUM = 1735,
    IDC_ENCODE_AUDIO_GROUP = 1736,
    IDC_ENCODE_AUDIO_AUTO = 1547,
    IDC_ENCODE_AUDIO_STREAM_LABEL = 1737,
    IDC_ENCODE_AUDIO_STREAM = 1738,
    IDC_ENCODE_CHANNEL_LABEL = 1739,
    IDC_ENCODE_CHANNEL = 1740,
    IDC_ENCODE_SAMPLING_RATE_LABEL = 1741,
    IDC_ENCODE_SAMPLING_RATE = 1341,
    IDC_ENCODE_AUDIO_BITRATE_LABEL = 1645,
    IDC_ENCODE_AUDIO_BITRATE = 1342,
};

// The lists' texts.
constexpr UINT IDS_ENCODE_AC3 = 378;
constexpr UINT IDS_ENCODE_MPEG_LAYER2 = 11439;
constexpr UINT IDS_ENCODE_LPCM = 11441;
constexpr UINT IDS_ENCODE_STEREO = 11442;
constexpr UINT IDS_ENCODE_MONO = 11446;
constexpr UINT IDS_ENCODE_VBR = 12960;
constexpr UINT IDS_ENCODE_CBR = 12961;
// 32, 44.1, 48 and 96 kHz follow one another.
constexpr UINT IDS_ENCODE_SAMPLING_RATE_FIRST = 12990;
constexpr UINT IDS_ENCODE_NO_BITRATE = 12994; // "---"
// 32 kbps and the thirteen rates after it.
constexpr UINT IDS_ENCODE_AUDIO_BITRATE_FIRST = 12995;

// The list indexes the dialog keeps.
enum EncodeVideoMode : int { ENCODE_VBR = 0, ENCODE_CBR = 1 };
enum EncodeAudioStream : int { ENCODE_AUDIO_AC3 = 0, ENCODE_AUDIO_MPEG = 1, ENCODE_AUDIO_LPCM = 2 };
enum EncodeChannel : int { ENCODE_MONO = 0, ENCODE_STEREO = 1 };

constexpr LONG kEncodeLowestVideoBitrate = 2500000;
constexpr LONG kEncodeHighestVideoBitrate = 9800000;

// One entry of a list: its text and its item data.
struct CEncodeListEntry {
    CString text;
    LONG data { 0 };
};

// The video bitrate entries up to `highest` bit/s: 0.1 Mbit/s steps from
// 2.5 Mbit/s, the highest marked " (Max)", and the highest itself when it
// is not a whole step.
std::vector<CEncodeListEntry> EncodeVideoBitrateEntries(LONG highest);
// The highest video bitrate the record's audio leaves on a disc, held to
// 9.8 Mbit/s.
LONG EncodeHighestVideoBitrate(const CWriteMovieParam& parameters);
std::vector<CEncodeListEntry> EncodeSamplingRateEntries(int stream);
std::vector<CEncodeListEntry> EncodeAudioBitrateEntries(int stream, int channel);

class CDlgDvdEncodeParam : public CVekGuiDialog {
public:
    // `model` is the title's source, whose output parameters are edited;
    // `document` holds the project's automatic-encode flag.
    CDlgDvdEncodeParam(IPinoDocModel* model, CDvdMenuDocument* document);
    ~CDlgDvdEncodeParam() override;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    // The record already holds the edits.
    void OnOK() override { CVekGuiDialog::OnOK(); }
    void OnCancel() override;

    // The state members from the record and the project.
    void ReadState();
    void FillLists(BOOL video, BOOL audio);
    // ReadState, then the boxes, what is enabled and the selections.
    void ShowState();
    // The controls into the record; nothing without a model or document.
    void Apply();
    void AutoClicked();
    void SelectionChanged();

    // The state, as ReadState or the last change left it.
    int m_nAllAuto { 0 };
    int m_nVideoAuto { 0 };
    int m_nAudioAuto { 0 };
    int m_nVideoMode { ENCODE_VBR };
    LONG m_nAverage { 0 };
    LONG m_nMaximum { 0 };
    int m_nAudioStream { ENCODE_AUDIO_AC3 };
    int m_nChannel { ENCODE_STEREO };
    LONG m_nSamplingRate { 0 };
    LONG m_nAudioBitrate { 0 };

    DECLARE_MESSAGE_MAP()

private:
    CWriteMovieParam* Record() const;
    BOOL IsChecked(int id) const;
    void EnableItem(int id, BOOL enable);
    void StretchLabel(int label, int combo);
    void FillAudioLists();
    void SelectAudioDefaults();
    void PutBackUnsavedFields();

    IPinoDocModel* m_pModel { nullptr };
    CDvdMenuDocument* m_pDocument { nullptr };
    CBlobStream m_savedRecord { TRUE };
    // The record's video and audio as they were, for what its binary form
    // does not carry back.
    VideoEncodeParams m_openedVideo;
    Mpeg2VideoParams m_openedMpeg2;
    AudioEncodeParams m_openedAudio;

    CVekGuiButton m_allAuto;
    CVekGuiStaticCtrl m_videoGroup;
    CVekGuiButton m_videoAuto;
    CVekGuiCombo m_videoStream;
    CVekGuiCombo m_average;
    CVekGuiCombo m_maximum;
    CVekGuiStaticCtrl m_audioGroup;
    CVekGuiButton m_audioAuto;
    CVekGuiCombo m_audioStream;
    CVekGuiCombo m_channel;
    CVekGuiCombo m_samplingRate;
    CVekGuiCombo m_audioBitrate;
    CVekGuiStaticCtrl m_videoStreamLabel;
    CVekGuiStaticCtrl m_averageLabel;
    CVekGuiStaticCtrl m_maximumLabel;
    CVekGuiStaticCtrl m_audioStreamLabel;
    CVekGuiStaticCtrl m_channelLabel;
    CVekGuiStaticCtrl m_samplingRateLabel;
    CVekGuiStaticCtrl m_audioBitrateLabel;
    CVekGuiButton m_ok;
    CVekGuiButton m_cancel;
};
