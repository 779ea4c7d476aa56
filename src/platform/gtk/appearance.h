#pragma once

namespace quorvel::gtk {

// Light appearance whatever the system's, and the window icon.
void set_up_appearance();

}  // namespace quorvel::gtk
