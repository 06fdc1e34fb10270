#pragma once
// The Write page's drive worker: one thread that makes every call into the
// disc recorder, so that the user interface never waits on a drive. The
// page hands it one command at a time (SendDriveCommand); between commands
// it looks at the medium of the open drive about once a second while
// polling is on. What it finds (the drive list, the disc record and the
// speed list) is handed out whole, as copies taken under its lock.

#include "makerlibs/scribewell/Scribewell.h"
#include "platform/base/WinTypes.h"

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

struct DiscWriteRequest;

// Scribewell's entries as the worker calls them, bound by name through the
// module table. Tests may put entries of their own in place.
struct CScribewellLibrary {
    // Throws COsException when the module or an entry is missing.
    void Load();

    PfnDrInitialize Initialize { nullptr };
    PfnDrTerminate Terminate { nullptr };
    PfnDrGetDriveCount GetDriveCount { nullptr };
    PfnDrGetDriveInfo GetDriveInfo { nullptr };
    PfnDrOpenRecHandle OpenRecHandle { nullptr };
    PfnDrCloseRecHandle CloseRecHandle { nullptr };
    PfnDrTestReady TestReady { nullptr };
    PfnDrGetDiscInfo GetDiscInfo { nullptr };
    PfnDrGetWriteSpeedCaps GetWriteSpeedCaps { nullptr };
    PfnDrEraseDisc EraseDisc { nullptr };
    PfnDrEjectMedia EjectMedia { nullptr };
    // The disc write's entries (the burn thread calls them).
    PfnDrBurnVideoTsFolder BurnVideoTsFolder { nullptr };
    PfnDrCheckVideoTsFolderSize CheckVideoTsFolderSize { nullptr };
    PfnDrGetLastError GetLastError { nullptr };
};

// Worker commands.
enum DriveCommand : int {
    DRIVE_COMMAND_NONE = 0,
    DRIVE_COMMAND_INITIALIZE = 1,
    DRIVE_COMMAND_OPEN = 2,
    DRIVE_COMMAND_EJECT = 3,
    DRIVE_COMMAND_ENUMERATE = 4,
    DRIVE_COMMAND_ERASE = 5,
};

// The drive capability bits of a DVD writer (DVD-R, DVD-RW, DVD+R, DVD+RW).
constexpr DWORD kDvdWriterCapabilities = 0x360;
constexpr int kMaxWriteSpeeds = 10;

// One drive the library answered for, with the index the library knows it
// by: drives whose query failed are not in the list, so a position in the
// list is not a library index.
struct CDriveEntry {
    DriveInfoRecord record;
    DWORD libraryIndex { 0 };
};

// The medium of the open drive: its record and write speeds (kB/s, ended
// by 0), always taken together.
struct CMediumState {
    DiscInfoRecord disc;
    std::array<DWORD, kMaxWriteSpeeds> speeds {};
};

class CDVDDriveWorker {
public:
    // Starts the thread with command 1 pending, so that the library starts
    // and the drives are listed at once. A library that cannot be loaded
    // counts as one without drives.
    explicit CDVDDriveWorker(const CScribewellLibrary* library = nullptr);
    // Sets the exit flag and waits for the thread.
    ~CDVDDriveWorker();
    CDVDDriveWorker(const CDVDDriveWorker&) = delete;
    CDVDDriveWorker& operator=(const CDVDDriveWorker&) = delete;

    // Waits until no command is pending, hands over this one and, with
    // `wait`, waits until it has completed.
    void SendDriveCommand(int command, BOOL wait);

    BOOL IsLibraryInitialized() const { return m_bLibraryInitialized.load(); }
    BOOL IsFirstEnumerationPending() const { return m_bFirstEnumeration.load(); }
    int GetPendingCommand() const { return m_nCommand.load(); }
    void SetPolling(BOOL on) { m_bPolling = on; }
    BOOL IsPolling() const { return m_bPolling.load(); }

    // The position in the drive list that command 2 opens; one past the
    // end (or -1) opens nothing.
    void SetSelectedDrive(int position) { m_nSelectedDrive = position; }
    int GetSelectedDrive() const { return m_nSelectedDrive.load(); }
    DRHANDLE GetRecorder() const { return m_hRecorder.load(); }
    std::vector<CDriveEntry> GetDriveList() const;
    CMediumState GetMedium() const;
    BOOL HasSpeedList() const;

    // Command 5 erases the request's recorder under its dialog: the
    // recorder reports to the dialog, and the worker ends it with
    // WM_WRITE_END once the drive reports a medium again. The request
    // lives until the dialog has ended.
    void SetEraseRequest(const DiscWriteRequest* request) { m_pEraseRequest = request; }
    DWORD GetLastEraseResult() const { return m_dwEraseResult.load(); }
    // The entries the worker calls, fixed once it runs (any thread may call
    // them); null when the library could not be loaded.
    const CScribewellLibrary* GetLibrary() const { return m_bLibraryLoaded ? &m_library : nullptr; }

private:
    // FALSE when the command handed on to another without completing.
    bool RunCommand(int command);
    void Run();
    void Enumerate();
    void OpenSelectedDrive();
    void CloseRecorder();
    void Erase();
    // The open drive's medium and speeds, stored together.
    void ReadMedium();
    void StoreMedium(const CMediumState& medium);

    CScribewellLibrary m_library;
    bool m_bLibraryLoaded { false };
    HANDLE m_hCommandEvent { nullptr };
    HANDLE m_hDoneEvent { nullptr };
    std::atomic<int> m_nCommand { DRIVE_COMMAND_INITIALIZE };
    std::atomic<BOOL> m_bExit { FALSE };
    std::atomic<BOOL> m_bPolling { FALSE };
    std::atomic<BOOL> m_bLibraryInitialized { FALSE };
    std::atomic<BOOL> m_bFirstEnumeration { TRUE };
    std::atomic<int> m_nSelectedDrive { 0 };
    std::atomic<DRHANDLE> m_hRecorder { 0 };
    std::atomic<const DiscWriteRequest*> m_pEraseRequest { nullptr };
    std::atomic<DWORD> m_dwEraseResult { 0 };

    mutable std::mutex m_lock; // the drive list and the medium
    std::vector<CDriveEntry> m_drives;
    CMediumState m_medium;

    std::thread m_thread;
};
