#include "discwright/menu/MenuProjectFileCheck.h"

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/EngineExceptions.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/Paths.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far above what 99 titles write; a larger file is not one of ours.
constexpr off_t kMaxProjectBytes = 64 << 20;
constexpr int kMaxTitles = 99;

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The number a whole text spells, or -1.
long long NumberOf(std::string_view text)
{
    long long value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

[[noreturn]] void Refuse(const CString& path)
{
    CString text;
    text.LoadString(IDS_NOT_DVD_MENU_PROJECT);
    ThrowPinoExceptionText(u"\"" + path + u"\"\n" + text);
}

} // namespace

bool IsWholeMenuProjectText(std::string_view bytes)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    // Every line the writer makes ends with its line break: a file that
    // does not ends inside one.
    if (bytes.empty() || bytes.back() != '\n')
        return false;
    // Section names (upper case) and the keys of each, upper case too.
    std::map<std::string, std::map<std::string, std::string>> sections;
    bool inSection = false;
    std::map<std::string, std::string>* keysOf = nullptr; // null in a repeated section
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t end = bytes.find('\n', at);
        std::string_view line = bytes.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        for (const char c : line)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                return false;
        std::u16string wide;
        if (!Utf8ToUtf16(line, wide))
            return false;
        line = Trimmed(line);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            if (close == std::string_view::npos || !Trimmed(line.substr(close + 1)).empty())
                return false;
            // The first of two sections of one name is the one read.
            const auto [entry, made] = sections.try_emplace(Upper(Trimmed(line.substr(1, close - 1))));
            inSection = true;
            keysOf = made ? &entry->second : nullptr;
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || !inSection)
            return false;
        if (keysOf != nullptr)
            keysOf->try_emplace(Upper(Trimmed(line.substr(0, equals))), std::string(Trimmed(line.substr(equals + 1))));
    }
    const auto project = sections.find("DVD_PROJECT");
    if (project == sections.end())
        return false;
    // The writer always counts the titles; a project section without its
    // count was cut before it.
    const auto count = project->second.find("TITLECOUNT");
    long long titles = count != project->second.end() ? NumberOf(count->second) : -1;
    if (titles < 0)
        return false;
    // One title section for each title counted, and none beyond. A count
    // above the limit is not the writer's: the reader takes the first 99,
    // which must be there.
    const bool overLimit = titles > kMaxTitles;
    titles = std::min<long long>(titles, kMaxTitles);
    std::set<long long> present;
    for (const auto& [name, keys] : sections) {
        // A title's own sections (its chapters) are named after it.
        if (name.rfind("DVDTITLE", 0) != 0 || name.find('_') != std::string::npos)
            continue;
        const long long index = NumberOf(std::string_view(name).substr(8));
        if (overLimit && index >= titles)
            continue;
        if (index < 0 || index >= titles || !keys.contains("PROJECT_FILENAME"))
            return false;
        present.insert(index);
    }
    if (static_cast<long long>(present.size()) != titles)
        return false;
    // A title's chapters each have their section, the chapter's frame in
    // it (the key its writer puts last).
    for (const long long title : present) {
        const auto& keys = sections.at("DVDTITLE" + std::to_string(title));
        const auto count = keys.find("CHAPTERCOUNT");
        if (count == keys.end())
            continue;
        const long long chapters = NumberOf(count->second);
        if (chapters < 0)
            return false;
        const std::string prefix = "DVDTITLE" + std::to_string(title) + "_DVDCHAPTER";
        long long seen = 0;
        for (auto it = sections.lower_bound(prefix); it != sections.end() && it->first.rfind(prefix, 0) == 0; ++it) {
            const long long index = NumberOf(std::string_view(it->first).substr(prefix.size()));
            if (index < 0 || index >= chapters || !it->second.contains("FRAME"))
                return false;
            ++seen;
        }
        // A title written whole ends with whether it has its own output,
        // which is then in a section of its own.
        const auto output = keys.find("HASOUTPUT");
        if (seen != chapters || output == keys.end()
            || (output->second != "0" && !sections.contains("DVDTITLE" + std::to_string(title) + "_OUTPUT")))
            return false;
    }
    return true;
}

void CheckMenuProjectFile(const CString& path)
{
    std::string name;
    if (!WidePathToNative(std::u16string_view(path.GetString(), static_cast<size_t>(path.GetLength())), name))
        Refuse(path);
    // Not blocking: a FIFO opens at once and is then refused.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        Refuse(path);
    struct stat st {};
    std::string bytes;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxProjectBytes;
    if (regular) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        regular = got == bytes.size();
    }
    close(fd);
    if (!regular || !IsWholeMenuProjectText(bytes))
        Refuse(path);
}
