#pragma once
// The clip of a GXF target's input: the bytes after its option byte,
// written into the target's folder and opened for reading.

#include "platform/kernel/fuzz/FuzzFile.h"
#include "platform/net/CFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>

inline std::shared_ptr<CFile> OpenFuzzClip(const uint8_t* data, size_t size)
{
    FuzzFolder().Write("clip.gxf", data + 1, size - 1);
    auto file = std::make_shared<CFile>();
    if (!file->Open(FuzzFolder().Wide("clip.gxf").c_str(), CFile::modeRead | CFile::shareDenyNone))
        __builtin_trap();
    return file;
}
