/*
 * Carries out drive commands on a thread of its own, one at a time, from a single atomic slot. A
 * sender stores the command in m_nCommand and signals m_hCommandEvent; Run passes it to
 * RunCommand, then empties the slot and signals m_hDoneEvent for a waiting sender. At start the
 * commands chain: initialise puts enumerate into the slot, and enumerate puts open. Between
 * commands Run reads the open drive's medium. Drive lists and medium records are built without the
 * lock and stored under m_lock, so readers do not wait on a drive.
 */
#include "discwright/engine/CDVDDriveWorker.h"

#include "discwright/engine/CDVDWriteProgress.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/MakerLibraries.h"
#include "platform/kernel/Events.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/Waits.h"
#include "platform/ui/Windows.h"

namespace {

constexpr DWORD kCommandWaitMs = 1000;
constexpr DWORD kHandshakeStepMs = 300;
constexpr DWORD kEraseSettleMs = 20000;
constexpr DWORD kEraseSettleStepMs = 100;

} // namespace

void CScribewellLibrary::Load()
{
    std::array<FARPROC, SCRIBEWELL_ENTRY_COUNT> entries {};
    // If this throws, no member has been assigned yet and the pointers keep their null values. The
    // index constants and kScribewellEntryNames must stay in the same order.
    LoadMakerEntries(kScribewellModuleName, kScribewellEntryNames, entries, MAKERLIB_PROGRAM_FOLDER);
    Initialize = EntryAs<PfnDrInitialize>(entries[SCRIBEWELL_INITIALIZE]);
    Terminate = EntryAs<PfnDrTerminate>(entries[SCRIBEWELL_TERMINATE]);
    GetDriveCount = EntryAs<PfnDrGetDriveCount>(entries[SCRIBEWELL_GET_DRIVE_COUNT]);
    GetDriveInfo = EntryAs<PfnDrGetDriveInfo>(entries[SCRIBEWELL_GET_DRIVE_INFO]);
    OpenRecHandle = EntryAs<PfnDrOpenRecHandle>(entries[SCRIBEWELL_OPEN_REC_HANDLE]);
    CloseRecHandle = EntryAs<PfnDrCloseRecHandle>(entries[SCRIBEWELL_CLOSE_REC_HANDLE]);
    TestReady = EntryAs<PfnDrTestReady>(entries[SCRIBEWELL_TEST_READY]);
    GetDiscInfo = EntryAs<PfnDrGetDiscInfo>(entries[SCRIBEWELL_GET_DISC_INFO]);
    GetWriteSpeedCaps = EntryAs<PfnDrGetWriteSpeedCaps>(entries[SCRIBEWELL_GET_WRITE_SPEED_CAPS]);
    EraseDisc = EntryAs<PfnDrEraseDisc>(entries[SCRIBEWELL_ERASE_DISC]);
    EjectMedia = EntryAs<PfnDrEjectMedia>(entries[SCRIBEWELL_EJECT_MEDIA]);
    BurnVideoTsFolder = EntryAs<PfnDrBurnVideoTsFolder>(entries[SCRIBEWELL_BURN_VIDEO_TS_FOLDER]);
    CheckVideoTsFolderSize = EntryAs<PfnDrCheckVideoTsFolderSize>(entries[SCRIBEWELL_CHECK_VIDEO_TS_FOLDER_SIZE]);
    GetLastError = EntryAs<PfnDrGetLastError>(entries[SCRIBEWELL_GET_LAST_ERROR]);
}

CDVDDriveWorker::CDVDDriveWorker(const CScribewellLibrary* library)
{
    if (library != nullptr) {
        m_library = *library;
        m_bLibraryLoaded = true;
    } else {
        try {
            m_library.Load();
            m_bLibraryLoaded = true;
        } catch (CException* e) {
            // No recorder: the page lists no drive and only image files can be made.
            e->Delete();
        }
    }
    // Auto-reset events, made before the thread because Run uses them as soon as it starts. The
    // slot already holds DRIVE_COMMAND_INITIALIZE, so no signal is needed to begin.
    m_hCommandEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hDoneEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_thread = std::thread([this] { Run(); });
}

