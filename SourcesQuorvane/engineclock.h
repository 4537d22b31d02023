// The engine's view of the local date and time.
//
// Every date the engine uses (year suffix of key files, time stamps, the
// message identifier) comes from EngineLocalTime(). Tests that link the
// engine statically can replace the source to get fixed dates; the plugin
// library never exposes this and always uses the host's local time.
#pragma once

#include <ctime>

namespace quorvane {

using LocalTimeSource = std::tm (*)();

// The current local time (host clock, or the test source when one is set).
std::tm EngineLocalTime();

// Replaces the clock for tests; nullptr restores the host clock.
void SetLocalTimeSourceForTesting(LocalTimeSource source);

}  // namespace quorvane
