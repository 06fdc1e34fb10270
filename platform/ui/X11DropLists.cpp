/*
 * Two independent readers of drag data, sharing no state. One looks an atom up in the types a drag
 * offers, either in the message itself or in a separate list. The other cuts a URI list into
 * lines, checks and percent-decodes each entry through EntryPathOf, then converts it to UTF-16.
 * One bad entry rejects the whole list, so a caller gets all the paths or none.
 */
#include "platform/ui/X11DropLists.h"

#include "platform/base/TextConv.h"

#include <X11/X.h>
#include <X11/Xatom.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace {

constexpr size_t kMaxFiles = 4096;

// One entry's path, percent-decoded; false when the entry is no file URI
// of this machine or its path holds a bad escape or a NUL, raw or escaped.
bool EntryPathOf(const std::string& line, const char* host, std::string& path)
{
    if (line.compare(0, 7, "file://") != 0)
        return false;
    const size_t slash = line.find('/', 7);
    if (slash == std::string::npos)
        return false;
    const std::string authority = line.substr(7, slash - 7);
    if (!authority.empty() && authority != "localhost" && authority != host)
        return false;
    for (size_t i = slash; i < line.size(); ++i) {
        if (line[i] == '\0')
            return false;
        if (line[i] != '%') {
            path.push_back(line[i]);
            continue;
        }
        // Both digits are checked first because stoi would accept "+5", stop early at "4g" and
        // throw when it finds no digit.
        if (i + 2 >= line.size() || !std::isxdigit(static_cast<unsigned char>(line[i + 1]))
            || !std::isxdigit(static_cast<unsigned char>(line[i + 2])))
            return false;
        const char byte = static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
        if (byte == '\0')
            return false;
        path.push_back(byte);
        i += 2;
    }
    return true;
}

} // namespace

bool DragOffersType(std::span<const long, 5> enter, const CX11PropertyData& typeList, unsigned long wanted)
{
    if ((enter[1] & 1) == 0)
        return std::any_of(enter.begin() + 2, enter.end(),
            [wanted](long type) { return static_cast<unsigned long>(type) == wanted; });
    // Only a list of atoms of 32 bits holds `count` longs.
    if (typeList.items == nullptr || typeList.type != XA_ATOM || typeList.format != 32)
        return false;
    const auto* atoms = reinterpret_cast<const unsigned long*>(typeList.items);
    return std::find(atoms, atoms + typeList.count, wanted) != atoms + typeList.count;
}

bool LocalPathsOf(const std::string& list, std::vector<std::u16string>& paths)
{
    paths.clear();
    char host[256] {};
    // One byte less than the buffer, so the zeroed last byte ends even a truncated name.
    gethostname(host, sizeof host - 1);
    std::vector<std::u16string> found;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::string path;
        std::u16string wide;
        // The limit is tested before adding, so the 4096th path passes and the 4097th fails;
        // comments and blank lines do not count.
        if (!EntryPathOf(line, host, path) || !Utf8ToUtf16(path, wide) || found.size() == kMaxFiles)
            return false;
        found.push_back(std::move(wide));
    }
    paths = std::move(found);
    return !paths.empty();
}
