#pragma once
// A menu style: an INI file (.style) with a folder of pictures beside it.
// So far only what its items ask of it: where its pictures lie. The style's
// own reading, its grid and its cache join here later.

#include "platform/base/CString.h"

class CDvdMenuStyle {
public:
    CDvdMenuStyle() = default;
    virtual ~CDvdMenuStyle() = default;

    void SetPath(const CString& path) { m_strPath = path; }
    const CString& GetPath() const { return m_strPath; }

    // The folder of the style file, then the file's title, then a separator:
    // Blue.style has its pictures in Blue/ beside it. Picture names in the
    // file are relative to it.
    CString GetResourceFolder() const;

private:
    CString m_strPath;
};
