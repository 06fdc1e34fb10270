#pragma once
// MFC's file dialog, Open mode, on a dialog of the window layer's own:
// Linux has no system open-file dialog that takes a template.
//
// The dialog window lists the current folder's entries (folders first,
// then the files that match the current filter), with a file-name edit, a
// filter combo box, a folder text and OK and Cancel. With OFN_EXPLORER and
// OFN_ENABLETEMPLATE the template m_ofn.lpTemplateName of the current
// resource module becomes a child dialog inside it, and this object is
// bound to that child, as MFC binds an Explorer-style file dialog: the
// template's messages (WM_INITDIALOG through OnInitDialog, timers,
// WM_COMMAND, WM_HSCROLL, WM_DRAWITEM, WM_DESTROY) reach the derived class's
// message map, and GetParent() is the dialog window. Without a template the
// object is bound to the dialog window itself.
//
// Choosing an entry in the list (a click, the arrow keys, or LB_SETCURSEL
// followed by LBN_SELCHANGE as a test sends them) or typing in the file-name
// box changes the selection and calls OnFileNameChange. Activating a folder
// (a double click, Enter, or OK with a folder's name in the box) opens it.
// OK ends the dialog with IDOK once the name names a file (with
// OFN_FILEMUSTEXIST an existing one); else it stays open.
//
// The dialog window's controls, for tests and for the skin that comes later:
// list kFileDialogList, file-name edit kFileDialogName, filter combo box
// kFileDialogFilter, folder text kFileDialogFolder, IDOK, IDCANCEL.
//
// The list holds ".." (except at "/"), the sub-folders, then the files that
// match the filter's ";"-separated patterns ("*" and "?", without case;
// "*.*" takes every name), each group sorted by name without case; names
// starting with "." are not shown. A folder's item data is 1, a file's 0.
// The first folder is lpstrInitialDir, else the folder of the initial name
// in lpstrFile, else the current directory; the bare initial name goes into
// the box. Selecting a folder in the list changes nothing until it is
// opened. Opening a folder empties the box.
//
// With OFN_ALLOWMULTISELECT the box may hold several quoted names
// ("a.mpg" "b.mpg"), and the list selects several files (LBS_EXTENDEDSEL:
// Ctrl and Shift with a click or the keys), which go into the box in the
// list's order, quoted when there are several. GetPathName gives the
// folder joined with the first name, and lpstrFile receives the folder,
// then each name, each ended by a zero, with a second zero at the end (one
// name: the full path, as without the flag); GetNextPathName walks them in
// that order. lpstrDefExt is appended at OK to a name without an extension.
// A result that does not fit nMaxFile is never cut: OK says the selection
// is too long and the dialog stays open.
//
// Save mode (openFileDialog FALSE) is the same dialog titled "Save As" with
// a "Save" button and one name: the file need not exist (with
// OFN_PATHMUSTEXIST its folder must), and with OFN_OVERWRITEPROMPT an
// existing file is chosen only after a Yes to "<name> already exists. Do
// you want to replace it?" (No leaves the dialog open). The dialog writes
// nothing. A name with "*" or "?" lists the entries it matches instead of
// choosing (until another filter is chosen).
//
// Not built: read-only box, help, hooks other than the template's object, and changing the
// process's current directory (the programs here never rely on it, so
// OFN_NOCHANGEDIR is always in effect).

#include "platform/ui/CDialog.h"
#include "platform/ui/DialogTemplate.h" // MAKEINTRESOURCEW

#include <memory>
#include <vector>

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;

constexpr int kFileDialogList = 0x460;   // lst1
constexpr int kFileDialogFilter = 0x470; // cmb1
constexpr int kFileDialogName = 0x480;   // edt1
constexpr int kFileDialogFolder = 0x440; // stc1

// Where GetNextPathName goes on.
struct CPositionTag;
using POSITION = CPositionTag*;

struct OPENFILENAMEW {
    DWORD lStructSize { sizeof(OPENFILENAMEW) };
    HWND hwndOwner { nullptr };
    HINSTANCE hInstance { nullptr };
    LPCWSTR lpstrFilter { nullptr };  // "Name\0*.a;*.b\0...\0\0"
    DWORD nFilterIndex { 1 };         // from 1
    LPWSTR lpstrFile { nullptr };     // the chosen path (or, multi-select, the box's names)
    DWORD nMaxFile { 0 };
    LPCWSTR lpstrInitialDir { nullptr };
    LPCWSTR lpstrTitle { nullptr };
    DWORD Flags { 0 };
    LPCWSTR lpstrDefExt { nullptr };
    LPCWSTR lpTemplateName { nullptr }; // MAKEINTRESOURCEW(id)
};

class CFileDialog : public CDialog {
    DECLARE_DYNAMIC(CFileDialog)
public:
    // `filter` takes MFC's form, "Name|*.a;*.b|...||".
    explicit CFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension = nullptr, LPCWSTR fileName = nullptr,
        DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR filter = nullptr, CWnd* parent = nullptr);
    ~CFileDialog() override;

    // IDOK or IDCANCEL; -1 when the template cannot be made. Runs its own
    // modal loop (as DialogBoxParamW does, owner disabled meanwhile).
    INT_PTR DoModal() override;

    // The chosen file while the dialog is open, and after it ended with IDOK.
    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    // The folder shown, while the dialog is open (afterwards, the last one).
    CString GetFolderPath() const;
    // The chosen paths after IDOK, one by one (null when no more).
    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& position) const;
    BOOL IsOpenDialog() const { return m_bOpenFileDialog; }

    // Called when the selection changes: a file chosen in the list, a name
    // typed, the box emptied by opening a folder.
    virtual void OnFileNameChange() { }

    // OK and Cancel of the dialog window when this object is bound to it (no
    // template): the dialog's own checks, not EndDialog straight away.
    void OnOK() override;
    void OnCancel() override;

    OPENFILENAMEW m_ofn;

protected:
    BOOL m_bOpenFileDialog { TRUE };

private:
    class CImpl;
    std::unique_ptr<CImpl> m_impl;
    std::vector<char16_t> m_fileBuffer;
    std::u16string m_filter;
};

// The common dialogs' error codes.
constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;
constexpr DWORD FNERR_SUBCLASSFAILURE = 0x3001;
constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
// Why the calling thread's last file dialog ended: 0 after OK or Cancel
// (a selection too long for the buffer is refused inside the dialog, which
// stays open, so FNERR_BUFFERTOOSMALL never ends one here);
// CDERR_DIALOGFAILURE when it could not be made.
DWORD CommDlgExtendedError();
