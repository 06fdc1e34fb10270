// The editor link against an editor that answers with any bytes: this
// process serves the editor's pipe and fills the shared block itself. Each
// input makes one request (the content list, the resume state, the project
// information or the timeline frame); the editor side takes the request
// packet, puts the input's block into the shared block, then sends the
// input's packets followed by the event that answers the request.

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/HostContent.h"
#include "discwright/engine/HostLink.h"
#include "discwright/engine/fuzz/FuzzEnvironment.h"
#include "platform/kernel/Pipes.h"
#include "platform/kernel/Threads.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr char16_t kPipeName[] = u"\\\\.\\pipe\\plattwin_mc";
constexpr DWORD kBlockBytes = 8192;   // of the shared block an input fills
constexpr DWORD kPacketBytes = 4096;  // of packets an input sends before the answer
constexpr DWORD kRequestWait = 1000;  // for the link's request packet

HANDLE g_server = INVALID_HANDLE_VALUE;
std::unique_ptr<CHostContent> g_content; // holds the link open for the whole run

bool ReadExactly(BYTE* out, DWORD bytes)
{
    const ULONGLONG deadline = GetTickCount64() + kRequestWait;
    DWORD done = 0;
    while (done < bytes) {
        DWORD available = 0;
        if (!PeekNamedPipe(g_server, nullptr, 0, nullptr, &available, nullptr))
            return false;
        if (available == 0) {
            if (GetTickCount64() > deadline)
                return false;
            Sleep(1);
            continue;
        }
        DWORD read = 0;
        if (!ReadFile(g_server, out + done, std::min(available, bytes - done), &read, nullptr) || read == 0)
            return false;
        done += read;
    }
    return true;
}

bool WriteAll(const std::vector<BYTE>& bytes)
{
    DWORD written = 0;
    return bytes.empty()
        || (WriteFile(g_server, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
            && written == bytes.size());
}

// The link drops the connection after a request that timed out; the next
// one it opens is taken here.
void Reconnect()
{
    DisconnectNamedPipe(g_server);
    ConnectNamedPipe(g_server, nullptr);
}

std::vector<BYTE> AnswerEvent(LONG code, DWORD value)
{
    std::vector<BYTE> packet(kHostEventPacket, 0);
    packet[0] = kHostPacketMagic & 0xFF;
    packet[1] = kHostPacketMagic >> 8;
    packet[2] = static_cast<BYTE>(kHostEventPacket);
    HostWriteWord(packet.data() + 4, HOST_PKT_EVENT);
    HostWriteWord(packet.data() + 24, static_cast<DWORD>(code));
    HostWriteWord(packet.data() + 32, value);
    return packet;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetUpEngineFuzzEnvironment();
    HostLinkTimeouts timeouts;
    timeouts.slotWait = 1500;
    timeouts.replyWait = 1500;
    timeouts.frameWait = 1500;
    timeouts.frameAnswer = 1000;
    timeouts.sharedMutex = 1000;
    SetHostLinkTimeouts(timeouts);
    g_server = CreateNamedPipeW(kPipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    if (g_server == INVALID_HANDLE_VALUE)
        std::abort();
    g_content = std::make_unique<CHostContent>(u"Dummy: ContentName=fuzz ID=1,2,3,4");
    ConnectNamedPipe(g_server, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    static constexpr DWORD kRequests[] = { HOST_REQ_CONTENT_LIST, HOST_REQ_LOAD_RESUME, HOST_REQ_PROJECT_INFO,
        HOST_REQ_TIMELINE_FRAME };
    const DWORD request = input.PickValueInArray(kRequests);
    const DWORD value = input.ConsumeIntegral<DWORD>();
    const std::vector<BYTE> block = input.ConsumeBytes<BYTE>(input.ConsumeIntegralInRange<DWORD>(0, kBlockBytes));
    std::vector<BYTE> packets = input.ConsumeBytes<BYTE>(kPacketBytes);
    // Whole 8-byte steps, so that the answer starts where the link reads a header.
    packets.resize((packets.size() + 7) / 8 * 8, 0);

    {
        CHostSharedBlock shared;
        if (!shared.IsHeld())
            std::abort();
        std::memset(shared.Data(), 0, kBlockBytes);
        if (!block.empty())
            std::memcpy(shared.Data(), block.data(), block.size());
    }

    BOOL answered = FALSE;
    DWORD error = ERROR_SUCCESS;
    std::thread asker([&] {
        switch (request) {
        case HOST_REQ_CONTENT_LIST: {
            std::vector<DWORD> numbers;
            std::vector<CString> records;
            int count = 0;
            CString heading;
            answered = HostGetContentList(numbers, count, records, heading);
            if (answered && (numbers.size() != static_cast<size_t>(count) || records.size() != numbers.size()))
                __builtin_trap();
            break;
        }
        case HOST_REQ_LOAD_RESUME: {
            CBlobStream blob(TRUE);
            try {
                answered = HostLoadResumeState(blob);
            } catch (CException* e) {
                e->Delete();
            }
            break;
        }
        case HOST_REQ_PROJECT_INFO: {
            CString path;
            CString user;
            answered = HostGetProjectInfo(path, user);
            break;
        }
        default: {
            LONG frame = 0;
            answered = HostGetTimelineFrame(*g_content, frame);
            break;
        }
        }
        error = GetLastError();
    });

    // The request packet: its header, then its payload.
    std::array<BYTE, kHostPacketHeader + kHostRequestPayload> packet {};
    bool served = ReadExactly(packet.data(), kHostPacketHeader);
    const DWORD length = packet[2] | packet[3] << 8;
    served = served && length >= kHostPacketHeader && length <= packet.size()
        && ReadExactly(packet.data() + kHostPacketHeader, length - kHostPacketHeader);
    const LONG code = static_cast<LONG>(request == HOST_REQ_CONTENT_LIST ? HOST_EVT_CONTENT_LIST
            : request == HOST_REQ_LOAD_RESUME                          ? HOST_EVT_RESUME_READY
            : request == HOST_REQ_PROJECT_INFO                         ? HOST_EVT_PROJECT_INFO
                                                                       : HOST_EVT_TIMELINE_FRAME);
    served = served && WriteAll(packets) && WriteAll(AnswerEvent(code, value));
    asker.join();
    CHeadlessMessageBoxes::Take();
    if (!served || (!answered && error == ERROR_TIMEOUT))
        Reconnect();
    return 0;
}
