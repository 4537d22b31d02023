// Marks a C entry point that the plugin library exports. Everything else in
// the engine is built with hidden visibility and stays inside the library.
#pragma once

#ifdef __cplusplus
#define QORV_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define QORV_EXPORT __attribute__((visibility("default")))
#endif
