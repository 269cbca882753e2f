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
  install(FILES ${QV_PACKAGE_BUILD_DIR}/quorvane.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
  install(FILES ${QV_PACKAGE_BUILD_DIR}/${QV_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
  install(FILES ${QV_PACKAGE_DIR}/copyright ${QV_PACKAGE_BUILD_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvane)
endif()
if(TARGET qmd-tool)
  install(FILES ${QV_PACKAGE_BUILD_DIR}/qmd-tool.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET quorvane-replay)
  install(FILES ${QV_PACKAGE_BUILD_DIR}/quorvane-replay.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "island survival game: escape sixty creatures")
# CPack puts the summary on the first line and indents these lines itself; an empty line becomes " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvane is a small real-time 3-D game. You steer a character card over a
hilly island while sixty creatures wander and hunt you; your score is the
number of seconds you escape them.

The package also holds qmd-tool, which checks and converts the game's
texture files, and quorvane-replay, which runs the game headless from a
script of input events.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends from the shared libraries the binaries link (dpkg-shlibdeps), and the font of the message boxes'
# Japanese texts, which the game reads at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unifont")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
