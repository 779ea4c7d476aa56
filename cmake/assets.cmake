# Packs ui/ into generated C++ source (brotli streams + script hashes) that is
# compiled into quorvel_config, and the window icon into a GResource.

add_library(quorvel_asset_pack STATIC ${CMAKE_SOURCE_DIR}/tools/asset_pack.cpp)
target_include_directories(quorvel_asset_pack PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(quorvel_asset_pack PUBLIC PkgConfig::SODIUM PkgConfig::BROTLI)
add_executable(asset_packer ${CMAKE_SOURCE_DIR}/tools/asset_packer.cpp)
target_link_libraries(asset_packer PRIVATE quorvel_asset_pack)

file(GLOB_RECURSE QUORVEL_UI_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*)
# Two lockups: ui/quorvel-lockup.svg is the launcher page's own (its name is
# the address the page loads it by); this one is the smaller picture that the
# branding script puts into the hosted service pages.
set(QUORVEL_LOCKUP_SVG ${CMAKE_SOURCE_DIR}/icons/service-page-lockup.svg)
set(QUORVEL_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
# Rewritten only when the value changes, so that a new origin repacks the scripts.
set(QUORVEL_ORIGIN_STAMP ${CMAKE_BINARY_DIR}/generated/service_origin.txt)
file(CONFIGURE OUTPUT ${QUORVEL_ORIGIN_STAMP} CONTENT "${SERVICE_ORIGIN}\n")
add_custom_command(
  OUTPUT ${QUORVEL_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND asset_packer ${CMAKE_SOURCE_DIR}/ui ${CMAKE_SOURCE_DIR}/ui/studio-init.js
          ${CMAKE_SOURCE_DIR}/ui/feedback-note.js ${QUORVEL_LOCKUP_SVG} ${SERVICE_ORIGIN} ${QUORVEL_ASSETS_CPP}
  DEPENDS asset_packer ${QUORVEL_UI_FILES} ${QUORVEL_LOCKUP_SVG} ${QUORVEL_ORIGIN_STAMP}
  COMMENT "Packing ui/ into the program"
  VERBATIM)
target_sources(quorvel_config PRIVATE ${QUORVEL_ASSETS_CPP})

# The window icon, looked up by the application identifier in the icon theme.
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources)
if(GLIB_COMPILE_RESOURCES AND TARGET quorvel_gtk)
  set(QUORVEL_ICON_XML ${CMAKE_BINARY_DIR}/generated/icons.gresource.xml)
  set(QUORVEL_ICON_C ${CMAKE_BINARY_DIR}/generated/icons_resource.c)
  file(WRITE ${QUORVEL_ICON_XML}.in
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n"
    "  <gresource prefix=\"/kr/quorvel/desktop/icons/512x512/apps\">\n"
    "    <file alias=\"kr.quorvel.desktop.png\">icon.png</file>\n"
    "  </gresource>\n</gresources>\n")
  configure_file(${QUORVEL_ICON_XML}.in ${QUORVEL_ICON_XML} COPYONLY)
  add_custom_command(
    OUTPUT ${QUORVEL_ICON_C}
    COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${CMAKE_SOURCE_DIR}/icons --generate-source
            --c-name quorvel_icons --manual-register --target=${QUORVEL_ICON_C} ${QUORVEL_ICON_XML}
    DEPENDS ${QUORVEL_ICON_XML} ${CMAKE_SOURCE_DIR}/icons/icon.png
    VERBATIM)
  target_sources(quorvel_gtk PRIVATE ${QUORVEL_ICON_C})
  target_compile_definitions(quorvel_gtk PRIVATE QUORVEL_HAS_ICON_RESOURCE=1)
endif()
