// Fixes the local date and time that the statically linked engine sees, for
// the life of the object (the plugin library always uses the host clock).
// Clocks nest: when an inner one ends, the outer date holds again.
//
//   ScopedEngineClock clock(2013, 3, 5, 9, 7, 4);   // 5 March 2013, 09:07:04
#pragma once

#include <ctime>

#include "engineclock.h"

namespace testsupport {

class ScopedEngineClock {
public:
    ScopedEngineClock(int year, int month, int day, int hour = 12, int minute = 0, int second = 0)
    {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        previous_ = Fixed();
        hadPrevious_ = Active();
        Fixed() = t;
        Active() = true;
        quorvane::SetLocalTimeSourceForTesting(&Now);
    }
    ~ScopedEngineClock()
    {
        Fixed() = previous_;
        Active() = hadPrevious_;
        if (!hadPrevious_)
            quorvane::SetLocalTimeSourceForTesting(nullptr);
    }
    ScopedEngineClock(const ScopedEngineClock &) = delete;
    ScopedEngineClock &operator=(const ScopedEngineClock &) = delete;

private:
    static bool &Active()
    {
        static bool active = false;
        return active;
    }
    static std::tm &Fixed()
    {
        static std::tm fixed{};
        return fixed;
    }
    static std::tm Now() { return Fixed(); }

    std::tm previous_{};
    bool hadPrevious_ = false;
};

}  // namespace testsupport
