// The private system bus and the mock logind of the sleep tests.

#include "peers/sessionman/tests/MockLogind.h"

#include "platform/testing/WaitUntil.h"

#include <systemd/sd-bus.h>

#include <optional>

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";

// Everyone may own, send and receive: the bus lives in the test's folder.
std::string BusConfig(const std::string& socket)
{
    // A bus of type system denies by default, so owning a name and each of the four message types
    // needs its own allow rule. Without them the mock could not take logind's name and the test's
    // calls would be refused.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>system</type><listen>unix:path="
        + socket
        + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
          "<allow user=\"*\"/><allow own=\"*\"/>"
          "<allow send_type=\"method_call\"/><allow send_type=\"signal\"/>"
          "<allow send_type=\"method_return\"/><allow send_type=\"error\"/>"
          "<allow receive_type=\"method_call\"/><allow receive_type=\"signal\"/>"
          "<allow receive_type=\"method_return\"/><allow receive_type=\"error\"/>"
          "</policy></busconfig>\n";
}

} // namespace

CMockLogind::~CMockLogind()
{
    if (m_bus != nullptr)
        sd_bus_flush_close_unref(m_bus);
}

bool CMockLogind::Start()
{
    const std::string config = m_folder.Narrow("system.conf");
    WriteWholeFile(config, BusConfig(m_folder.Narrow("system_bus_socket")));
    // With --nofork the daemon stays the very process that m_daemon started, and --print-address=1
    // puts its address on standard output, where WaitLine picks it up below.
    if (!m_daemon.Start("/usr/bin/dbus-daemon", { "--nofork", "--print-address=1", "--config-file=" + config })) {
        m_error = "dbus-daemon did not start";
        return false;
    }
    const std::optional<std::string> address = m_daemon.WaitLine("unix:");
    if (!address) {
        m_error = "dbus-daemon gave no address";
        return false;
    }
    m_address = *address;
    // --system makes the mock connect to the system bus, and the variable turns that into the
    // private one, so the machine's own logind is left alone.
    if (!m_mock.Start("/usr/bin/python3", { "-m", "dbusmock", "--template", "logind", "--system" },
            { { "DBUS_SYSTEM_BUS_ADDRESS", m_address } })) {
        m_error = "python-dbusmock did not start";
        return false;
    }
    // Address and client mode must be set before sd_bus_start. Client mode makes sd-bus say Hello
    // first, which a message bus demands before any other call. If a later step fails, m_bus is
    // already set and the destructor releases it.
    if (sd_bus_new(&m_bus) < 0 || sd_bus_set_address(m_bus, m_address.c_str()) < 0 || sd_bus_set_bus_client(m_bus, 1) < 0
        || sd_bus_start(m_bus) < 0) {
        m_error = "no connection to the private bus";
        return false;
    }
    // A started mock has not yet claimed its name, so the bus is asked repeatedly. A failed call
    // leaves has at 0 and counts as "not yet".
    const bool owned = WaitUntil([&] {
        sd_bus_message* reply = nullptr;
        int has = 0;
        if (sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", nullptr, &reply, "s", kLogind)
            >= 0)
            sd_bus_message_read(reply, "b", &has);
        sd_bus_message_unref(reply);
        return has != 0;
    });
    if (!owned)
        m_error = "the mock logind never came";
    return owned;
}

std::vector<CInhibitor> CMockLogind::Inhibitors()
{
    std::vector<CInhibitor> list;
    sd_bus_message* reply = nullptr;
    // A failed call gives the same empty list as a logind without inhibitors.
    if (sd_bus_call_method(m_bus, kLogind, kLogindPath, "org.freedesktop.login1.Manager", "ListInhibitors", nullptr,
            &reply, "")
        < 0)
        return list;
    sd_bus_message_enter_container(reply, 'a', "(ssssuu)");
    const char *what, *who, *why, *mode;
    unsigned uid, pid;
    // The strings read here point into the reply, so each entry is copied into a CInhibitor before
    // the reply is released. The read returns 0 at the end of the array.
    while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0)
        list.push_back(CInhibitor { what, who, why, mode });
    sd_bus_message_unref(reply);
    return list;
}

bool CMockLogind::HoldsDelayInhibitor(const std::string& who)
{
    // A second inhibitor of any kind makes this false, even when the wanted one is in the list.
    const std::vector<CInhibitor> list = Inhibitors();
    return list.size() == 1 && list[0].what == "sleep" && list[0].who == who && list[0].mode == "delay";
}

bool CMockLogind::PrepareForSleep(bool going)
{
    sd_bus_error error {};
    // The arguments after the signature "sssav" are the signal's interface, name and signature,
    // then an array of variants: 1 is its length, "b" the type of its one element. sd-bus takes a
    // boolean as an int, hence 1 or 0.
    const bool sent = sd_bus_call_method(m_bus, kLogind, kLogindPath, "org.freedesktop.DBus.Mock", "EmitSignal", &error,
                          nullptr, "sssav", "org.freedesktop.login1.Manager", "PrepareForSleep", "b", 1, "b",
                          going ? 1 : 0)
        >= 0;
    if (!sent)
        m_error = error.message != nullptr ? error.message : "EmitSignal failed";
    sd_bus_error_free(&error);
    return sent;
}

std::string CMockLogind::Transcript() const
{
    return m_error + "\n-- dbus-daemon:\n" + m_daemon.Transcript() + "\n-- mock logind:\n" + m_mock.Transcript();
}
