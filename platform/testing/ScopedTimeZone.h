#pragma once
// A time zone for the scope of a test: TZ set (and read again with tzset),
// the earlier value, or none, put back at the end. Child processes started
// meanwhile (a test server) inherit the zone.

#include <cstdlib>
#include <ctime>
#include <string>

class CScopedTimeZone {
public:
    explicit CScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            m_had = true;
            m_old = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~CScopedTimeZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    CScopedTimeZone(const CScopedTimeZone&) = delete;
    CScopedTimeZone& operator=(const CScopedTimeZone&) = delete;

private:
    bool m_had { false };
    std::string m_old;
};
