# Every external library Orvane links, found once for the whole tree.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets OpenGL OpenGLWidgets Xml Test)
# The recorder's sleep inhibitor asks logind over D-Bus (part of qt6-base-dev).
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavcodec libavformat libavutil libswscale libswresample libavfilter)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
pkg_check_modules(FFTW REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
pkg_check_modules(V4L2 REQUIRED IMPORTED_TARGET libv4l2)
pkg_check_modules(FIREWIRE REQUIRED IMPORTED_TARGET libraw1394 libiec61883 libavc1394)

# LLVM 16 as the shared libLLVM-16 (LLVM 14 is on the machine too: name the version).
find_package(LLVM 16 REQUIRED CONFIG)
add_library(orvane_llvm INTERFACE)
target_include_directories(orvane_llvm SYSTEM INTERFACE ${LLVM_INCLUDE_DIRS})
separate_arguments(ORVANE_LLVM_DEFS NATIVE_COMMAND "${LLVM_DEFINITIONS}")
target_compile_definitions(orvane_llvm INTERFACE ${ORVANE_LLVM_DEFS})
target_link_libraries(orvane_llvm INTERFACE LLVM)

# clang-16 builds the kernel bitcode: LLVM 16 cannot read newer bitcode.
find_program(ORVANE_CLANG16 NAMES clang-16 PATHS ${LLVM_TOOLS_BINARY_DIR} REQUIRED)

find_package(GTest REQUIRED)
find_package(benchmark QUIET)

find_program(XVFB_RUN xvfb-run)
