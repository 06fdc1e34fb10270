#include "serverlink/app/ConnDocList.h"

#include "serverlink/app/FtpDoc.h"
#include "serverlink/app/LocalDoc.h"
#include "serverlink/app/RegValues.h"
#include "serverlink/app/SanDoc.h"

#include "platform/base/WinError.h"
#include "platform/ui/Messages.h"

#include <algorithm>
#include <new>

namespace {

// The kinds in the order they are loaded.
struct CDocKindRow {
    const char16_t* tag;
    const char16_t* countName;
    int kind;
};
constexpr CDocKindRow kDocKinds[] = {
    { u"FTP", u"Document.FTP.Max", kConnDocFtp },
    { u"SAN", u"Document.SAN.Max", kConnDocSan },
    { u"LOC", u"Document.LOC.Max", kConnDocLocal },
};

constexpr const char16_t* kValueFirstTime = u"FirstTime";
constexpr const char16_t* kValueConnected = u"Connected";
// The values of the older single-server layout, directly under the
// application key; "Password" last.
constexpr const char16_t* kOldValues[] = { u"SaveInfo", u"Server", u"Q7Bin", u"Username", u"Password" };
constexpr const char16_t* kOldPassword = u"Password";
// Stale subkeys numbered up to a stored count this high are looked for even
// past a missing number.
constexpr DWORD kStaleSearchLimit = 999;
constexpr REGSAM kDocKeyAccess = KEY_READ | KEY_WRITE;

CString DocKeyName(const char16_t* tag, DWORD number)
{
    CString name;
    name.Format(u"%s.%s.%02d", u"Document", tag, static_cast<int>(number));
    return name;
}

std::vector<boost::shared_ptr<CQ7ConnDoc>> Snapshot(ConnDocList* list)
{
    std::lock_guard guard(list->lock);
    return list->docs;
}

int KindIndex(int kind)
{
    for (size_t i = 0; i < std::size(kDocKinds); ++i) {
        if (kDocKinds[i].kind == kind)
            return static_cast<int>(i);
    }
    return -1;
}

// The subkeys above `count` that an earlier save (or the older program,
// which kept them) left: every one up to the count stored before, then any
// that follow without a gap.
void DeleteStaleDocKeys(HKEY appKey, const CDocKindRow& row, DWORD count, DWORD previous)
{
    const DWORD searched = std::min(previous, kStaleSearchLimit);
    for (DWORD n = count + 1;; ++n) {
        const LONG result = RegDeleteKeyW(appKey, DocKeyName(row.tag, n));
        if (result == ERROR_FILE_NOT_FOUND && n > searched)
            break;
        if (n == 0xFFFFFFFFu)
            break;
    }
}

// The older single-server values as an FTP document, unless they are not
// valid or another FTP document has the same settings.
void MoveOldServerValues(ConnDocList* list, HKEY appKey, HWND mainWindow)
{
    boost::shared_ptr<CQ7ConnDoc> moved;
    AddConnDoc(list, moved, kConnDocFtp);
    if (!moved)
        return;
    CQ7ConnProp* prop = moved->GetProp().get();
    prop->Load(appKey);
    if (!prop->IsValid()) {
        RemoveConnDoc(list, moved.get());
        // The rest stays, but a login is not kept in the older reversible
        // form a moment longer.
        RegDeleteValueW(appKey, kOldPassword);
        return;
    }
    bool known = false;
    for (const auto& doc : Snapshot(list)) {
        if (doc != moved && doc->GetKind() == kConnDocFtp && doc->GetProp() && doc->GetProp().get() != prop
            && prop->IsSame(doc->GetProp().get())) {
            known = true;
            break;
        }
    }
    for (const char16_t* name : kOldValues)
        RegDeleteValueW(appKey, name);
    if (mainWindow != nullptr)
        PostMessageW(mainWindow, UM_DOCSCHANGED, 0, 0);
    if (known)
        RemoveConnDoc(list, moved.get());
}

} // namespace

void NewConnDoc(ConnDocList* list, boost::shared_ptr<CQ7ConnDoc>& doc, int kind)
{
    doc.reset();
    try {
        switch (kind) {
        case kConnDocFtp:
            doc.reset(new CFtpDoc);
            break;
        case kConnDocSan:
            doc.reset(new CSanDoc);
            break;
        case kConnDocLocal:
            doc.reset(new CLocalDoc);
            break;
        default:
            break;
        }
    } catch (const std::bad_alloc&) {
        doc.reset();
    }
    if (list != nullptr)
        list->status = doc ? S_OK : E_FAIL;
}

