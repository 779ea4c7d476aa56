#pragma once

// A window-test program's own folders, so that two of them started together
// never meet: WebKit names its bus proxies' sockets in the runtime folder
// after the clock, and keeps its sandboxes' files in the cache folder.

namespace quorvel::gtk::testing {

// Call first in main, before anything reads the environment. Points HOME, the
// XDG folders (XDG_RUNTIME_DIR among them) and TMPDIR at fresh folders of this
// program's own, and removes them once the program and every process it
// started have ended: the engine's processes outlive the window that started
// them, and may still write into the data folders of tests that have ended.
// The program goes on in a child; the calling process waits for it and for
// its descendants, and ends with the child's status.
void run_in_private_dirs();

}  // namespace quorvel::gtk::testing
