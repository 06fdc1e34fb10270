#pragma once
// The SAN document (kind 2): the shared storage of the server system, named
// by its storage server and the drive letter its volume is mounted on.

#include "serverlink/app/ConnDocStandIns.h"
#include "serverlink/app/common/ServerlinkServices.h"

class CSanDoc;
class CSanConnMan;
class CSanListStandIn;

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

class CSanDoc : public CQ7ConnDocHelper<CSanConnMan, CSanListStandIn, CSanProp> {
public:
    CSanDoc();
    ~CSanDoc() override;
    // Nothing to send until the SAN list control: S_FALSE.
    HRESULT ProcessSelection() override;
};
