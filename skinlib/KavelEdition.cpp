/*
 * Works out which edition of the editor is installed by asking a library loaded for the moment,
 * and keeps the answer in one byte for later calls.
 */
#include "skinlib/KavelEdition.h"

#include "makerlibs/trellink/Trellink.h"
#include "platform/kernel/Modules.h"


namespace {

// Bits 0 to 3 the edition, bit 4 a probe started. Only the user-interface
// thread probes.
BYTE g_cache = 0;

// In the order they are tested: the first flag set decides.
constexpr struct {
    DWORD flag;
    BYTE edition;
} kEditionFlags[] = {
    { 0x20000, 3 },
    { 0x10000, 2 },
    { 0x40000, 1 },
    { 0x200000, 4 },
};

} // namespace

BYTE KavelEditionFromFlags(DWORD flags)
{
    // The order matters when several flags are set: 0x60000 holds both 0x20000 and 0x40000 and
    // gives 3, not 1.
    for (const auto& e : kEditionFlags) {
        if ((flags & e.flag) != 0)
            return e.edition;
    }
    return KAVEL_EDITION_UNKNOWN;
}

HRESULT GetKavelEdition(BYTE* edition)
{
    // Only a known edition ends the asking: 0x13 is returned at once, while 0x10, probed but
    // unknown, probes again.
    if ((g_cache & 0x0F) != 0) {
        *edition = g_cache;
        return S_OK;
    }
    g_cache |= KAVEL_EDITION_PROBED;
    const HMODULE library = LoadLibraryW(kTrellinkModuleName);
    if (library == nullptr) {
        *edition = g_cache;
        return E_FAIL;
    }
    const auto open = EntryAs<PFN_TRELLINK_OPEN>(GetProcAddress(library, "_TRELLINK_Open@4"));
    const auto getInfo = EntryAs<PFN_TRELLINK_GETINFO>(GetProcAddress(library, "_TRELLINK_GetInfo@8"));
    const auto close = EntryAs<PFN_TRELLINK_CLOSE>(GetProcAddress(library, "_TRELLINK_Close@4"));
    // All three entries are needed before the first call, since a handle that is opened must also
    // be closed.
    if (open != nullptr && getInfo != nullptr && close != nullptr) {
        const TrellinkOpenParams params;
        if (const TRELLINK_HANDLE handle = open(&params)) {
            TrellinkInfo info {}; // zeroed, with its size
            info.size = sizeof info;
            // Edition 3 makes the byte 0x10 | 3 = 0x13. A failed query leaves the edition at 0,
            // yet the function still returns S_OK.
            if (getInfo(handle, &info) == 0 && info.installedVersion != 0)
                g_cache = static_cast<BYTE>((g_cache & 0xF0) | KavelEditionFromFlags(info.editionFlags));
            close(handle);
        }
    }
    FreeLibrary(library);
    *edition = g_cache;
    return S_OK;
}

void ResetKavelEditionCache() { g_cache = 0; }

const char16_t* HostProductName(int edition)
{
    switch (edition) {
    case 1:
    case 2:
    case 3:
        return u"Kavel";
    case KAVEL_EDITION_BRELLIN:
        return u"Brellin";
    default:
        return u"Unknown";
    }
}
