#pragma once
// Resources named by a string ("MYDLG" DIALOGEX ..., "MYICON2" ICON ...).
// A name that a script uses as a resource's name, and that no #define
// gives a number, stands for a number of its own above 0xFFFF (out of the
// range MAKEINTRESOURCE reaches), the same in every script of the process;
// names compare without case, as the system's do. ResourceIdOf gives that
// number for the name, so every call that finds a resource by number finds
// it by name too.

#include "platform/base/WinTypes.h"

#include <string_view>

// The number for `name` (made on first use); 0 for an empty name, one that
// is not ASCII letters, digits and '_', or a new one past 65536 names.
UINT NamedResourceId(std::string_view name);
// The number for `name` when a script has used it; false otherwise.
bool FindNamedResourceId(std::u16string_view name, UINT& id);
