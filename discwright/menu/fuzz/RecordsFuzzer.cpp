// Font and effect records of any bytes (the first byte chooses which). A
// record that reads must save, read and save again to the same bytes; one
// that is refused must leave the object as it was.

#include "discwright/menu/CDvdMenuFontInfo.h"
#include "discwright/menu/CTextEffectParam.h"
#include "discwright/menu/fuzz/RecordRoundTrip.h"

#include <memory>

namespace {

template <class T>
void Drive(const uint8_t* data, size_t size)
{
    CheckRecordRoundTrip(
        data, size, [] { return std::make_unique<T>(); },
        [](T& item, CBlobStream& stream, bool) {
            item.LoadFromBlob(&stream);
            return true;
        },
        [](const T& item) {
            CBlobStream s;
            item.SaveToBlob(&s);
            return RecordBytes(s);
        });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        Drive<CTextEffectParam>(data + 1, size - 1);
    else
        Drive<CDvdMenuFontInfo>(data + 1, size - 1);
    return 0;
}
