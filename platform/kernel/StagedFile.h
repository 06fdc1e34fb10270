#pragma once
// Saving a whole file so that a reader, a crash or a full disk never meets
// half of it, and nothing planted beside it is written through.

#include <cstddef>
#include <string>

// Writes `size` bytes as the whole of `path`: into a new file beside it,
// made with exclusive creation under a name nobody can guess (so a link
// planted at any name is neither followed nor replaced), made durable, then
// renamed over `path`. The file keeps the modes of the one it replaces,
// else those of a new file (0666 less the umask). On failure (a full disk,
// a folder that cannot be written) `path` is left as it was and errno tells
// why.
bool WriteFileReplacing(const std::string& path, const void* data, std::size_t size);
