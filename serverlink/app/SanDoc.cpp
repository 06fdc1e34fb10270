/*
 * Keeps the settings of a SAN connection in the registry and hands the clips selected in the list
 * to other programs. CSanDoc creates the manager, the list and the settings and links them to
 * itself; the list's rows carry item ids, which SelectedEditorClips looks up in the manager to get
 * names and header files. ProcessSelection packs those clips into one buffer and sends it from a
 * worker thread while the calling thread runs a wait loop. BuildBinAddClipRecord lays the same
 * clips out in fixed fields for a drag.
 */
#include "serverlink/app/SanDoc.h"

#include "serverlink/app/RegValues.h"
#include "serverlink/app/SanConnMan.h"
#include "serverlink/app/SanListCtrl.h"
#include "serverlink/app/common/PathJoin.h"
#include "serverlink/app/common/WaitLoop.h"
#include "serverlink/engine/EditorLink.h"
#include "serverlink/engine/WinThreadEx.h"

#include "platform/base/WinError.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace {

constexpr const char16_t* kValueServer = u"Server";
constexpr const char16_t* kValueDrive = u"Drive";
constexpr const char16_t* kSanMediaFolder = u"HaldenAVFiles";
// The payload grows by this many zero bytes whenever an entry does not fit.
constexpr size_t kPayloadStep = 1024;

bool IsDriveLetter(WCHAR c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

} // namespace

CSanProp::CSanProp(CSanDoc* doc)
    : CQ7ConnDocItemHelper(doc)
{
}

HRESULT CSanProp::Save(HKEY key)
{
    SetRegText(key, kValueServer, SettingText(m_server));
    // The terminator is part of the value, so sizeof gives 2 units of 2 bytes, 4 bytes in all. A
    // drive of 0 is stored as an empty text, which Load reads as 0.
    const WCHAR drive[2] = { m_drive, 0 };
    RegSetValueExW(key, kValueDrive, 0, REG_SZ, reinterpret_cast<const BYTE*>(drive), sizeof(drive));
    return S_OK;
}

HRESULT CSanProp::Load(HKEY key)
{
    if (!LoadRegText(key, kValueServer, m_server))
        SetSettingText(m_server, u"");
    std::u16string drive;
    if (QueryRegText(key, kValueDrive, 2, drive))
        m_drive = drive.empty() ? WCHAR { 0 } : drive[0];
    else
        m_drive = kDefaultSanDrive;
    return S_OK;
}

BOOL CSanProp::IsSame(const CQ7ConnProp* other) const
{
    const auto* san = dynamic_cast<const CSanProp*>(other);
    if (san == nullptr || !IsSameKind(other))
        return FALSE;
    return CString(m_server).CompareNoCase(san->m_server) == 0 && m_drive == san->m_drive;
}

void CSanProp::GetRootPath(CString& out) const
{
    if (!IsValid()) {
        out.Empty();
        return;
    }
    CString volume;
    volume.Format(u"%c:/%s/", m_drive, kSanMediaFolder);
    out = JoinPathWithSeparator(CString(u"//") + m_server, volume, u'/');
}

BOOL CSanProp::IsValid() const
{
    return m_server[0] != 0 && IsDriveLetter(m_drive);
}

SANPARAM CSanProp::GetParam() const
{
    SANPARAM param;
    SetSettingText(param.Server, SettingText(m_server));
    param.Drive = m_drive;
    SetSettingText(param.Extra, SettingText(m_unused));
    return param;
}

CSanDoc::CSanDoc()
    : CQ7ConnDocHelper(kConnDocSan, kSanDocName)
{
    AttachParts(boost::make_shared<CSanConnMan>(this), boost::make_shared<CSanListCtrl>(this),
        boost::make_shared<CSanProp>(this));
}

CSanDoc::~CSanDoc() = default;

std::vector<CSanDoc::EditorClip> CSanDoc::SelectedEditorClips()
{
    std::vector<EditorClip> clips;
    CSanListCtrl* list = GetTypedListCtrl();
    CSanConnMan* manager = GetTypedConnMan();
    if (list == nullptr || list->GetSafeHwnd() == nullptr || manager == nullptr)
        return clips;
    IServerlinkApp* app = GetServerlinkApp();
    const AppSettings settings = app != nullptr ? app->Settings() : DefaultAppSettings();
    // With Clip on the prefix is empty, so the names go out as they are; the settings are read
    // once, so one prefix serves the whole selection.
    const CString prefix = settings.Clip ? CString() : CString(settings.Prefix);
    for (int row = list->GetNextItem(-1, LVNI_SELECTED); row != -1; row = list->GetNextItem(row, LVNI_SELECTED)) {
        const auto id = static_cast<DWORD>(list->GetItemData(row));
        // The lock is taken anew for each row and lasts to the end of that pass, which covers the
        // reads of the record; item keeps the clip alive for as long as the raw pointer is used.
        const CQ7ConnConnMan::Lock lock = manager->LockItems();
        CQ7ConnManItem::Ptr item;
        manager->GetItem(id, item);
        // A row whose clip a listing has just removed, or whose media
        // folder was not on the volume, has nothing to give.
        const auto* clip = dynamic_cast<const CSanClipItem*>(item.get());
        if (clip == nullptr || clip->GetRecord()->HeaderFile.IsEmpty())
            continue;
        clips.push_back(EditorClip { prefix + clip->GetRecord()->Name, clip->GetRecord()->HeaderFile });
    }
    return clips;
}

