// Font and effect records of any bytes (the first byte chooses which). A
// record that reads must save, read and save again to the same bytes; one
// that is refused must leave the object as it was.

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/menu/CDvdMenuFontInfo.h"
#include "discwright/menu/CTextEffectParam.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<BYTE> Record(const CBlobStream& s) { return std::vector<BYTE>(s.GetData(), s.GetData() + s.GetSize()); }

template <class T>
std::vector<BYTE> Saved(const T& item)
{
    CBlobStream s;
    item.SaveToBlob(&s);
    return Record(s);
}

// The stream takes a length word and that many bytes.
void AttachBytes(CBlobStream& stream, const BYTE* data, size_t size)
{
    std::vector<BYTE> framed(4 + size);
    const DWORD n = static_cast<DWORD>(size);
    std::memcpy(framed.data(), &n, 4);
    if (size != 0)
        std::memcpy(framed.data() + 4, data, size);
    stream.Attach(framed.data(), static_cast<DWORD>(framed.size()));
}

template <class T>
void Drive(const uint8_t* data, size_t size)
{
    CBlobStream stream(TRUE);
    AttachBytes(stream, data, size);

    T item;
    const std::vector<BYTE> before = Saved(item);
    try {
        item.LoadFromBlob(&stream);
    } catch (CException* e) {
        e->Delete();
        if (Saved(item) != before)
            std::abort();
        return;
    }
    const std::vector<BYTE> first = Saved(item);
    CBlobStream again(TRUE);
    AttachBytes(again, first.data(), first.size());
    T back;
    try {
        back.LoadFromBlob(&again);
    } catch (CException* e) {
        e->Delete();
        std::abort();
    }
    if (Saved(back) != first)
        std::abort();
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