CDVDDriveWorker::~CDVDDriveWorker()
{
    // The flag goes up before the event, or the thread could wake, see no exit and wait again. The
    // handles are closed after the join because Run signals m_hDoneEvent last of all.
    m_bExit = TRUE;
    SetEvent(m_hCommandEvent); // seen at once rather than within the second
    if (m_thread.joinable())
        m_thread.join();
    CloseHandle(m_hCommandEvent);
    CloseHandle(m_hDoneEvent);
}

void CDVDDriveWorker::SendDriveCommand(int command, BOOL wait)
{
    while (m_nCommand.load() != DRIVE_COMMAND_NONE && !m_bExit.load())
        WaitForSingleObject(m_hDoneEvent, kHandshakeStepMs);
    ResetEvent(m_hDoneEvent);
    m_nCommand = command;
    SetEvent(m_hCommandEvent);
    if (!wait)
        return;
    // The slot decides, the event merely shortens the wait: a missed signal costs about one 300 ms
    // step. During the start-up chain the slot goes 1, 4, 2 without passing 0, so this wait covers
    // the whole chain.
    while (m_nCommand.load() != DRIVE_COMMAND_NONE && !m_bExit.load())
        WaitForSingleObject(m_hDoneEvent, kHandshakeStepMs);
    ResetEvent(m_hDoneEvent);
}

std::vector<CDriveEntry> CDVDDriveWorker::GetDriveList() const
{
    std::lock_guard lock(m_lock);
    return m_drives;
}

CMediumState CDVDDriveWorker::GetMedium() const
{
    std::lock_guard lock(m_lock);
    return m_medium;
}

BOOL CDVDDriveWorker::HasSpeedList() const
{
    std::lock_guard lock(m_lock);
    return m_medium.speeds[0] != 0 ? TRUE : FALSE;
}

void CDVDDriveWorker::Run()
{
    while (!m_bExit.load()) {
        // A filled slot is taken without waiting, which keeps a chain moving. A timeout falls
        // through to the poll below, which gives the rhythm of about one second.
        if (m_nCommand.load() != DRIVE_COMMAND_NONE || WaitForSingleObject(m_hCommandEvent, kCommandWaitMs) == WAIT_OBJECT_0) {
            const int command = m_nCommand.load();
            if (command != DRIVE_COMMAND_NONE) {
                if (!RunCommand(command))
                    continue; // the next command of the chain runs on the next pass
                // Emptied after the work is done, as senders take an empty slot to mean
                // completion.
                m_nCommand = DRIVE_COMMAND_NONE;
                SetEvent(m_hDoneEvent);
            }
        }
        if (m_bExit.load())
            break;
        if (m_bLibraryInitialized.load() && m_hRecorder.load() != 0 && m_bPolling.load())
            ReadMedium();
    }
    {
        std::lock_guard lock(m_lock);
        m_drives.clear();
    }
    // The handle is closed while the library is still initialised; Terminate comes after.
    CloseRecorder();
    if (m_bLibraryInitialized.load() && m_bLibraryLoaded)
        m_library.Terminate();
    m_bLibraryInitialized = FALSE;
    SetEvent(m_hDoneEvent);
}

bool CDVDDriveWorker::RunCommand(int command)
{
    switch (command) {
    case DRIVE_COMMAND_INITIALIZE:
        // A repeated initialise does nothing, so sending it with a wait is a way to let earlier
        // commands finish.
        if (!m_bLibraryInitialized.load()) {
            if (m_bLibraryLoaded)
                m_library.Initialize();
            // Set even without a loaded library; Enumerate then counts 0 drives and the chain ends
            // normally.
            m_bLibraryInitialized = TRUE;
            if (m_bFirstEnumeration.load()) {
                m_nCommand = DRIVE_COMMAND_ENUMERATE;
                SetEvent(m_hCommandEvent);
                return false;
            }
        }
        return true;
    case DRIVE_COMMAND_OPEN:
        OpenSelectedDrive();
        return true;
    case DRIVE_COMMAND_EJECT:
        if (m_hRecorder.load() != 0)
            m_library.EjectMedia(m_hRecorder.load());
        return true;
    case DRIVE_COMMAND_ENUMERATE:
        Enumerate();
        if (m_bFirstEnumeration.load()) {
            // The first DVD writer is the drive the page starts with.
            const std::vector<CDriveEntry> drives = GetDriveList();
            size_t first = 0;
            // Without a DVD writer first ends at drives.size(), for example 2 for two plain
            // readers, and OpenSelectedDrive opens nothing for that position.
            while (first < drives.size() && (drives[first].record.capabilities & kDvdWriterCapabilities) == 0)
                ++first;
            m_nSelectedDrive = static_cast<int>(first);
            m_bFirstEnumeration = FALSE;
            m_nCommand = DRIVE_COMMAND_OPEN;
            SetEvent(m_hCommandEvent);
            return false;
        }
        return true;
    case DRIVE_COMMAND_ERASE:
        Erase();
        return true;
    default:
        return true;
    }
}

