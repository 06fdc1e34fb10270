/*
 * Forms the virtual path texts that identify a document's things and turns them into path IDs and
 * back. GetDocRoot builds the prefix from the name and the root path; MakeVirtualPath adds the
 * relative part to it, and ParseVirtualPath finds a folder's marker by that prefix's length. The
 * root must therefore be the same when an ID is made and when it is parsed.
 */
#include "serverlink/app/common/Q7ConnDoc.h"

#include "serverlink/app/common/PathJoin.h"
#include "serverlink/app/common/ServerlinkServices.h"

#include "platform/base/WinError.h"

BOOL MatchesFilterText(LPCWSTR filter, LPCWSTR text)
{
    if (filter == nullptr || *filter == 0)
        return TRUE;
    CString wanted(filter);
    // A null text counts as empty and so fails any filter that gets this far.
    CString within(text != nullptr ? text : u"");
    wanted.MakeLower();
    within.MakeLower();
    return within.Find(wanted) >= 0;
}

BOOL CQ7ConnProp::IsSameKind(const CQ7ConnProp* other) const
{
    return other != nullptr && GetDoc() != nullptr && other->GetDoc() != nullptr
        && GetDoc()->GetKind() == other->GetDoc()->GetKind();
}

BOOL CQ7ConnProp::IsSameRootPath(const CQ7ConnProp* other, bool ignoreCase) const
{
    if (!IsSameKind(other))
        return FALSE;
    CString mine;
    CString theirs;
    GetRootPath(mine);
    other->GetRootPath(theirs);
    return (ignoreCase ? mine.CompareNoCase(theirs) == 0 : mine == theirs) ? TRUE : FALSE;
}

BOOL CQ7ConnProp::IsSame(const CQ7ConnProp* other) const
{
    return IsSameRootPath(other, true);
}

CQ7ConnDoc::~CQ7ConnDoc()
{
    // Harmless after a derived destructor's own call, since resetting an empty pointer does
    // nothing.
    ReleaseParts();
}

void CQ7ConnDoc::ReleaseParts()
{
    m_spConnMan.reset();
    m_spListCtrl.reset();
    m_spProp.reset();
}

void CQ7ConnDoc::SetParts(boost::shared_ptr<CQ7ConnConnMan> connMan, boost::shared_ptr<CQ7ConnListView> listCtrl,
    boost::shared_ptr<CQ7ConnProp> prop)
{
    m_spConnMan = std::move(connMan);
    m_spListCtrl = std::move(listCtrl);
    m_spProp = std::move(prop);
}

HRESULT CQ7ConnDoc::CreateListCtrl(HWND, BOOL)
{
    return E_NOTIMPL;
}

void CQ7ConnDoc::GetDocRoot(CString& out) const
{
    out = m_strName;
    if (m_spProp) {
        CString rootPath;
        m_spProp->GetRootPath(rootPath);
        out = JoinPathWithSeparator(out, rootPath, u'/');
    }
    out = AppendSeparator(out, u'/');
}

CString& CQ7ConnDoc::MakeVirtualPath(CString& out, LPCWSTR relative, BOOL folder) const
{
    out = relative != nullptr ? relative : u"";
    CString root;
    GetDocRoot(root);
    // With the root "*SAN/", folder "Bin1" becomes "*SAN/:/Bin1/" and a file "Bin1" becomes
    // "*SAN/Bin1", so the two get different texts.
    if (folder)
        root += u':';
    // Must come before the join, which counts only "/" as a separator here and would leave a
    // leading "\" in place.
    out.Replace(u'\\', u'/');
    out = JoinPathWithSeparator(root, out, u'/');
    if (folder)
        out += u'/';
    return out;
}

DWORD CQ7ConnDoc::GetPathId(LPCWSTR relative, BOOL folder) const
{
    CString path;
    return GetVirtualPathId(MakeVirtualPath(path, relative, folder));
}

CString& CQ7ConnDoc::ParseVirtualPath(CString& out, DWORD id, BOOL* folder) const
{
    out = GetVirtualPathById(id);
    CString root;
    GetDocRoot(root);
    const int rootLength = root.GetLength();
    // The length is checked before the index. For "*SAN/:/Bin1/" the root is 5 long, the marker
    // sits at index 5, and the result is "*SAN/Bin1/", its final "/" kept.
    const bool marked = out.GetLength() > rootLength && out[rootLength] == u':';
    if (folder != nullptr)
        *folder = marked ? TRUE : FALSE;
    if (marked)
        out = JoinPathWithSeparator(root, out.Mid(rootLength + 1), u'/');
    return out;
}

const std::vector<SearchField>& CQ7ConnDoc::GetSearchFields() const
{
    // The list control classes bring their own lists with the list
    // controls; until a document has one, it offers none.
    static const std::vector<SearchField> none;
    // Static, so the returned reference outlives the call.
    return none;
}
