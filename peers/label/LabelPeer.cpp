// Stands for the outside label-design program in tests.
//
//   label_peer --register user|machine VERSION
//       registers the program as it lies (its own path, from /proc/self/exe)
//       as the label program's open command under the current user's or the
//       machine's classes, and VERSION as its interface version in the
//       machine's store, under its own file name without extension.
//   label_peer ARGUMENT...
//       what the label program is started with: appends every argument, one
//       a line, and then the parameter file that "/KAVEL/<path>" names, to
//       the file $LABEL_PEER_RECORD.

#include "platform/base/CString.h"
#include "platform/kernel/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

bool SetText(HKEY root, const CString& path, const CString& text)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.GetString(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG result = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.GetString()),
        static_cast<DWORD>((text.GetLength() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

bool SetDword(HKEY root, const CString& path, const char16_t* name, DWORD value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.GetString(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG result = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

int Register(const std::string& where, const std::string& version)
{
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    CString path, name;
    if (!CString::FromUtf8(self.string(), path) || !CString::FromUtf8(self.stem().string(), name))
        return 2;
    const HKEY root = where == "user" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const CString command = CString(u"\"") + path + u"\" \"%1\"";
    if (!SetText(root, u"Software\\Classes\\IFLabelmint.Document\\Shell\\Open\\Command", command))
        return 1;
    const CString versionKey = CString(u"Software\\Inkfold\\LABELMINT\\Public\\Command\\XML\\") + name;
    if (!SetDword(HKEY_LOCAL_MACHINE, versionKey, u"Version", static_cast<DWORD>(std::stoul(version))))
        return 1;
    return 0;
}

int Record(int argc, char** argv)
{
    const char* recordPath = std::getenv("LABEL_PEER_RECORD");
    if (recordPath == nullptr)
        return 2;
    std::ofstream record(recordPath, std::ios::app | std::ios::binary);
    std::string parameterFile;
    for (int i = 1; i < argc; ++i) {
        record << "arg " << argv[i] << '\n';
        if (std::strncmp(argv[i], "/KAVEL/", 7) == 0)
            parameterFile = argv[i] + 7;
    }
    if (!parameterFile.empty()) {
        std::ifstream in(parameterFile, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        record << "file " << text.size() << '\n' << text;
    }
    record << "end\n";
    return record ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--register") == 0)
        return Register(argv[2], argv[3]);
    return Record(argc, argv);
}
