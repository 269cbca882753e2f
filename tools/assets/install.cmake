# The game's texture files and icon, painted at build time into <build>/game (the folder `make run` and
# `make demo` play from), and the `cmake --install` layout: the game, its files, a launcher, a desktop entry.
# The layout follows GNUInstallDirs: a Debian games package sets BINDIR games and DATADIR share/games, so the
# launcher goes to games/ and the texture files to share/games/quorvane, while the desktop entry and icons
# stay in share/ (DATAROOTDIR), where desktops look for them.
include(GNUInstallDirs)
# Folders made by the install are rwxr-xr-x whatever the umask, as packages need them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
# The tools are not games: a games layout still puts them in bin/.
set(QV_TOOLS_BINDIR ${CMAKE_INSTALL_BINDIR} CACHE STRING "Where qmd-tool and quorvane-replay are installed")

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

  install(TARGETS qmd-tool RUNTIME DESTINATION ${QV_TOOLS_BINDIR} COMPONENT tools)

  # The icon painted at every size of the icon theme, so that menus and docks need not shrink one picture.
  add_executable(quorvane-icons ${CMAKE_CURRENT_LIST_DIR}/../icons/main.cpp)
  target_link_libraries(quorvane-icons PRIVATE qv_assets)
  set(QV_ICON_THEME_DIR ${CMAKE_BINARY_DIR}/icons)
  add_custom_command(OUTPUT ${QV_ICON_THEME_DIR}/256x256/apps/quorvane.png
    COMMAND quorvane-icons ${QV_ICON_THEME_DIR}
    DEPENDS quorvane-icons
    COMMENT "Painting the desktop icon at every icon-theme size into ${QV_ICON_THEME_DIR}")
  add_custom_target(qv_icons ALL DEPENDS ${QV_ICON_THEME_DIR}/256x256/apps/quorvane.png)
endif()

if(TARGET quorvane AND TARGET qv_game_files)
  # The real binary lives beside nothing else; the launcher on the PATH tells it where the texture folder is.
  set(QV_GAME_INSTALL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/quorvane)
  set(QV_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/quorvane)
  install(TARGETS quorvane RUNTIME DESTINATION ${QV_GAME_INSTALL_DIR} COMPONENT game)
  install(FILES ${QV_GAME_FILES} DESTINATION ${QV_DATA_INSTALL_DIR} COMPONENT game)

  # Relative paths keep the installed tree movable (and right under DESTDIR staging).
  file(RELATIVE_PATH QV_LAUNCHER_TO_DATA ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${QV_DATA_INSTALL_DIR})
  file(RELATIVE_PATH QV_LAUNCHER_TO_GAME ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${QV_GAME_INSTALL_DIR}/quorvane)
  file(RELATIVE_PATH QV_LAUNCHER_TO_LOCALE ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LOCALEDIR})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvane.sh.in ${CMAKE_BINARY_DIR}/install/quorvane @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/install/quorvane DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT game)

  # The launcher is on the PATH (games/ and bin/ both are), so the entry names it alone.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvane.desktop.in ${CMAKE_BINARY_DIR}/install/quorvane.desktop @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/install/quorvane.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications
          COMPONENT game)
  install(DIRECTORY ${QV_ICON_THEME_DIR}/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor COMPONENT game)
endif()

if(TARGET quorvane-replay AND TARGET qv_game_files)
  install(TARGETS quorvane-replay RUNTIME DESTINATION ${QV_TOOLS_BINDIR} COMPONENT tools)
endif()