void CDVDDriveWorker::Enumerate()
{
    // Enumerating leaves no drive open, so an open command has to follow.
    CloseRecorder();
    std::vector<CDriveEntry> drives;
    const DWORD count = m_bLibraryLoaded ? m_library.GetDriveCount() : 0;
    for (DWORD index = 0; index < count; ++index) {
        CDriveEntry entry;
        entry.libraryIndex = index;
        // Of three drives where index 1 fails, the list holds indexes 0 and 2 at positions 0 and
        // 1.
        if (m_library.GetDriveInfo(index, &entry.record) == 0)
            drives.push_back(entry);
    }
    std::lock_guard lock(m_lock);
    m_drives = std::move(drives);
}

void CDVDDriveWorker::OpenSelectedDrive()
{
    CloseRecorder();
    const int position = m_nSelectedDrive.load();
    const std::vector<CDriveEntry> drives = GetDriveList();
    // The drive shown is the drive opened: the list keeps each drive's own index.
    if (m_bLibraryLoaded && position >= 0 && static_cast<size_t>(position) < drives.size())
        m_hRecorder = m_library.OpenRecHandle(drives[static_cast<size_t>(position)].libraryIndex);
    // The medium of this drive at once, never the last drive's.
    if (m_hRecorder.load() != 0)
        ReadMedium();
}

void CDVDDriveWorker::CloseRecorder()
{
    // Taken out in one step, so GetRecorder already gives 0 while the handle is being closed.
    const DRHANDLE recorder = m_hRecorder.exchange(0);
    if (recorder != 0 && m_bLibraryLoaded)
        m_library.CloseRecHandle(recorder);
    StoreMedium(CMediumState {});
}

void CDVDDriveWorker::ReadMedium()
{
    const DRHANDLE recorder = m_hRecorder.load();
    CMediumState medium;
    // A drive that is not ready leaves the disc record at its defaults; the speeds are asked for
    // either way.
    if (m_library.TestReady(recorder))
        m_library.GetDiscInfo(recorder, &medium.disc);
    m_library.GetWriteSpeedCaps(recorder, medium.speeds.data(), sizeof(medium.speeds));
    StoreMedium(medium);
}

void CDVDDriveWorker::StoreMedium(const CMediumState& medium)
{
    std::lock_guard lock(m_lock);
    m_medium = medium;
}

void CDVDDriveWorker::Erase()
{
    const DiscWriteRequest* request = m_pEraseRequest.load();
    CDVDWriteProgress* dialog = request != nullptr ? request->progress : nullptr;
    const DRHANDLE recorder = request != nullptr ? request->recorder : 0;
    m_dwEraseResult = m_bLibraryLoaded ? m_library.EraseDisc(recorder, 1, &BurnProgressCallback, dialog)
                                       : DR_RESULT_NO_DRIVE;
    // The drive takes a while to report the medium again.
    CMediumState medium;
    if (m_bLibraryLoaded && recorder != 0) {
        // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFF00 to 0x00000100
        // it gives 512 ms.
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < kEraseSettleMs && !m_bExit.load()) {
            if (m_library.TestReady(recorder)) {
                m_library.GetDiscInfo(recorder, &medium.disc);
                if (medium.disc.mediumType != DR_MEDIUM_NONE)
                    break;
            }
            Sleep(kEraseSettleStepMs);
        }
        m_library.GetWriteSpeedCaps(recorder, medium.speeds.data(), sizeof(medium.speeds));
    }
    // Stored before the end message is posted, so the page finds the new medium once the dialog
    // has ended.
    StoreMedium(medium);
    const HWND window = dialog != nullptr ? dialog->GetSafeHwnd() : nullptr;
    if (window != nullptr)
        PostMessageW(window, WM_WRITE_END, 0, 0);
}
