# Read by cpack before it makes a package: its files' times from the last commit.
set(DUBLA_SOURCE_DIR "${CPACK_DUBLA_SOURCE_DIR}")
include("${CMAKE_CURRENT_LIST_DIR}/source-date.cmake")
