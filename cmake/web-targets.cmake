# Link settings of the browser build's programs: the tools run under node on the real file system; the
# game is the page (quorvane.html with its .js, .wasm and .data, gathered into build-web/site/ by scripts/web-site).
set(QV_WEB_NODE_OPTIONS -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0 -sEXIT_RUNTIME=1)
# A threaded build's programs also run in workers (each rendering thread is one).
if(QV_WEB_THREADS)
  set(QV_WEB_WORKER ",worker")
endif()
list(APPEND QV_WEB_NODE_OPTIONS -sENVIRONMENT=node${QV_WEB_WORKER})
if(QV_WEB_THREADS)
  # Threads can only be created synchronously from a pool of workers loaded before main (the calling thread
  # never returns to the event loop while it waits for them): the replay takes up to this many, and asking for
  # more is an error rather than a hang.
  set(QV_WEB_REPLAY_POOL 8)
  list(APPEND QV_WEB_NODE_OPTIONS -sPTHREAD_POOL_SIZE=${QV_WEB_REPLAY_POOL} -sPTHREAD_POOL_SIZE_STRICT=2)
  target_compile_definitions(qv_replay PUBLIC QV_WEB_THREAD_POOL=${QV_WEB_REPLAY_POOL})
endif()
foreach(tool qmd-tool quorvane-replay quorvane-contact-sheet quorvane-icons)
  if(TARGET ${tool})
    target_link_options(${tool} PRIVATE ${QV_WEB_NODE_OPTIONS})
  endif()
endforeach()

if(TARGET quorvane)
  set(QV_WEB_DIR ${CMAKE_SOURCE_DIR}/src/platform/backends/web)
  # The busy frame wait and the message boxes yield to the browser through Asyncify.
  if(QV_WEB_THREADS)
    # One pool worker per rendering thread the page chose (Module.qvThreads, set before the script loads).
    target_link_options(quorvane PRIVATE -sPTHREAD_POOL_SIZE=Module.qvThreads -sPTHREAD_POOL_SIZE_STRICT=2)
  endif()
  target_link_options(quorvane PRIVATE
    -sASYNCIFY=1 "-sASYNCIFY_IMPORTS=['qv_web_message_box','qv_web_yield']" -sINVOKE_RUN=0
    -sENVIRONMENT=web${QV_WEB_WORKER} -sEXIT_RUNTIME=1 -sFORCE_FILESYSTEM=1 -sMINIFY_HTML=0
    "-sEXPORTED_RUNTIME_METHODS=['FS','callMain']"
    --shell-file ${QV_WEB_DIR}/shell.html
    --js-library ${QV_WEB_DIR}/library_quorvane.js
    --preload-file ${CMAKE_BINARY_DIR}/game@/game)
  set_target_properties(quorvane PROPERTIES SUFFIX ".html"
    LINK_DEPENDS "${QV_WEB_DIR}/shell.html;${QV_WEB_DIR}/library_quorvane.js")
  add_dependencies(quorvane qv_game_files)
endif()

if(TARGET quorvane-icons)
  # The page's favicon and the icons of its web app manifest, for scripts/web-site.
  set(QV_WEB_ICONS_DIR ${CMAKE_BINARY_DIR}/web-icons)
  add_custom_command(OUTPUT ${QV_WEB_ICONS_DIR}/favicon.ico
    COMMAND quorvane-icons --web ${QV_WEB_ICONS_DIR}
    DEPENDS quorvane-icons
    COMMENT "Painting the page's favicon and app icons into ${QV_WEB_ICONS_DIR}")
  add_custom_target(qv_web_icons ALL DEPENDS ${QV_WEB_ICONS_DIR}/favicon.ico)
endif()

# clang has no -fexec-charset=CP932: the game's texts get their CP932 bytes as escapes in a generated copy.
set(QV_MESSAGES_SOURCE ${CMAKE_SOURCE_DIR}/src/game/messages.cpp)
set(QV_MESSAGES_CP932 ${CMAKE_BINARY_DIR}/generated/messages_cp932.cpp)
add_custom_command(OUTPUT ${QV_MESSAGES_CP932}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/web-libm/cp932_literals.py ${QV_MESSAGES_SOURCE} ${QV_MESSAGES_CP932}
  DEPENDS ${QV_MESSAGES_SOURCE} ${CMAKE_SOURCE_DIR}/scripts/web-libm/cp932_literals.py)
get_target_property(QV_GAME_SOURCES_NOW qv_game SOURCES)
list(REMOVE_ITEM QV_GAME_SOURCES_NOW ${QV_MESSAGES_SOURCE})
list(APPEND QV_GAME_SOURCES_NOW ${QV_MESSAGES_CP932})
set_property(TARGET qv_game PROPERTY SOURCES ${QV_GAME_SOURCES_NOW})
add_custom_target(qv_messages_cp932 DEPENDS ${QV_MESSAGES_CP932})
set_source_files_properties(${QV_MESSAGES_CP932} DIRECTORY ${CMAKE_SOURCE_DIR}/src PROPERTIES GENERATED TRUE)
add_dependencies(qv_game qv_messages_cp932)

# The software device's frame time in the browser (bench/web/; scripts/web-bench runs it in Chromium).
add_executable(qv_web_bench_frame ${CMAKE_SOURCE_DIR}/bench/web/device_frame_web.cpp)
target_link_libraries(qv_web_bench_frame PRIVATE qv_game qv_assets qv_texture qv_platform qv_backend_headless)
target_include_directories(qv_web_bench_frame PRIVATE ${CMAKE_SOURCE_DIR}/bench/game)
target_link_options(qv_web_bench_frame PRIVATE -sENVIRONMENT=web,node${QV_WEB_WORKER} -sMINIFY_HTML=0)
if(QV_WEB_THREADS)
  # Up to this many workers, chosen by the page's ?threads=N.
  target_link_options(qv_web_bench_frame PRIVATE -sPTHREAD_POOL_SIZE=8 -sPTHREAD_POOL_SIZE_STRICT=2)
endif()
set_target_properties(qv_web_bench_frame PROPERTIES SUFFIX ".html" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
