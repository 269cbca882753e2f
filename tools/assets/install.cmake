# The game's texture files and icon, painted at build time into <build>/game (the folder `make run` and
# `make demo` play from), and the `cmake --install` layout: the game, its files, a launcher, a desktop entry.
include(GNUInstallDirs)

if(TARGET qmd-tool AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/../qmd-tool/make_assets.cpp)
  set(QV_GAME_FILES_DIR ${CMAKE_BINARY_DIR}/game)
  set(QV_GAME_FILE_NAMES t.qmd 00.qmd 01.qmd 02.qmd 03.qmd 04.qmd 05.qmd 06.qmd 07.qmd 08.qmd 09.qmd
      0a.qmd 0b.qmd 0c.qmd 0d.qmd)
  list(TRANSFORM QV_GAME_FILE_NAMES PREPEND ${QV_GAME_FILES_DIR}/ OUTPUT_VARIABLE QV_GAME_FILES)
  set(QV_ICON_FILE ${CMAKE_BINARY_DIR}/quorvane.png)
  add_custom_command(OUTPUT ${QV_GAME_FILES} ${QV_ICON_FILE}
    COMMAND qmd-tool make-assets ${QV_GAME_FILES_DIR} --icon ${QV_ICON_FILE} > /dev/null
    DEPENDS qmd-tool
    COMMENT "Painting the game's texture files into ${QV_GAME_FILES_DIR}")
  add_custom_target(qv_game_files ALL DEPENDS ${QV_GAME_FILES} ${QV_ICON_FILE})

  install(TARGETS qmd-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(TARGET quorvane AND TARGET qv_game_files)
  # The real binary lives beside nothing else; the launcher on the PATH tells it where the texture folder is.
  set(QV_GAME_INSTALL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/quorvane)
  set(QV_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/quorvane)
  install(TARGETS quorvane RUNTIME DESTINATION ${QV_GAME_INSTALL_DIR})
  install(FILES ${QV_GAME_FILES} DESTINATION ${QV_DATA_INSTALL_DIR})

  # Relative paths keep the installed tree movable (and right under DESTDIR staging).
  file(RELATIVE_PATH QV_LAUNCHER_TO_DATA ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${QV_DATA_INSTALL_DIR})
  file(RELATIVE_PATH QV_LAUNCHER_TO_GAME ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${QV_GAME_INSTALL_DIR}/quorvane)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvane.sh.in ${CMAKE_BINARY_DIR}/install/quorvane @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/install/quorvane DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The desktop entry names the launcher by its full path, so it is written at install time, when the
  # prefix given to `cmake --install --prefix` is known (DESTDIR staging stays out of the path).
  if(IS_ABSOLUTE ${CMAKE_INSTALL_BINDIR})
    set(QV_LAUNCHER_PATH_AT_INSTALL ${CMAKE_INSTALL_BINDIR}/quorvane)
  else()
    set(QV_LAUNCHER_PATH_AT_INSTALL "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvane")
  endif()
  install(CODE "
    set(QV_LAUNCHER_PATH \"${QV_LAUNCHER_PATH_AT_INSTALL}\")
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/quorvane.desktop.in\"
                   \"${CMAKE_BINARY_DIR}/install/quorvane.desktop\" @ONLY)")
  install(FILES ${CMAKE_BINARY_DIR}/install/quorvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${QV_ICON_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
endif()
