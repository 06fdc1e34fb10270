// Makes the seeds of the menu engine's fuzz targets: style texts with every
// item key, font and effect records, and item and item-list records as the
// engine writes them, one folder per target below the folder given.
//
//   discwright_menu_fuzz_seeds <folder>

#include "discwright/engine/CBlobStream.h"
#include "discwright/menu/CDvdMenuFontInfo.h"
#include "discwright/menu/CDvdMenuItemList.h"
#include "discwright/menu/CTextEffectParam.h"
#include "platform/testing/TempDir.h"

#include <filesystem>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Adjacent literals inside one pair of parentheses join, so the array holds three texts. A doubled
// backslash before `n` puts a backslash and an `n` in the file, not a line break. The numbers mix
// decimal, hexadecimal and negative forms, and the last text sets LEFT and RIGHT to the two ends
// of the signed 32-bit range.
const char* const kStyles[] = {
    ("[PREV_BUTTON]\nLEFT=10\nTOP=20\nFILENAME=p.bmp\nSP_FILENAME=p.bmp\nFOCUS_INDEX=1\nTRANSPARENT=0\n"
    "[PAGE_LABEL]\nLEFT=300\nRIGHT=100\nTOP=50\nBOTTOM=10\nTEXT=Menu\\nPage\\\\\nFONTFACE=Arial\nFONTSIZE=0x18\n"
    "BOLD=1\nTEXTCOLOR=0xFF0000\nALIGN=1\nVALIGN=2\nCOLOR_COUNT=3\nCOLOR2=0x00FF00\nCOLOR3=-1\nGRADATION_ANGLE=90\n"
    "ALPHA=128\nTEXTURE_FILE=/no/such.png\nEDGE=1\nEDGE_HARD_WIDTH=2\nEDGE_SOFT_WIDTH=3\nEDGE_COLOR_COUNT=2\n"
    "EDGE_COLOR1=255\nEDGE_COLOR2=0xFFFFFF\nEDGE_GRADATION_ANGLE=-30\nEDGE_ALPHA=200\nSHADOW=1\nSHADOW_HARD_WIDTH=1\n"
    "SHADOW_SOFT_WIDTH=4\nSHADOW_COLOR_COUNT=1\nSHADOW_COLOR1=0x404040\nSHADOW_DISTANCE=6\nSHADOW_ANGLE=-45\nEMBOS=1\n"
    "EMBOS_INOUT=1\nEMBOS_WIDTH=0\nEMBOS_HEIGHT=3\nEMBOS_LIGHT_X=1\nEMBOS_LIGHT_Y=2\nEMBOS_LIGHT_Z=-3\n"),
    ("[BUTTON_SET1]\nALIGN=0\nPICTURE_FRAME=1\nTHUMBNAIL=1\n"
    "[BUTTON_SET1_MAIN_BUTTON]\nLEFT=10\nTOP=10\nRIGHT=60\nBOTTOM=50\n"
    "[BUTTON_SET1_SUB_BUTTON]\nLEFT=70\nTOP=10\nFILENAME=p.bmp\n"
    "[BUTTON_SET1_BUTTON_LABEL]\nLEFT=10\nTOP=52\nRIGHT=110\nBOTTOM=62\nALIGN=1\nTEXT=Title\n"
    "[BUTTON_SET1_PICTURE_FRAME]\nLEFT=0\nTOP=0\nFILENAME=p.bmp\n"),
    ("[BUTTON_SET1]\nALIGN=1\nTHUMBNAIL=0\n[BUTTON_SET1_SUB_BUTTON]\nLEFT=1\nTOP=2\nRIGHT=3\nBOTTOM=4\n"
    "[BUTTON_SET1_BUTTON_LABEL]\nLEFT=0x7fffffff\nRIGHT=-2147483648\nTOP=5\nBOTTOM=6\nALIGN=2\n"),
};

// The choosing byte, then the record.
void WriteSeed(const fs::path& folder, const std::string& name, char kind, const CBlobStream& record)
{
    // The kind is prepended as one raw byte, so '\0' still takes up a byte. ItemRecordsFuzzer
    // reads it as `data[0]` and passes on only what follows.
    std::string bytes(1, kind);
    // The length is given explicitly because a record may hold zero bytes, at which a plain C
    // string would end.
    bytes.append(reinterpret_cast<const char*>(record.GetData()), record.GetSize());
    WriteWholeFile(folder / name, bytes);
}

