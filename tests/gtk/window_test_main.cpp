// The main of the window-test programs that need nothing before their tests
// but folders of their own.

#include <gtest/gtest.h>

#include "private_dirs.h"

int main(int argc, char** argv) {
  quorvel::gtk::testing::run_in_private_dirs();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
