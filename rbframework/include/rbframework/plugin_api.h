/*
 * The plugin interface between the program's framework layer and a plugin
 * library (the encryption engine). Plain C so that either side can be built
 * with any compiler.
 *
 * A plugin exports REALPluginMain; the host calls it once with a resolver
 * that answers framework services by name:
 *
 *   "RegisterPluginVersion"  void (*)(int32_t version)
 *   "PluginRegisterClass"    int32_t (*)(RbfClassDefinition *definition)   0 = registered
 *   "StringGetCString"       const char *(*)(RbfString s)   bytes up to the first NUL
 *   "REALBuildString"        RbfString (*)(const char *bytes, int32_t length)
 *   "RbfGetInstanceData"     void *(*)(RbfObject object, RbfClassDefinition *definition)
 *
 * Strings are opaque handles owned by the host: bytes with a length and no
 * text encoding. A by-reference string argument is an RbfString *: the plugin
 * stores a handle it built with REALBuildString there. The host frees every
 * handle made during a call once the call has returned; a plugin never frees
 * a handle.
 *
 * Methods are bound by the host by the text "<class name>." followed by the
 * declaration text of the entry, byte for byte. A method function takes the
 * object first, then its arguments in declaration order: `as string` is
 * RbfString, `byref ... as string` is RbfString *, `as integer` is int32_t,
 * `byref ... as integer` is int32_t *; a result `as integer` is int32_t, `as
 * string` is RbfString.
 */
#ifndef RBFRAMEWORK_PLUGIN_API_H
#define RBFRAMEWORK_PLUGIN_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RBF_PLUGIN_VERSION 9
#define RBF_CLASS_DEFINITION_VERSION 9
#define RBF_FLAG_CONSOLE_SAFE 4

typedef struct RbfStringData *RbfString;
typedef struct RbfObjectData *RbfObject;

typedef void *(*RbfResolver)(const char *serviceName);

typedef struct RbfMethodEntry {
    void (*function)(void); /* cast to the method's own signature by the caller */
    void (*setter)(void);   /* unused by plain methods: NULL */
    const char *declaration;
    uint32_t flags;
} RbfMethodEntry;

/* Property, event and constant entries: the engine registers none, the host
 * only needs their counts. */
typedef struct RbfPropertyEntry {
    const char *declaration;
    uint32_t flags;
} RbfPropertyEntry;
typedef struct RbfEventEntry {
    const char *declaration;
    uint32_t flags;
} RbfEventEntry;
typedef struct RbfConstantEntry {
    const char *declaration;
    const char *value;
    uint32_t flags;
} RbfConstantEntry;

typedef struct RbfClassDefinition {
    uint32_t version; /* RBF_CLASS_DEFINITION_VERSION */
    const char *name;
    const char *superName; /* NULL: no superclass */
    uint32_t dataSize;     /* bytes of instance data per object */
    void (*initializer)(RbfObject);
    void (*finalizer)(RbfObject);
    RbfPropertyEntry *properties;
    uint32_t propertyCount;
    RbfMethodEntry *methods;
    uint32_t methodCount;
    RbfEventEntry *events;
    uint32_t eventCount;
    RbfEventEntry *eventInstances;
    uint32_t eventInstanceCount;
    const char *interfaces;
    RbfConstantEntry *constants;
    uint32_t constantCount;
    uint32_t flags;
    RbfPropertyEntry *sharedProperties;
    uint32_t sharedPropertyCount;
    RbfMethodEntry *sharedMethods;
    uint32_t sharedMethodCount;
} RbfClassDefinition;

typedef int32_t (*RbfPluginMainFn)(RbfResolver resolver);

#ifdef __cplusplus
}
#endif

#endif
