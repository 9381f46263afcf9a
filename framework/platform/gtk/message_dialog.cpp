#include <cstdlib>

#include "gtk_platform.hpp"

namespace fw::platform::gtk {
namespace {

struct DialogState {
  std::function<void()> on_closed;
  bool closed = false;
};

void on_response(GtkDialog* dialog, gint, gpointer data) {
  auto* state = static_cast<DialogState*>(data);
  if (state->closed) return;
  state->closed = true;
  g_signal_handlers_disconnect_by_data(dialog, state);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  auto done = std::move(state->on_closed);
  delete state;
  if (done) done();
}

gboolean auto_close(gpointer data) {
  GtkWidget* dialog = static_cast<GtkWidget*>(data);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_object_unref(dialog);
  return G_SOURCE_REMOVE;
}

int autoclose_ms() {
  const char* value = std::getenv("OVFW_DIALOG_AUTOCLOSE_MS");
  if (!value || !*value) return -1;
  char* end = nullptr;
  long ms = std::strtol(value, &end, 10);
  return (*end == '\0' && ms >= 0 && ms < 3600000) ? static_cast<int>(ms) : -1;
}

}  // namespace

void GtkPlatform::show_message(const MessageSpec& spec, std::function<void()> on_closed) {
  // Information kind, one OK button, no parent window.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                             "%s", spec.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  auto* state = new DialogState{std::move(on_closed)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), state);
  gtk_widget_show(dialog);
  if (int ms = autoclose_ms(); ms >= 0) g_timeout_add(static_cast<guint>(ms), auto_close, g_object_ref(dialog));
}

}  // namespace fw::platform::gtk
