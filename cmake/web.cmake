# The browser build (emcmake cmake -DQV_WEB_LIBS=...): zlib, libpng, libjpeg and glibc's float sine,
# cosine and atan2 come from scripts/build-web-libs, already compiled for WebAssembly.
set(QV_WEB_LIBS "${CMAKE_SOURCE_DIR}/build-web-libs" CACHE PATH "Prefix of scripts/build-web-libs")
if(NOT EXISTS "${QV_WEB_LIBS}/lib/libqv_glibc_math.a")
  message(FATAL_ERROR "No web libraries in ${QV_WEB_LIBS}: run scripts/build-web-libs first")
endif()
option(QV_WEB_SIMD "Build the browser game with WebAssembly SIMD" OFF)
option(QV_WEB_THREADS "Build the browser game with WebAssembly threads (the device's tile workers)" OFF)
set(QV_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(QV_BUILD_BENCH OFF CACHE BOOL "" FORCE)
list(APPEND CMAKE_FIND_ROOT_PATH "${QV_WEB_LIBS}")
# Every program gets the same sine, cosine and atan2 as the native build (ahead of Emscripten's own).
link_libraries("${QV_WEB_LIBS}/lib/libqv_glibc_math.a")
if(QV_WEB_SIMD)
  # SSE2 through Emscripten's intrinsics over WebAssembly SIMD: the device's and codecs' vector paths,
  # which give the scalar rules' bits.
  add_compile_options(-msimd128 -msse2)
  add_link_options(-msimd128)
endif()
if(QV_WEB_THREADS)
  # Emscripten's pthreads over a shared memory: the device's workers as native. The libraries of
  # scripts/build-web-libs hold no thread-local or atomic state, so their one build links either way.
  add_compile_options(-pthread)
  add_link_options(-pthread -Wno-pthreads-mem-growth)
endif()
add_link_options(-sALLOW_MEMORY_GROWTH=1)
# The tools run under the machine's node (emcmake's default adds a flag today's node refuses).
find_program(QV_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QV_NODE})
