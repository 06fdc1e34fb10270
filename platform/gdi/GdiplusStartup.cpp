/*
 * Hands out integer tokens and keeps the outstanding ones in one process-wide set, whose size is
 * the count; a mutex guards both the set and the next number. Start-up checks its arguments before
 * touching that shared state, so a refused call uses up no token.
 */
#include "platform/gdi/GdiplusStartup.h"

#include <mutex>
#include <set>

namespace Gdiplus {

namespace {

struct CStartupTokens {
    std::mutex lock;
    std::set<ULONG_PTR> out;
    // Numbers are not reused: after tokens 1 and 2, shutting down 1 leaves a count of 1, and the
    // next start-up gets 3.
    ULONG_PTR next { 1 };
};

CStartupTokens& Tokens()
{
    // Never destroyed: exit handlers shut the subset down after statics go.
    static CStartupTokens* tokens = new CStartupTokens;
    return *tokens;
}

} // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output)
{
    if (token == nullptr || input == nullptr)
        return InvalidParameter;
    if (input->GdiplusVersion != 1)
        return UnsupportedGdiplusVersion;
    if (input->SuppressBackgroundThread && output == nullptr)
        return InvalidParameter;
    if (output != nullptr)
        *output = GdiplusStartupOutput {};
    CStartupTokens& tokens = Tokens();
    std::lock_guard guard(tokens.lock);
    *token = tokens.next++;
    tokens.out.insert(*token);
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token)
{
    CStartupTokens& tokens = Tokens();
    std::lock_guard guard(tokens.lock);
    tokens.out.erase(token);
}

int GdiplusStartupCount()
{
    CStartupTokens& tokens = Tokens();
    std::lock_guard guard(tokens.lock);
    return static_cast<int>(tokens.out.size());
}

} // namespace Gdiplus
