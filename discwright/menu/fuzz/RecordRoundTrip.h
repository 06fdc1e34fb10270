#pragma once
// The check the record fuzz targets share: bytes read into a fresh object
// must either be refused (a false result or an exception) and leave the
// object as it was, or save, read into another fresh object and save again
// to the same bytes.

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/EngineExceptions.h"

#include <cstdlib>
#include <cstring>
#include <vector>

inline std::vector<BYTE> RecordBytes(const CBlobStream& s)
{
    return s.GetData() != nullptr ? std::vector<BYTE>(s.GetData(), s.GetData() + s.GetSize()) : std::vector<BYTE>();
}

// The stream takes a length word and that many bytes.
inline void AttachBytes(CBlobStream& stream, const BYTE* data, size_t size)
{
    std::vector<BYTE> framed(4 + size);
    const DWORD n = static_cast<DWORD>(size);
    std::memcpy(framed.data(), &n, 4);
    if (size != 0)
        std::memcpy(framed.data() + 4, data, size);
    stream.Attach(framed.data(), static_cast<DWORD>(framed.size()));
}

// make() gives a fresh object (a pointer); load(object, stream, again)
// reads, `again` set for the read of what was saved; save(object) gives the
// bytes.
template <class Make, class Load, class Save>
void CheckRecordRoundTrip(const BYTE* data, size_t size, Make make, Load load, Save save)
{
    CBlobStream stream(TRUE);
    AttachBytes(stream, data, size);
    auto object = make();
    const std::vector<BYTE> before = save(*object);
    bool read = false;
    try {
        read = load(*object, stream, false);
    } catch (CException* e) {
        e->Delete();
    }
    if (!read) {
        if (save(*object) != before)
            std::abort();
        return;
    }
    const std::vector<BYTE> first = save(*object);
    CBlobStream again(TRUE);
    AttachBytes(again, first.data(), first.size());
    auto back = make();
    try {
        if (!load(*back, again, true))
            std::abort();
    } catch (CException* e) {
        e->Delete();
        std::abort();
    }
    if (save(*back) != first)
        std::abort();
}
