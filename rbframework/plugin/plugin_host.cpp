/*
 * Loads a native plugin library, lets it register classes through services it finds by name, and
 * gives the rest of the program its functions and objects. The host's constructor opens the
 * library and calls its entry point with Resolve; while that call runs, a thread-local pointer
 * tells the registration services which host to fill. Afterwards callers bind functions by their
 * declaration text and create objects whose instance bytes are kept here. Strings that plugins
 * build belong to the innermost CallScope of the thread, or to a process-wide list when no scope
 * is open. Registered classes lead to functions inside the library, so they are dropped before it
 * is unloaded.
 */
#include "rbframework/plugin_host.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// Host-owned string handles and objects behind the opaque types of the C interface.
// A handle's bytes, with a NUL after them. A large one (an envelope or a
// decrypted text of many megabytes) is written once from end to end into a
// fresh block: in pages of 2 MiB where the system offers them, that costs a
// page fault per 2 MiB instead of one per 4 KiB, more than the copy itself.
struct RbfStringData {
    explicit RbfStringData(std::string_view text = {}) { assign(text.data(), text.size()); }
    ~RbfStringData() { std::free(data); }
    RbfStringData(const RbfStringData &) = delete;
    RbfStringData &operator=(const RbfStringData &) = delete;

    // Throws std::bad_alloc when there is no room.
    void assign(const char *text, size_t length)
    {
        // Alignment starts at two whole large pages, 4 MiB. A text of 5 MiB gets the advice for
        // its first 4 MiB, and the last part stays in ordinary pages.
        constexpr size_t kLargePage = size_t(2) << 20;
        char *block = nullptr;
        if (length >= 2 * kLargePage) {
            void *aligned = nullptr;
            // This call returns its error instead of setting errno. The block it gives can be
            // released with free, so both branches share one way out.
            if (posix_memalign(&aligned, kLargePage, length + 1) != 0)
                throw std::bad_alloc();
            block = static_cast<char *>(aligned);
#if defined(MADV_HUGEPAGE)
            madvise(block, length / kLargePage * kLargePage, MADV_HUGEPAGE);  // advice only: failure is harmless
#endif
        } else if (length > 0) {
            block = static_cast<char *>(std::malloc(length + 1));
            if (!block)
                throw std::bad_alloc();
        }
        // An empty text leaves the block null, so the handle then holds no memory at all.
        if (block) {
            std::memcpy(block, text, length);
            block[length] = 0;
        }
        // The old bytes go only after the copy: the text may point into this same handle, and a
        // failed allocation leaves the old contents whole.
        std::free(data);
        data = block;
        size = length;
    }
    const char *c_str() const
    {
        // An empty handle has no block, but C callers still get a valid string.
        return data ? data : "";
    }
    std::string_view view() const
    {
        // The length comes from the stored size, so zero bytes inside the text survive here, while
        // a reader of c_str() stops at the first one.
        return {c_str(), size};
    }

    char *data = nullptr;
    size_t size = 0;
};

struct RbfObjectData {
    const RbfClassDefinition *definition;
    // Sized once at creation and not resized afterwards, so the address a plugin obtains holds
    // until the object is deleted.
    std::vector<unsigned char> data;
};

namespace rbf {

namespace {

// The innermost open scope of this thread, or null when none is open.
thread_local CallScope *tCurrentScope = nullptr;
// The host whose entry point is running on this thread. The registration services are plain
// functions without a context argument, so they find their host here.
thread_local PluginHost *tLoading = nullptr;

// Handles made outside any call scope (for instance while a plugin
// registers) live until the process ends.
struct UnscopedHandles {
    // This list is shared by all threads, unlike a scope, which is reached through a thread-local
    // pointer.
    std::mutex mutex;
    std::vector<RbfString> handles;
    ~UnscopedHandles()
    {
        for (RbfString h : handles)
            delete h;
    }
};

UnscopedHandles &Unscoped()
{
    static UnscopedHandles unscoped;
    return unscoped;
}

std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

}  // namespace

// The framework services a plugin resolves by name.
struct HostServices {
    // Outside a load the call is ignored. The host's constructor checks the number once the entry
    // point has returned.
    static void RegisterPluginVersion(int32_t version)
    {
        if (tLoading)
            tLoading->version_ = version;
    }

