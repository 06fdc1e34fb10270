// What a storage server sends, as the object's reader takes it: the input
// arrives in pieces whose sizes its first byte chooses; each whole frame is
// read as an answer to every operation and as an event. Whatever is
// accepted must lie within its caps.
#include "makerlibs/q7storage/SanWire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    std::vector<BYTE> buffer;
    for (std::size_t at = 1; at < size; at += piece) {
        buffer.insert(buffer.end(), data + at, data + std::min(size, at + piece));
        CSanFrame frame;
        SanTake taken = SanTake::NeedMore;
        while ((taken = TakeSanFrame(buffer, frame)) == SanTake::Frame) {
            if (frame.body.size() > kSanMaxFrame)
                std::abort();
            for (DWORD op = 1; op <= 7; ++op) {
                CSanAnswer answer;
                if (!ReadSanAnswer(static_cast<SanOp>(op), frame.body, answer))
                    continue;
                if (answer.text && answer.text->size() > kSanMaxListing)
                    std::abort();
                if (answer.bytes.size() > kSanMaxThumbnail)
                    std::abort();
                if (IsBmpFile(answer.bytes) && (answer.bytes.size() < 54 || answer.bytes[0] != 'B'))
                    std::abort();
            }
            CSanEvent event;
            if (ReadSanEvent(frame.body, event)) {
                for (const auto& text : event.texts) {
                    if (text.size() > kSanMaxText || text.find(u'\0') != std::u16string::npos)
                        std::abort();
                }
            }
        }
        if (taken == SanTake::Invalid)
            return 0;
        if (buffer.size() > kSanMaxFrame + 4)
            std::abort();
    }
    return 0;
}
