#pragma once
// What the FTP connection manager keeps of the server: one folder item
// for the bin and for every folder below it, one file item for every file,
// each holding its record (common/ServerlinkServices.h); the folder
// enumerator the tree walks them with; and the cell texts of a file.
// Items and records are shared with the background task: read and write
// them only while holding the manager's lock.

#include "serverlink/app/Q7ConnConnMan.h"
#include "serverlink/app/common/ServerlinkServices.h"

// The metadata IDs of a file's cell texts.
constexpr int kFtpTextAll = 1;     // name, time and size, each with a line break
constexpr int kFtpTextName = 10;
constexpr int kFtpTextTime = 12;
constexpr int kFtpTextSize = 23;

// An item of the FTP document: kind 1 file, 2 folder.
class CFtpItem : public CQ7ConnManItem {
public:
    CFtpItem(int kind, CString path, DWORD id, boost::shared_ptr<void> data)
        : CQ7ConnManItem(kind, std::move(path), id, std::move(data))
    {
    }
    // A folder's children were read at least once (or the manager
    // disconnected).
    BOOL m_bListed { FALSE };
};

// An item that holds a new record of its type.
template <class Record, int Kind>
class TFtpItem : public CFtpItem {
public:
    TFtpItem(CString path, DWORD id) : CFtpItem(Kind, std::move(path), id, boost::shared_ptr<void>(new Record)) { }
    Record& Data() const { return *GetData<Record>(); }
};

class CFtpFileItem : public TFtpItem<tagFTPFILEDATA, kConnItemFile> {
public:
    using TFtpItem::TFtpItem;
};

class CFtpFolderItem : public TFtpItem<tagFTPFOLDERDATA, kConnItemFolder> {
public:
    using TFtpItem::TFtpItem;
};

// The record of an FTP file item, or null for any other item.
tagFTPFILEDATA* FtpFileData(const CQ7ConnManItem* item);
tagFTPFOLDERDATA* FtpFolderData(const CQ7ConnManItem* item);

// The FTP folder enumerator: the folders among a folder's children. It
// walks a copy of the children taken under the manager's lock, so a
// listing that changes them meanwhile is not seen.
class CFtpEnumHierarchy : public CQ7ConnEnumFolders {
public:
    CFtpEnumHierarchy(CQ7ConnConnMan* manager, CQ7ConnManItem::Ptr folder)
        : CQ7ConnEnumFolders(manager, std::move(folder), kConnItemFolder)
    {
    }
};

// A file's text for a metadata ID: 10 the name, 12 the write time in local
// time, 23 the size (empty while unknown), 1 the three each followed by
// "\n"; empty for any other. With `keep` it becomes the cached text of the
// record. Under the manager's lock.
CString FormatFtpCellText(tagFTPFILEDATA& record, int metadataId, BOOL keep);
// The cached text when it is of that ID, else FormatFtpCellText; only the
// text of ID 1 is kept. Under the manager's lock: it may write the cache.
CString GetFtpCellText(tagFTPFILEDATA& record, int metadataId);