    // Returns 0 when the class is accepted and -1 when it is refused. Every check comes before the
    // class is added, so a refusal leaves the host unchanged.
    static int32_t PluginRegisterClass(RbfClassDefinition *definition)
    {
        PluginHost *host = tLoading;
        if (!host || !definition || definition->version != RBF_CLASS_DEFINITION_VERSION || !definition->name ||
            !*definition->name)
            return -1;
        if (definition->methodCount > 0 && !definition->methods)
            return -1;
        // The lookups compare declarations without testing for null, so a table with a gap must be
        // refused here.
        for (uint32_t i = 0; i < definition->methodCount; ++i)
            if (!definition->methods[i].function || !definition->methods[i].declaration)
                return -1;
        // Class names are unique within one host, since pluginClass() returns the first match.
        for (const auto &cls : host->classes_)
            if (cls->name() == definition->name)
                return -1;
        host->classes_.push_back(std::make_unique<PluginClass>(definition));
        return 0;
    }

    static const char *StringGetCString(RbfString s) { return s ? s->c_str() : ""; }

    // Null bytes or a length of zero or less give an empty handle, not a null one. The plugin does
    // not own the result: the scope or the process-wide list deletes it.
    static RbfString REALBuildString(const char *bytes, int32_t length)
    {
        auto *handle = new RbfStringData;
        if (bytes && length > 0)
            handle->assign(bytes, static_cast<size_t>(length));
        if (tCurrentScope) {
            tCurrentScope->handles_.push_back(handle);
        } else {
            std::lock_guard<std::mutex> lock(Unscoped().mutex);
            Unscoped().handles.push_back(handle);
        }
        return handle;
    }

    // A null definition skips the class check; with one given, an object of another class yields
    // null.
    static void *RbfGetInstanceData(RbfObject object, RbfClassDefinition *definition)
    {
        if (!object || (definition && definition != object->definition))
            return nullptr;
        return object->data.data();
    }

    // Names must match exactly, and an unknown one gives null. The plugin has to cast the pointer
    // back to the right signature before calling it.
    static void *Resolve(const char *name)
    {
        if (!name)
            return nullptr;
        std::string_view n(name);
        if (n == "RegisterPluginVersion")
            return reinterpret_cast<void *>(&RegisterPluginVersion);
        if (n == "PluginRegisterClass")
            return reinterpret_cast<void *>(&PluginRegisterClass);
        if (n == "StringGetCString")
            return reinterpret_cast<void *>(&StringGetCString);
        if (n == "REALBuildString")
            return reinterpret_cast<void *>(&REALBuildString);
        if (n == "RbfGetInstanceData")
            return reinterpret_cast<void *>(&RbfGetInstanceData);
        return nullptr;
    }
};

// --- PluginObject ------------------------------------------------------------

PluginObject::PluginObject(PluginObject &&other) noexcept : class_(other.class_), object_(other.object_)
{
    // The source gives up the object, so the finalizer runs once.
    other.object_ = nullptr;
}

PluginObject &PluginObject::operator=(PluginObject &&other) noexcept
{
    if (this != &other) {
        // The object held so far must be released while class_ still names its own class.
        reset();
        class_ = other.class_;
        object_ = other.object_;
        other.object_ = nullptr;
    }
    return *this;
}

PluginObject::~PluginObject()
{
    reset();
}

// Clearing the pointer makes a second call harmless, which the destructor relies on after an
// explicit reset.
void PluginObject::reset()
{
    if (object_ && class_)
        class_->releaseObject(object_);
    object_ = nullptr;
}

// --- PluginClass -------------------------------------------------------------

PluginFunction PluginClass::method(std::string_view declaration) const
{
    // The declaration must match the plugin's text character for character, spaces included; among
    // duplicates the first entry wins.
    for (uint32_t i = 0; i < definition_->methodCount; ++i) {
        const RbfMethodEntry &entry = definition_->methods[i];
        if (declaration == entry.declaration)
            return entry.function;
    }
    throw PluginError("The plugin class " + name() + " has no method " + Quoted(declaration));
}

bool PluginClass::hasMethod(std::string_view declaration) const
{
    for (uint32_t i = 0; i < definition_->methodCount; ++i)
        if (declaration == definition_->methods[i].declaration)
            return true;
    return false;
}

RbfObject PluginClass::createObject() const
{
    // The bytes start as zeros. A class that declares a size of 0 still gets one byte, so its data
    // address is not null.
    auto *object =
        new RbfObjectData{definition_, std::vector<unsigned char>(std::max<uint32_t>(definition_->dataSize, 1))};
    // The initializer receives a complete object and can already ask for its instance data.
    if (definition_->initializer)
        definition_->initializer(object);
    return object;
}

void PluginClass::releaseObject(RbfObject object) const
{
    if (!object)
        return;
    // The finalizer still needs the instance bytes, so it runs before the delete.
    if (definition_->finalizer)
        definition_->finalizer(object);
    delete object;
}

PluginObject PluginClass::newObject() const
{
    return PluginObject(this, createObject());
}

void *PluginClass::instanceData(RbfObject object)
{
    return object ? object->data.data() : nullptr;
}

// --- PluginHost --------------------------------------------------------------

PluginHost::PluginHost(const std::string &libraryPath) : path_(libraryPath)
{
    // Clears any error left by an earlier call, so the message below belongs to this load.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the plugin's symbols away from libraries loaded later.
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char *why = dlerror();
        throw PluginError("Cannot load the plugin library " + path_ + ": " + (why ? why : "unknown error"));
    }
    // A constructor that throws does not get its destructor run, so the library is closed here,
    // after the classes. The lambda always throws, and nothing after a call to it is reached.
    auto fail = [this](const std::string &message) {
        classes_.clear();
        dlclose(handle_);
        handle_ = nullptr;
        throw PluginError(message);
    };
    auto entry = reinterpret_cast<RbfPluginMainFn>(dlsym(handle_, "REALPluginMain"));
    if (!entry)
        fail("The plugin library " + path_ + " has no REALPluginMain");

