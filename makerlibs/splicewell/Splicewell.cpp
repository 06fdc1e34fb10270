/*
 * Puts the library's exported entries on top of a table of live sessions. Splicewell_Init copies
 * the caller's records into a new session and hands back its handle; the other session calls look
 * that handle up again, so an unknown one is answered with a failure or ignored.
 * Splicewell_StartConvert builds a CEditRun over the session, runs the edit on the calling thread
 * and turns its exceptions into an error code. Stop flag and last error are atomics in the
 * session, which lets other threads set or read them during a run. RegisterSplicewellModule
 * publishes the entries by name.
 */
#include "makerlibs/splicewell/Splicewell.h"
#include "makerlibs/splicewell/SplicewellRun.h"

#include "makerlibs/ffmpeg/FfmpegLog.h"
#include "makerlibs/ffmpeg/FfmpegMedia.h"
#include "makerlibs/ffmpeg/FfmpegScaler.h"
#include "makerlibs/flowkit/HandleTable.h"
#include "makerlibs/flowkit/MpegVideoHeaders.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

using namespace splicewell;

namespace {

// The live sessions, so that a handle is known from any other pointer; a
// call keeps the session it found alive until it returns.
CHandleTable<CSplicewellSession>& Sessions()
{
    // Built on the first call, so it does not depend on the order in which the files' statics are
    // set up.
    static CHandleTable<CSplicewellSession> table;
    return table;
}

// Empty for a handle the table does not hold; callers test for that before they use the session.
std::shared_ptr<CSplicewellSession> FindSession(HSPLICEWELL handle) { return Sessions().Find(handle); }

} // namespace

// Only the software kind has an encoder, which makes kind 1 with index 0 the one pair
// Splicewell_GetEncoderDescription accepts.
LONG Splicewell_GetEncoderCount(LONG kind) { return kind == SPLICEWELL_ENCODER_SOFTWARE ? 1 : 0; }

BOOL Splicewell_GetEncoderDescription(LONG kind, LONG index, char* description)
{
    if (description == nullptr || kind != SPLICEWELL_ENCODER_SOFTWARE || index != 0)
        return FALSE;
    // The buffer must hold kSplicewellDescriptionBytes (64). All of it is cleared and at most 63
    // characters are copied, so the text ends in a zero even when it is cut.
    std::memset(description, 0, kSplicewellDescriptionBytes);
    std::strncpy(description, kEncoderDescription, kSplicewellDescriptionBytes - 1);
    return TRUE;
}

BOOL Splicewell_GetMpegVideoInfo(LONG, const char16_t* fileName, VideoEncodeParams* video)
{
    if (video == nullptr)
        return FALSE;
    // A standard exception from the path or stream code ends here as FALSE and does not reach the
    // caller.
    try {
        const std::string path = LocalMediaPath(fileName);
        if (path.empty())
            return FALSE;
        CInput input = OpenInput(path, nullptr);
        return input && FillVideoRecord(input, *video) ? TRUE : FALSE;
    } catch (const std::exception&) {
        return FALSE;
    }
}

HSPLICEWELL Splicewell_Init(SplicewellInitParams* params)
{
    // Without a record there is nowhere to put an error code, so null is the whole answer.
    if (params == nullptr)
        return nullptr;
    // One software encoder serves every encoder library the record may name.
    const auto knownEncoder = [](const char16_t* name) {
        // Naming no library is allowed; a given name must match one of the three exactly, case
        // included.
        if (name == nullptr)
            return true;
        const std::u16string_view given(name);
        return given == kSplicewellEncoderPressa || given == kSplicewellEncoderPressa2
            || given == kSplicewellEncoderPressa3;
    };
    if (params->sources == nullptr || !knownEncoder(params->encoderLibrary)) {
        params->errorCode = SPLICEWELL_E_PARAMETER;
        return nullptr;
    }
    try {
        auto session = std::make_unique<CSplicewellSession>();
        // The copy is shallow: the source list still belongs to the caller and has to outlive the
        // session.
        session->params = *params;
        session->params.errorCode = SPLICEWELL_OK;
        if (const VideoEncodeParams* video = params->videoParams) {
            // The session keeps its own video, MPEG-2 and audio records. The two pointers in the
            // copied video record are cleared so that nothing reaches the caller's records through
            // them.
            session->video = *video;
            session->video->mpeg2 = nullptr;
            session->video->audio = nullptr;
            if (video->mpeg2 != nullptr)
                session->mpeg2 = *video->mpeg2;
            if (video->audio != nullptr)
                session->audio = *video->audio;
        }
        // From here the table owns the session; the handle is only a key to it.
        const HSPLICEWELL handle = static_cast<HSPLICEWELL>(Sessions().Add(std::move(session)));
        params->errorCode = SPLICEWELL_OK;
        return handle;
    } catch (const std::bad_alloc&) {
        params->errorCode = SPLICEWELL_E_MEMORY;
        return nullptr;
    }
}

