#pragma once

// The built plugin for GStreamer in this test program and the gst-launch-1.0 it runs.
#include <gst/gst.h>

#include <cstdlib>
#include <mutex>

namespace cinlume::test {

// Points GStreamer at the build folder's plugin, with a registry of the tests' own, scanned in
// this process (a sanitized build's plugin cannot be loaded by the unsanitized scanner helper).
// Child processes inherit it.
inline void use_built_plugin() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::setenv("GST_PLUGIN_PATH", CINLUME_GST_PLUGIN_DIR, 1);
        ::setenv("GST_REGISTRY", CINLUME_GST_REGISTRY, 1);
        ::setenv("GST_REGISTRY_FORK", "no", 1);
    });
}

// use_built_plugin, then GStreamer in this process.
inline void init_gstreamer() {
    use_built_plugin();
#ifdef CINLUME_SANITIZED
    // Only the built plugin: the system's plugins (camera drivers, font libraries) leak at load,
    // which the leak checker would report against these tests. The harness needs no other.
    ::setenv("GST_PLUGIN_SYSTEM_PATH_1_0", CINLUME_GST_PLUGIN_DIR, 1);
#endif
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

}  // namespace cinlume::test
