#include <glob.h>
#include <unistd.h>

#include "shell/gtk/gtk_backend.h"

namespace zv::shell::gtk {
namespace {

// A DRM render node that we may open: the engine can render on a GPU.
bool has_render_node() {
  glob_t found{};
  bool usable = false;
  if (glob("/dev/dri/renderD*", 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc && !usable; ++i) {
      usable = access(found.gl_pathv[i], R_OK | W_OK) == 0;
    }
  }
  globfree(&found);
  return usable;
}

}  // namespace

WebKitWebContext* make_web_context(WebKitWebsiteDataManager* manager) {
  // Without a GPU the DMABuf renderer composites every frame through software
  // GL: the first paint comes twice as late and the engine's processes hold
  // some 70 MiB more. The engine reads this before its first web view; a
  // value the user set stays.
  if (!has_render_node()) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The web process runs the remote site's code: confine it (bubblewrap).
  // This must come before the first web process starts.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  return context;
}

}  // namespace zv::shell::gtk
