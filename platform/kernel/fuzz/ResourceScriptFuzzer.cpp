// A resource script of any bytes, as a language resource library on disk
// gives it: parsed, and when it parses its menus, dialogs and strings looked
// up by the ids the script itself names, and its version resource read.

#include "platform/kernel/ResourceScript.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

namespace {

size_t CountEntries(const std::vector<CMenuItemResource>& items, int depth)
{
    if (depth > 64)
        __builtin_trap(); // the reader refuses anything this deep
    size_t n = items.size();
    for (const CMenuItemResource& item : items)
        n += CountEntries(item.items, depth + 1);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const UINT extraId = input.ConsumeIntegral<UINT>();
    const std::string text = input.ConsumeRemainingBytesAsString();
    CResourceScript script;
    std::string error;
    if (!CResourceScript::Parse(text, script, error)) {
        if (error.empty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    for (UINT id : { extraId, 0u, 1u, 135u, 479u, 480u }) {
        if (const CMenuResource* menu = script.FindMenu(id))
            CountEntries(menu->items, 0);
        if (const CDialogResource* dialog = script.FindDialog(id))
            (void)dialog->items.size();
        (void)script.FindString(id);
        if (const CAcceleratorResource* keys = script.FindAccelerators(id))
            (void)keys->entries.size();
    }
    if (const CVersionResource* version = script.FindVersion())
        (void)version->FindText(u"FileVersion");
    return 0;
}
