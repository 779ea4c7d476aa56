#pragma once

// The one web context and network session of the shell, shared by its views,
// with the local app protocol registered on them.

#include <webkit/webkit.h>

#include "platform/gtk/gobject_handle.h"

namespace quorvel::gtk {

class ShellApp;

void set_up_web_engine(ShellApp& shell, GObjectHandle<WebKitWebContext>& context,
                       GObjectHandle<WebKitNetworkSession>& session);

}  // namespace quorvel::gtk
