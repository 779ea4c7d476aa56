# One static library per source folder, each linking only the floors below it:
#
#   quorvel_platform (+ quorvel_gtk)  <  quorvel_config  <  quorvel_runner, quorvel_feedback  <  quorvel_main
#
# Every target includes from src/ itself, so that compiler messages name the
# files under src/. What keeps a floor from including a higher one is a
# directory searched before src/ that holds, for each header of the floors
# that are not below it, a header of the same name that stops the compile with
# #error. An upward include thus finds that stand-in first and fails, naming
# both floors; an include of a lower floor finds no stand-in and reaches src/.

set(QUORVEL_FLOORS_ABOVE_platform config runner feedback main)
set(QUORVEL_FLOORS_ABOVE_config runner feedback main)
set(QUORVEL_FLOORS_ABOVE_runner feedback main)
set(QUORVEL_FLOORS_ABOVE_feedback runner main)
set(QUORVEL_FLOORS_ABOVE_main)

# Written anew at each configure: a header added or removed (the glob sees it)
# changes the stand-ins. A stand-in is never part of a build that compiles, so
# rewriting them rebuilds nothing.
set(QUORVEL_FLOOR_CHECKS ${CMAKE_BINARY_DIR}/floor-checks)
file(REMOVE_RECURSE ${QUORVEL_FLOOR_CHECKS})
foreach(folder platform config runner feedback main)
  file(MAKE_DIRECTORY ${QUORVEL_FLOOR_CHECKS}/${folder})
  foreach(above ${QUORVEL_FLOORS_ABOVE_${folder}})
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/${above}/*.h)
    foreach(header ${headers})
      file(WRITE ${QUORVEL_FLOOR_CHECKS}/${folder}/${header}
        "#error \"src/${folder} may not include ${header}: src/${above} is not a floor below it\"\n")
    endforeach()
  endforeach()
endforeach()

# A relative include that climbs out of its folder ("../runner/runner_host.h")
# is found beside the including file before any search directory, where no
# stand-in can stop it. Such includes are refused before the target compiles,
# by a look through its files (again whenever one of them changes).
set(QUORVEL_INCLUDE_CHECKS ${CMAKE_BINARY_DIR}/include-checks)
function(quorvel_refuse_relative_includes target)
  set(files)
  foreach(file ${ARGN})
    if(NOT IS_ABSOLUTE "${file}")
      get_target_property(dir ${target} SOURCE_DIR)
      set(file "${dir}/${file}")
    endif()
    list(APPEND files "${file}")
  endforeach()
  list(JOIN files "\n" lines)
  file(CONFIGURE OUTPUT ${QUORVEL_INCLUDE_CHECKS}/${target}.files CONTENT "${lines}\n")
  add_custom_command(OUTPUT ${QUORVEL_INCLUDE_CHECKS}/${target}.checked
    COMMAND ${CMAKE_COMMAND} -DLIST=${QUORVEL_INCLUDE_CHECKS}/${target}.files
            -P ${CMAKE_SOURCE_DIR}/cmake/relative_includes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${QUORVEL_INCLUDE_CHECKS}/${target}.checked
    DEPENDS ${files} ${QUORVEL_INCLUDE_CHECKS}/${target}.files ${CMAKE_SOURCE_DIR}/cmake/relative_includes.cmake
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${QUORVEL_INCLUDE_CHECKS}/${target}.checked)
  add_dependencies(${target} ${target}_includes)
endfunction()

# Puts the floor's check before every other include directory of the target:
# for a floor's library and for whatever else (tests) must keep to that floor.
# Its sources, and any further files named, are looked through for relative
# includes.
function(quorvel_keep_to_floor target folder)
  target_include_directories(${target} BEFORE PRIVATE ${QUORVEL_FLOOR_CHECKS}/${folder})
  get_target_property(sources ${target} SOURCES)
  quorvel_refuse_relative_includes(${target} ${sources} ${ARGN})
endfunction()

function(quorvel_floor target folder)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.h)
  quorvel_keep_to_floor(${target} ${folder} ${headers})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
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
  quorvel_keep_to_floor(quorvel_gtk platform)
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
