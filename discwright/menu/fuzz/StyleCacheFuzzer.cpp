// A style cache file of any bytes handed to the library as a current cache.
// A refused one files nothing; an accepted one is laid out and must write
// a record that reads back and writes again to the same bytes.

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/menu/CDvdMenuStyleManager.h"

#include <cstdlib>
#include <vector>

namespace {

std::vector<BYTE> CacheFile(const CDvdMenuStyle& style)
{
    CBlobStream record;
    const DWORD n = style.WriteCache(&record, TRUE);
    if (n == 0)
        std::abort();
    std::vector<BYTE> file(4 + n);
    for (int i = 0; i < 4; ++i)
        file[static_cast<size_t>(i)] = static_cast<BYTE>(n >> (8 * i));
    std::copy(record.GetData(), record.GetData() + n, file.begin() + 4);
    return file;
}

const CString kPath(u"/styles/Blue.style");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CDvdMenuStyleManager library;
    BOOL accepted = FALSE;
    try {
        accepted = library.AddFromCache(kPath, data, static_cast<DWORD>(size));
    } catch (CException* e) {
        e->Delete();
    }
    if (!accepted) {
        if (!library.m_groups.empty())
            std::abort();
        return 0;
    }
    CDvdMenuStyle& style = *library.m_groups.at(0).at(0);
    const std::vector<BYTE> once = CacheFile(style);
    CDvdMenuStyleManager again;
    try {
        if (!again.AddFromCache(kPath, once.data(), static_cast<DWORD>(once.size())))
            std::abort();
    } catch (CException* e) {
        e->Delete();
        std::abort();
    }
    if (CacheFile(*again.m_groups.at(0).at(0)) != once)
        std::abort();
    for (int slot = 1; slot < 8; ++slot)
        for (int part = 0; part < 4; ++part)
            style.GetPartRect(slot, part, part & 1);
    if (!style.IsFixed() && (!style.SetButtonLayout(3, 2) || style.GetButtonSet(0) == nullptr))
        std::abort();
    return 0;
}
