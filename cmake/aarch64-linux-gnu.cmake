# Cross build for Linux aarch64 with Debian's cross toolchain
# (g++-aarch64-linux-gnu) and its multiarch :arm64 libraries; programs run
# under qemu-user (scripts/static-linux.sh).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(_host aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${_host}-gcc)
set(CMAKE_CXX_COMPILER ${_host}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${_host})
set(CMAKE_OBJDUMP ${_host}-objdump CACHE FILEPATH "objdump for the target")
set(CMAKE_STRIP ${_host}-strip CACHE FILEPATH "strip for the target")

# pkg-config must see the target's libraries only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${_host}/pkgconfig:/usr/share/pkgconfig")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