BOOL Splicewell_StartConvert(HSPLICEWELL handle, LONG)
{
    const std::shared_ptr<CSplicewellSession> session = FindSession(handle);
    if (!session)
        return FALSE;
    // One run at a time per session: a second call waits here. The guard is declared after the
    // session reference and so unlocks first, which matters when Splicewell_DeInit has left this
    // reference as the last one.
    const std::lock_guard<std::mutex> running(session->runLock);
    LONG code = SPLICEWELL_OK;
    try {
        // Tested under the lock, so a call that waited behind another run still sees a stop made
        // meanwhile. Nothing here clears the flag.
        if (session->stop.load())
            Fail(SPLICEWELL_E_CANCELLED);
        CEditRun run(*session);
        run.Run();
    } catch (const CRunFailure& failure) {
        code = failure.code;
    } catch (const std::bad_alloc&) {
        code = SPLICEWELL_E_MEMORY;
    } catch (...) {
        code = SPLICEWELL_E_INTERNAL;
    }
    // A run that failed while it was being stopped was stopped.
    if (code != SPLICEWELL_OK && session->stop.load())
        code = SPLICEWELL_E_CANCELLED;
    // Stored on success too, which wipes an earlier failure. A run that breaks off with
    // SPLICEWELL_E_ENCODE (6) after a stop is stored as SPLICEWELL_E_CANCELLED (9).
    session->lastError.store(code);
    return code == SPLICEWELL_OK ? TRUE : FALSE;
}

LONG Splicewell_GetLastError(HSPLICEWELL handle)
{
    const std::shared_ptr<CSplicewellSession> session = FindSession(handle);
    // An unknown handle reads as SPLICEWELL_E_PARAMETER, not as success.
    return session ? session->lastError.load() : SPLICEWELL_E_PARAMETER;
}

BOOL Splicewell_GetCurrentInfo(HSPLICEWELL handle, SplicewellCurrentInfo* info)
{
    const std::shared_ptr<CSplicewellSession> session = FindSession(handle);
    if (!session || info == nullptr)
        return FALSE;
    *info = SplicewellCurrentInfo {};
    // Every picture goes through the software encoder in this build.
    info->encoderKind = SPLICEWELL_ENCODER_SOFTWARE;
    // The answer is the same whether or not a run is going on.
    return TRUE;
}

void Splicewell_StopConvert(HSPLICEWELL handle)
{
    // Does not take runLock: a run holds it to its end, so waiting for it would make the stop
    // useless.
    if (const std::shared_ptr<CSplicewellSession> session = FindSession(handle))
        session->stop.store(true);
}

// A run still going on another thread keeps its own reference and ends
// by itself; the caller stops it first.
void Splicewell_DeInit(HSPLICEWELL handle) { Sessions().Remove(handle); }

HMODULE RegisterSplicewellModule()
{
    // Generic because the entries have different signatures. The name is picked by the enum value,
    // so kSplicewellEntryNames must stay in the order of SplicewellEntry.
    const auto entry = [](SplicewellEntry which, auto function) {
        return CModuleExport { kSplicewellEntryNames[which], 0,
            EntryAddress(function) };
    };
    return RegisterModule(CModuleDefinition { kSplicewellModuleName, GetProgramFolder(),
        {
            entry(SPLICEWELL_GET_ENCODER_COUNT, &Splicewell_GetEncoderCount),
            entry(SPLICEWELL_GET_ENCODER_DESCRIPTION, &Splicewell_GetEncoderDescription),
            entry(SPLICEWELL_GET_MPEG_VIDEO_INFO, &Splicewell_GetMpegVideoInfo),
            entry(SPLICEWELL_INIT, &Splicewell_Init),
            entry(SPLICEWELL_START_CONVERT, &Splicewell_StartConvert),
            entry(SPLICEWELL_GET_LAST_ERROR, &Splicewell_GetLastError),
            entry(SPLICEWELL_GET_CURRENT_INFO, &Splicewell_GetCurrentInfo),
            entry(SPLICEWELL_STOP_CONVERT, &Splicewell_StopConvert),
            entry(SPLICEWELL_DEINIT, &Splicewell_DeInit),
        } });
}