// Serves types whose SaveToBlob can be called with the stream alone; the items below pass flags
// too and call WriteSeed themselves.
template <class T>
void WriteRecord(const fs::path& folder, const std::string& name, char kind, const T& item)
{
    CBlobStream record;
    item.SaveToBlob(&record);
    WriteSeed(folder, name, kind, record);
}

} // namespace

// `font` and `effect` are each saved with their defaults, then changed and saved again. Their
// changed state is also what the button item receives further down, so moving these steps alters
// the item seeds as well.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: discwright_menu_fuzz_seeds <folder>\n";
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path styles = root / "discwright_menu_fuzz_style_items";
    const fs::path records = root / "discwright_menu_fuzz_records";
    fs::create_directories(styles);
    fs::create_directories(records);
    int n = 0;
    // The counter rises before it is used, so the files are style1 to style3.
    for (const char* text : kStyles)
        WriteWholeFile(styles / ("style" + std::to_string(++n) + ".style"), text);

    CDvdMenuFontInfo font;
    WriteRecord(records, "font-default", '\0', font);
    font.m_strFace = u"MS UI Gothic";
    font.m_nSize = 24;
    font.m_bNarrow = 1;
    font.m_nWidthPercent = 80;
    WriteRecord(records, "font-narrow", '\0', font);
    CTextEffectParam effect;
    WriteRecord(records, "effect-default", '\1', effect);
    // Three colours are counted but only index 1 is set here; the other entries keep what the
    // constructor gave them.
    effect.m_fill.nColorCount = 3;
    effect.m_fill.colors[1] = 0x00FF00;
    effect.m_strFillTexture = u"/pictures/gold.png";
    effect.m_bShadow = 1;
    effect.m_fShadowDirection = 45.0F;
    WriteRecord(records, "effect-gradient", '\1', effect);

    // Items: the first byte chooses an item record and its version (0x25:
    // 2.5, 0x15: 1.5) or, with 0x80, a list record.
    const fs::path items = root / "discwright_menu_fuzz_item_records";
    fs::create_directories(items);
    CDvdMenuItemList list;
    list.AddItem(MENU_ROLE_FREE, MENU_INDEX_FIXED);
    list.GetAt(0)->SetPictureFile(u"/styles/Blue/back.png", TRUE);
    const int button = list.AddItem(MENU_ROLE_BUTTON, MENU_INDEX_FIRST);
    // AddItem's result is the position GetAt takes, so the button is found whatever was added
    // before it.
    CDvdMenuItem* item = list.GetAt(button);
    item->SetRect({ 40, 60, 200, 150 });
    item->SetText(u"Title 1");
    item->SetAutoText(u"Title 1");
    item->SetFont(&font, TRUE);
    item->SetEffectParam(&effect);
    item->SetFrameFile(u"/styles/Blue/gold.png");
    // The three flags go to SaveToBlob in this order, and the two forms differ in each of them.
    // The fuzzer splits 0x25 into major (0x25 >> 4) & 3 = 2 and minor 0x25 & 0xF = 5; bit 0x80 is
    // clear, so it reads an item.
    const struct {
        const char* name;
        char kind;
        BOOL slot, rects, keep;
    } kinds[] = { { "item-list-form", 0x25, TRUE, TRUE, FALSE }, { "item-dialog-form", 0x25, FALSE, FALSE, TRUE } };
    for (const auto& k : kinds) {
        // A new stream for each form keeps the first record out of the second seed.
        CBlobStream record;
        item->SaveToBlob(&record, k.slot, k.rects, k.keep, TRUE);
        WriteSeed(items, k.name, k.kind, record);
    }
    CBlobStream record;
    list.SaveToBlob(&record, TRUE);
    // 0x80 is 128, above what a signed char holds, hence the cast; the fuzzer reads the byte back
    // as an unsigned BYTE and finds the bit set.
    WriteSeed(items, "list", static_cast<char>(0x80), record);
    return 0;
}
