# What a distribution package carries beside the game and its files: manual pages, the AppStream entry, the
# copyright and changelog, and the CPack settings of `make deb` (a .deb in the Debian games layout).
include(GNUInstallDirs)

set(QV_PACKAGE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QV_PACKAGE_BUILD_DIR ${CMAKE_BINARY_DIR}/package)
set(QV_VERSION ${PROJECT_VERSION})
set(QV_DATA_DIR ${CMAKE_INSTALL_FULL_DATADIR}/quorvane)
set(QV_LOCALE_DIR ${CMAKE_INSTALL_FULL_LOCALEDIR})
set(QV_APPSTREAM_ID local.quorvane.Quorvane)
# Who signs the package and its changelog: a person building it for an archive gives their own address
# (make deb reads DEBFULLNAME and DEBEMAIL, as Debian's own tools do).
set(QV_PACKAGE_MAINTAINER "Quorvane developers <dev@quorvane.local>" CACHE STRING "Maintainer of the .deb")

# Manual pages and the changelog are installed compressed (gzip -9n: no name or time in the header, so the
# bytes do not change from build to build).
set(QV_COMPRESSED_DOCS)
foreach(page quorvane.6 qmd-tool.1 quorvane-replay.1 changelog)
  configure_file(${QV_PACKAGE_DIR}/${page} ${QV_PACKAGE_BUILD_DIR}/${page} @ONLY)
  add_custom_command(OUTPUT ${QV_PACKAGE_BUILD_DIR}/${page}.gz
    COMMAND gzip -9n -c ${QV_PACKAGE_BUILD_DIR}/${page} > ${QV_PACKAGE_BUILD_DIR}/${page}.gz
    DEPENDS ${QV_PACKAGE_BUILD_DIR}/${page})
  list(APPEND QV_COMPRESSED_DOCS ${QV_PACKAGE_BUILD_DIR}/${page}.gz)
endforeach()
add_custom_target(qv_package_docs ALL DEPENDS ${QV_COMPRESSED_DOCS})
configure_file(${QV_PACKAGE_DIR}/quorvane.metainfo.xml.in ${QV_PACKAGE_BUILD_DIR}/${QV_APPSTREAM_ID}.metainfo.xml
               @ONLY)

if(TARGET quorvane AND TARGET qv_game_files)
  install(FILES ${QV_PACKAGE_BUILD_DIR}/quorvane.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT game)
  install(FILES ${QV_PACKAGE_BUILD_DIR}/${QV_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo
          COMPONENT game)
  install(FILES ${QV_PACKAGE_DIR}/copyright ${QV_PACKAGE_BUILD_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvane COMPONENT game)
endif()
# The tools are a package of their own (a games package ships the game alone); every package has its own
# copyright file and changelog.
if(TARGET qmd-tool OR TARGET quorvane-replay)
  install(FILES ${QV_PACKAGE_DIR}/copyright ${QV_PACKAGE_BUILD_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvane-tools COMPONENT tools)
endif()
if(TARGET qmd-tool)
  install(FILES ${QV_PACKAGE_BUILD_DIR}/qmd-tool.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endif()
if(TARGET quorvane-replay)
  install(FILES ${QV_PACKAGE_BUILD_DIR}/quorvane-replay.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endif()

# Two packages from one build: quorvane (section games) and quorvane-tools (section graphics).
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game tools)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_GAME_PACKAGE_NAME quorvane)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME quorvane-tools)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION graphics)
# CPack puts the summary on the first line and indents the other lines itself; an empty line becomes " .".
set(CPACK_DEBIAN_GAME_DESCRIPTION "island survival game: escape sixty creatures
Quorvane is a small real-time 3-D game. You steer a character card over a
hilly island while sixty creatures wander and hunt you; your score is the
number of seconds you escape them.")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "texture and replay tools for the Quorvane game
qmd-tool checks and converts the Quorvane game's texture files (BMP, PPM,
DDS, JPEG, PNG and TGA) the way the game reads them; quorvane-replay runs
the game headless from a script of input events or a recorded journal and
writes traces and captured pictures.")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends from the shared libraries the binaries link (dpkg-shlibdeps), and the font of the message boxes'
# Japanese texts, which the game reads at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS "unifont")
set(CPACK_DEBIAN_GAME_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
