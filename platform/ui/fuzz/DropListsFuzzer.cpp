// What another client says about a drag over our windows: the input is the
// text/uri-list it drops, and the same bytes are the longs of its XdndEnter
// and its XdndTypeList property. A list that is taken must give one path
// for each of its entries, each absolute, free of NUL, valid UTF-16 and
// the UTF-8 of its local file URI percent-decoded; a refused list gives no
// path. The type list is read only as atoms of 32 bits, within its items.
#include "platform/base/TextConv.h"
#include "platform/ui/X11DropLists.h"

#include <X11/X.h>
#include <X11/Xatom.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The list's entries: lines ended by LF with a CR before it dropped,
// blank lines and '#' comments skipped.
std::vector<std::string_view> EntriesOf(std::string_view list)
{
    std::vector<std::string_view> entries;
    while (!list.empty()) {
        const size_t end = std::min(list.find('\n'), list.size());
        std::string_view line = list.substr(0, end);
        list.remove_prefix(std::min(end + 1, list.size()));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line.front() != '#')
            entries.push_back(line);
    }
    return entries;
}

int Nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The entry's path percent-decoded, when it is a file URI of this machine
// with a path whose escapes are whole; else false.
bool LocalPathOf(std::string_view entry, const std::string& host, std::string& path)
{
    constexpr std::string_view kScheme = "file://";
    if (entry.substr(0, kScheme.size()) != kScheme)
        return false;
    entry.remove_prefix(kScheme.size());
    const size_t slash = entry.find('/');
    if (slash == std::string_view::npos)
        return false;
    const std::string_view authority = entry.substr(0, slash);
    if (!authority.empty() && authority != "localhost" && authority != host)
        return false;
    for (size_t i = slash; i < entry.size(); ++i) {
        if (entry[i] != '%') {
            path.push_back(entry[i]);
            continue;
        }
        if (i + 2 >= entry.size() || Nibble(entry[i + 1]) < 0 || Nibble(entry[i + 2]) < 0)
            return false;
        path.push_back(static_cast<char>(Nibble(entry[i + 1]) << 4 | Nibble(entry[i + 2])));
        i += 2;
    }
    return true;
}

void CheckUriList(const uint8_t* data, size_t size)
{
    static const std::string host = [] {
        char name[256] {};
        gethostname(name, sizeof name - 1);
        return std::string(name);
    }();
    const std::string list(reinterpret_cast<const char*>(data), size);
    std::vector<std::u16string> paths { u"/left from before" };
    if (!LocalPathsOf(list, paths)) {
        if (!paths.empty())
            __builtin_trap(); // a refused list gave paths
        return;
    }
    const std::vector<std::string_view> entries = EntriesOf(list);
    if (paths.empty() || paths.size() != entries.size() || paths.size() > 4096)
        __builtin_trap();
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::u16string& path = paths[i];
        std::string decoded, utf8;
        if (!LocalPathOf(entries[i], host, decoded) || decoded.find('\0') != std::string::npos)
            __builtin_trap(); // taken from an entry that is no local file URI, or with a NUL
        if (path.empty() || path.front() != u'/' || path.find(u'\0') != std::u16string::npos
            || !Utf16ToUtf8(path, utf8) || utf8 != decoded)
            __builtin_trap();
    }
}

// The bytes as a drag's XdndEnter (its first 40, as five longs) and its
// type list (the rest, of the type and format the first byte chooses, in a
// block of exactly the size XGetWindowProperty gives); the type looked for
// is the enter's first long.
void CheckTypeList(const uint8_t* data, size_t size)
{
    std::array<long, 5> enter {};
    const size_t head = std::min(size, sizeof enter);
    std::memcpy(enter.data(), data, head);
    const uint8_t choice = size > 0 ? data[0] : 0;
    static constexpr int kFormats[] = { 8, 16, 32, 0 };
    CX11PropertyData list;
    list.type = (choice & 1) != 0 ? XA_ATOM : XA_STRING;
    list.format = kFormats[(choice >> 1) & 3];
    const size_t itemSize = list.format == 32 ? sizeof(long) : list.format / 8;
    const size_t rest = size - head;
    list.count = itemSize == 0 ? 0 : rest / itemSize;
    const size_t bytes = list.count * itemSize;
    const std::unique_ptr<unsigned char[]> items(bytes > 0 ? new unsigned char[bytes] : nullptr);
    if (bytes > 0)
        std::memcpy(items.get(), data + head, bytes);
    list.items = items.get();
    const auto wanted = static_cast<unsigned long>(enter[0]);

    bool offered = false;
    if ((enter[1] & 1) == 0) {
        offered = std::find(enter.begin() + 2, enter.end(), enter[0]) != enter.end();
    } else if (list.type == XA_ATOM && list.format == 32) {
        for (unsigned long i = 0; i < list.count; ++i) {
            unsigned long atom = 0;
            std::memcpy(&atom, list.items + i * sizeof atom, sizeof atom);
            offered |= atom == wanted;
        }
    }
    if (DragOffersType(enter, list, wanted) != offered)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckUriList(data, size);
    CheckTypeList(data, size);
    return 0;
}
