/*
 * Keeps the GTK settings on a light theme at start and whenever the desktop changes them, and,
 * when built with the icon resource, registers the bundled icons and makes them the default window
 * icon. force_light runs once directly and then from notify handlers on the two settings it reads.
 */
#include "platform/gtk/appearance.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/gtk/gobject_handle.h"

#ifdef QUORVEL_HAS_ICON_RESOURCE
extern "C" void quorvel_icons_register_resource(void);
#endif

namespace quorvel::gtk {
namespace {

constexpr const char* kIconName = "kr.quorvel.desktop";

void force_light(GtkSettings* settings) {
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  if (dark) g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-theme-name", &theme, nullptr);
  if (theme) {
    std::string name = theme;
    g_free(theme);
    // Strips one dark suffix, e.g. "Adwaita-dark" becomes "Adwaita"; a name that is only the
    // suffix is left as it is.
    for (const std::string suffix : {"-dark", ":dark", "-Dark"}) {
      if (name.size() > suffix.size() && name.ends_with(suffix)) {
        g_object_set(settings, "gtk-theme-name", name.substr(0, name.size() - suffix.size()).c_str(), nullptr);
        break;
      }
    }
  }
}

}  // namespace

void set_up_appearance() {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    force_light(settings);
    // The desktop may switch its appearance later; the window stays light.
    auto relight = +[](GtkSettings* changed, GParamSpec*, gpointer) { force_light(changed); };
    // Clearing disconnects the handlers of an earlier call, so calling this again leaves one pair
    // connected; force_light's own writes notify again, but that second pass finds nothing dark
    // and sets nothing.
    static std::vector<SignalHandle> watches;
    watches.clear();
    for (const char* signal : {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"}) {
      watches.emplace_back(settings, g_signal_connect(settings, signal, G_CALLBACK(relight), nullptr));
    }
  }
#ifdef QUORVEL_HAS_ICON_RESOURCE
  quorvel_icons_register_resource();
  if (GdkDisplay* display = gdk_display_get_default()) {
    gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(display), "/kr/quorvel/desktop/icons");
  }
  gtk_window_set_default_icon_name(kIconName);
#endif
}

}  // namespace quorvel::gtk
