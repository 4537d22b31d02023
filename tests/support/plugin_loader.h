// The built plugin library, loaded once per test process through the
// plugin host (the executable must link rbf_plugin).
//
//   rbf::PluginHost &host = testsupport::QuorvanePlugin();
//   auto sha1 = host.bind<testsupport::quorvane::Sha1Fn>(
//       std::string("QuorvaneClass.") + testsupport::quorvane::kSha1);
#pragma once

#include <cstdlib>
#include <string>

#include "program/PluginPath.h"
#include "rbframework/plugin_host.h"

namespace testsupport {

// SENTORIVE_BIN_DIR/libquorvaneplugin.so (the folder the build puts it in);
// without the variable, <build>/Sentorive/bin beside the <build>/tests or
// <build>/bench folder of the running executable.
inline std::string QuorvanePluginPath()
{
    const char *bin = std::getenv("SENTORIVE_BIN_DIR");
    std::string folder = bin ? bin : rbf::PluginHost::programFolder() + "/../Sentorive/bin";
    return sentorive::PluginLibraryPath(folder);
}

// The plugin, loaded on first use and kept until the process ends.
inline rbf::PluginHost &QuorvanePlugin()
{
    static rbf::PluginHost host(QuorvanePluginPath());
    return host;
}

}  // namespace testsupport
