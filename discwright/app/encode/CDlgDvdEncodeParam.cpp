/*
 * Edits one title's encode settings live, with the controls acting as a view of the record in the
 * model. A user's change arrives in SelectionChanged or AutoClicked; these adjust dependent lists,
 * call Apply to write the controls into the record, then ShowState to read it back and redraw.
 * Free functions build the list entries as text plus a number, and that item data carries the
 * bitrate or rate between list and record. Audio limits the video bitrate, so audio list changes
 * rebuild the video lists. OnInitDialog takes the snapshot that OnCancel restores.
 */
#include "discwright/app/encode/CDlgDvdEncodeParam.h"

#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/DvdCompliance.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <array>

namespace {

constexpr LONG kVideoStep = 100000;
constexpr LONG kDefaultAverage = 8000000;
constexpr LONG kThirdVideoRate = 2000000;
constexpr LONG kDefaultSamplingRate = 48000;
constexpr LONG kNoAudioDefaultBitrate = 128000;

// The position here is also the offset from IDS_ENCODE_SAMPLING_RATE_FIRST, so this order and the
// string ids must stay in step.
constexpr std::array<LONG, 4> kSamplingRates { 32000, 44100, 48000, 96000 };
// The position is the offset from IDS_ENCODE_AUDIO_BITRATE_FIRST: 128000 at index 7 takes string
// 12995 + 7 = 13002. Inserting a rate shifts the text of those after it.
constexpr std::array<LONG, 14> kAudioBitrates {
    32000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000, 384000
};

// The labels and the lists they name, as the labels are stretched.
constexpr std::array<std::pair<int, int>, 7> kLabelledLists { {
    { IDC_ENCODE_VIDEO_STREAM_LABEL, IDC_ENCODE_VIDEO_STREAM },
    { IDC_ENCODE_AVERAGE_LABEL, IDC_ENCODE_AVERAGE },
    { IDC_ENCODE_MAXIMUM_LABEL, IDC_ENCODE_MAXIMUM },
    { IDC_ENCODE_AUDIO_STREAM_LABEL, IDC_ENCODE_AUDIO_STREAM },
    { IDC_ENCODE_CHANNEL_LABEL, IDC_ENCODE_CHANNEL },
    { IDC_ENCODE_SAMPLING_RATE_LABEL, IDC_ENCODE_SAMPLING_RATE },
    { IDC_ENCODE_AUDIO_BITRATE_LABEL, IDC_ENCODE_AUDIO_BITRATE },
} };

CString Text(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// Emptying the list drops its selection too, so callers have to select again afterwards.
void Fill(CComboBox& list, const std::vector<CEncodeListEntry>& entries)
{
    list.ResetContent();
    for (const CEncodeListEntry& entry : entries) {
        const int index = list.AddString(entry.text);
        // Going through DWORD keeps the value to 32 bits without sign extension into the wider
        // item data; DataAt undoes the same two casts.
        list.SetItemData(index, static_cast<DWORD_PTR>(static_cast<DWORD>(entry.data)));
    }
}

// Expects a valid index; SelectedData checks for "no selection" before it gets here.
LONG DataAt(const CComboBox& list, int index) { return static_cast<LONG>(static_cast<DWORD>(list.GetItemData(index))); }

// The selected entry's data; `otherwise` without a selection.
LONG SelectedData(const CComboBox& list, LONG otherwise)
{
    const int index = list.GetCurSel();
    return index < 0 ? otherwise : DataAt(list, index);
}

// Selects the first entry whose data is at least `wanted`, the last when
// none is; the index, -1 for an empty list.
int SelectAtLeast(CComboBox& list, LONG wanted)
{
    // Starting from the last entry gives both edge results: a value above the whole list lands on
    // the top entry, and an empty list yields -1, which clears the selection. The search relies on
    // ascending data, so 7450000 stops at the 7500000 entry.
    const int count = list.GetCount();
    int index = count - 1;
    for (int i = 0; i < count; ++i) {
        if (DataAt(list, i) >= wanted) {
            index = i;
            break;
        }
    }
    list.SetCurSel(index);
    return index;
}

// Selects the entry whose data is `wanted`, when there is one.
void SelectData(CComboBox& list, LONG wanted)
{
    // Without a match the selection is left alone, so a caller sets its fallback first.
    for (int i = 0; i < list.GetCount(); ++i) {
        if (DataAt(list, i) == wanted) {
            list.SetCurSel(i);
            return;
        }
    }
}

// The count is checked because an empty list has selection -1 and count - 1 is -1 too, which would
// pass as "last".
bool IsLast(const CComboBox& list) { return list.GetCount() > 0 && list.GetCurSel() == list.GetCount() - 1; }

void SelectLast(CComboBox& list) { list.SetCurSel(list.GetCount() - 1); }

// For Linear PCM this gives 256000, which matches no entry of its one-entry list;
// SelectAudioDefaults then stays on the "---" entry.
LONG DefaultAudioBitrate(int stream, int channel)
{
    if (channel == ENCODE_MONO && stream == ENCODE_AUDIO_AC3)
        return 128000;
    if (channel == ENCODE_MONO && stream == ENCODE_AUDIO_MPEG)
        return 192000;
    return 256000;
}

} // namespace

std::vector<CEncodeListEntry> EncodeVideoBitrateEntries(LONG highest)
{
    std::vector<CEncodeListEntry> entries;
    // Entries come out in ascending order, which SelectAtLeast needs, and a `highest` below 2.5
    // Mbit/s makes no stepped entry at all.
    for (LONG rate = kEncodeLowestVideoBitrate; rate <= highest && rate <= kEncodeHighestVideoBitrate; rate += kVideoStep) {
        const LONG tenths = rate / kVideoStep;
        CEncodeListEntry entry;
        entry.text.Format(u"%d.%dMbps", tenths / 10, tenths % 10);
        // Whole and half megabits stay flush while the steps between are indented by a space: 5.0
        // and 5.5 have none, 5.1 has one.
        if (tenths % 5 != 0)
            entry.text = u" " + entry.text;
        if (rate == highest)
            entry.text += u" (Max)";
        entry.data = rate;
        entries.push_back(entry);
    }
    // A limit between two steps gets an entry of its own. For 9709600 the steps end at 9.7, then
    // "9.709600" is trimmed to "9.7096Mbps (Max)". The remainder is not zero here, so the trimming
    // stops before it reaches the point.
    if (highest % kVideoStep != 0) {
        CEncodeListEntry entry;
        entry.text.Format(u"%d.%06d", highest / 1000000, highest % 1000000);
        entry.text.TrimRight(u'0');
        entry.text += u"Mbps (Max)";
        entry.data = highest;
        entries.push_back(entry);
    }
    return entries;
}

LONG EncodeHighestVideoBitrate(const CWriteMovieParam& parameters)
{
    // The calculated limit depends on the audio, so it has to be asked for again whenever the
    // audio fields change. Light audio cannot lift it past 9.8 Mbit/s.
    return std::min(CalcDvdMaxVideoBitrate(0, 0, parameters.m_audio, parameters.m_bConvertLpcm), kEncodeHighestVideoBitrate);
}

std::vector<CEncodeListEntry> EncodeSamplingRateEntries(int stream)
{
    // 32 and 44.1 kHz are not for DVD-Video.
    std::vector<CEncodeListEntry> entries { { Text(IDS_ENCODE_SAMPLING_RATE_FIRST + 2), kSamplingRates[2] } };
    // 96 kHz is offered for Linear PCM alone; AC-3 and MPEG get a one-entry list.
    if (stream == ENCODE_AUDIO_LPCM)
        entries.push_back({ Text(IDS_ENCODE_SAMPLING_RATE_FIRST + 3), kSamplingRates[3] });
    return entries;
}

std::vector<CEncodeListEntry> EncodeAudioBitrateEntries(int stream, int channel)
{
    // The single entry carries 0, and that is what Apply then writes as the bitrate of Linear PCM.
    if (stream == ENCODE_AUDIO_LPCM)
        return { { Text(IDS_ENCODE_NO_BITRATE), 0 } };
    const bool mono = channel == ENCODE_MONO;
    std::vector<CEncodeListEntry> entries;
    // The index runs over the whole table, skipped rates included, because the string ids follow
    // the table and not the offered list.
    for (size_t i = 0; i < kAudioBitrates.size(); ++i) {
        const LONG rate = kAudioBitrates[i];
        bool offered;
        // AC-3 takes picked rates. Other streams take a range: from 64000 up, ending at 192000 for
        // mono, which makes seven entries for mono and eleven for stereo.
        if (stream == ENCODE_AUDIO_AC3)
            offered = mono ? rate == 64000 || rate == 96000 || rate == 128000
                           : rate == 128000 || rate == 192000 || rate == 256000 || rate == 384000;
        else
            offered = rate >= 64000 && (!mono || rate <= 192000);
        if (offered)
            entries.push_back({ Text(IDS_ENCODE_AUDIO_BITRATE_FIRST + static_cast<UINT>(i)), rate });
    }
    return entries;
}

// The seven lists share one handler that gets no control id, so SelectionChanged tells them apart
// by the focus. Setting a selection from code sends no CBN_SELCHANGE, which is why ShowState can
// select entries without starting the handler again.
BEGIN_MESSAGE_MAP(CDlgDvdEncodeParam, CVekGuiDialog)
    ON_BN_CLICKED(IDC_ENCODE_ALL_AUTO, &CDlgDvdEncodeParam::AutoClicked)
    ON_BN_CLICKED(IDC_ENCODE_VIDEO_AUTO, &CDlgDvdEncodeParam::AutoClicked)
    ON_BN_CLICKED(IDC_ENCODE_AUDIO_AUTO, &CDlgDvdEncodeParam::AutoClicked)
    ON_CONTROL(CBN_SELCHANGE, IDC_ENCODE_VIDEO_STREAM, &CDlgDvdEncodeParam::SelectionChanged)
    ON_CONTROL(CBN_SELCHANGE, IDC_ENCODE_AVERAGE, &CDlgDvdEncodeParam::SelectionChanged)
    ON_CONTROL(CBN_SELCHANGE, IDC_ENCODE_MAXIMUM, &CDlgDvdEncodeParam::SelectionChanged)
    ON_CONTROL(CBN_SELCHANGE, IDC_ENCODE_AUDIO_STREAM, &CDlgDvdEncodeParam::SelectionChanged)
    ON_CONTROL(CBN_SELCHANGE, IDC_ENCODE_CHANNEL, &CDlgDvdEncodeParam::SelectionChanged)
    ON_CONTROL(CBN_SELCHANGE, IDC_ENCODE_SAMPLING_RATE, &CDlgDvdEncodeParam::SelectionChanged)
    ON_CONTROL(CBN_SELCHANGE, IDC_ENCODE_AUDIO_BITRATE, &CDlgDvdEncodeParam::SelectionChanged)
END_MESSAGE_MAP()

CDlgDvdEncodeParam::CDlgDvdEncodeParam(IPinoDocModel* model, CDvdMenuDocument* document)
    : CVekGuiDialog(IDD_DVD_ENCODE_PARAM, nullptr)
    , m_pModel(model)
    , m_pDocument(document)
{
}

// The snapshot has to live this long because OnCancel reads it while the dialog closes.
CDlgDvdEncodeParam::~CDlgDvdEncodeParam() { m_savedRecord.Free(); }

// Points into the model itself, so a write through it changes the title at once. Null without a
// model, which callers have to expect.
CWriteMovieParam* CDlgDvdEncodeParam::Record() const
{
    return m_pModel != nullptr ? &m_pModel->GetWriteMovieParam() : nullptr;
}

void CDlgDvdEncodeParam::DoDataExchange(CDataExchange* dx)
{
    // The lists can be filled, and compared with the focus window in SelectionChanged, only after
    // these bindings are made.
    DDX_Control(dx, IDC_ENCODE_ALL_AUTO, m_allAuto);
    DDX_Control(dx, IDC_ENCODE_VIDEO_GROUP, m_videoGroup);
    DDX_Control(dx, IDC_ENCODE_VIDEO_AUTO, m_videoAuto);
    DDX_Control(dx, IDC_ENCODE_VIDEO_STREAM, m_videoStream);
    DDX_Control(dx, IDC_ENCODE_AVERAGE, m_average);
    DDX_Control(dx, IDC_ENCODE_MAXIMUM, m_maximum);
    DDX_Control(dx, IDC_ENCODE_AUDIO_GROUP, m_audioGroup);
    DDX_Control(dx, IDC_ENCODE_AUDIO_AUTO, m_audioAuto);
    DDX_Control(dx, IDC_ENCODE_AUDIO_STREAM, m_audioStream);
    DDX_Control(dx, IDC_ENCODE_CHANNEL, m_channel);
    DDX_Control(dx, IDC_ENCODE_SAMPLING_RATE, m_samplingRate);
    DDX_Control(dx, IDC_ENCODE_AUDIO_BITRATE, m_audioBitrate);
    DDX_Control(dx, IDC_ENCODE_VIDEO_STREAM_LABEL, m_videoStreamLabel);
    DDX_Control(dx, IDC_ENCODE_AVERAGE_LABEL, m_averageLabel);
    DDX_Control(dx, IDC_ENCODE_MAXIMUM_LABEL, m_maximumLabel);
    DDX_Control(dx, IDC_ENCODE_AUDIO_STREAM_LABEL, m_audioStreamLabel);
    DDX_Control(dx, IDC_ENCODE_CHANNEL_LABEL, m_channelLabel);
    DDX_Control(dx, IDC_ENCODE_SAMPLING_RATE_LABEL, m_samplingRateLabel);
    DDX_Control(dx, IDC_ENCODE_AUDIO_BITRATE_LABEL, m_audioBitrateLabel);
    DDX_Control(dx, IDOK, m_ok);
    DDX_Control(dx, IDCANCEL, m_cancel);
}

BOOL CDlgDvdEncodeParam::OnInitDialog()
{
    // Comes first because the steps below work on controls that the base call binds through
    // DoDataExchange.
    CVekGuiDialog::OnInitDialog();
    if (const CWriteMovieParam* record = Record()) {
        // Taken before the first Apply can run, so both the blob and the three copies hold the
        // values from before any edit.
        record->SaveToBlob(&m_savedRecord, TRUE);
        m_openedVideo = record->m_video;
        m_openedMpeg2 = record->m_mpeg2;
        m_openedAudio = record->m_audio;
    }
    for (const auto& [label, list] : kLabelledLists)
        StretchLabel(label, list);
    // The order matters: FillLists picks the audio entries by the stream and channel read here,
    // and ShowState can select only in filled lists.
    ReadState();
    FillLists(TRUE, TRUE);
    ShowState();
    return TRUE;
}

void CDlgDvdEncodeParam::StretchLabel(int label, int combo)
{
    const HWND labelWindow = ::GetDlgItem(m_hWnd, label);
    const HWND comboWindow = ::GetDlgItem(m_hWnd, combo);
    // A template without one of the two controls just keeps its layout.
    if (labelWindow == nullptr || comboWindow == nullptr)
        return;
    RECT labelRect {}, comboRect {};
    ::GetWindowRect(labelWindow, &labelRect);
    ::GetWindowRect(comboWindow, &comboRect);
    // GetWindowRect answers in screen coordinates while MoveWindow wants the parent's client
    // coordinates, so the points are converted first. A label at x 20 with its list at x 130
    // becomes 110 wide; its height stays, and a list to the left of the label gives width 0, not a
    // negative one.
    POINT corners[2] { { labelRect.left, labelRect.top }, { labelRect.right, labelRect.bottom } };
    POINT comboLeft { comboRect.left, comboRect.top };
    for (POINT& p : corners)
        ::ScreenToClient(m_hWnd, &p);
    ::ScreenToClient(m_hWnd, &comboLeft);
    ::MoveWindow(labelWindow, corners[0].x, corners[0].y, std::max<LONG>(0, comboLeft.x - corners[0].x), corners[1].y - corners[0].y,
        TRUE);
}

void CDlgDvdEncodeParam::ReadState()
{
    // Stands in for the record when there is no model, so the dialog still shows defaults.
    CWriteMovieParam none;
    const CWriteMovieParam& record = Record() != nullptr ? *Record() : none;
    m_nAllAuto = m_pDocument != nullptr && m_pDocument->GetModel().m_bAutoEncode ? 1 : 0;
    // All Auto counts as both single boxes, whatever the record's own flags say.
    m_nVideoAuto = record.m_nVideoAutoEncode != 0 || m_nAllAuto ? 1 : 0;
    m_nAudioAuto = record.m_nAudioAutoEncode != 0 || m_nAllAuto ? 1 : 0;

    // Values under 2.5 Mbit/s count as not set. A record with 0 for both shows 8.0 average and 9.8
    // maximum, which is VBR.
    m_nAverage = record.m_video.bitrate < kEncodeLowestVideoBitrate ? kDefaultAverage : record.m_video.bitrate;
    m_nMaximum = record.m_video.maxBitrate < kEncodeLowestVideoBitrate ? kEncodeHighestVideoBitrate : record.m_video.maxBitrate;
    // The mode is not read from a field of its own but follows from the two bitrates: 5000000 with
    // 5000000 is CBR, 5000000 with 7000000 is VBR. Code that changes the mode therefore has to
    // move the maximum.
    m_nVideoMode = m_nMaximum <= m_nAverage ? ENCODE_CBR : ENCODE_VBR;

    const AudioEncodeParams& audio = record.m_audio;
    if (audio.format == AUDIO_NONE) {
        m_nAudioStream = ENCODE_AUDIO_AC3;
        m_nChannel = ENCODE_STEREO;
        m_nSamplingRate = kDefaultSamplingRate;
        m_nAudioBitrate = kNoAudioDefaultBitrate;
        return;
    }
    // Formats other than MPEG and Linear PCM are shown as AC-3.
    m_nAudioStream = audio.format == AUDIO_MPEG ? ENCODE_AUDIO_MPEG : audio.format == AUDIO_LPCM ? ENCODE_AUDIO_LPCM : ENCODE_AUDIO_AC3;
    // Any channel count other than 1 is shown as stereo.
    m_nChannel = audio.channels == 1 ? ENCODE_MONO : ENCODE_STEREO;
    m_nSamplingRate = audio.samplingRate;
    m_nAudioBitrate = audio.bitrate;
}

void CDlgDvdEncodeParam::FillLists(BOOL video, BOOL audio)
{
    if (video) {
        CWriteMovieParam none;
        // Both lists get the same entries, so an index means the same bitrate in either;
        // SelectionChanged and ShowState compare indexes on that ground.
        const std::vector<CEncodeListEntry> rates = EncodeVideoBitrateEntries(EncodeHighestVideoBitrate(Record() != nullptr ? *Record() : none));
        Fill(m_average, rates);
        Fill(m_maximum, rates);
        // Entry order has to match the enum values, since the mode is used directly as the list
        // index.
        Fill(m_videoStream, { { Text(IDS_ENCODE_VBR), ENCODE_VBR }, { Text(IDS_ENCODE_CBR), ENCODE_CBR } });
    }
    if (audio)
        FillAudioLists();
}

void CDlgDvdEncodeParam::FillAudioLists()
{
    // The positions are the EncodeAudioStream values, and those of the next list the EncodeChannel
    // values; m_nAudioStream and m_nChannel serve as indexes below.
    Fill(m_audioStream, { { Text(IDS_ENCODE_AC3), ENCODE_AUDIO_AC3 }, { Text(IDS_ENCODE_MPEG_LAYER2), ENCODE_AUDIO_MPEG },
                            { Text(IDS_ENCODE_LPCM), ENCODE_AUDIO_LPCM } });
    Fill(m_channel, { { Text(IDS_ENCODE_MONO), ENCODE_MONO }, { Text(IDS_ENCODE_STEREO), ENCODE_STEREO } });
    // These two lists depend on the state members, so a caller with a new stream or channel stores
    // it before calling. They are left without a selection.
    Fill(m_samplingRate, EncodeSamplingRateEntries(m_nAudioStream));
    Fill(m_audioBitrate, EncodeAudioBitrateEntries(m_nAudioStream, m_nChannel));
    m_audioStream.SetCurSel(m_nAudioStream);
    m_channel.SetCurSel(m_nChannel);
}

// After a new stream or channel mode: 48 kHz and the bitrate the format
// is usually given.
void CDlgDvdEncodeParam::SelectAudioDefaults()
{
    // Index 0 is the fallback, because SelectData changes nothing when the wanted value is not in
    // the list.
    m_samplingRate.SetCurSel(0);
    SelectData(m_samplingRate, kDefaultSamplingRate);
    m_audioBitrate.SetCurSel(0);
    SelectData(m_audioBitrate, DefaultAudioBitrate(m_nAudioStream, m_nChannel));
}

// Reduced to 0 or 1 so that the result can be stored in the flags; an indeterminate box counts as
// not ticked.
BOOL CDlgDvdEncodeParam::IsChecked(int id) const { return IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED ? 1 : 0; }

void CDlgDvdEncodeParam::EnableItem(int id, BOOL enable) { ::EnableWindow(::GetDlgItem(m_hWnd, id), enable); }

void CDlgDvdEncodeParam::ShowState()
{
    // Reloads the members from the record, so a member changed by hand survives only if Apply
    // wrote it first.
    ReadState();
    CheckDlgButton(m_hWnd, IDC_ENCODE_ALL_AUTO, m_nAllAuto ? BST_CHECKED : BST_UNCHECKED);
    // All Auto locks the two single boxes and their groups; the lists below depend on the single
    // flags, which All Auto has already forced on.
    const BOOL free = !m_nAllAuto;
    for (const int id : { IDC_ENCODE_VIDEO_GROUP, IDC_ENCODE_VIDEO_AUTO, IDC_ENCODE_AUDIO_GROUP, IDC_ENCODE_AUDIO_AUTO })
        EnableItem(id, free);
    CheckDlgButton(m_hWnd, IDC_ENCODE_VIDEO_AUTO, m_nVideoAuto ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_hWnd, IDC_ENCODE_AUDIO_AUTO, m_nAudioAuto ? BST_CHECKED : BST_UNCHECKED);

    const BOOL video = !m_nVideoAuto;
    // CBR has no maximum of its own to choose, so that list is enabled for VBR only.
    const BOOL maximum = video && m_nVideoMode == ENCODE_VBR;
    const BOOL audio = !m_nAudioAuto;
    const BOOL audioBitrate = audio && m_nAudioStream != ENCODE_AUDIO_LPCM;
    const std::pair<int, BOOL> enabled[] {
        { IDC_ENCODE_VIDEO_STREAM, video }, { IDC_ENCODE_AVERAGE, video }, { IDC_ENCODE_MAXIMUM, maximum },
        { IDC_ENCODE_AUDIO_STREAM, audio }, { IDC_ENCODE_CHANNEL, audio }, { IDC_ENCODE_SAMPLING_RATE, audio },
        { IDC_ENCODE_AUDIO_BITRATE, audioBitrate },
    };
    // Each label follows the state of its list through the pairs in kLabelledLists.
    for (const auto& [list, enable] : enabled) {
        EnableItem(list, enable);
        for (const auto& [label, labelled] : kLabelledLists)
            if (labelled == list)
                EnableItem(label, enable);
    }

    m_videoStream.SetCurSel(m_nVideoMode);
    // Values between entries are rounded up here, in the display only; the record keeps its exact
    // value until the next Apply.
    const int average = SelectAtLeast(m_average, m_nAverage);
    const int maximumIndex = SelectAtLeast(m_maximum, m_nMaximum);
    SelectAtLeast(m_samplingRate, m_nSamplingRate);
    SelectAtLeast(m_audioBitrate, m_nAudioBitrate);
    // A VBR maximum must lie above the average in the lists as well.
    if (m_nVideoMode == ENCODE_VBR && maximumIndex <= average) {
        // With 7450000 and 7480000 both values land on index 50, so the average moves to 49, shown
        // as 7.4. At the bottom of the list the average has no room: the maximum moves up instead,
        // or CBR is shown when nothing lies above.
        if (average > 0)
            m_average.SetCurSel(average - 1);
        else if (maximumIndex >= m_maximum.GetCount() - 1)
            m_videoStream.SetCurSel(ENCODE_CBR);
        else
            m_maximum.SetCurSel(maximumIndex + 1);
    }
    m_audioStream.SetCurSel(m_nAudioStream);
    m_channel.SetCurSel(m_nChannel);
}

void CDlgDvdEncodeParam::Apply()
{
    CWriteMovieParam* record = Record();
    // Both are needed, since the All Auto flag belongs to the document and everything else to the
    // record.
    if (record == nullptr || m_pDocument == nullptr)
        return;
    m_nAllAuto = IsChecked(IDC_ENCODE_ALL_AUTO);
    // All Auto is written into both single flags, so after it is cleared they remain set in the
    // record and the boxes stay ticked.
    m_nVideoAuto = IsChecked(IDC_ENCODE_VIDEO_AUTO) || m_nAllAuto ? 1 : 0;
    m_nAudioAuto = IsChecked(IDC_ENCODE_AUDIO_AUTO) || m_nAllAuto ? 1 : 0;
    m_pDocument->GetModel().m_bAutoEncode = m_nAllAuto;
    record->m_nVideoAutoEncode = m_nVideoAuto;
    record->m_nAudioAutoEncode = m_nAudioAuto;

    // While Auto is on, the record's bitrates are left untouched. Once it is off, the shown
    // selections are written, including values that ShowState had rounded or moved.
    if (!m_nVideoAuto) {
        m_nAverage = SelectedData(m_average, m_nAverage);
        m_nMaximum = SelectedData(m_maximum, m_nMaximum);
        record->m_nMode = 1;
        record->m_bManualSetting = 1;
        // The interface does not tell whether the source is host content, so the concrete type is
        // asked; for another kind of model the cast gives null and the flag stays as it is.
        const auto* source = dynamic_cast<CPinoDocModel*>(m_pModel);
        if (source != nullptr && source->IsHostContent())
            record->m_mpeg2.isMpeg2 = 1;
        record->m_video.bitrate = m_nAverage;
        record->m_video.maxBitrate = m_nMaximum;
        record->m_video.rate8 = kThirdVideoRate;
    }

    if (!m_nAudioAuto) {
        m_nSamplingRate = SelectedData(m_samplingRate, m_nSamplingRate);
        m_nAudioBitrate = SelectedData(m_audioBitrate, m_nAudioBitrate);
        const int channel = m_channel.GetCurSel();
        // Without a selection the earlier channel stays, and the channel fields below are skipped.
        if (channel >= 0)
            m_nChannel = channel;
        record->m_bAudioReencode = 1;
        record->m_bAudioManualSetting = 1;
        // Works on a copy of the present audio, so fields not named below, such as streamId or
        // word9, come through unchanged.
        AudioEncodeParams audio = record->m_audio;
        audio.samplingRate = m_nSamplingRate;
        audio.bitrate = m_nAudioBitrate;
        audio.protection = audio.copyright = audio.original = audio.emphasis = audio.privateBit = 0;
        audio.bitsPerSample = 16;
        const bool mono = m_nChannel == ENCODE_MONO;
        // The stream comes from the member, not from its list: SelectionChanged has stored a new
        // choice before it calls Apply.
        if (m_nAudioStream == ENCODE_AUDIO_AC3) {
            audio.format = AUDIO_AC3;
            audio.layer = 4;
            if (channel >= 0) {
                audio.channels = mono ? 1 : 2;
                // The channel mode numbers differ by format: AC-3 uses 0 for mono and 2 for
                // stereo, the other branch 3 and 0. The layout is written for AC-3 only.
                audio.channelMode = mono ? 0 : 2;
                audio.channelLayout = mono ? 1 : 2;
                audio.option6 = 0;
            }
        } else {
            audio.format = m_nAudioStream == ENCODE_AUDIO_MPEG ? AUDIO_MPEG : AUDIO_LPCM;
            audio.layer = m_nAudioStream == ENCODE_AUDIO_MPEG ? 2 : 0;
            if (channel >= 0) {
                audio.channels = mono ? 1 : 2;
                audio.channelMode = mono ? 3 : 0;
            }
        }
        SetEncodeParamFields(*record, audio);
    }
}

void CDlgDvdEncodeParam::AutoClicked()
{
    // Writing first matters, because ShowState takes the boxes from the record and would otherwise
    // undo the click.
    Apply();
    ShowState();
}

void CDlgDvdEncodeParam::SelectionChanged()
{
    // The focused list is taken as the one the user changed. Each branch returns early when its
    // value equals the stored state, so picking the same entry again writes nothing.
    const HWND focus = ::GetFocus();
    bool audioChanged = true;
    if (focus == m_maximum.m_hWnd) {
        if (SelectedData(m_maximum, m_nMaximum) == m_nMaximum)
            return;
        audioChanged = false;
        int maximum = m_maximum.GetCurSel();
        // A maximum at or below the average pulls the average to one entry beneath it: average 5.5
        // and a new maximum of 5.0 give 4.9. At 2.5 nothing lies beneath, so the maximum itself
        // first moves up to 2.6 and the average takes 2.5.
        if (maximum <= m_average.GetCurSel()) {
            if (DataAt(m_maximum, maximum) <= kEncodeLowestVideoBitrate && maximum + 1 < m_maximum.GetCount())
                m_maximum.SetCurSel(++maximum);
            m_average.SetCurSel(std::max(maximum - 1, 0));
        }
    } else if (focus == m_average.m_hWnd) {
        if (SelectedData(m_average, m_nAverage) == m_nAverage)
            return;
        audioChanged = false;
        int average = m_average.GetCurSel();
        if (m_nVideoMode == ENCODE_CBR) {
            // Equal indexes mean equal bitrates, which ReadState reads back as CBR.
            m_maximum.SetCurSel(average);
        } else {
            // VBR needs an entry above the average, so a choice of the top entry steps back by one
            // before the maximum is checked against it.
            if (average + 1 >= m_maximum.GetCount())
                m_average.SetCurSel(--average);
            if (m_maximum.GetCurSel() <= average)
                m_maximum.SetCurSel(average + 1);
        }
    } else if (focus == m_videoStream.m_hWnd) {
        const int mode = m_videoStream.GetCurSel();
        if (mode == m_nVideoMode)
            return;
        audioChanged = false;
        const int average = m_average.GetCurSel();
        if (mode == ENCODE_CBR) {
            m_maximum.SetCurSel(average);
        } else if (average + 1 < m_maximum.GetCount()) {
            // One entry above the average is enough for ReadState to see VBR.
            m_maximum.SetCurSel(average + 1);
        } else {
            // The average stood on the top entry, so it gives way and the maximum takes the top.
            SelectLast(m_maximum);
            m_average.SetCurSel(std::max(m_maximum.GetCurSel() - 1, 0));
        }
    } else if (focus == m_audioStream.m_hWnd) {
        const int stream = m_audioStream.GetCurSel();
        if (stream == m_nAudioStream)
            return;
        // Stored before the refill, because FillAudioLists builds the rates and bitrates from this
        // member.
        m_nAudioStream = stream;
        FillAudioLists();
        SelectAudioDefaults();
    } else if (focus == m_channel.m_hWnd) {
        const int channel = m_channel.GetCurSel();
        if (channel == m_nChannel)
            return;
        // The Linear PCM lists do not depend on the channel, so there is nothing to refill; Apply
        // reads the channel straight from its list.
        if (m_nAudioStream != ENCODE_AUDIO_LPCM) {
            m_nChannel = channel;
            FillAudioLists();
            SelectAudioDefaults();
        }
    } else if (focus == m_samplingRate.m_hWnd) {
        if (SelectedData(m_samplingRate, m_nSamplingRate) == m_nSamplingRate)
            return;
    } else if (focus == m_audioBitrate.m_hWnd) {
        if (SelectedData(m_audioBitrate, m_nAudioBitrate) == m_nAudioBitrate)
            return;
    } else {
        // A notification while some other window has the focus is ignored.
        return;
    }
    Apply();
    ShowState();
    if (!audioChanged)
        return;
    // The audio decides the highest video bitrate: the video lists are made
    // again, and a list at its highest entry stays there.
    const bool averageAtTop = IsLast(m_average);
    // Both flags are read before FillLists, which empties the lists.
    const bool maximumAtTop = IsLast(m_maximum);
    FillLists(TRUE, FALSE);
    // Selects by the record's values again, as the refilled lists have no selection. When lighter
    // audio lengthens the list, that alone would leave the old maximum below the new top, so the
    // lines after it move the selection there; the record takes it with the next Apply.
    ShowState();
    if (averageAtTop)
        SelectLast(m_average);
    if (maximumAtTop)
        SelectLast(m_maximum);
}

void CDlgDvdEncodeParam::OnCancel()
{
    if (CWriteMovieParam* record = Record(); record != nullptr && m_savedRecord.GetData() != nullptr) {
        record->LoadFromBlob(&m_savedRecord, m_pModel);
        // Runs after the load, so that what LoadFromBlob sets in these fields is overwritten.
        PutBackUnsavedFields();
    }
    CVekGuiDialog::OnCancel();
}

// The binary form leaves out the video record while MANUAL_SETTING is off
// and the third video rate always; while AUDIO_MANUAL_SETTING is off the
// audio record is taken from the movie again. The record's own video and
// audio go back as they were (their pointers lead into the record itself).
void CDlgDvdEncodeParam::PutBackUnsavedFields()
{
    CWriteMovieParam* record = Record();
    // Plain assignment also restores the pointer to the MPEG-2 part, which is still right because
    // the record has not moved.
    record->m_video = m_openedVideo;
    record->m_mpeg2 = m_openedMpeg2;
    SetEncodeParamFields(*record, m_openedAudio);
}
