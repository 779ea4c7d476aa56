# What `cmake --install` lays out under the prefix, in the GNUInstallDirs
# directories: the program in CMAKE_INSTALL_BINDIR; its resource directory,
# created empty for whoever ships the runner files, in QUORVEL_INSTALL_RESOURCEDIR
# (CMAKE_INSTALL_LIBDIR/vessora-desktop unless set); and under
# CMAKE_INSTALL_DATADIR what a desktop shows in its launcher: the desktop entry,
# the icon theme's sizes and the AppStream metainfo.
#
# The program finds its resource directory from its own place, by the relative
# path from the one directory to the other that is compiled in, so the prefix
# may change at install time (`--prefix`, DESTDIR) and the program may be moved
# with its directories; an absolute resource directory by its own path.

include(GNUInstallDirs)
set(QUORVEL_INSTALL_RESOURCEDIR "${CMAKE_INSTALL_LIBDIR}/vessora-desktop" CACHE STRING
  "Where the runner files go, relative to the prefix (or absolute)")

set(QUORVEL_APP_ID kr.quorvel.desktop)
# GTK on X11 names the window's class after the program's name (its argv[0]),
# not after the application identifier; the install test reads it back.
set(QUORVEL_WM_CLASS vessora-desktop)

# The path from the program's directory to the resource directory, compiled
# in. It is relative, so that `--prefix`, DESTDIR or a move of the installed
# tree take both directories along: worked out under a stand-in prefix when
# both are relative to the prefix, and from an absolute program directory to
# the resource directory under the configured prefix. An absolute resource
# directory stays where it is whatever the prefix: its path itself goes in.
if(IS_ABSOLUTE "${QUORVEL_INSTALL_RESOURCEDIR}")
  set(QUORVEL_RESOURCE_DIR_FROM_PROGRAM "${QUORVEL_INSTALL_RESOURCEDIR}")
elseif(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  file(RELATIVE_PATH QUORVEL_RESOURCE_DIR_FROM_PROGRAM "${CMAKE_INSTALL_BINDIR}"
    "${CMAKE_INSTALL_PREFIX}/${QUORVEL_INSTALL_RESOURCEDIR}")
else()
  set(QUORVEL_STAND_IN_PREFIX /quorvel-prefix)
  file(RELATIVE_PATH QUORVEL_RESOURCE_DIR_FROM_PROGRAM "${QUORVEL_STAND_IN_PREFIX}/${CMAKE_INSTALL_BINDIR}"
    "${QUORVEL_STAND_IN_PREFIX}/${QUORVEL_INSTALL_RESOURCEDIR}")
endif()
cmake_path(NORMAL_PATH QUORVEL_RESOURCE_DIR_FROM_PROGRAM)
target_compile_definitions(quorvel_program PRIVATE
  QUORVEL_RESOURCE_DIR_FROM_PROGRAM="${QUORVEL_RESOURCE_DIR_FROM_PROGRAM}")

install(TARGETS vessora-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY DESTINATION ${QUORVEL_INSTALL_RESOURCEDIR})

# The desktop entry names the program by its full installed path, so that a
# prefix outside PATH still launches. The prefix is known only when installing
# (`cmake --install --prefix` may change it), so the entry is written then,
# straight into its place: the build tree may be read-only by then. DESTDIR
# stays out of the path.
install(CODE "
  set(QUORVEL_ENTRY_IN [[${CMAKE_SOURCE_DIR}/data/${QUORVEL_APP_ID}.desktop]])
  set(QUORVEL_ENTRY_DIR [[${CMAKE_INSTALL_DATADIR}/applications]])
  set(QUORVEL_BINDIR [[${CMAKE_INSTALL_BINDIR}]])
  set(QUORVEL_WM_CLASS [[${QUORVEL_WM_CLASS}]])
  include([[${CMAKE_SOURCE_DIR}/cmake/desktop_entry.cmake]])
")
install(FILES ${CMAKE_SOURCE_DIR}/data/${QUORVEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The theme's icons, scaled down from the one 512-pixel picture. ImageMagick
# stamps the time into a PNG that it writes at the picture's own size (-strip
# does not remove that), so the time and date chunks are left out: two builds
# give the same files.
find_program(QUORVEL_CONVERT convert REQUIRED)
set(QUORVEL_ICON_SIZES 16 24 32 48 64 128 256 512)
set(QUORVEL_THEME_ICONS)
foreach(size ${QUORVEL_ICON_SIZES})
  set(icon ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/${QUORVEL_APP_ID}.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps
    COMMAND ${QUORVEL_CONVERT} ${CMAKE_SOURCE_DIR}/icons/icon.png -resize ${size}x${size} -strip
            -define png:exclude-chunks=date,time PNG32:${icon}
    DEPENDS ${CMAKE_SOURCE_DIR}/icons/icon.png
    VERBATIM)
  list(APPEND QUORVEL_THEME_ICONS ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(quorvel_theme_icons ALL DEPENDS ${QUORVEL_THEME_ICONS})
# What is installed is made with the program, also when only the program is
# built (`--target vessora-desktop`, as scripts/run does).
add_dependencies(vessora-desktop quorvel_theme_icons)
