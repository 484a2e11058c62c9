// The benchmark's baselines: a bare WebKitGTK window, the same size as the
// program's main window, opened maximised on the page given as the last
// argument, and nothing else; the page reports its own first paint.
//
//   zv_bench_window URL               the engine's defaults: its own default
//                                     web context and default settings
//   zv_bench_window --as-program URL  a web context made by the program's
//                                     own code (the renderer it picks for the
//                                     machine, the web process sandboxed):
//                                     what the engine so set up costs, without
//                                     the rest of the program
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

#include "shell/gtk/gtk_backend.h"

int main(int argc, char** argv) {
  bool as_program = argc == 3 && std::strcmp(argv[1], "--as-program") == 0;
  if (argc != 2 && !as_program) {
    std::fprintf(stderr, "usage: %s [--as-program] URL\n", argv[0]);
    return 2;
  }
  const char* url = argv[argc - 1];
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);
  GtkWidget* view = nullptr;
  if (as_program) {
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(nullptr);
    WebKitWebContext* context = zv::shell::gtk::make_web_context(manager);
    g_object_unref(manager);
    view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    g_object_unref(context);
  } else {
    view = webkit_web_view_new();
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_window_maximize(GTK_WINDOW(window));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
