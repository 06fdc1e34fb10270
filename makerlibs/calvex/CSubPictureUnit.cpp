/*
 * Turns a 2-bit image into one byte vector: a 4-byte header, the even lines, the odd lines, then
 * the control commands. Runs of equal pixels become codes of one to four nibbles, appended through
 * a nibble writer to that same vector, so its size at each stage gives the offsets stored later.
 * The header is filled in last, once the total size is known.
 */
#include "makerlibs/calvex/CSubPictureUnit.h"

#include <algorithm>

namespace {

class CNibbleWriter {
public:
    explicit CNibbleWriter(std::vector<BYTE>& out) : m_out(out) {}
    void Put(DWORD value, int nibbles)
    {
        for (int i = nibbles - 1; i >= 0; --i)
            PutNibble((value >> (4 * i)) & 0x0F);
    }
    void AlignByte()
    {
        if (m_half)
            PutNibble(0);
    }

private:
    void PutNibble(DWORD nibble)
    {
        // m_half means the low half of the last byte is still free. Nothing else may append to the
        // vector while it is set, hence the AlignByte after each line.
        if (m_half)
            m_out.back() = static_cast<BYTE>(m_out.back() | nibble);
        else
            m_out.push_back(static_cast<BYTE>(nibble << 4));
        m_half = !m_half;
    }
    std::vector<BYTE>& m_out;
    bool m_half { false };
};

int PixelAt(const CSubPictureImage& image, DWORD line, DWORD x)
{
    const BYTE byte = image.pixels[line * image.bytesPerLine + x / 4];
    return (byte >> (6 - 2 * (x % 4))) & 0x03;
}

void EncodeLine(const CSubPictureImage& image, DWORD line, CNibbleWriter& writer)
{
    DWORD x = 0;
    while (x < image.width) {
        const int value = PixelAt(image, line, x);
        DWORD run = 1;
        // Runs stop at 255, the most a four-nibble code holds, so 300 equal pixels become runs of
        // 255 and 45.
        while (x + run < image.width && run < 255 && PixelAt(image, line, x + run) == value)
            ++run;
        // A run length of 0 stands for the rest of the line. Shorter final runs keep their
        // ordinary code of at most three nibbles.
        if (x + run == image.width && run >= 64)
            writer.Put(static_cast<DWORD>(value), 4); // to the end of the line
        else if (run < 4)
            writer.Put((run << 2) | static_cast<DWORD>(value), 1);
        else if (run < 16)
            writer.Put((run << 2) | static_cast<DWORD>(value), 2);
        else if (run < 64)
            writer.Put((run << 2) | static_cast<DWORD>(value), 3);
        else
            writer.Put((run << 2) | static_cast<DWORD>(value), 4);
        x += run;
    }
    writer.AlignByte();
}

} // namespace

DWORD NibblesOf(DWORD word)
{
    // Keeps the low half of each byte: 0x03020100 becomes 0x3210.
    DWORD result = 0;
    for (int value = 0; value < 4; ++value)
        result |= ((word >> (8 * value)) & 0x0F) << (4 * value);
    return result;
}

std::vector<BYTE> EncodeSubPictureUnit(const CSubPictureImage& image)
{
    if (image.pixels == nullptr || image.width == 0 || image.lines == 0 || image.bytesPerLine < (image.width + 3) / 4)
        return {};
    std::vector<BYTE> unit(4, 0);
    CNibbleWriter writer(unit);
    const size_t topField = unit.size();
    for (DWORD line = 0; line < image.lines; line += 2)
        EncodeLine(image, line, writer);
    const size_t bottomField = unit.size();
    for (DWORD line = 1; line < image.lines; line += 2)
        EncodeLine(image, line, writer);
    if (unit.size() % 2 != 0)
        unit.push_back(0);

    const size_t control = unit.size();
    const auto put16 = [&unit](DWORD value) {
        unit.push_back(static_cast<BYTE>(value >> 8));
        unit.push_back(static_cast<BYTE>(value));
    };
    put16(0);       // at once
    put16(static_cast<DWORD>(control)); // the last sequence points at itself
    unit.push_back(image.forced ? 0x00 : 0x01);
    unit.push_back(0x03);
    put16(NibblesOf(image.colour));
    unit.push_back(0x04);
    put16(NibblesOf(image.contrast));
    const DWORD right = image.width - 1;
    const DWORD bottom = image.top + image.lines - 1;
    unit.push_back(0x05);
    unit.push_back(0x00);
    unit.push_back(static_cast<BYTE>(right >> 8));
    unit.push_back(static_cast<BYTE>(right));
    unit.push_back(static_cast<BYTE>(image.top >> 4));
    unit.push_back(static_cast<BYTE>(((image.top & 0x0F) << 4) | (bottom >> 8)));
    unit.push_back(static_cast<BYTE>(bottom));
    unit.push_back(0x06);
    put16(static_cast<DWORD>(topField));
    put16(static_cast<DWORD>(bottomField));
    unit.push_back(0xFF);
    if (unit.size() % 2 != 0)
        unit.push_back(0xFF);

    unit[0] = static_cast<BYTE>(unit.size() >> 8);
    unit[1] = static_cast<BYTE>(unit.size());
    unit[2] = static_cast<BYTE>(control >> 8);
    unit[3] = static_cast<BYTE>(control);
    return unit;
}
