# Run by `cmake --install` (see install.cmake): writes the desktop entry, with
# Exec naming the program by its full installed path, into its installed
# place. Given: QUORVEL_ENTRY_IN, QUORVEL_ENTRY_DIR and QUORVEL_BINDIR (each
# relative to the prefix, or absolute) and QUORVEL_WM_CLASS;
# CMAKE_INSTALL_PREFIX is the prefix of this install, without DESTDIR, since
# that is where the entry will be read.

set(program "${QUORVEL_BINDIR}/vessora-desktop")
if(NOT IS_ABSOLUTE "${program}")
  set(program "${CMAKE_INSTALL_PREFIX}/${program}")
endif()
cmake_path(NORMAL_PATH program)
# The Exec key's own quoting: a path holding a reserved character is put in
# double quotes, with " ` $ and \ escaped by a backslash; as a string value the
# line then doubles each backslash. A % is a field code unless doubled.
if(program MATCHES "[^-A-Za-z0-9_./+,=:@]")
  string(REGEX REPLACE "([\"`$\\])" "\\\\\\1" program "${program}")
  string(REPLACE "\\" "\\\\" program "\"${program}\"")
endif()
string(REPLACE "%" "%%" QUORVEL_PROGRAM "${program}")

set(entry_dir "${QUORVEL_ENTRY_DIR}")
if(NOT IS_ABSOLUTE "${entry_dir}")
  set(entry_dir "${CMAKE_INSTALL_PREFIX}/${entry_dir}")
endif()
get_filename_component(entry_name "${QUORVEL_ENTRY_IN}" NAME)
set(entry "$ENV{DESTDIR}${entry_dir}/${entry_name}")
cmake_path(NORMAL_PATH entry)
message(STATUS "Installing: ${entry}")
configure_file("${QUORVEL_ENTRY_IN}" "${entry}" @ONLY NO_SOURCE_PERMISSIONS)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
