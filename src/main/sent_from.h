#pragma once

// The calling view of a call that waits for its turn: by then the view may
// show another page, and the call must still be judged by the one that sent it.

#include <memory>

#include "platform/shell.h"

namespace quorvel {

// `view` as it was now: its address is the one read now, and everything else
// is asked of the view itself when asked.
std::shared_ptr<WebView> as_sent_from(std::shared_ptr<WebView> view);

}  // namespace quorvel
