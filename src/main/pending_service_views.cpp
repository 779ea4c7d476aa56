// Stand-in until the service views land: nothing to lay out yet.
#include "main/service_views.h"

namespace quorvel {

__attribute__((weak)) void relayout_service_views(Window&, WindowEventKind) {}

}  // namespace quorvel
