# One static library per source folder, each linking only the floors below it:
#
#   quorvel_platform (+ quorvel_gtk)  <  quorvel_config  <  quorvel_runner, quorvel_feedback  <  quorvel_main
#
# A library sees its own folder and those of the libraries it links, each
# through an include directory that holds only that folder, so an include of a
# higher floor does not compile.

function(quorvel_floor target folder)
  set(root ${CMAKE_BINARY_DIR}/floors/${folder})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

function(quorvel_folder_sources out folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

quorvel_folder_sources(PLATFORM_SOURCES platform)
add_library(quorvel_platform STATIC ${PLATFORM_SOURCES})
quorvel_floor(quorvel_platform platform)
target_link_libraries(quorvel_platform PUBLIC nlohmann_json::nlohmann_json Threads::Threads CURL::libcurl
  PkgConfig::SODIUM PkgConfig::GLIB)

if(QUORVEL_GTK)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk4 webkitgtk-6.0)
  # GLib's gmodule-2.0 (which GTK requires) asks for --export-dynamic, so that
  # GtkBuilder can find signal handlers by name in the executable. We build no
  # interface from builder files; exporting every symbol would only make the
  # program bigger and slower to load.
  get_target_property(QUORVEL_WEBKIT_LINK_OPTIONS PkgConfig::WEBKIT INTERFACE_LINK_OPTIONS)
  if(QUORVEL_WEBKIT_LINK_OPTIONS)
    list(REMOVE_ITEM QUORVEL_WEBKIT_LINK_OPTIONS "-Wl,--export-dynamic")
    set_target_properties(PkgConfig::WEBKIT PROPERTIES INTERFACE_LINK_OPTIONS "${QUORVEL_WEBKIT_LINK_OPTIONS}")
  endif()
  file(GLOB GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/gtk/*.cpp)
  add_library(quorvel_gtk STATIC ${GTK_SOURCES})
  target_link_libraries(quorvel_gtk PUBLIC quorvel_platform PkgConfig::WEBKIT)
endif()

quorvel_folder_sources(CONFIG_SOURCES config)
add_library(quorvel_config STATIC ${CONFIG_SOURCES})
quorvel_floor(quorvel_config config)
target_compile_definitions(quorvel_config PUBLIC QUORVEL_SERVICE_ORIGIN="${SERVICE_ORIGIN}"
  QUORVEL_UPDATER_PUBKEY="${UPDATER_PUBKEY}")
target_link_libraries(quorvel_config PUBLIC quorvel_platform PkgConfig::BROTLI)

quorvel_folder_sources(RUNNER_SOURCES runner)
add_library(quorvel_runner STATIC ${RUNNER_SOURCES})
quorvel_floor(quorvel_runner runner)
find_package(simdjson 3 REQUIRED)
target_link_libraries(quorvel_runner PUBLIC quorvel_config PRIVATE simdjson::simdjson)

quorvel_folder_sources(FEEDBACK_SOURCES feedback)
add_library(quorvel_feedback STATIC ${FEEDBACK_SOURCES})
quorvel_floor(quorvel_feedback feedback)
target_link_libraries(quorvel_feedback PUBLIC quorvel_config PRIVATE simdjson::simdjson)

# The entry point and the shell set-up it shares with the window tests need GTK.
quorvel_folder_sources(MAIN_SOURCES main)
quorvel_folder_sources(COMMAND_SOURCES main/commands)
list(APPEND MAIN_SOURCES ${COMMAND_SOURCES})
list(FILTER MAIN_SOURCES EXCLUDE REGEX "/src/main/(main|program_shell)\\.cpp$")
add_library(quorvel_main STATIC ${MAIN_SOURCES})
quorvel_floor(quorvel_main main)
target_link_libraries(quorvel_main PUBLIC quorvel_runner quorvel_feedback)

# Everything but the GTK shell and the entry point: the code the unit tests link.
add_library(quorvel_core INTERFACE)
target_link_libraries(quorvel_core INTERFACE quorvel_main)

if(QUORVEL_GTK)
  add_library(quorvel_program STATIC ${CMAKE_SOURCE_DIR}/src/main/program_shell.cpp)
  target_link_libraries(quorvel_program PUBLIC quorvel_main quorvel_gtk)
  add_executable(vessora-desktop ${CMAKE_SOURCE_DIR}/src/main/main.cpp)
  target_link_libraries(vessora-desktop PRIVATE quorvel_program)
endif()
