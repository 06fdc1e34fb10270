#pragma once
// What Scribewell asks of libburn: the real drives, their media and
// speeds, an erase, and the write of one track fed straight from the
// image writer. File drives use the same write through "stdio:" drives.

#include "makerlibs/scribewell/CDvdVideoImage.h"
#include "makerlibs/scribewell/Scribewell.h"

#include <functional>
#include <string>
#include <vector>

// libburn declares its types in namespace burn for C++.
namespace burn {
struct burn_drive;
struct burn_drive_info;
}
using burn::burn_drive;
using burn::burn_drive_info;

// A stage of the work and its {done, total}; false stops the work.
using CStageReport = std::function<bool(DWORD stage, DWORD done, DWORD total)>;

// libburn runs while at least one CLibburnSession lives.
class CLibburnSession {
public:
    CLibburnSession();
    ~CLibburnSession();
    CLibburnSession(const CLibburnSession&) = delete;
    CLibburnSession& operator=(const CLibburnSession&) = delete;
    bool Started() const { return m_started; }

    // The real drives, scanned once; they stay known until the session ends.
    struct CRealDrive {
        burn_drive* drive { nullptr };
        DriveInfoRecord info;
    };
    const std::vector<CRealDrive>& ScanRealDrives();

private:
    bool m_started { false };
    burn_drive_info* m_scanned { nullptr };
    std::vector<CRealDrive> m_real;
};

// The most recent of libburn's messages of severity SORRY and above, or
// empty; the queue is emptied. A message that carries a system error is
// the cause of those after it ("Burn run failed"), so the most recent of
// those is taken instead, with the error's text in brackets after it, and
// its errno goes to `osError` (else 0).
std::string TakeLibburnMessage(int* osError = nullptr);

DWORD MediumTypeOfProfile(int profile);

// A grabbed real drive's medium, speeds, erase and eject.
bool GrabRealDrive(burn_drive* drive);
void ReleaseRealDrive(burn_drive* drive, bool eject);
void ReadRealMedium(burn_drive* drive, DiscInfoRecord& info);
std::vector<DWORD> RealWriteSpeeds(burn_drive* drive);
DWORD EraseRealMedium(burn_drive* drive, bool fast, const CStageReport& report, CImageError& error);

// Writes the image as one track. `address` is a drive address to grab for
// the write ("stdio:<path>" for a file drive), or empty to use `drive`,
// which the caller holds.
DWORD WriteImageTrack(burn_drive* drive, const std::string& address, CDvdVideoImage& image, const BurnParams& params,
    const CStageReport& report, CImageError& error);
