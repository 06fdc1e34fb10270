#pragma once
// The SAN document (kind 2): the shared storage of the server system, named
// by its storage server and the drive letter its volume is mounted on.

#include "serverlink/app/ConnDocStandIns.h"
#include "serverlink/app/common/ServerlinkServices.h"

#include <vector>

class CSanDoc;
class CSanConnMan;
class CSanListCtrl;

constexpr WCHAR kDefaultSanDrive = u'V';

// The connection parameters, as the connect worker takes them.
struct SANPARAM {
    WCHAR Server[260] {};
    WCHAR Drive { kDefaultSanDrive };
    WCHAR Extra[260] {}; // always empty
};

class CSanProp : public CQ7ConnDocItemHelper<CQ7ConnProp, CSanDoc> {
public:
    // Empty server, drive 'V'.
    explicit CSanProp(CSanDoc* doc);

    // "Server" and "Drive" (the letter and its terminator, 4 bytes), REG_SZ.
    // S_OK.
    HRESULT Save(HKEY key) override;
    // A "Server" that cannot be read whole leaves the server empty (a name
    // too long for it is not cut into another host's); a "Drive" that
    // cannot be read as one character leaves 'V'. S_OK.
    HRESULT Load(HKEY key) override;
    // Same kind, servers equal ignoring case, drive letters equal exactly.
    BOOL IsSame(const CQ7ConnProp* other) const override;
    // "//server/V:/HaldenAVFiles/"; empty when not valid.
    void GetRootPath(CString& out) const override;
    // A server, and an ASCII letter as the drive.
    BOOL IsValid() const override;
    // A copy of the parameters.
    SANPARAM GetParam() const;

    WCHAR m_server[260] {};
    WCHAR m_drive { kDefaultSanDrive };
    WCHAR m_driveEnd { 0 };
    WCHAR m_unused[260] {};
};

class CSanDoc : public CQ7ConnDocHelper<CSanConnMan, CSanListCtrl, CSanProp> {
public:
    CSanDoc();
    ~CSanDoc() override;
    // Sends the selected clips, in row order, to the running editor in one
    // WM_COPYDATA (COPYDATA_SEND_CLIPS) from a worker thread while the wait
    // loop runs. 1 (S_FALSE) with no row selected, or when no selected row
    // is a clip that can be sent (its item gone, or no header file); 0 when
    // the editor took them; E_FAIL when no editor answered within the
    // editor link's time-out.
    HRESULT ProcessSelection() override;

    // A selected clip as the editor gets it: its name (after the setting
    // "Prefix" when "Clip" is off) and the path of its header file.
    struct EditorClip {
        CString name;
        CString headerFile;
    };
    // The selected rows' clips in row order, read under the manager's lock;
    // rows whose clip a listing has removed, or that have no header file,
    // are left out.
    std::vector<EditorClip> SelectedEditorClips();
};

// One entry of the COPYDATA_SEND_CLIPS payload, packed: the flag (1 a clip,
// 0 the end of the list, little-endian), then the clip's name and the path
// of its header file, each UTF-16 with its terminator.
struct EditorClipRecord {
    DWORD flag;
    // name and path follow
};
// Appends one EditorClipRecord of exactly 4 + 2 (n + 1) + 2 (m + 1) bytes
// to `out`.
void BuildEditorClipRecord(std::vector<BYTE>& out, DWORD flag, const CString& name, const CString& path);

// The record of dragged clips: a count, a reserved word, then per clip its
// header file's path and its name in fields of 260 UTF-16 units with the
// terminator and zeros after, and two reserved words; 8 + 1048 per clip,
// little-endian, every unused byte 0. A clip whose path does not fit its
// field is left out (a cut path names another file); a name that does not
// fit is cut to 259 units.
constexpr size_t kBinAddClipField = 260;
constexpr size_t kBinAddClipEntryBytes = 1048;
std::vector<BYTE> BuildBinAddClipRecord(const std::vector<CSanDoc::EditorClip>& clips);
