// Blob stream records of any bytes: a walk of reads (words, texts,
// rectangles, nested blocks, headers) the input chooses, and the output
// parameters' record, which once read must save and read back to the same
// bytes.

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/CWriteMovieParam.h"
#include "discwright/engine/EngineExceptions.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

namespace {

class CFuzzMovie : public IOutputParamMovie {
public:
    void FillEncoderParams(VideoEncodeParams& video, LONG* storageType) override
    {
        video.width = 720;
        video.height = 480;
        if (storageType != nullptr)
            *storageType = 1;
    }
    MpegAudioInfo GetAudioDescription() const override { return MpegAudioInfo {}; }
};

class CFuzzMovies : public IOutputParamMovies {
public:
    // Only index 0 has a movie; a record asking for another gets null. The pointer stays owned by
    // this object, which must outlive its use.
    IOutputParamMovie* GetMovie(int index) override { return index == 0 ? &m_movie : nullptr; }

private:
    CFuzzMovie m_movie;
};

// True when the call threw (a refused record).
template <class Call>
bool Refused(Call&& call)
{
    // The exception is thrown by pointer, so the catcher must delete it. Anything else thrown
    // passes through and ends the run.
    try {
        call();
    } catch (CException* e) {
        e->Delete();
        return true;
    }
    return false;
}

// All depths draw from the same steps, so nesting adds no work: each turn uses up input, and the
// walk ends when it runs out.
void Walk(CBlobStream& stream, FuzzedDataProvider& steps, int depth)
{
    while (steps.remaining_bytes() > 0) {
        switch (steps.ConsumeIntegralInRange(0, 6)) {
        case 0:
            Refused([&] { stream.ReadUInt(); });
            break;
        case 1:
            Refused([&] { stream.ReadString(); });
            break;
        case 2:
            Refused([&] { stream.ReadRect(); });
            break;
        case 3:
            Refused([&] { stream.ReadHeader(CWriteMovieParam::kBlobTag); });
            break;
        case 4:
            stream.Rewind();
            break;
        case 5: {
            // Bounds the recursion: a block asked for at depth 8 returns to depth 7 instead.
            if (depth >= 8)
                return;
            CBlobStream child(TRUE);
            if (!Refused([&] { child.ReadBlock(stream); }))
                Walk(child, steps, depth + 1);
            break;
        }
        default:
            return; // back to the enclosing block
        }
    }
}

// Puts the length in front, low byte first: n = 0x0102 gives 02 01 00 00.
std::vector<BYTE> Framed(const BYTE* bytes, DWORD n)
{
    std::vector<BYTE> framed(4 + n);
    for (int i = 0; i < 4; ++i)
        framed[static_cast<size_t>(i)] = static_cast<BYTE>(n >> (8 * i));
    // An empty vector's data may be null, which memcpy must not get even for zero bytes.
    if (n != 0)
        std::memcpy(framed.data() + 4, bytes, n);
    return framed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // The count comes from the input's last byte, the steps from its front; a last byte of 0 means
    // no walk.
    const std::vector<uint8_t> walk = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 64));
    const std::vector<uint8_t> record = input.ConsumeRemainingBytes<uint8_t>();

    CBlobStream stream(TRUE);
    if (!Refused([&] { stream.Attach(record.data(), static_cast<DWORD>(record.size())); })) {
        FuzzedDataProvider steps(walk.data(), walk.size());
        Walk(stream, steps, 0);
    }
    // The bare bytes as a record of their own length.
    const std::vector<BYTE> framed = Framed(record.data(), static_cast<DWORD>(record.size()));
    CBlobStream bare(TRUE);
    bare.Attach(framed.data(), static_cast<DWORD>(framed.size()));

    CFuzzMovies movies;
    CWriteMovieParam read;
    if (Refused([&] { read.LoadFromBlob(&bare, &movies); }))
        return 0;
    CBlobStream first;
    const DWORD bytes = read.SaveToBlob(&first, TRUE);
    if (bytes == 0)
        __builtin_trap();
    // Saved data carries no length prefix, so it is framed again before rereading.
    const std::vector<BYTE> again = Framed(first.GetData(), bytes);
    CBlobStream reread(TRUE);
    reread.Attach(again.data(), static_cast<DWORD>(again.size()));
    CWriteMovieParam second;
    if (Refused([&] { second.LoadFromBlob(&reread, &movies); }))
        __builtin_trap(); // a record the program wrote must read back
    CBlobStream secondSave;
    // Compares the two saves, not the input, so loading may normalise values but a second pass
    // must change nothing.
    if (second.SaveToBlob(&secondSave, TRUE) != bytes || !secondSave.IsEqual(&first))
        __builtin_trap();
    return 0;
}
