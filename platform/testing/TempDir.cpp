/*
 * Makes a uniquely named folder that is removed with its object, and gives its paths as UTF-8 or
 * UTF-16. Helpers read and write whole files and report how much the process has read.
 */
#include "platform/testing/TempDir.h"

#include "platform/base/TextConv.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

CTempDir::CTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "suite-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    // mkdtemp has replaced the X's in place, so pattern now holds the real name.
    m_path = pattern;
}

CTempDir::~CTempDir()
{
    std::error_code ec;
    // A test may have taken the folder's rights away, which would stop the removal. Errors go to
    // ec because a destructor must not throw.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

std::string CTempDir::Narrow(const std::string& name) const
{
    // Joining an empty name would leave a trailing slash.
    return name.empty() ? m_path.string() : (m_path / name).string();
}

std::u16string CTempDir::Wide(const std::string& name) const
{
    std::u16string wide;
    if (!Utf8ToUtf16(Narrow(name), wide))
        throw std::runtime_error("temporary path is not UTF-8");
    return wide;
}

std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write fixture " + path.string());
}

unsigned long long BytesReadByProcess()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    unsigned long long value = 0;
    // The file holds pairs such as "rchar: 123".
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}
