/*
 * Puts the FTP document together and keeps its settings in the registry. The constructor makes the
 * manager, the list control and the properties, and shares the manager with the engine through
 * m_connMan. Load and Save move the properties between fixed buffers and a key, with user and
 * password stored only while the flag is set. ProcessSelection turns the selected file rows into
 * tasks, using the properties for the login and the manager for the file records.
 */
#include "serverlink/app/FtpDoc.h"

#include "serverlink/app/FtpConnMan.h"

#include "serverlink/app/RegValues.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/common/PathJoin.h"
#include "serverlink/engine/PasswordScramble.h"
#include "serverlink/engine/TaskMan.h"

#include "platform/base/WinError.h"
#include "platform/kernel/DataProtection.h"
#include "platform/kernel/SystemMessages.h"
#include "platform/ui/Messages.h"

#include <boost/make_shared.hpp>

#include <string.h>

#include <algorithm>
#include <vector>

namespace {

constexpr const char16_t* kValueServer = u"Server";
constexpr const char16_t* kValueBin = u"Q7Bin";
constexpr const char16_t* kValueSaveInfo = u"SaveInfo";
constexpr const char16_t* kValueUser = u"Username";
constexpr const char16_t* kValuePassword = u"Password";
// A longer stored value makes the query fail, and ReadPassword then leaves the password untouched.
constexpr DWORD kStoredPasswordBytes = 1024;

// Clears a secret's bytes when it goes, whatever way the code leaves.
template <class T> struct CWipe {
    T& buffer;
    // explicit_bzero is not optimised away, as a plain memset of a dying buffer may be. It covers
    // the container's size, so the buffers here must not shrink before the scope ends.
    ~CWipe() { explicit_bzero(buffer.data(), buffer.size() * sizeof(buffer[0])); }
};

// The password's UTF-16 units (no terminator) protected for the user; false
// when they cannot be.
bool ProtectPassword(const WCHAR (&password)[128], std::vector<BYTE>& stored)
{
    const std::u16string_view text = SettingText(password);
    // The length is in bytes: "abc" gives 6. The const is cast away only because DATA_BLOB has no
    // const form; the input is not written to.
    DATA_BLOB in { static_cast<DWORD>(text.size() * sizeof(WCHAR)),
        reinterpret_cast<BYTE*>(const_cast<WCHAR*>(text.data())) };
    DATA_BLOB out {};
    // With UI forbidden the call fails instead of showing a prompt.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    stored.assign(out.pbData, out.pbData + out.cbData);
    // The call allocated the output, and the caller has to free it with LocalFree.
    LocalFree(out.pbData);
    return true;
}

// The stored password: protected, or the older scrambled form; at most 127
// characters. A protected one that does not open is empty, never garbage.
void ReadPassword(HKEY key, WCHAR (&password)[128])
{
    std::vector<BYTE> stored(kStoredPasswordBytes, 0);
    // Declared after the buffer, so it is destroyed first and the bytes are still there to wipe.
    const CWipe<std::vector<BYTE>> wipeStored { stored };
    DWORD type = REG_NONE;
    DWORD bytes = kStoredPasswordBytes;
    if (RegQueryValueExW(key, kValuePassword, nullptr, &type, stored.data(), &bytes) != ERROR_SUCCESS
        || type != REG_BINARY)
        return;
    // 1024 / 2 + 1 = 513 units, so even a full value leaves a zero at the end.
    std::u16string text(kStoredPasswordBytes / 2 + 1, u'\0');
    const CWipe<std::u16string> wipeText { text };
    DATA_BLOB in { bytes, stored.data() };
    DATA_BLOB out {};
    if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        // Bytes become units, 6 bytes giving 3, capped at 512 to keep the last zero.
        const size_t units = std::min<size_t>(out.cbData / sizeof(WCHAR), text.size() - 1);
        std::copy_n(reinterpret_cast<const BYTE*>(out.pbData), units * sizeof(WCHAR),
            reinterpret_cast<BYTE*>(text.data()));
        // Wiped before it is freed, as this block holds the password in the clear.
        explicit_bzero(out.pbData, out.cbData);
        // ERROR_INVALID_DATA means that the bytes are no protected block, and only then is the
        // older form tried. Any other error ends in an empty password.
        LocalFree(out.pbData);
    } else if (GetLastError() != ERROR_INVALID_DATA
        || !UnscramblePassword(text.data(), static_cast<DWORD>(text.size()), bytes, stored.data())) {
        // Removes whatever a failed attempt left in the buffer.
        text.assign(text.size(), u'\0');
    }
    SetSettingText(password, std::u16string_view(text.c_str()));
}

} // namespace