void AddConnDoc(ConnDocList* list, boost::shared_ptr<CQ7ConnDoc>& doc, int kind)
{
    NewConnDoc(list, doc, kind);
    if (list == nullptr || !doc)
        return;
    std::lock_guard guard(list->lock);
    list->docs.push_back(doc);
}

HRESULT RemoveConnDoc(ConnDocList* list, const CQ7ConnDoc* doc)
{
    if (list == nullptr || doc == nullptr)
        return E_FAIL;
    boost::shared_ptr<CQ7ConnDoc> removed;
    {
        std::lock_guard guard(list->lock);
        const auto found = std::find_if(list->docs.begin(), list->docs.end(),
            [doc](const boost::shared_ptr<CQ7ConnDoc>& entry) { return entry.get() == doc; });
        if (found == list->docs.end())
            return E_FAIL;
        removed = *found;
        list->docs.erase(found);
    }
    // A last reference goes here, outside the lock: its manager may join
    // threads on the way.
    return S_OK;
}

BOOL IsConnPropUnique(ConnDocList* list, const CQ7ConnProp* candidate, const CQ7ConnProp* skip)
{
    if (list == nullptr || candidate == nullptr)
        return TRUE;
    for (const auto& doc : Snapshot(list)) {
        const CQ7ConnProp* prop = doc ? doc->GetProp().get() : nullptr;
        if (prop == nullptr || prop == candidate || prop == skip)
            continue;
        if (candidate->IsSame(prop))
            return FALSE;
    }
    return TRUE;
}

HKEY OpenOrCreateConnDocKey(HKEY appKey, LPCWSTR subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(appKey, subKey, 0, kDocKeyAccess, &key) == ERROR_SUCCESS)
        return key;
    if (RegCreateKeyExW(appKey, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, kDocKeyAccess, nullptr, &key, nullptr)
        == ERROR_SUCCESS)
        return key;
    return nullptr;
}

int SaveConnDocs(ConnDocList* list, HKEY appKey, const ConnDocKeyOpener& open)
{
    if (list == nullptr || appKey == nullptr)
        return 0;
    SetRegDword(appKey, kValueFirstTime, 0);
    DWORD previous[std::size(kDocKinds)] {};
    for (size_t i = 0; i < std::size(kDocKinds); ++i)
        previous[i] = QueryRegDword(appKey, kDocKinds[i].countName, 0);

    DWORD counts[std::size(kDocKinds)] {};
    for (const auto& doc : Snapshot(list)) {
        const int index = doc ? KindIndex(doc->GetKind()) : -1;
        if (index < 0 || !doc->GetProp())
            continue;
        const CDocKindRow& row = kDocKinds[index];
        // Numbered by the documents saved, so loading, which stops at the
        // first missing number, finds every one.
        const HKEY key = open(appKey, DocKeyName(row.tag, counts[index] + 1));
        if (key == nullptr)
            continue;
        doc->GetProp()->Save(key);
        SetRegDword(key, kValueConnected, doc->m_bConnectedAtExit ? 1 : 0);
        RegCloseKey(key);
        ++counts[index];
        SetRegDword(appKey, row.countName, counts[index]);
    }
    for (size_t i = 0; i < std::size(kDocKinds); ++i) {
        if (counts[i] == 0)
            SetRegDword(appKey, kDocKinds[i].countName, 0);
        // A document that left the list leaves nothing behind, its login
        // least of all.
        DeleteStaleDocKeys(appKey, kDocKinds[i], counts[i], previous[i]);
    }
    return 0;
}

int LoadConnDocs(ConnDocList* list, HKEY appKey, HWND mainWindow)
{
    if (list == nullptr || appKey == nullptr)
        return 0;
    const DWORD firstTime = QueryRegDword(appKey, kValueFirstTime, 1);
    for (const CDocKindRow& row : kDocKinds) {
        const DWORD count = QueryRegDword(appKey, row.countName, 0);
        for (DWORD n = 1; n <= count && n != 0; ++n) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(appKey, DocKeyName(row.tag, n), 0, kDocKeyAccess, &key) != ERROR_SUCCESS)
                break;
            boost::shared_ptr<CQ7ConnDoc> doc;
            AddConnDoc(list, doc, row.kind);
            if (doc) {
                if (FAILED(doc->GetProp()->Load(key)))
                    RemoveConnDoc(list, doc.get());
                else
                    doc->m_bConnectedAtExit = QueryRegDword(key, kValueConnected, 0) != 0 ? TRUE : FALSE;
            }
            RegCloseKey(key);
        }
        if (firstTime != 0 && count == 0) {
            boost::shared_ptr<CQ7ConnDoc> doc;
            AddConnDoc(list, doc, row.kind);
        }
    }
    MoveOldServerValues(list, appKey, mainWindow);
    return 0;
}
