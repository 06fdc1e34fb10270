/*
 * Works out the installation's folders from the running executable's own path, or from an
 * environment variable that overrides it. The library folders are built on the root, so a change
 * to the root rule moves them too.
 */
#include "platform/kernel/InstallLayout.h"

#include "platform/kernel/Paths.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

std::string NativeProgramFolder()
{
    std::string exe(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0)
        return ".";
    // readlink adds no terminator; its count gives the length.
    exe.resize(static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == 0 ? "/" : exe.substr(0, slash);
}

std::u16string Wide(const std::string& native)
{
    std::u16string wide;
    NativePathToWide(native, wide); // a path that is not UTF-8 gives "": nothing is found there
    return wide;
}

} // namespace

std::u16string GetProgramFolder() { return Wide(NativeProgramFolder()); }

std::u16string GetInstallRoot()
{
    if (const char* root = std::getenv("SUITE_INSTALL_ROOT"); root != nullptr && *root != '\0')
        return Wide(root);
    std::string folder = NativeProgramFolder();
    const size_t slash = folder.rfind('/');
    // "/opt/suite/bin" gives "/opt/suite", and "/bin" gives "/".
    if (slash != std::string::npos && folder.substr(slash + 1) == "bin")
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    return Wide(folder);
}

std::u16string GetProgramFilesFolder()
{
    std::u16string root = GetInstallRoot();
    // A root of "/" would otherwise give "//lib/suite".
    if (root.ends_with(u'/'))
        root.pop_back();
    return root + u"/lib/suite";
}

std::u16string GetCommonFilesFolder() { return GetProgramFilesFolder() + u"/Common Files"; }
