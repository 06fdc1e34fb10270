#pragma once
// The worker's tests: a task manager whose transfer objects have scripted
// co-converters, headless windows for the view, the task list and the main
// window, and the editor peer with its main window in its own process.

#include "serverlink/engine/TaskMan.h"

#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/engine/FileInfo.h"
#include "serverlink/engine/FtpLib.h"
#include "serverlink/engine/PathUtils.h"
#include "serverlink/engine/ResultCodes.h"
#include "serverlink/engine/tests/TestTransfers.h"

#include "peers/kavel/EditorPeer.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using PostedMessage = std::tuple<HWND, UINT, WPARAM, LPARAM>;

// A WM_COPYDATA record the editor received: its kind and its texts.
struct CEditorRecord {
    ULONG_PTR kind { 0 };
    std::string path;
    std::string name;
    bool operator==(const CEditorRecord&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CEditorRecord& r)
{
    return out << "{" << r.kind << " " << r.path << " | " << r.name << "}";
}

inline std::string GxfSource(size_t size, char fill = 'g')
{
    return std::string("\x00\x00\x00\x00\x01\xBC", 6) + std::string(size - 6, fill);
}

// The task manager with scripted transfers and the three windows it posts to.
class TaskQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegisterServerlinkResources());
        m_view = m_windows.Create(u"view");
        m_list = m_windows.Create(u"task list");
        m_main = m_windows.Create(u"main");
        m_app.mainWindow = m_main;
        m_tasks.m_hView = m_view;
        m_tasks.m_hNotifyWnd = m_list;
        m_tasks.SetTransferFactory(m_transfers.Factory());
        m_tasks.m_waits = CTaskWaits { 10, 6, 20, 10, 5000 };
    }
    void TearDown() override { m_tasks.StopWorker(); }

    CIsolatedRuntime m_runtime;
    CTempDir m_dir;
    CTestServerlinkApp m_app;
    CRecordingClass m_windows;
    HWND m_view { nullptr };
    HWND m_list { nullptr };
    HWND m_main { nullptr };
    CScriptedTransfers m_transfers;
    CTaskMan m_tasks;
};

// With the editor peer and its main window.
class WorkerTest : public TaskQueueTest {
protected:
    void SetUp() override
    {
        TaskQueueTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady()) << m_peer.Transcript(300);
        m_peer.Send("window");
        ASSERT_TRUE(m_peer.WaitLine("window ")) << m_peer.Transcript(300);
    }
    void TearDown() override
    {
        for (auto& script : m_scripts)
            script->release.SetEvent();
        m_tasks.StopWorker();
        m_peer.Stop();
    }

    boost::shared_ptr<CCoConvScript> Script(const std::u16string& name)
    {
        auto& script = m_transfers[name.c_str()];
        script.reset(new CCoConvScript);
        m_scripts.push_back(script);
        return script;
    }
    // A local task of a source written in "in/", its output in "out/".
    boost::shared_ptr<TASKITEM> Local(DWORD id, const std::string& name, const std::string& bytes = GxfSource(5000))
    {
        if (!bytes.empty()) {
            std::filesystem::create_directories(m_dir.Path() / "in");
            WriteWholeFile(m_dir.Path() / "in" / name, bytes);
        }
        boost::shared_ptr<TASKITEM> item(new TASKITEM);
        item->id = id;
        item->kind = kTaskLocal;
        item->state = kTaskWaiting;
        item->sourcePath = m_dir.Wide("in/" + name).c_str();
        item->name = GetPathFileName(item->sourcePath);
        item->outputPath = ReplacePathExtension(m_dir.Wide("out/" + name).c_str(), u".mxf");
        FILETIME time {};
        GetFileWriteTime(item->sourcePath, &time);
        item->sourceTime = time;
        return item;
    }
    boost::shared_ptr<TASKITEM> Ftp(DWORD id, const std::string& path, const std::string& user,
        const std::string& password)
    {
        boost::shared_ptr<TASKITEM> item(new TASKITEM);
        item->id = id;
        item->kind = kTaskFtp;
        item->state = kTaskWaiting;
        item->sourcePath = Utf8ToText(path.c_str());
        item->name = GetPathFileName(item->sourcePath);
        item->outputPath = ReplacePathExtension(m_dir.Wide("dl" + path).c_str(), u".mxf");
        SetField(item->ftp.server, u"127.0.0.1");
        SetField(item->ftp.user, Utf8ToText(user.c_str()).Str());
        SetField(item->ftp.password, Utf8ToText(password.c_str()).Str());
        item->sourceTime = FILETIME { 1, 1 };
        return item;
    }
    template <size_t N> static void SetField(WCHAR (&field)[N], std::u16string_view text)
    {
        std::copy(text.begin(), text.end(), field);
        field[text.size()] = 0;
    }

    // Starts the worker and waits for its end, dispatching what comes.
    void RunQueue(DWORD milliseconds = 20000)
    {
        ASSERT_EQ(m_tasks.StartWorker(), S_OK);
        EXPECT_TRUE(PumpUntil([&] { return !m_tasks.m_pWorker->IsRunning(); }, milliseconds));
        m_tasks.WaitWorker();
    }
    // Dispatches what was posted and keeps it, every message in order.
    const std::vector<CLoggedMessage>& Log()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        for (const CLoggedMessage& m : m_windows.Take())
            m_log.push_back(m);
        return m_log;
    }
    // The application's messages so far, less the start's notice to the
    // task list (posted while the worker may already post its own).
    std::vector<PostedMessage> Posted()
    {
        std::vector<PostedMessage> out;
        bool startSeen = false;
        for (const CLoggedMessage& m : Log()) {
            if (m.message < 0x400)
                continue;
            if (!startSeen && m.hwnd == m_list && m.message == UM_TASKSTATECHANGED) {
                startSeen = true;
                continue;
            }
            out.emplace_back(m.hwnd, m.message, m.wParam, m.lParam);
        }
        return out;
    }
    // The worker's posts of `message` for task `id` (lParam 1) so far.
    int CountPosted(HWND window, UINT message, WPARAM id)
    {
        int count = 0;
        for (const CLoggedMessage& m : Log())
            count += m.hwnd == window && m.message == message && m.wParam == id && m.lParam == 1;
        return count;
    }
    // The records the editor has received so far.
    std::vector<CEditorRecord> Records()
    {
        EXPECT_TRUE(m_peer.Sync());
        std::vector<CEditorRecord> out;
        while (const std::optional<std::string> line = m_peer.WaitLine("copydata ", 0)) {
            std::istringstream words(line->substr(9));
            ULONG_PTR kind = 0;
            std::string wParam;
            std::string hex;
            words >> kind >> wParam >> hex;
            const std::vector<BYTE> bytes = ParsePeerHex(hex).value_or(std::vector<BYTE> {});
            std::vector<std::string> texts(1);
            for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
                const char16_t unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
                if (unit == 0)
                    texts.emplace_back();
                else
                    texts.back() += static_cast<char>(unit); // the tests' paths are ASCII
            }
            texts.resize(3);
            out.push_back(CEditorRecord { kind, texts[0], texts[1] });
        }
        return out;
    }
    std::string Out(const std::string& name) { return m_dir.Narrow("out/" + name); }

    std::vector<boost::shared_ptr<CCoConvScript>> m_scripts;
    CEditorPeer m_peer;
    std::vector<CLoggedMessage> m_log;
};
