#pragma once
// What the FTP document's tests share: a posted message as the recording
// windows saw it, and the application whose documents are the program's own.

#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"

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
