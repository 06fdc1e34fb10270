// A .style file of any bytes read as the library reads one (the pictures
// of its resource folder are one small picture under several names); a style that
// reads is laid out, asked for its part rectangles, copied, and must write
// a cache record that reads back and writes again to the same bytes (from
// the second record on: a NUL byte inside an INI value ends the record's
// text).

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/menu/CDvdMenuStyle.h"
#include "platform/kernel/fuzz/FuzzFile.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

void Prepare()
{
    static const bool done = [] {
        std::filesystem::create_directories(FuzzFolder().File("Blue"));
        CImage picture;
        picture.Create(7, 5, 24);
        picture.Save(CString(FuzzFolder().Wide("Blue/p.bmp")));
        // The buttons of the shipped styles, which seed this target, find a
        // picture too (told by its content, not its name).
        for (const char* name : { "prev", "next", "top", "up", "play", "frame" })
            std::filesystem::copy_file(FuzzFolder().File("Blue/p.bmp"),
                FuzzFolder().File(std::string("Blue/") + name + ".png"));
        return true;
    }();
    (void)done;
}

std::vector<BYTE> CacheRecord(const CDvdMenuStyle& style)
{
    CBlobStream record;
    if (style.WriteCache(&record, TRUE) == 0)
        std::abort();
    return std::vector<BYTE>(record.GetData(), record.GetData() + record.GetSize());
}

// The record read into a new style of the same path.
std::vector<BYTE> Reread(const std::vector<BYTE>& record, const CString& path)
{
    std::vector<BYTE> file(4 + record.size());
    const DWORD n = static_cast<DWORD>(record.size());
    for (int i = 0; i < 4; ++i)
        file[static_cast<size_t>(i)] = static_cast<BYTE>(n >> (8 * i));
    std::copy(record.begin(), record.end(), file.begin() + 4);
    CDvdMenuStyle back;
    back.SetPath(path);
    try {
        CBlobStream stream;
        stream.Attach(file.data(), static_cast<DWORD>(file.size()));
        if (!back.ReadCache(&stream))
            std::abort();
    } catch (CException* e) {
        e->Delete();
        std::abort(); // our own record must read
    }
    return CacheRecord(back);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Prepare();
    FuzzFolder().Write("Blue.style", data, size);
    CDvdMenuStyle style;
    if (!style.Load(CString(FuzzFolder().Wide("Blue.style"))))
        return 0;
    if (style.m_nWidth <= 0 || style.m_nHeight <= 0 || style.GetButtonSetCount() < 1
        || style.GetButtonSetCount() > DVD_MENU_STYLE_MAX_GRID * DVD_MENU_STYLE_MAX_GRID)
        std::abort();
    for (int slot = 1; slot < 8; ++slot)
        for (int part = 0; part < 8; ++part)
            style.GetPartRect(slot, part, part & 1);

    const std::vector<BYTE> second = Reread(CacheRecord(style), style.GetPath());
    if (Reread(second, style.GetPath()) != second)
        std::abort();

    CDvdMenuStyle copy(style);
    if (!style.IsFixed()) {
        for (const auto& [rows, columns] : { std::pair { 2, 3 }, std::pair { 0, 0 }, std::pair { 1000, 1000 } }) {
            if (!copy.SetButtonLayout(rows, columns) || copy.GetButtonSetCount() != copy.m_nRows * copy.m_nCols)
                std::abort();
            if (copy.GetButtonSet(copy.GetButtonSetCount()) != nullptr || copy.GetButtonSet(0) == nullptr)
                std::abort();
        }
    }
    return 0;
}
