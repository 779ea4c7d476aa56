# What `cmake --install` lays out under the prefix: the program in bin/, the
# (empty) resource directory next to it, where the runner files are put by
# whoever ships them, and what a desktop shows in its launcher: the desktop
# entry, the icon theme's sizes and the AppStream metainfo.
#
# The resource directory is found from the executable as ../lib/vessora-desktop,
# so both paths stay literal: a multiarch CMAKE_INSTALL_LIBDIR would break it.

set(QUORVEL_APP_ID kr.quorvel.desktop)
# GTK on X11 names the window's class after the program's name (its argv[0]),
# not after the application identifier; the install test reads it back.
set(QUORVEL_WM_CLASS vessora-desktop)

install(TARGETS vessora-desktop RUNTIME DESTINATION bin)
install(DIRECTORY DESTINATION lib/vessora-desktop)

configure_file(${CMAKE_SOURCE_DIR}/data/${QUORVEL_APP_ID}.desktop
  ${CMAKE_BINARY_DIR}/data/${QUORVEL_APP_ID}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/${QUORVEL_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/${QUORVEL_APP_ID}.metainfo.xml DESTINATION share/metainfo)

# The theme's icons, scaled down from the one 512-pixel picture.
find_program(QUORVEL_CONVERT convert REQUIRED)
set(QUORVEL_ICON_SIZES 16 24 32 48 64 128 256 512)
set(QUORVEL_THEME_ICONS)
foreach(size ${QUORVEL_ICON_SIZES})
  set(icon ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/${QUORVEL_APP_ID}.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps
    COMMAND ${QUORVEL_CONVERT} ${CMAKE_SOURCE_DIR}/icons/icon.png -resize ${size}x${size} -strip PNG32:${icon}
    DEPENDS ${CMAKE_SOURCE_DIR}/icons/icon.png
    VERBATIM)
  list(APPEND QUORVEL_THEME_ICONS ${icon})
  install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(quorvel_theme_icons ALL DEPENDS ${QUORVEL_THEME_ICONS})
