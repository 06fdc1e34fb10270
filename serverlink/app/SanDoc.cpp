#include "serverlink/app/SanDoc.h"

#include "serverlink/app/RegValues.h"
#include "serverlink/app/SanConnMan.h"
#include "serverlink/app/common/PathJoin.h"

#include "platform/base/WinError.h"

#include <boost/make_shared.hpp>

namespace {

constexpr const char16_t* kValueServer = u"Server";
constexpr const char16_t* kValueDrive = u"Drive";
constexpr const char16_t* kSanMediaFolder = u"HaldenAVFiles";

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
    AttachParts(boost::make_shared<CSanConnMan>(this), boost::make_shared<CSanListStandIn>(this),
        boost::make_shared<CSanProp>(this));
}

CSanDoc::~CSanDoc() = default;

HRESULT CSanDoc::ProcessSelection()
{
    return S_FALSE;
}
