#pragma once
// Where libavformat's and libavcodec's own messages go. A damaged movie
// makes the decoders talk a great deal; their words are for whoever looks
// into a problem, not for the terminal the program was started from. So
// they go to the program's log: nowhere unless a sink is set, or, with
// SUITE_FFMPEG_LOG set in the environment (to a level: "error", "warning",
// "info", "verbose" or "debug"), to the standard error with a prefix.
// The libraries that use FFmpeg install this before their first call.

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// One line of FFmpeg's, with its level (AV_LOG_...).
using FfmpegLogSink = void (*)(int level, const char* line);

struct CFfmpegLogState {
    std::mutex lock;
    FfmpegLogSink sink { nullptr };
    int level { AV_LOG_QUIET };
};

inline CFfmpegLogState& FfmpegLogState()
{
    static CFfmpegLogState state;
    return state;
}

inline int FfmpegLogLevelOf(const char* name)
{
    struct CLevel {
        const char* name;
        int level;
    };
    constexpr CLevel kLevels[] = { { "error", AV_LOG_ERROR }, { "warning", AV_LOG_WARNING }, { "info", AV_LOG_INFO },
        { "verbose", AV_LOG_VERBOSE }, { "debug", AV_LOG_DEBUG } };
    for (const CLevel& level : kLevels) {
        if (name != nullptr && std::strcmp(name, level.name) == 0)
            return level.level;
    }
    return name != nullptr && *name != '\0' ? AV_LOG_WARNING : AV_LOG_QUIET;
}

inline void FfmpegLogCallback(void* object, int level, const char* format, va_list arguments)
{
    CFfmpegLogState& state = FfmpegLogState();
    const std::lock_guard<std::mutex> guard(state.lock);
    if (level > state.level || (state.sink == nullptr && state.level == AV_LOG_QUIET))
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line(object, level, format, arguments, line, sizeof line, &prefix);
    if (state.sink != nullptr)
        state.sink(level, line);
    else
        std::fprintf(stderr, "ffmpeg: %s", line);
}

// Once per process; later calls change nothing.
inline void InstallFfmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        CFfmpegLogState& state = FfmpegLogState();
        {
            const std::lock_guard<std::mutex> guard(state.lock);
            state.level = FfmpegLogLevelOf(std::getenv("SUITE_FFMPEG_LOG"));
        }
        av_log_set_callback(&FfmpegLogCallback);
    });
}

// The program's log takes FFmpeg's lines up to `level` (null: none again).
inline void SetFfmpegLogSink(FfmpegLogSink sink, int level)
{
    InstallFfmpegLog();
    CFfmpegLogState& state = FfmpegLogState();
    const std::lock_guard<std::mutex> guard(state.lock);
    state.sink = sink;
    state.level = sink != nullptr ? level : FfmpegLogLevelOf(std::getenv("SUITE_FFMPEG_LOG"));
}
