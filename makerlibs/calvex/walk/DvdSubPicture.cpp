/*
 * Turns the bytes of one DVD sub-picture unit into rows of pixel values. The unit decoder first
 * walks the control commands for the display area and the field offsets, which give the field
 * decoder its width and bounds. Reads past the unit's end yield zero, and every early return
 * leaves the result not valid.
 */
#include "makerlibs/calvex/walk/DvdSubPicture.h"

namespace {

size_t At16(const std::vector<uint8_t>& unit, size_t at)
{
    return at + 1 < unit.size() ? static_cast<size_t>((unit[at] << 8) | unit[at + 1]) : 0;
}

} // namespace

std::vector<std::vector<int>> DecodeSubPictureField(const std::vector<uint8_t>& unit, size_t at, size_t end,
    size_t width)
{
    std::vector<std::vector<int>> lines;
    size_t nibble = at * 2;
    bool ok = true;
    const auto next = [&]() -> unsigned {
        if (nibble / 2 >= unit.size()) {
            ok = false;
            return 0;
        }
        const uint8_t byte = unit[nibble / 2];
        const unsigned value = nibble % 2 == 0 ? byte >> 4 : byte & 0x0F;
        ++nibble;
        return value;
    };
    // A zero width must not enter: no nibble would be consumed and the loop would not end.
    while (ok && nibble < end * 2 && width > 0) {
        std::vector<int> line;
        while (ok && line.size() < width) {
            // A code takes one to four nibbles, going on while its leading bits are zero: 7 stands
            // alone, but 1 needs a second, so 1 2 is 0x12, a run of 4 pixels of value 2.
            unsigned code = next();
            if (code < 0x4) {
                code = (code << 4) | next();
                if (code < 0x10) {
                    code = (code << 4) | next();
                    if (code < 0x40)
                        code = (code << 4) | next();
                }
            }
            // Run 0 fills the rest of the line, and a run too long is cut there, so no line
            // exceeds `width`.
            const size_t run = code >> 2;
            const size_t count = run == 0 || run > width - line.size() ? width - line.size() : run;
            line.insert(line.end(), count, static_cast<int>(code & 3));
        }
        // Each line starts on a whole byte, so a half-used one is skipped.
        if (nibble % 2 != 0)
            ++nibble;
        lines.push_back(std::move(line));
    }
    return lines;
}

CDvdSubPicture DecodeSubPictureUnit(const std::vector<uint8_t>& unit)
{
    CDvdSubPicture picture;
    const size_t control = At16(unit, 2);
    if (unit.size() < 4 || control + 4 >= unit.size())
        return picture;
    size_t top = 0, bottom = 0;
    bool area = false, fields = false;
    for (size_t at = control + 4; at < unit.size();) {
        const uint8_t command = unit[at++];
        if (command == 0xFF)
            break;
        if (command == 0x03 || command == 0x04) {
            at += 2;
        } else if (command == 0x05 && at + 6 <= unit.size()) {
            const uint8_t* a = unit.data() + at;
            // Two 12-bit numbers share three bytes: 00 02 CF gives left 0 and right 719.
            picture.left = (a[0] << 4) | (a[1] >> 4);
            picture.right = ((a[1] & 0x0F) << 8) | a[2];
            picture.top = (a[3] << 4) | (a[4] >> 4);
            picture.bottom = ((a[4] & 0x0F) << 8) | a[5];
            area = true;
            at += 6;
        } else if (command == 0x06 && at + 4 <= unit.size()) {
            top = At16(unit, at);
            bottom = At16(unit, at + 2);
            fields = true;
            at += 4;
        } else if (command > 0x02) {
            return picture; // a command this reader does not know
        }
    }
    // The even lines' codes run from `top` to `bottom` and the odd lines' from `bottom` to the
    // control sequence, so the offsets must stand in that order.
    if (!area || !fields || picture.right < picture.left || picture.bottom < picture.top || top > bottom
        || bottom > control)
        return picture;
    const size_t width = static_cast<size_t>(picture.right - picture.left + 1);
    const size_t height = static_cast<size_t>(picture.bottom - picture.top + 1);
    const auto even = DecodeSubPictureField(unit, top, bottom, width);
    const auto odd = DecodeSubPictureField(unit, bottom, control, width);
    for (size_t y = 0; y < height; ++y) {
        const auto& field = y % 2 == 0 ? even : odd;
        if (y / 2 >= field.size())
            return picture;
        picture.lines.push_back(field[y / 2]);
    }
    picture.valid = true;
    return picture;
}
