// A program that starts and collects /bin/true one start at a time, as the
// program starts its children; the tests of child starts run it as their own
// process and send its process group job-control signals meanwhile.
//   start_loop <starts>
// Writes "done <starts>" on standard output at the end, or why a start failed.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/child_process.h"

int main(int argc, char** argv) {
  using namespace quorvel;
  if (argc != 2) return 2;
  const int starts = std::atoi(argv[1]);
  ChildSpec spec;
  spec.program = "/bin/true";
  for (int i = 0; i < starts; ++i) {
    auto child = spawn_child(spec);
    if (!child) {
      std::printf("not started: %s\n", child.error().c_str());
      return 1;
    }
    auto status = child->wait();
    if (!status || status->code != 0) {
      std::printf("failed: %s\n", status ? exit_status_text(*status).c_str() : status.error().c_str());
      return 1;
    }
  }
  std::printf("done %d\n", starts);
  return 0;
}
