#pragma once
// Reader and writer of the program's INI files (edit-list projects, output
// parameters, menu projects, menu styles): one file, a current section, and
// typed reads and writes of that section's keys. It keeps nothing itself:
// every call goes to the profile calls, so an archive is cheap to make on
// the stack for one load or save.

#include "platform/base/CString.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

#include <functional>

class CIniArchive {
public:
    explicit CIniArchive(const CString& path);
    virtual ~CIniArchive() = default;

    // Every later read and write goes to `name`; returns the section that
    // was current, so that a nested reader can put it back.
    CString SetSection(const CString& name);
    const CString& GetSection() const { return m_strSection; }
    const CString& GetPath() const { return m_strPath; }

    // The file's version, once the edit-list reader has accepted it.
    void SetVersion(int major, int minor);
    int GetMajorVersion() const { return m_nMajorVersion; }
    int GetMinorVersion() const { return m_nMinorVersion; }

    // The value of any length, or the default when the key is missing.
    CString GetString(LPCWSTR key, LPCWSTR defaultValue = u"") const;
    INT GetInt(LPCWSTR key, INT defaultValue) const;
    // Every write reports its own result; the first failure is also kept.
    BOOL WriteString(LPCWSTR key, LPCWSTR text) const;
    BOOL WriteUInt(LPCWSTR key, DWORD value) const;

    // The key "PTS" as a signed 64-bit decimal number; 0 when missing or empty.
    LONGLONG GetPTS() const;
    // Hexadecimal with or without "0x"; the default when missing or empty, 0
    // when no hexadecimal digit follows.
    DWORD GetHex(LPCWSTR key, DWORD defaultValue) const;
    BOOL WriteTextColor(COLORREF color) const;

    // A multi-line text: "\\" stands for a backslash, "\n" for a line break.
    CString GetEscapedString(LPCWSTR key) const;
    // Writes "LABELTEXT" in the form GetEscapedString reads back.
    BOOL WriteLabelText(const CString& text) const;

    // The error of the first write that failed; ERROR_SUCCESS while none has.
    DWORD GetWriteError() const { return m_dwWriteError; }

private:
    CString m_strPath;
    CString m_strSection;
    int m_nMajorVersion { 0 };
    int m_nMinorVersion { 0 };
    mutable DWORD m_dwWriteError { ERROR_SUCCESS };
};

// Saves a whole INI file (a project) so that it is either written whole or
// not at all. `write` fills an archive on path + ".$$$", whose writes are
// gathered, put on disk at once and flushed; the old file is then kept as
// path + ".bak" and the new one renamed into its place, replacing it in one
// step. TRUE once the file is in place; FALSE with the last error when
// anything failed, the file at `path` then as it was.
BOOL SaveIniFile(const CString& path, const std::function<void(CIniArchive&)>& write);
