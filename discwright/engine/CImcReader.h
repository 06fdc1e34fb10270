#pragma once
// A skip-point list (".imc"): an XML file another program writes, naming
// one recorded clip and the stretches marked in it. The program uses it to
// find the clip's movie by name; the range and the skip points are kept.

#include "platform/base/CString.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

#include <vector>

struct ImcSkipPoint {
    ULONGLONG start { 0 };
    ULONGLONG end { 0 };
};

class CImcReader {
public:
    CImcReader() = default;
    virtual ~CImcReader() = default;

    // S_OK when the file has a "PlayList" root, a clip that reads and a
    // "CMList"; a failure code otherwise (never an exception).
    HRESULT Load(const CString& path);

    CString m_strClipName;
    ULONGLONG m_ullClipStart { 0 };
    ULONGLONG m_ullClipLength { 0 };
    std::vector<ImcSkipPoint> m_skipPoints;
};