HRESULT CSanDoc::ProcessSelection()
{
    CSanListCtrl* list = GetTypedListCtrl();
    if (list == nullptr || list->GetSafeHwnd() == nullptr || GetTypedConnMan() == nullptr || list->GetSelectedCount() == 0)
        return S_FALSE;
    std::vector<BYTE> payload;
    size_t used = 0;
    std::vector<BYTE> entry;
    const auto append = [&] {
        // used never exceeds payload.size(), so the unsigned difference cannot wrap. A first entry
        // of 1500 bytes grows the buffer from 0 to 2048; a second of 600 finds 548 bytes left and
        // grows it to 3072.
        while (payload.size() - used < entry.size())
            payload.resize(payload.size() + kPayloadStep);
        std::copy(entry.begin(), entry.end(), payload.begin() + static_cast<std::ptrdiff_t>(used));
        used += entry.size();
        // BuildEditorClipRecord appends, so an entry left in place would be sent again in front of
        // the next one.
        entry.clear();
    };
    int clips = 0;
    for (const EditorClip& clip : SelectedEditorClips()) {
        BuildEditorClipRecord(entry, 1, clip.name, clip.headerFile);
        append();
        ++clips;
    }
    if (clips == 0)
        return S_FALSE;
    // The closing entry is 8 bytes: four for the flag 0 and a terminator for each of the two empty
    // texts.
    BuildEditorClipRecord(entry, 0, CString(), CString());
    append();

    // The send waits for the editor's reply, at most the link's time-out;
    // the user-interface thread keeps pumping meanwhile.
    LRESULT reply = 0;
    // Taken after the last append, because a resize may move the buffer. The length is used, not
    // payload.size(), so the spare zero bytes at the end are not sent.
    const BYTE* data = payload.data();
    const auto size = static_cast<DWORD>(used);
    // The worker reads payload and writes reply, both locals of this call, so nothing may return
    // between a successful start and the Join, and reply may be read only after it.
    CWinThreadEx* thread = CWinThreadEx::Start([data, size, &reply]() -> long {
        reply = SendEditorData(data, size, nullptr);
        return 0;
    });
    if (thread == nullptr)
        return E_FAIL;
    IServerlinkApp* app = GetServerlinkApp();
    const HWND main = app != nullptr ? app->GetMainWindow() : nullptr;
    RunWaitLoop(app, main, [thread] { return thread->IsRunning() != FALSE; });
    thread->Join(INFINITE, TRUE);
    return reply != 0 ? S_OK : E_FAIL;
}

void BuildEditorClipRecord(std::vector<BYTE>& out, DWORD flag, const CString& name, const CString& path)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<BYTE>(flag >> shift));
    for (const CString* text : { &name, &path }) {
        // The index runs one past the text to write the terminator, low byte first: "AB" becomes
        // 41 00 42 00 00 00.
        for (int i = 0; i <= text->GetLength(); ++i) {
            const char16_t unit = i < text->GetLength() ? text->GetString()[i] : u'\0';
            out.push_back(static_cast<BYTE>(unit & 0xFF));
            out.push_back(static_cast<BYTE>(unit >> 8));
        }
    }
}

std::vector<BYTE> BuildBinAddClipRecord(const std::vector<CSanDoc::EditorClip>& clips)
{
    std::vector<const CSanDoc::EditorClip*> fitting;
    for (const CSanDoc::EditorClip& clip : clips)
        if (static_cast<size_t>(clip.headerFile.GetLength()) < kBinAddClipField)
            fitting.push_back(&clip);
    // The count comes from the clips that fit, not from those passed in; two of them give 8 + 2 *
    // 1048 = 2104 bytes. Starting from zeros supplies the terminators, the padding and the
    // reserved words, which nothing below writes.
    std::vector<BYTE> out(8 + kBinAddClipEntryBytes * fitting.size(), 0);
    const auto count = static_cast<DWORD>(fitting.size());
    for (int shift = 0; shift < 32; shift += 8)
        out[static_cast<size_t>(shift / 8)] = static_cast<BYTE>(count >> shift);
    const auto put = [&out](size_t at, const CString& text) {
        const size_t units = std::min(static_cast<size_t>(text.GetLength()), kBinAddClipField - 1);
        for (size_t i = 0; i < units; ++i) {
            const auto unit = static_cast<char16_t>(text.GetString()[i]);
            out[at + 2 * i] = static_cast<BYTE>(unit & 0xFF);
            out[at + 2 * i + 1] = static_cast<BYTE>(unit >> 8);
        }
    };
    for (size_t i = 0; i < fitting.size(); ++i) {
        const size_t entry = 8 + kBinAddClipEntryBytes * i;
        put(entry, fitting[i]->headerFile);
        // The name starts 2 * 260 = 520 bytes into the entry and its field ends at 1040, leaving
        // the last 8 of the 1048 bytes as the two reserved words.
        put(entry + 2 * kBinAddClipField, fitting[i]->name);
    }
    return out;
}
