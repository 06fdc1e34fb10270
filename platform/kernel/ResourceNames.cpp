#include "platform/kernel/ResourceNames.h"

#include <map>
#include <mutex>
#include <string>

namespace {

constexpr UINT kFirstNamedId = 0x10000;
// Scripts come from language libraries on disk too: the table stops
// growing here, and a further name is refused.
constexpr size_t kMaxNames = 0x10000;

struct CNameTable {
    std::mutex lock;
    std::map<std::string, UINT> ids;
};

CNameTable& Names()
{
    static CNameTable table;
    return table;
}

// The upper-case key; empty when the name holds anything but ASCII
// letters, digits and '_'.
template <class Char>
std::string KeyOf(std::basic_string_view<Char> name)
{
    std::string key;
    key.reserve(name.size());
    for (const Char c : name) {
        const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!word)
            return {};
        key.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
    return key;
}

} // namespace

UINT NamedResourceId(std::string_view name)
{
    const std::string key = KeyOf(name);
    if (key.empty())
        return 0;
    CNameTable& table = Names();
    std::lock_guard guard(table.lock);
    if (const auto found = table.ids.find(key); found != table.ids.end())
        return found->second;
    if (table.ids.size() >= kMaxNames)
        return 0;
    const UINT id = kFirstNamedId + static_cast<UINT>(table.ids.size());
    table.ids.emplace(key, id);
    return id;
}

bool FindNamedResourceId(std::u16string_view name, UINT& id)
{
    const std::string key = KeyOf(name);
    if (key.empty())
        return false;
    CNameTable& table = Names();
    std::lock_guard guard(table.lock);
    const auto it = table.ids.find(key);
    if (it == table.ids.end())
        return false;
    id = it->second;
    return true;
}
