// A style file of any bytes read as the style reads its items: a navigation
// button, the page label and a button set, which is then placed in cells of
// several sizes. A picture named in the file may be the one small picture
// of the resource folder, a missing one or the style file itself. What was
// read must save to records that read back to the same bytes.

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/CIniArchive.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/menu/CDvdMenuButtonSet.h"
#include "discwright/menu/CDvdMenuStyle.h"
#include "platform/kernel/fuzz/FuzzFile.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

CDvdMenuStyle& FuzzStyle()
{
    static CDvdMenuStyle style = [] {
        CDvdMenuStyle s;
        std::filesystem::create_directories(FuzzFolder().File("Blue"));
        CImage picture;
        picture.Create(7, 5, 24);
        picture.Save(CString(FuzzFolder().Wide("Blue/p.bmp")));
        s.SetPath(CString(FuzzFolder().Wide("Blue.style")));
        return s;
    }();
    return style;
}

std::vector<BYTE> Record(const CBlobStream& s) { return std::vector<BYTE>(s.GetData(), s.GetData() + s.GetSize()); }

// The record of what `item` reads back as from its own record.
template <class T>
std::vector<BYTE> Reread(const T& item, T& back)
{
    CBlobStream record;
    if (item.SaveToBlob(&record) == 0)
        std::abort();
    try {
        back.LoadFromBlob(&record);
    } catch (CException* e) {
        e->Delete();
        std::abort(); // our own record must read
    }
    CBlobStream again;
    back.SaveToBlob(&again);
    return Record(again);
}

template <class T>
void CheckRecordRoundTrip(const T& item)
{
    T once, twice;
    const std::vector<BYTE> second = Reread(item, once);
    if (Reread(once, twice) != second)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CDvdMenuStyle& style = FuzzStyle();
    FuzzFolder().Write("Blue.style", data, size);
    CIniArchive archive(style.GetPath());

    archive.SetSection(u"PREV_BUTTON");
    CDvdMenuButtonItem button(&style);
    button.ReadIni(archive);

    archive.SetSection(u"PAGE_LABEL");
    CDvdMenuTextItem label(&style);
    label.ReadIni(archive);
    CheckRecordRoundTrip(label.m_font);
    CheckRecordRoundTrip(label.m_effect);
    if (label.m_effect.m_fill.UsedColors() > TEXT_EFFECT_COLOR_COUNT)
        std::abort();

    archive.SetSection(u"BUTTON_SET1");
    CDvdMenuButtonSet set(&style);
    if (set.ReadIni(archive)) {
        if (archive.GetSection() != u"BUTTON_SET1")
            std::abort();
        for (const RECT cell : { RECT { 0, 0, 200, 100 }, RECT { -50, 10, 20, 30 }, RECT { 0, 0, 0, 0 } }) {
            CDvdMenuButtonSet placed(set, &style);
            placed.SetRect(cell);
            if (!(placed.m_rect == cell))
                std::abort();
        }
        CDvdMenuButtonSet moved(set, &style);
        moved.MoveTo(123, -45);
        if (moved.m_rect.left != 123 || moved.m_rect.top != -45)
            std::abort();
    }
    return 0;
}
