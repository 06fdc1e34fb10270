// The MPEG-2 header parser over damaged pictures: a result of its own,
// never more frame centre offsets than the record holds, a sequence start
// only where its bytes are, and the sequence header alone read only from
// such a start, writing nothing on failure and nothing past the record's
// sequence part on success.

#include "serverlink/engine/MpegHeaders.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const DWORD length = size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<DWORD>(size);
    MPEG_INFO whole;
    const HRESULT parsed = ParseMpegHeaders(data, length, &whole);
    if (parsed != S_OK && parsed != E_FAIL)
        __builtin_trap();
    if (whole.number_of_frame_centre_offsets > 3)
        __builtin_trap();
    const bool start = IsSequenceHeaderStart(data, length);
    if (start != (size >= kMpegSequenceStartSize && std::memcmp(data, "\x00\x00\x01\xB3", 4) == 0))
        __builtin_trap();
    MPEG_INFO sequence;
    std::memset(&sequence, 0xA5, sizeof sequence);
    const HRESULT read = ParseSequenceHeaderOnly(data, length, &sequence);
    if (read != S_OK && read != E_FAIL)
        __builtin_trap();
    // A start may still be cut inside its matrices.
    if (read == S_OK && !start)
        __builtin_trap();
    // Written only on success, and then only the sequence part.
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&sequence);
    for (size_t k = read == S_OK ? kMpegSequencePartSize : 0; k < sizeof sequence; ++k) {
        if (bytes[k] != 0xA5)
            __builtin_trap();
    }
    return 0;
}
