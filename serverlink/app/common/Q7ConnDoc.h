#pragma once
// Connection documents: each one configured source of media files that the
// server browser shows (an FTP server, the SAN storage, a local folder),
// with what every kind shares: the virtual path texts of its things and the
// path IDs made from them, its properties, and the records its manager
// posts to its list control. The engine reads documents, so they live here,
// below it; managers, items, enumerators and the background task are in
// serverlink/app (Q7ConnConnMan.h, BGTask.h). See docs/serverlink-conndoc.md.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"
#include "platform/kernel/Registry.h"

#include <boost/shared_ptr.hpp>

#include <utility>
#include <vector>

class CQ7ConnDoc;
class CQ7ConnConnMan;
class CQ7ConnListView;
class CFtpConnMan;
struct tagFTPPARAM;

// Private messages of the document list controls (wParam, lParam).
constexpr UINT UM_LISTINIT = 0x500;          // (0, 0)
constexpr UINT UM_LISTHEADERCHANGED = 0x6F7; // (0, 0)
constexpr UINT UM_LISTREFRESH = 0x6F8;       // (heap vector of ItemChange, 0): the control frees it
// UM_LISTUPDATEITEM (0x6FD, path ID or 0, ChangeReason) is in ServerlinkServices.h.
constexpr UINT UM_LISTITEMSREADY = 0x6FC;    // (0, 0)
constexpr UINT UM_LISTSELECTALL = 0x6FF;     // (0, 0)

// Why a list control brings a row, or all of them, up to date.
enum ChangeReason : int {
    kItemChanged = 1,
    kItemAdded = 2,
    kItemRemoved = 3,
    kItemPictureChanged = 5,
    kFilterTextChanged = 7, // with ID 0: rebuild without deleting the rows first
};

struct ItemChange {
    DWORD id;
    ChangeReason reason;
    bool operator==(const ItemChange&) const = default;
};

// One entry of the search-field combo box: the metadata ID and its caption.
struct SearchField {
    int metadataId;
    CString caption;
};

// TRUE when the filter is null or empty, else whether it occurs in `text`,
// both lower-cased.
BOOL MatchesFilterText(LPCWSTR filter, LPCWSTR text);

// The second base of a document's parts: the plain pointer back to the
// document that owns them (never an owner's pointer, or the document and
// its parts would keep each other alive).
class CQ7ConnItem {
public:
    explicit CQ7ConnItem(CQ7ConnDoc* doc) : m_pDoc(doc) { }
    CQ7ConnDoc* GetDoc() const { return m_pDoc; }

protected:
    ~CQ7ConnItem() = default;

private:
    CQ7ConnDoc* m_pDoc;
};

// Between a part class and its base interface: the part's typed document.
template <class Base, class Doc>
class CQ7ConnDocItemHelper : public Base {
public:
    // The part's own arguments follow the document (a list control's
    // class state, say).
    template <class... Args>
    explicit CQ7ConnDocItemHelper(Doc* doc, Args&&... args) : Base(doc, std::forward<Args>(args)...) { }
    Doc* GetDocument() const { return static_cast<Doc*>(Base::GetDoc()); }
};

// A document's properties: what identifies it and how it is stored in its
// registry key.
class CQ7ConnProp : public CQ7ConnItem {
public:
    explicit CQ7ConnProp(CQ7ConnDoc* doc) : CQ7ConnItem(doc) { }

    virtual HRESULT Save(HKEY key) = 0;
    // A negative result makes the loader drop the document.
    virtual HRESULT Load(HKEY key) = 0;
    // Same kind of document and root paths equal ignoring case.
    virtual BOOL IsSame(const CQ7ConnProp* other) const;
    // The identifying path ('/' separated, a trailing '/'); empty when not
    // valid.
    virtual void GetRootPath(CString& out) const = 0;
    virtual BOOL IsValid() const = 0;
    virtual ~CQ7ConnProp() = default;

protected:
    // Both belong to documents, of one kind.
    BOOL IsSameKind(const CQ7ConnProp* other) const;
    // Of one kind, and the root paths equal (ignoring case or exactly).
    BOOL IsSameRootPath(const CQ7ConnProp* other, bool ignoreCase) const;
};

// The abstract document. Made only with its three parts, which the
// concrete kind's constructor hands over through CQ7ConnDocHelper.
class CQ7ConnDoc {
public:
    virtual ~CQ7ConnDoc();
    // Makes the list control's window. The list controls bring their own
    // body; without a list control class there is none to make.
    virtual HRESULT CreateListCtrl(HWND parent, BOOL show);
    // Acts on the rows selected in the list control.
    virtual HRESULT ProcessSelection() = 0;
    // The root, with `folder` the marker ":" and "/", then `relative` with
    // '\' as '/' and without leading separators, with `folder` a final "/".
    virtual CString& MakeVirtualPath(CString& out, LPCWSTR relative, BOOL folder) const;
    // The path ID of MakeVirtualPath's text.
    virtual DWORD GetPathId(LPCWSTR relative, BOOL folder) const;
    // The text of `id`: a folder path loses its marker (folder TRUE); any
    // other text, or one no longer than the root, comes back as it is
    // (FALSE).
    virtual CString& ParseVirtualPath(CString& out, DWORD id, BOOL* folder = nullptr) const;
    // The list control class's search fields; an empty list without a list
    // control.
    virtual const std::vector<SearchField>& GetSearchFields() const;
    // The FTP parameters of an FTP document; null for other kinds. Not one
    // of the document's own slots: the engine asks it of any document.
    virtual const tagFTPPARAM* GetFtpParam() const { return nullptr; }

    // The name, then the root path without its leading separators, ending
    // in one "/": "*LOCAL/media/clips/", or "*LOCAL/" without a root path.
    void GetDocRoot(CString& out) const;

    int GetKind() const { return m_nKind; }
    const CString& GetName() const { return m_strName; }
    const boost::shared_ptr<CQ7ConnConnMan>& GetConnMan() const { return m_spConnMan; }
    const boost::shared_ptr<CQ7ConnListView>& GetListCtrl() const { return m_spListCtrl; }
    const boost::shared_ptr<CQ7ConnProp>& GetProp() const { return m_spProp; }

    BOOL m_bConnectedAtExit { FALSE };
    // The FTP document's file records as the engine reads them: its
    // connection manager's view (ServerlinkServices.h).
    boost::shared_ptr<CFtpConnMan> m_connMan;

protected:
    CQ7ConnDoc(int kind, LPCWSTR name) : m_nKind(kind), m_strName(name) { }
    // The concrete kind's parts, made with this document as their document.
    void SetParts(boost::shared_ptr<CQ7ConnConnMan> connMan, boost::shared_ptr<CQ7ConnListView> listCtrl,
        boost::shared_ptr<CQ7ConnProp> prop);
    // Lets the parts go, the manager first: it stops and joins its
    // background tasks while the name, the properties and the kind's own
    // state they read still stand. A kind whose threads read its own
    // fields calls this at the start of its destructor; the base calls it
    // in any case.
    void ReleaseParts();

private:
    int m_nKind;
    boost::shared_ptr<CQ7ConnConnMan> m_spConnMan;
    boost::shared_ptr<CQ7ConnListView> m_spListCtrl;
    boost::shared_ptr<CQ7ConnProp> m_spProp;
    CString m_strName;
};

// The root names of the three kinds.
inline constexpr const char16_t* kFtpDocName = u"*FTP";
inline constexpr const char16_t* kSanDocName = u"*SAN";
inline constexpr const char16_t* kLocalDocName = u"*LOCAL";
