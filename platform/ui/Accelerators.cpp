/*
 * Keeps accelerator tables as plain lists of entries and turns key messages into commands. A table
 * is built from an array or from a module's resources and belongs to the caller until
 * DestroyAcceleratorTable. TranslateAcceleratorW asks AcceleratorCommand for the matching command
 * and sends it to the window.
 */
#include "platform/ui/Accelerators.h"

#include "platform/kernel/Modules.h"
#include "platform/ui/Input.h"
#include "platform/ui/Windows.h"

#include <vector>

struct HACCEL__ {
    std::vector<ACCEL> entries;
};

HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count)
{
    if (entries == nullptr || count <= 0)
        return nullptr;
    return new HACCEL__ { std::vector<ACCEL>(entries, entries + count) };
}

BOOL DestroyAcceleratorTable(HACCEL table)
{
    if (table == nullptr)
        return FALSE;
    delete table;
    return TRUE;
}

HACCEL LoadAcceleratorsW(HINSTANCE module, LPCWSTR name)
{
    UINT id = 0;
    if (name == nullptr || !ResourceIdOf(name, id)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const std::shared_ptr<const CAcceleratorResource> resource = FindAcceleratorResource(module, id);
    if (!resource)
        return nullptr;
    // An empty table is still a table: the caller destroys what it loaded.
    auto* table = new HACCEL__;
    table->entries.reserve(resource->entries.size());
    for (const CAcceleratorEntryResource& entry : resource->entries)
        table->entries.push_back(ACCEL { entry.flags, entry.key, entry.command });
    return table;
}

WORD AcceleratorCommand(HACCEL table, const MSG* msg)
{
    if (table == nullptr || msg == nullptr)
        return 0;
    const bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    const bool character = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!keyDown && !character)
        return 0;
    const auto down = [](int key) { return (GetKeyState(key) & 0x8000) != 0; };
    const BYTE mods = static_cast<BYTE>((down(VK_SHIFT) ? FSHIFT : 0) | (down(VK_CONTROL) ? FCONTROL : 0)
        | (down(VK_MENU) ? FALT : 0));
    for (const ACCEL& entry : table->entries) {
        bool match = false;
        // The modifiers must match exactly: with Ctrl and Shift both down, an entry for Ctrl+S
        // does not take the S.
        if (entry.fVirt & FVIRTKEY)
            match = keyDown && msg->wParam == entry.key && (entry.fVirt & (FSHIFT | FCONTROL | FALT)) == mods;
        else // with ALT the character typed while Alt is held
            match = character && msg->wParam == entry.key && ((entry.fVirt & FALT) != 0) == (msg->message == WM_SYSCHAR);
        // The first match in table order wins. As 0 also stands for no match,
        // TranslateAcceleratorW sends nothing for an entry whose command is 0.
        if (match)
            return entry.cmd;
    }
    return 0;
}

int TranslateAcceleratorW(HWND window, HACCEL table, MSG* msg)
{
    if (table == nullptr || msg == nullptr || !IsWindow(window) || !IsWindowEnabled(window))
        return 0;
    const WORD command = AcceleratorCommand(table, msg);
    if (command == 0)
        return 0;
    // The 1 in the high word marks an accelerator: command 0x10 goes out as 0x10010. The window
    // has handled it when the call returns, and the result 1 tells the caller that the message is
    // used up.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(command, 1), 0);
    return 1;
}
