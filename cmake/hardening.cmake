# The flags dpkg-buildflags gives Debian's packages (hardening=+all), so the
# programs are built as Debian would build them: fortified C library calls,
# the stack protector, read-only relocations bound at start, and
# position-independent executables. The sanitizers and fuzzers check
# memory themselves and want none of it.
if(DUBLA_HARDENING AND NOT DUBLA_SANITIZE AND NOT DUBLA_FUZZ)
  # The fortified calls need the optimiser (the C library warns without it).
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2> -fstack-protector-strong)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  include(CheckPIESupported)
  check_pie_supported()
endif()

# No build folder in what is built: sources named from the source tree's
# root, the build folder's own files and the compiler's folder as ".", so two
# builds of one commit in different folders make the same bytes.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
# GCC seeds the names it must make unique per file, and with them some of
# its debug info, from things that differ between build folders; seeded by
# the object's own name in the build folder instead, another folder makes
# the same objects.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  string(REPLACE "<FLAGS>" "<FLAGS> -frandom-seed=<OBJECT>" CMAKE_CXX_COMPILE_OBJECT "${CMAKE_CXX_COMPILE_OBJECT}")
  string(REPLACE "<FLAGS>" "<FLAGS> -frandom-seed=<OBJECT>" CMAKE_C_COMPILE_OBJECT "${CMAKE_C_COMPILE_OBJECT}")
endif()
