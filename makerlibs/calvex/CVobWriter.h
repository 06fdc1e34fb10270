#pragma once
// Writes one VOB: pulls its streams through the read callbacks in time
// order, stamps pictures and audio frames on one timeline, multiplexes them
// into 2048-byte packs under the decoders' buffer limits, opens every VOBU
// (one per GOP) with a navigation pack, and once the VOB is complete fills
// the navigation packs with the addresses and times that only the whole
// VOB tells.

#include "makerlibs/calvex/CalvexModel.h"
#include "makerlibs/calvex/CSectorFiles.h"

#include <functional>
#include <memory>

class CVobWriter {
public:
    // `pictures` is told the pictures written so far; it throws CBuildStop
    // to stop the build.
    using CPictureProgress = std::function<void(LONGLONG pictures)>;
    using CPercentProgress = std::function<void(DWORD percent)>;

    CVobWriter(CVobModel& vob, CSectorFiles& files, CPictureProgress progress);
    ~CVobWriter();
    CVobWriter(const CVobWriter&) = delete;
    CVobWriter& operator=(const CVobWriter&) = delete;

    // Multiplexes the whole VOB; fills the VOB's layout.
    void Write();
    // Rewrites the navigation packs.
    void UpdateNavigation(const CPercentProgress& progress);

private:
    struct CState;
    std::unique_ptr<CState> m_state;
};

// An elapsed time (90 kHz) as BCD hours, minutes, seconds and frames, the
// frame rate in the top bits of the frame byte.
DWORD DvdTime(LONGLONG ticks90, bool pal);
