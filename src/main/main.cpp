/*
 * Runs the program shell with the identifier, a user data directory named by it, and resources.
 */
#include <string>

#include "config/app_config.h"
#include "main/program_shell.h"
#include "platform/gtk/gtk_shell.h"

int main() {
  using namespace quorvel;
  quorvel::run_program(
      {std::string(kIdentifier), gtk::user_data_dir() / std::string(kIdentifier), program_resource_dir()});
}