CFtpProp::CFtpProp(CFtpDoc* doc)
    : CQ7ConnDocItemHelper(doc)
{
    SetSettingText(m_param.folder, kDefaultFtpBin);
}

CFtpProp::~CFtpProp()
{
    explicit_bzero(m_param.password, sizeof(m_param.password));
}

HRESULT CFtpProp::Save(HKEY key)
{
    if (m_param.flag != 0) {
        SetRegText(key, kValueUser, SettingText(m_param.user));
        std::vector<BYTE> stored;
        if (ProtectPassword(m_param.password, stored))
            RegSetValueExW(key, kValuePassword, 0, REG_BINARY, stored.data(), static_cast<DWORD>(stored.size()));
        else
            RegDeleteValueW(key, kValuePassword); // never an older login left in its place
    } else {
        // With the flag off, a login stored earlier is deleted, not just left unwritten.
        RegDeleteValueW(key, kValueUser);
        RegDeleteValueW(key, kValuePassword);
    }
    SetRegText(key, kValueServer, SettingText(m_param.server));
    SetRegText(key, kValueBin, SettingText(m_param.folder));
    SetRegDword(key, kValueSaveInfo, m_param.flag);
    return S_OK;
}

HRESULT CFtpProp::Load(HKEY key)
{
    // Only the low byte counts: a stored 0x101 loads as 1.
    m_param.flag = static_cast<BYTE>(QueryRegDword(key, kValueSaveInfo, 0) & 0xFF);
    LoadRegText(key, kValueServer, m_param.server);
    if (!LoadRegText(key, kValueBin, m_param.folder))
        SetSettingText(m_param.folder, kDefaultFtpBin);
    // With the flag off, user and password keep the values they had in memory.
    if (m_param.flag != 0) {
        LoadRegText(key, kValueUser, m_param.user);
        ReadPassword(key, m_param.password);
    }
    return S_OK;
}

void CFtpProp::GetRootPath(CString& out) const
{
    if (!IsValid()) {
        out.Empty();
        return;
    }
    CString path(u"//");
    // The root folder adds no part of its own, so the server's name alone is used. Server "host"
    // with folder "rec" gives "//host/rec/".
    if (SettingText(m_param.folder) == u"/")
        path += AppendSeparator(m_param.server, u'/');
    else
        path += JoinPathWithSeparator(m_param.server, m_param.folder, u'/');
    out = AppendSeparator(path, u'/');
}

BOOL CFtpProp::IsValid() const
{
    return m_param.server[0] != 0 && m_param.folder[0] != 0;
}

CFtpDoc::CFtpDoc()
    : CQ7ConnDocHelper(kConnDocFtp, kFtpDocName)
{
    auto manager = boost::make_shared<CFtpDocConnMan>(this);
    // The same manager object is shared by the document's parts and m_connMan, so it lives until
    // both have let go.
    AttachParts(manager, boost::make_shared<CFtpListCtrl>(this), boost::make_shared<CFtpProp>(this));
    // The engine reads the file records through the manager.
    m_connMan = manager;
}

CFtpDoc::~CFtpDoc()
{
    // The manager goes with the other parts, first of them.
    m_connMan.reset();
}

HRESULT CFtpDoc::ProcessSelection()
{
    CFtpListCtrl* list = GetTypedListCtrl();
    if (list == nullptr || list->GetSafeHwnd() == nullptr || list->GetSelectedCount() == 0)
        return S_FALSE;
    // The ids are gathered before any task is made, so the tasks do not depend on the rows staying
    // as they are.
    std::vector<DWORD> ids;
    for (int row = list->GetNextItem(-1, LVNI_SELECTED); row != -1; row = list->GetNextItem(row, LVNI_SELECTED)) {
        const auto id = static_cast<DWORD>(list->GetItemData(row));
        CQ7ConnManItem::Ptr item;
        GetTypedConnMan()->GetItem(id, item);
        // Folders, and rows whose item is gone, are passed over.
        if (item && item->m_nKind == kConnItemFile)
            ids.push_back(id);
    }
    IServerlinkApp* app = GetServerlinkApp();
    // A file that went meanwhile gives no task (AddFtpTask finds no record).
    if (CTaskMan* tasks = app != nullptr ? app->GetTaskMan() : nullptr)
        for (const DWORD id : ids)
            tasks->AddFtpTask(GetTypedProp()->m_param, *GetTypedConnMan(), id);
    // Posted even when no file was among the selected rows.
    if (HWND main = app != nullptr ? app->GetMainWindow() : nullptr)
        PostMessageW(main, UM_TASKSADDED, 0, 0);
    return S_OK;
}
