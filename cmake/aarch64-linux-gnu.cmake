# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) against the arm64 libraries of Debian's multiarch
# packages (dpkg --add-architecture arm64; libpng-dev:arm64 and the like).
# The programs it makes, build-time tools and tests among them, run through
# qemu-aarch64 (qemu-user).
#
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
# Multiarch: the libraries and their CMake files in /usr/lib/aarch64-linux-gnu,
# the headers shared in /usr/include; pkg-config sees only the arm64 ones.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# The cross compiler's C++ runtime is not the multiarch one: linked in, so
# that the programs and libdubla need only the arm64 C library and the
# packages' libraries (libdubla exports none of it).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
