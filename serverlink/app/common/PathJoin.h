#pragma once
// Joining path texts, for local paths, server paths and the connection
// documents' virtual paths alike. They live below the engine so that the
// documents the engine reads form their paths with the engine's own rules.
//
// A separator asked for as '\' is the local one: either "/" or "\" counts
// as it, and it is written "/". Any other separator counts and is written
// as itself.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

// Null base: empty. Empty base: `relative`. Empty `relative`: the base.
// Else the base with one separator and `relative` without its leading
// separators.
CString JoinPathWithSeparator(LPCWSTR base, LPCWSTR relative, WCHAR separator);
// Empty for a null or empty path; unchanged when the path already ends with
// a separator.
CString AppendSeparator(LPCWSTR path, WCHAR separator);
