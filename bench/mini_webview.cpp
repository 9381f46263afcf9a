// The floor for this stack: the smallest GTK 3 + WebKitGTK program that shows a
// trivial page, with the same rendering policy as the shell (software unless
// OVFW_GPU=1). Start-up and memory figures of the app are read against it.
//
//   ovbench-mini [title [url]]   the window title (default "ovbench-mini"); a page to
//                                load instead of the trivial one (for experiments)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* title = argc > 1 ? argv[1] : "ovbench-mini";

  WebKitSettings* settings = webkit_settings_new();
  const char* gpu = std::getenv("OVFW_GPU");
  webkit_settings_set_hardware_acceleration_policy(settings, gpu && std::strcmp(gpu, "1") == 0
                                                                 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);

  if (argc > 2) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[2]);
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><html><head><meta charset=utf-8><title>ovbench-mini</title></head>"
                            "<body style='font-family:sans-serif'><h1>Hello</h1><p>A trivial page.</p></body></html>",
                              "about:blank");
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
