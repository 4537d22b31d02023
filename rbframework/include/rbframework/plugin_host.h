// The plugin host: loads a plugin library, runs its REALPluginMain with the
// framework's services, keeps the classes it registers, binds methods by
// their declaration texts and makes and releases objects. Plain C++ (no Qt).
//
//   rbf::PluginHost host(rbf::PluginHost::libraryPath(rbf::programFolder(), "quorvaneplugin"));
//   auto sha1 = host.bind<void (*)(RbfObject, RbfString, RbfString *)>(
//       "QuorvaneClass.RBSha1 (donnees as String, ByRef resultat as string)");
//   rbf::PluginObject object = host.pluginClass("QuorvaneClass").newObject();
//   {
//       rbf::CallScope scope;                      // frees the handles of this call
//       RbfString result = nullptr;
//       sha1(object.get(), scope.string("abc"), &result);
//       std::string digest = rbf::CallScope::bytes(result);
//   }
//
// Loading and binding failures (missing library, no REALPluginMain, a
// registration refused, a declaration text not found) throw PluginError with
// a clear message, at start rather than at the first call. Objects and bound
// functions must not outlive the host that made them (it unloads the library).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "rbframework/plugin_api.h"

namespace rbf {

class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using PluginFunction = void (*)(void);

class PluginClass;

// An object of a plugin class; released (finalizer called) when it goes away.
class PluginObject {
public:
    PluginObject() = default;
    PluginObject(PluginObject &&other) noexcept;
    PluginObject &operator=(PluginObject &&other) noexcept;
    PluginObject(const PluginObject &) = delete;
    PluginObject &operator=(const PluginObject &) = delete;
    ~PluginObject();

    RbfObject get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset();

private:
    friend class PluginClass;
    PluginObject(const PluginClass *cls, RbfObject object) : class_(cls), object_(object) {}
    const PluginClass *class_ = nullptr;
    RbfObject object_ = nullptr;
};

// A class registered by a plugin.
class PluginClass {
public:
    explicit PluginClass(const RbfClassDefinition *definition) : definition_(definition) {}

    const RbfClassDefinition &definition() const { return *definition_; }
    std::string name() const { return definition_->name ? definition_->name : ""; }

    // The method whose declaration text is exactly `declaration`, byte for
    // byte; throws PluginError when the class has none.
    PluginFunction method(std::string_view declaration) const;
    template <class Fn>
    Fn method(std::string_view declaration) const
    {
        return reinterpret_cast<Fn>(method(declaration));
    }
    bool hasMethod(std::string_view declaration) const;

    // Objects with zeroed instance data of the declared size; the class's
    // initializer runs on creation and its finalizer on release.
    PluginObject newObject() const;
    RbfObject createObject() const;
    void releaseObject(RbfObject object) const;
    static void *instanceData(RbfObject object);

private:
    const RbfClassDefinition *definition_;
};

// A loaded plugin library.
class PluginHost {
public:
    explicit PluginHost(const std::string &libraryPath);
    ~PluginHost();
    PluginHost(const PluginHost &) = delete;
    PluginHost &operator=(const PluginHost &) = delete;

    // The folder of the running program (without a final "/").
    static std::string programFolder();
    // folder + "/lib" + baseName + ".so"
    static std::string libraryPath(const std::string &folder, const std::string &baseName);

    const std::string &path() const { return path_; }
    int32_t pluginVersion() const { return version_; }
    const std::vector<std::unique_ptr<PluginClass>> &classes() const { return classes_; }

    // The class registered under `name`; throws PluginError when none.
    const PluginClass &pluginClass(std::string_view name) const;

    // Binds "<class>.<declaration text>", or "<class>.__init" / "<class>.__exit"
    // for the initializer and finalizer; throws PluginError when not found.
    PluginFunction bind(std::string_view qualifiedText) const;
    template <class Fn>
    Fn bind(std::string_view qualifiedText) const
    {
        return reinterpret_cast<Fn>(bind(qualifiedText));
    }

    // A symbol the library exports, or nullptr.
    void *symbol(const char *name) const;

private:
    friend struct HostServices;
    std::string path_;
    void *handle_ = nullptr;
    int32_t version_ = -1;
    std::vector<std::unique_ptr<PluginClass>> classes_;
};

// String handles made while a scope is the current one of its thread are
// freed when it ends (scopes nest). Make one around each plugin call and read
// the results before it ends.
class CallScope {
public:
    CallScope();
    ~CallScope();
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

    // A new handle holding these bytes (any bytes, NUL included).
    RbfString string(std::string_view bytes);
    // The bytes of a handle; "" for a null handle.
    static std::string bytes(RbfString handle);
    // The same without a copy: valid while the handle lives (until the end
    // of the scope that holds it).
    static std::string_view view(RbfString handle);

private:
    friend struct HostServices;
    CallScope *previous_;
    std::vector<RbfString> handles_;
};

}  // namespace rbf
