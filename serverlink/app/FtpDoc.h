#pragma once
// The FTP document (kind 1): one bin folder of one FTP server of the video
// server. Its properties are the connection parameters, stored in the
// document's registry key with the password protected for the user.

#include "serverlink/app/ConnDocStandIns.h"
#include "serverlink/app/FtpListCtrl.h"
#include "serverlink/app/common/ServerlinkServices.h"

class CFtpDoc;
class CFtpDocConnMan;

inline constexpr const char16_t* kDefaultFtpBin = u"/GXF";

class CFtpProp : public CQ7ConnDocItemHelper<CQ7ConnProp, CFtpDoc> {
public:
    // Empty server, user and password, bin "/GXF", the save-login flag 0.
    explicit CFtpProp(CFtpDoc* doc);
    ~CFtpProp() override;

    // "Server", "Q7Bin" (REG_SZ), "SaveInfo" (REG_DWORD); with the
    // save-login flag also "Username" and the protected "Password"
    // (REG_BINARY), without it both are deleted. S_OK.
    HRESULT Save(HKEY key) override;
    // The values Save writes; a "Password" of the older scrambled form is
    // read too (and the next Save stores it protected), one that is
    // protected but does not open gives an empty password. S_OK.
    HRESULT Load(HKEY key) override;
    // "//server/bin/" (the bin without its leading '/'s; "//server/" for
    // the bin "/"); empty when not valid.
    void GetRootPath(CString& out) const override;
    // Server and bin are both set.
    BOOL IsValid() const override;

    tagFTPPARAM m_param {};
};

class CFtpDoc : public CQ7ConnDocHelper<CFtpDocConnMan, CFtpListCtrl, CFtpProp> {
public:
    CFtpDoc();
    ~CFtpDoc() override;
    // A download task for each selected file row, in row order, with the
    // document's whole parameter block and the row's path ID as the task's
    // ID (rows whose item went are skipped), then UM_TASKSADDED to the main
    // window. S_FALSE, and nothing posted, without a selected row.
    HRESULT ProcessSelection() override;
    const tagFTPPARAM* GetFtpParam() const override { return &GetTypedProp()->m_param; }
};
