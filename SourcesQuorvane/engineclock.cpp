/*
 * Local time comes from a replaceable function pointer held in an atomic, or from the host clock
 * while that pointer is null.
 */
#include "engineclock.h"

#include <atomic>

namespace quorvane {

namespace {
std::atomic<LocalTimeSource> gSource{nullptr};
}

std::tm EngineLocalTime()
{
    if (LocalTimeSource source = gSource.load())
        return source();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void SetLocalTimeSourceForTesting(LocalTimeSource source)
{
    gSource.store(source);
}

}  // namespace quorvane
