#pragma once
// The item of a contents list as the framework sees it: one clip or one
// playlist of whichever media the tool reads. The contents view, the copy
// commands, the shot register and the playback request work through these
// operations only; each tool's items implement them under their own class
// names and add what their folder readers and copy need. An operation a
// tool's items do not have keeps the default here.

#include "ingest/framework/RefObject.h"

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <vector>

class CIngestItem : public CRefObject {
public:
    // The text of a list column, or its sort key; returns `out`.
    virtual CString& GetColumnText(CString& out, int /*column*/, bool /*sortKey*/) const
    {
        out.Empty();
        return out;
    }
    virtual void GetBinTitle(CString& out) const { out.Empty(); }
    virtual void GetGid(CString& out) const { out.Empty(); }
    virtual bool IsPlaylist() const { return false; }
    // The information file the editor and the register name for the item.
    virtual void GetInfoPath(CString& out) const { out.Empty(); }
    // A bitmap of width x height the caller deletes; null when there is none.
    virtual HBITMAP CreateThumbnail(int /*width*/, int /*height*/) const { return nullptr; }
    virtual int GetClipCount() const { return -1; }
    // Clip `index` of the item, borrowed (the caller takes its own reference
    // to keep it); with both pointers, the frames of that clip's entry.
    virtual CIngestItem* GetClip(int /*index*/, unsigned* /*inFrame*/, unsigned* /*outFrame*/) const
    {
        return nullptr;
    }
    virtual int GetDurationFrames() const { return 0; }
    virtual bool IsMultiFile() const { return false; }
    virtual bool AreAllFilesPresent() const { return false; }
    virtual bool IsUsable() const { return true; }

    // The copy of one clip. Its folder (ending with a separator) and the
    // names below it in copy order, the information file (whose presence
    // marks a whole copy) last; the bytes of those that exist and open.
    virtual CString GetClipFolder() const { return CString(); }
    virtual CString GetInfoFileName() const { return CString(); }
    virtual void GetCopyFileNames(std::vector<CString>& names) const { names.clear(); }
    virtual LONGLONG GetTotalSize() const { return 0; }
    // All texts the same (the duplicate test of the copy queue).
    virtual bool IsSameItem(const CIngestItem& /*other*/) const { return false; }
    // Whether the clip's information below `folder` loads and is the same.
    virtual bool IsSameItemAt(const CString& /*folder*/) const { return false; }
};

// The test a volume's root (ending with a separator) passes to be one of the
// tool's media: S_OK or a failure.
using CIngestVolumeTest = HRESULT (*)(const CString& root);

// Which tool's forms the framework's editor records take.
enum class IngestToolForm { Cardtake, Packtake };

// What differs between the ingest tools, handed to the framework by the
// program at its start instead of being written into the framework.
struct CIngestProgramConfig {
    CString programName;       // window titles, captions, the tray's texts
    CString settingsRoot;      // below HKEY_CURRENT_USER
    CString instanceMutex;     // the single-instance mutex
    CString dialogProperty;    // the main window's property
    CString commandMessage;    // the registered editor command message
    CString folderPickerTitle; // the "Add..." picker's title
    CString workFolderLeaf;    // the default work folder below My Documents
    int textColumnCount { 0 }; // texts an item has, all compared by IsSameInfo
    CIngestVolumeTest volumeTest { nullptr }; // which volumes the device scan lists
    IngestToolForm form { IngestToolForm::Cardtake }; // the editor records' forms
    // The metadata view's rows: the string number of each row's label, row
    // i showing the item's text i; empty for Cardtake's table.
    std::vector<UINT> metadataRows;
};
