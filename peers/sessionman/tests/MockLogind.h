#pragma once
// A private system bus (dbus-daemon) with python-dbusmock's logind on it,
// for tests of sleep through logind: the bus's address for the program
// under test, logind's inhibitor list, and PrepareForSleep sent from the
// mock as logind sends it.

#include "peers/sessionman/LineProcess.h"
#include "platform/testing/TempDir.h"

#include <string>
#include <vector>

struct sd_bus;

struct CInhibitor {
    std::string what, who, why, mode;
};

class CMockLogind {
public:
    CMockLogind() = default;
    // Closes the test's connection; the mock and the bus are then killed.
    ~CMockLogind();
    CMockLogind(const CMockLogind&) = delete;
    CMockLogind& operator=(const CMockLogind&) = delete;

    // Starts the bus and the mock and waits until logind's name is owned.
    // False when either did not come; Transcript() then tells why.
    bool Start();
    // The address to give as DBUS_SYSTEM_BUS_ADDRESS.
    const std::string& Address() const { return m_address; }
    std::vector<CInhibitor> Inhibitors();
    // True when the only inhibitor is `who`'s delay of sleep.
    bool HoldsDelayInhibitor(const std::string& who);
    // The signal as logind sends it: true before the machine sleeps, false
    // once it is back. False when the mock did not send it.
    bool PrepareForSleep(bool going);
    std::string Transcript() const;

private:
    CTempDir m_folder;
    CLineProcess m_daemon;
    CLineProcess m_mock;
    std::string m_address;
    std::string m_error;
    sd_bus* m_bus { nullptr };
};
