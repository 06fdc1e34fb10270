#pragma once
// What the FTP document's tests share: a posted message as the recording
// windows saw it, and the application whose documents are the program's own.

#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/engine/FtpLib.h"

#include "platform/net/tests/FtpTestServer.h"

struct Posted {
    UINT message;
    WPARAM wp;
    LPARAM lp;
    bool operator==(const Posted&) const = default;
};

class CFtpTestApp : public CTestServerlinkApp {
public:
    void CreateConnDoc(ConnDocList* list, boost::shared_ptr<CQ7ConnDoc>& doc, int kind) override
    {
        NewConnDoc(list, doc, kind);
    }
};

// The settings of a login to `server` on loopback, in the bin /GXF.
inline void SetTestLogin(tagFTPPARAM& param, const CFtpTestServer& server)
{
    SetSettingText(param.server, u"127.0.0.1");
    SetSettingText(param.user, Utf8ToText(server.User().c_str()).View());
    SetSettingText(param.password, Utf8ToText(server.Password().c_str()).View());
    SetSettingText(param.folder, u"/GXF");
}
