#pragma once
// The connection settings dialogs' lists of recently used entries, kept as
// one REG_MULTI_SZ value of the application key per list: the entries in
// the combo box's order, each followed by a NUL, and one more NUL.

#include "platform/base/WinTypes.h"
#include "platform/kernel/Registry.h"

#include <string>

class CComboBox;

// The value names the lists are kept under.
inline constexpr const char16_t* kRecentServerValue = u"RecentServer";
inline constexpr const char16_t* kRecentQ7BinValue = u"RecentQ7Bin";
inline constexpr const char16_t* kSanRecentServerValue = u"SAN.RecentServer";

// At most this many entries are saved; loading takes every one stored.
constexpr int kComboMruSaved = 6;

// The first six items of the combo box (fewer when it holds fewer) as a
// REG_MULTI_SZ block. Every unit of it is stored: its byte count is
// block.size() * 2, the sum of (length + 1) * 2 over the entries plus 2.
std::u16string SaveComboMru(CComboBox* combo);

// Adds the entries of the stored value, in order, at positions 0, 1, 2 ...
// A value that is missing, of another type, of an odd byte count, of two
// characters or fewer, or not ended by two NULs changes nothing.
void LoadComboMru(LPCWSTR valueName, HKEY key, CComboBox* combo);
