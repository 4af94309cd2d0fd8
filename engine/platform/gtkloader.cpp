// GTK 2 loaded at run time with dlopen, its entry points resolved with dlsym.
#include "engine/platform/gtkloader.h"

#include "engine/core/testreset.h"

#include <dlfcn.h>

#define GTKLOADER_DEFINE(name, result, parameters) GtkFn_##name gtkloader_##name;
GTKLOADER_ENTRY_POINTS(GTKLOADER_DEFINE)
#undef GTKLOADER_DEFINE

void* gtkloader_handle;
GdkPixbuf* gtkloader_icon;
int gtkloader_ready;

namespace {

#define GTKLOADER_NAME(name, result, parameters) #name,
constexpr const char* entryPointNames[] = {GTKLOADER_ENTRY_POINTS(GTKLOADER_NAME)};
#undef GTKLOADER_NAME
static_assert(sizeof entryPointNames / sizeof entryPointNames[0] == GTKLOADER_ENTRY_POINT_COUNT);

void clearEntryPoints() {
#define GTKLOADER_CLEAR(name, result, parameters) gtkloader_##name = nullptr;
    GTKLOADER_ENTRY_POINTS(GTKLOADER_CLEAR)
#undef GTKLOADER_CLEAR
}

// Resolves one entry point; false when the library lacks it.
template <typename Pointer> bool resolve(Pointer& pointer, const char* name) {
    void* address = dlsym(gtkloader_handle, name);
    pointer = reinterpret_cast<Pointer>(address);
    return address != nullptr;
}

void gtkloader_reset() {
    // Tests share one process: a loaded library stays loaded (GTK cannot be started twice), but the
    // icon is forgotten and GTK counts as not started.
    gtkloader_icon = nullptr;
    gtkloader_ready = 0;
}
const TestResetHook resetHook(gtkloader_reset);

} // namespace

const char* gtkloader_entryPointName(int index) {
    if (index < 0 || index >= GTKLOADER_ENTRY_POINT_COUNT) return nullptr;
    return entryPointNames[index];
}

int gtkloader_load() {
    if (gtkloader_handle) return 1;
    // GTK cannot be unmapped once it ran (its types stay registered with GObject and it leaves exit
    // handlers behind), so the library stays mapped after dlclose.
    gtkloader_handle = dlopen("libgtk-x11-2.0.so.0", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    if (!gtkloader_handle) return -1;
    clearEntryPoints();
    bool complete = true;
#define GTKLOADER_RESOLVE(name, result, parameters)                                                          \
    if (complete) complete = resolve(gtkloader_##name, #name);
    GTKLOADER_ENTRY_POINTS(GTKLOADER_RESOLVE)
#undef GTKLOADER_RESOLVE
    if (!complete) {
        dlclose(gtkloader_handle);
        gtkloader_handle = nullptr;
        return -1;
    }
    return 0;
}

void gtkloader_unload() {
    gtkloader_releaseIcon();
    if (gtkloader_handle) dlclose(gtkloader_handle);
    gtkloader_handle = nullptr;
    clearEntryPoints();
}

int gtkloader_initCheck(int* argc, char*** argv) {
    if (!gtkloader_handle || !gtkloader_gtk_init_check) return 0;
    return gtkloader_gtk_init_check(argc, argv) ? 1 : 0;
}

void gtkloader_makeIcon(const unsigned char* rgbaPixels, int width, int height) {
    if (!gtkloader_ready || !gtkloader_handle || !rgbaPixels) return;
    gtkloader_releaseIcon();
    gtkloader_icon = gtkloader_gdk_pixbuf_new_from_data(rgbaPixels, GDK_COLORSPACE_RGB, 1, 8, width, height,
                                                        width * 4, nullptr, nullptr);
    if (gtkloader_icon) gtkloader_gtk_window_set_default_icon(gtkloader_icon);
}

void gtkloader_releaseIcon() {
    if (gtkloader_icon && gtkloader_handle) gtkloader_g_object_unref(gtkloader_icon);
    gtkloader_icon = nullptr;
}
