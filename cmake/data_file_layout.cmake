# The data file's layout for the scripts, taken from the one header that
# holds it: ${CMAKE_BINARY_DIR}/data_file_layout.sh sets module_region_size.
set(layout_header ${CMAKE_CURRENT_LIST_DIR}/../src/show/data_file_layout.h)
file(STRINGS ${layout_header} module_line REGEX "ModuleRegionSize = [0-9]+")
if(NOT module_line MATCHES "ModuleRegionSize = ([0-9]+)")
  message(FATAL_ERROR "No ModuleRegionSize in ${layout_header}")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/data_file_layout.sh
     CONTENT "# Made by CMake from src/show/data_file_layout.h.\nmodule_region_size=${CMAKE_MATCH_1}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${layout_header})
