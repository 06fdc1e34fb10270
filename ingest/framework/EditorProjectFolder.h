#pragma once
// The editor's current project folder, as the ingest tools ask it: the
// editor's main window answers the registered "WM_Orvane_Kavel_GetData"
// (command 0) by writing the folder into a 522-byte block of its own
// memory, which the message bus carries back. The ingest tools keep their
// own build of this query so that they do not link Serverlink's engine.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <span>

namespace cmlib {

inline constexpr char16_t kEditorDataMessageName[] = u"WM_Orvane_Kavel_GetData";
inline constexpr DWORD kEditorDataCapacity = 522;

// TRUE with the folder when the editor runs and answers, within the bound of
// every exchange with it (3 s), with a terminated text within the 522
// bytes that is not empty, absolute and an existing folder. FALSE
// otherwise, and `folder` stays empty.
BOOL GetEditorProjectFolder(CString& folder);
// The checks above on the bytes of an answer.
BOOL ReadEditorProjectFolder(std::span<const BYTE> answer, CString& folder);

} // namespace cmlib
