// Where the engine's plugin library lies: the one path the program binds at
// start and the tests load. Plain C++, so that the engine's tests can use it.
#pragma once

#include <rbframework/plugin_host.h>

#include <string>

namespace sentorive {

// <folder>/libquorvaneplugin.so
inline std::string PluginLibraryPath(const std::string &folder)
{
    return rbf::PluginHost::libraryPath(folder, "quorvaneplugin");
}

}  // namespace sentorive