    // Saved and put back so that an entry point may itself load another plugin on the same thread.
    PluginHost *outer = tLoading;
    tLoading = this;
    int32_t result = entry(&HostServices::Resolve);
    tLoading = outer;

    if (result != 0)
        fail("The plugin library " + path_ + " failed to register (code " + std::to_string(result) + ")");
    if (version_ != RBF_PLUGIN_VERSION)
        fail("The plugin library " + path_ + " registered plugin version " + std::to_string(version_) + ", expected " +
             std::to_string(RBF_PLUGIN_VERSION));
    if (classes_.empty())
        fail("The plugin library " + path_ + " registered no class");
}

PluginHost::~PluginHost()
{
    // Done by hand because members are destroyed only after this body, when the library would
    // already be closed.
    classes_.clear();
    if (handle_)
        dlclose(handle_);
}

std::string PluginHost::programFolder()
{
    std::string buffer(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0)
        return ".";
    // readlink adds no terminating NUL, so the returned count sets the length.
    buffer.resize(static_cast<size_t>(n));
    size_t slash = buffer.rfind('/');
    // "/usr/bin/app" gives "/usr/bin"; for "/app" the slash is at 0 and is kept, giving "/".
    return slash == std::string::npos ? "." : buffer.substr(0, slash == 0 ? 1 : slash);
}

std::string PluginHost::libraryPath(const std::string &folder, const std::string &baseName)
{
    return folder + "/lib" + baseName + ".so";
}

const PluginClass &PluginHost::pluginClass(std::string_view name) const
{
    for (const auto &cls : classes_)
        if (cls->name() == name)
            return *cls;
    throw PluginError("The plugin library " + path_ + " registered no class " + Quoted(name));
}

// Splits at the first dot: "Box.open(a.b)" means class "Box" and declaration "open(a.b)".
PluginFunction PluginHost::bind(std::string_view qualifiedText) const
{
    size_t dot = qualifiedText.find('.');
    if (dot == std::string_view::npos)
        throw PluginError("Not a method text: " + Quoted(qualifiedText));
    const PluginClass &cls = pluginClass(qualifiedText.substr(0, dot));
    std::string_view rest = qualifiedText.substr(dot + 1);
    // These two names reach the class's own hooks, which are not in its method table. The result
    // must be cast back to the hook's type before it is called.
    if (rest == "__init" || rest == "__exit") {
        auto fn = rest == "__init" ? cls.definition().initializer : cls.definition().finalizer;
        if (!fn)
            throw PluginError("The plugin class " + cls.name() + " has no " + std::string(rest));
        return reinterpret_cast<PluginFunction>(fn);
    }
    return cls.method(rest);
}

void *PluginHost::symbol(const char *name) const
{
    return handle_ ? dlsym(handle_, name) : nullptr;
}

// --- CallScope -----------------------------------------------------------------

CallScope::CallScope() : previous_(tCurrentScope)
{
    tCurrentScope = this;
}

CallScope::~CallScope()
{
    // The outer scope becomes current again before the handles go. Scopes must therefore end on
    // their own thread, in the reverse order of their creation.
    tCurrentScope = previous_;
    for (RbfString h : handles_)
        delete h;
}

// The bytes are copied, and the handle is valid until this scope ends.
RbfString CallScope::string(std::string_view bytes)
{
    auto *handle = new RbfStringData(bytes);
    handles_.push_back(handle);
    return handle;
}

std::string CallScope::bytes(RbfString handle)
{
    return std::string(view(handle));
}

// The view borrows the handle's memory and must not outlive it; bytes() makes an independent copy.
// A null handle reads as empty.
std::string_view CallScope::view(RbfString handle)
{
    return handle ? handle->view() : std::string_view();
}

}  // namespace rbf
