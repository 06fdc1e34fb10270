#pragma once
// Where the installation's parts are, as the programs see them through the
// places Windows would name: the program's own folder, "Program Files" and
// "Common Files". The installation root is the folder above the program's
// "bin" folder (or the program's folder itself when it is not in a "bin"),
// unless SUITE_INSTALL_ROOT names another; paths are native, without a
// trailing separator.

#include <string>

std::u16string GetProgramFolder();
std::u16string GetInstallRoot();
std::u16string GetProgramFilesFolder(); // <root>/lib/suite
std::u16string GetCommonFilesFolder();  // <root>/lib/suite/Common Files
