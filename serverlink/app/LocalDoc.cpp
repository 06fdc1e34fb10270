#include "serverlink/app/LocalDoc.h"

#include "serverlink/app/RegValues.h"
#include "serverlink/app/common/PathJoin.h"

#include "platform/base/WinError.h"

#include <boost/make_shared.hpp>

namespace {

constexpr const char16_t* kValuePath = u"Path";

} // namespace

CLocalProp::CLocalProp(CLocalDoc* doc)
    : CQ7ConnDocItemHelper(doc)
{
}

HRESULT CLocalProp::Save(HKEY key)
{
    SetRegText(key, kValuePath, SettingText(m_path));
    return S_OK;
}

HRESULT CLocalProp::Load(HKEY key)
{
    if (!LoadRegText(key, kValuePath, m_path))
        SetSettingText(m_path, u"");
    return S_OK;
}

BOOL CLocalProp::IsSame(const CQ7ConnProp* other) const
{
    return IsSameRootPath(other, false);
}

void CLocalProp::GetRootPath(CString& out) const
{
    if (!IsValid()) {
        out.Empty();
        return;
    }
    CString path(m_path);
    path.Replace(u'\\', u'/');
    out = AppendSeparator(path, u'/');
}

BOOL CLocalProp::IsValid() const
{
    return m_path[0] != 0;
}

CLocalDoc::CLocalDoc()
    : CQ7ConnDocHelper(kConnDocLocal, kLocalDocName)
{
    AttachParts(boost::make_shared<CQ7ConnIdleConnMan>(this), boost::make_shared<CQ7ConnNoListCtrl>(this),
        boost::make_shared<CLocalProp>(this));
}

CLocalDoc::~CLocalDoc() = default;

HRESULT CLocalDoc::ProcessSelection()
{
    return S_FALSE;
}
