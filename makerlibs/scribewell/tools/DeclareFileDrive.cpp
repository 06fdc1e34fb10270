// Declares a file drive in the current user's settings (the registry store
// SUITE_USER_REGISTRY names), so that a machine without a burner can write
// discs to an image file:
//   scribewell_declare_drive <n> <absolute image file> [scan-real-drives 0|1]
// Exit code 0 on success, 2 for bad arguments, 1 when the store cannot be
// written.

#include "platform/kernel/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool SetValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size)
{
    return RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

HKEY CreateKey(const std::string& path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return nullptr;
    return key;
}

const char* const kKey = "Software\\ORVANE\\Scribewell";

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4 || argv[2][0] != '/') {
        std::fprintf(stderr, "usage: %s <n> <absolute image file> [scan-real-drives 0|1]\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const long number = std::strtol(argv[1], &end, 10);
    if (*end != '\0' || number < 0 || number > 99) {
        std::fprintf(stderr, "%s: the drive number is 0 to 99\n", argv[0]);
        return 2;
    }
    const DWORD scan = argc == 4 && std::string(argv[3]) == "0" ? 0 : 1;
    HKEY root = CreateKey(kKey);
    HKEY drive = CreateKey(std::string(kKey) + "\\FileDrives\\" + std::to_string(number));
    const std::string path = argv[2];
    const bool ok = root != nullptr && drive != nullptr && SetValue(root, "ScanDrives", REG_DWORD, &scan, 4)
        && SetValue(drive, "Path", REG_SZ, path.c_str(), static_cast<DWORD>(path.size() + 1));
    if (drive != nullptr)
        RegCloseKey(drive);
    if (root != nullptr)
        RegCloseKey(root);
    if (!ok) {
        std::fprintf(stderr, "%s: the settings could not be written\n", argv[0]);
        return 1;
    }
    return 0;
}
