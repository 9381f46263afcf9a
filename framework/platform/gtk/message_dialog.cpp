/*
 * Shows a message box without blocking: show_message() returns once the dialog is up, and the main
 * loop later delivers the answer to on_response(), which destroys the dialog, frees the heap-held
 * DialogState and calls on_closed. A delay set through the test hook makes a timer answer with OK.
 */
#include <algorithm>
#include <atomic>

#include "fw/test_hooks.hpp"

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
  // Disconnected before the destroy, so no further response can reach the state about to be
  // deleted.
  g_signal_handlers_disconnect_by_data(dialog, state);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Moved out because the state is deleted before the call; running it last lets the callback open
  // another dialog.
  auto done = std::move(state->on_closed);
  delete state;
  if (done) done();
}

// The timeout holds its own reference to the dialog, released when the source goes.
gboolean auto_close(gpointer data) {
  // If the user answered first, the dialog is destroyed but still allocated, and with its handler
  // disconnected this response has no effect.
  gtk_dialog_response(GTK_DIALOG(data), GTK_RESPONSE_OK);
  return G_SOURCE_REMOVE;
}

std::atomic<int> g_autoclose_ms{-1};  // set by test builds only

int autoclose_ms() { return g_autoclose_ms.load(); }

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
  if (int ms = autoclose_ms(); ms >= 0)
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), auto_close, g_object_ref(dialog), g_object_unref);
}

}  // namespace fw::platform::gtk

namespace fw::test_hooks {

void close_message_boxes_after(std::chrono::milliseconds delay) {
  // A negative delay becomes 0, as -1 stands for no automatic closing.
  platform::gtk::g_autoclose_ms.store(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, delay.count())));
}

}  // namespace fw::test_hooks
