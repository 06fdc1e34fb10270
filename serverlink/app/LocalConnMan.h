#pragma once
// The local-folder document's items and manager: the files of one folder
// whose extension is the FindExt setting, read again at each Refresh and
// reported to the list control as new, changed or gone.

#include "serverlink/app/Q7ConnConnMan.h"

#include <boost/make_shared.hpp>

class CLocalDoc;

// A file of the folder.
struct tagLOCALFILEITEM {
    CString name;     // with its extension
    CString timeText; // FormatFileTime of lastWrite, made when it changes
    ULONGLONG size { 0 };
    CString path;     // the full path
    FILETIME lastWrite {};
};

// The top folder's record; "/" in both texts, read by nobody.
struct tagLOCALFOLDERDATA {
    CString first;
    CString second;
};

// The base of the local items.
class CLocalItem : public CQ7ConnManItem {
public:
    CLocalItem(int kind, CString path, DWORD id, boost::shared_ptr<void> data)
        : CQ7ConnManItem(kind, std::move(path), id, std::move(data)) { }
};

// A local item with a record of `Record`, made with it.
template <class Record, int Kind>
class TLocalItem : public CLocalItem {
public:
    TLocalItem(CString path, DWORD id) : CLocalItem(Kind, std::move(path), id, boost::make_shared<Record>()) { }
    Record* Data() const { return GetData<Record>(); }
};

class CLocalFileItem : public TLocalItem<tagLOCALFILEITEM, kConnItemFile> {
public:
    using TLocalItem::TLocalItem;
};

class CLOCALFOLDERDATA : public TLocalItem<tagLOCALFOLDERDATA, kConnItemFolder> {
public:
    using TLocalItem::TLocalItem;
};

// The top folder's children hold files only, so the walk ends at once.
class CLocalEnumHierarchy : public CQ7ConnEnumFolders {
public:
    using CQ7ConnEnumFolders::CQ7ConnEnumFolders;
};

// A write time as one 64-bit number.
inline ULONGLONG LocalTimeValue(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The texts of a file by search field: 10 the name, 12 the time, 23 the
// size, 1 the three each followed by "\n"; empty for anything else and for
// an item that is not a file.
CString LocalItemText(const CQ7ConnManItem& item, int metadataId);
// The size as the lists show it: empty for the all-ones size.
CString LocalSizeText(ULONGLONG size);

class CLocalConnMan : public CQ7ConnDocItemHelper<CQ7ConnConnMan, CLocalDoc> {
public:
    using CQ7ConnDocItemHelper::CQ7ConnDocItemHelper;

    // Reads the folder, then tells the main window that the top folder's
    // children and the connection changed.
    HRESULT Connect() override;
    HRESULT Disconnect(int flag) override;
    // Reads the folder again and posts what changed to the list control;
    // nothing while the list control has no window.
    HRESULT Refresh(DWORD id, int reason) override;
    BOOL IsConnected() override { return Check(); }
    // TRUE for an empty path, else whether the folder exists.
    BOOL Check() override;
    void CreateEnumerator(boost::shared_ptr<CQ7ConnEnumHierarchy>& out) override;

protected:
    ItemPtr MakeRootItem(DWORD id, const CString& text) override;
};
