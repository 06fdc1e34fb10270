#include "serverlink/app/common/ServerlinkServices.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Modules.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Focus.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <unordered_map>

std::span<const CEmbeddedScript> ServerlinkResourceScripts();

namespace {

template <size_t N> void CopyText(WCHAR (&field)[N], const CString& text)
{
    const size_t count = std::min<size_t>(static_cast<size_t>(text.GetLength()), N - 1);
    std::copy_n(text.GetString(), count, field);
    field[count] = 0;
}

std::atomic<IServerlinkApp*> g_app { nullptr };

} // namespace

CServerlinkSettings LoadServerlinkSettings(LPCWSTR section, LPCWSTR defaultOutputFolder)
{
    const CAppProfile& profile = CAppProfile::Current();
    CServerlinkSettings s;
    const auto byteValue = [&](LPCWSTR entry, BYTE fallback) {
        return static_cast<BYTE>(profile.GetProfileInt(section, entry, fallback));
    };
    s.AddTobin = byteValue(u"AddTobin", s.AddTobin);
    s.Clip = byteValue(u"Clip", s.Clip);
    s.SameDir = byteValue(u"SameDir", s.SameDir);
    s.UsePrjDir = byteValue(u"UsePrjDir", s.UsePrjDir);
    s.MXF = profile.GetProfileInt(section, u"MXF", static_cast<int>(s.MXF));
    s.RegistClipAsTaskStarts = profile.GetProfileInt(section, u"RegistClipAsTaskStarts",
        static_cast<int>(s.RegistClipAsTaskStarts));
    s.Timeout = profile.GetProfileInt(section, u"Timeout", static_cast<int>(s.Timeout));
    CopyText(s.Prefix, profile.GetProfileString(section, u"Prefix", u""));
    // A folder too long for its field is replaced like an empty one: a cut
    // path would name another folder.
    const auto folder = [&](WCHAR (&field)[260], LPCWSTR entry) {
        CString value = profile.GetProfileString(section, entry, u"");
        if (value.IsEmpty() || value.GetLength() >= 260)
            value = defaultOutputFolder;
        CopyText(field, value);
    };
    folder(s.DestDirForTC, u"DestDirForTC");
    folder(s.DestDirForDL, u"DestDirForDL");
    return s;
}

void* GetItemDataPtr(boost::shared_ptr<CFtpItem> item)
{
    return item ? item->GetData() : nullptr;
}

void CFtpConnMan::SetItem(const boost::shared_ptr<CFtpItem>& item)
{
    std::lock_guard guard(m_lock);
    m_items[item->GetItemId()] = item;
}

boost::shared_ptr<CFtpItem> CFtpConnMan::GetItem(DWORD id) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_items.find(id);
    return found == m_items.end() ? boost::shared_ptr<CFtpItem>() : found->second;
}

CString CQ7ConnDoc::GetVirtualPath(LPCWSTR path) const
{
    CString joined = m_root;
    const CString relative = path != nullptr ? CString(path) : CString();
    if (!joined.IsEmpty() && !relative.IsEmpty()) {
        const bool baseEnds = joined[joined.GetLength() - 1] == u'/' || joined[joined.GetLength() - 1] == u'\\';
        const bool relStarts = relative[0] == u'/' || relative[0] == u'\\';
        if (baseEnds && relStarts)
            joined += relative.Mid(1);
        else if (!baseEnds && !relStarts)
            joined += u'/' + relative;
        else
            joined += relative;
    } else {
        joined += relative;
    }
    joined.Replace(u'\\', u'/');
    return joined;
}

DWORD CQ7ConnDoc::GetPathId(LPCWSTR path, int /*flag*/) const
{
    return GetVirtualPathId(GetVirtualPath(path));
}

void GetFtpConnDocs(ConnDocList* list, std::vector<boost::shared_ptr<CQ7ConnDoc>>& out)
{
    out.clear();
    if (list == nullptr)
        return;
    std::lock_guard guard(list->lock);
    for (const auto& doc : list->docs) {
        if (doc && doc->GetKind() == kConnDocFtp)
            out.push_back(doc);
    }
}

DWORD GetVirtualPathId(LPCWSTR virtualPath)
{
    static std::mutex lock;
    static std::unordered_map<std::u16string, DWORD> ids;
    std::lock_guard guard(lock);
    const auto [it, added] = ids.try_emplace(virtualPath != nullptr ? virtualPath : u"",
        static_cast<DWORD>(ids.size() + 1));
    return it->second;
}

void CAppWindows::Register(HWND window)
{
    std::lock_guard guard(m_lock);
    if (std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end())
        m_windows.push_back(window);
}

void CAppWindows::Unregister(HWND window)
{
    std::lock_guard guard(m_lock);
    std::erase(m_windows, window);
}

int CAppWindows::Enable(HWND except, BOOL enable)
{
    std::vector<HWND> windows;
    {
        std::lock_guard guard(m_lock);
        windows = m_windows;
    }
    int changed = 0;
    for (HWND window : windows) {
        if (window == except)
            continue;
        EnableWindow(window, enable);
        ++changed;
    }
    return changed;
}

void SetServerlinkApp(IServerlinkApp* app)
{
    g_app = app;
}

IServerlinkApp* GetServerlinkApp()
{
    return g_app;
}

bool RegisterServerlinkResources()
{
    std::string error;
    if (RegisterProgramResources(ServerlinkResourceScripts(), error))
        return true;
    std::fprintf(stderr, "Serverlink: %s\n", error.c_str());
    return false;
}
