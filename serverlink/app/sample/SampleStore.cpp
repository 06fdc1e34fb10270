// Fills a settings store for a Serverlink run that shows a working
// transfer: the documents a first run makes, the FTP one pointed at a
// server on this machine with its login, the download folder, GXF to MXF
// or AVI, the automatic start and, when asked, the task list shown below
// the main window. The store is the one SUITE_USER_REGISTRY names; the
// password comes from the environment (SERVERLINK_SAMPLE_PASSWORD), never
// from the command line.
//
//   serverlink_sample_store --user NAME --download FOLDER [--mxf 0|1] [--task-list]
#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/FtpDoc.h"
#include "serverlink/app/RegValues.h"
#include "serverlink/app/SettingsStore.h"
#include "serverlink/app/TaskListDlg.h"
#include "serverlink/app/common/ServerlinkServices.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char16_t* kAppKey = u"Software\\Orvane\\Serverlink";

int Usage()
{
    std::fprintf(stderr, "usage: serverlink_sample_store --user NAME --download FOLDER [--mxf 0|1] [--task-list]\n"
                         "(the password comes from SERVERLINK_SAMPLE_PASSWORD)\n");
    return 2;
}

std::u16string Wide(const char* text)
{
    std::u16string out;
    Utf8ToUtf16(text, out);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    std::string user, download;
    DWORD mxf = 1;
    bool taskList = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--user" && hasValue)
            user = argv[++i];
        else if (argument == "--download" && hasValue)
            download = argv[++i];
        else if (argument == "--mxf" && hasValue)
            mxf = std::strcmp(argv[++i], "0") == 0 ? 0 : 1;
        else if (argument == "--task-list")
            taskList = true;
        else
            return Usage();
    }
    const char* password = std::getenv("SERVERLINK_SAMPLE_PASSWORD");
    if (user.empty() || download.empty() || download[0] != '/' || password == nullptr)
        return Usage();

    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kAppKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS) {
        std::fprintf(stderr, "serverlink_sample_store: the settings store cannot be opened\n");
        return 1;
    }

    // The documents of a first run, the FTP one with the server's login.
    ConnDocList documents;
    LoadConnDocs(&documents, key);
    std::vector<boost::shared_ptr<CQ7ConnDoc>> ftp;
    GetFtpConnDocs(&documents, ftp);
    if (ftp.empty()) {
        std::fprintf(stderr, "serverlink_sample_store: no FTP document was made\n");
        RegCloseKey(key);
        return 1;
    }
    CFtpProp& prop = *static_cast<CFtpDoc&>(*ftp.front()).GetTypedProp();
    SetSettingText(prop.m_param.server, u"127.0.0.1");
    SetSettingText(prop.m_param.user, Wide(user.c_str()));
    SetSettingText(prop.m_param.password, Wide(password));
    prop.m_param.flag = 1; // the login is kept
    SaveConnDocs(&documents, key);

    // The settings: the download folder, transcoded clips beside their
    // sources, the queue starting by itself.
    CSharedSettings settings;
    LoadSettings(settings, key);
    settings.Change([&](AppSettings& s) {
        SetSettingText(s.DestDirForDL, Wide(download.c_str()));
        SetSettingText(s.DestDirForTC, Wide(download.c_str()));
        s.SameDir = 1;
        s.UsePrjDir = 0;
        s.AutoRunWhenTaskChanges = 1;
    });
    SaveSettings(settings, key);
    SetRegDword(key, u"MXF", mxf);
    if (taskList) {
        // Below the main dialog's first place, at the list's own size.
        SetRegDword(key, kTaskListVisible, 1);
        SetRegDword(key, kTaskListLeft, 0);
        SetRegDword(key, kTaskListTop, 360);
        SetRegDword(key, kTaskListRight, 491);
        SetRegDword(key, kTaskListBottom, 600);
    }
    RegCloseKey(key);
    return 0;
}
