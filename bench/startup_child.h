#pragma once

// What every start-up bench child does besides opening its window: one line
// "loaded" on standard output when its page has finished loading, and a quiet
// exit on SIGTERM, so that the driver can measure the idle process tree first.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <csignal>
#include <cstdio>

namespace quorvel::bench {

inline void report_load_finished(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     std::puts("loaded");
                     std::fflush(stdout);
                   }),
                   nullptr);
}

// For a window that does not already end its application on SIGTERM.
inline void quit_on_sigterm(GApplication* application) {
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer data) {
        g_application_quit(G_APPLICATION(data));
        return gboolean(G_SOURCE_REMOVE);
      },
      application);
}

}  // namespace quorvel::bench
