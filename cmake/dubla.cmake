# What the native build and the web build share: the language, the warnings,
# the arithmetic, and the rule that makes the layers real.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

option(DUBLA_WERROR "Treat compiler warnings as errors (CI builds)" OFF)
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow)
if(DUBLA_WERROR)
  add_compile_options(-Werror)
endif()
# Arithmetic as written, with no fused multiply-add the code does not ask for:
# every processor and compiler then makes the same sound to the last bit.
add_compile_options(-ffp-contract=off)

set(DUBLA_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/../src)
cmake_path(NORMAL_PATH DUBLA_SOURCE_ROOT)

# dubla_layer(<name> FOLDERS <folder>... [HEADERS <file>...] [SOURCES <file>...])
# A static library of src/ folders that shows its users, and its own sources,
# only those folders: its include root (build/include/<name>) holds a link to
# each folder and nothing else. A library sees what it links, so an #include
# of a folder above it finds no file and the build stops there.
function(dubla_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FOLDERS;HEADERS;SOURCES")
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  foreach(entry IN LISTS arg_FOLDERS arg_HEADERS)
    file(CREATE_LINK ${DUBLA_SOURCE_ROOT}/${entry} ${root}/${entry} SYMBOLIC)
  endforeach()
  add_library(${name} STATIC ${arg_SOURCES})
  target_include_directories(${name} PUBLIC ${root})
endfunction()
