#pragma once
// What a menu project file (.qmp) must be before the model is cleared for
// it: a regular file (a FIFO, a device or a socket would hold the program in
// its open or read), text of whole lines, and one title section for each
// title its project section counts. A file cut short or damaged would
// otherwise open in part, and a save would then lose the rest.

#include "platform/base/CString.h"

#include <string_view>

// Throws CPinoException with string 11502, the file named, when the file is
// not one the reader may take.
void CheckMenuProjectFile(const CString& path);

// The same checks on a file's bytes; false when they fail.
bool IsWholeMenuProjectText(std::string_view bytes);
