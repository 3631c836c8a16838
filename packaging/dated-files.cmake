# Run by the install: the Debian changelog and the AppStream file, stamped
# with the source's date.
include("${CMAKE_CURRENT_LIST_DIR}/source-date.cmake")
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP release_date "%Y-%m-%d" UTC)

file(MAKE_DIRECTORY "${DUBLA_STAGING}")
file(WRITE "${DUBLA_STAGING}/changelog.Debian"
     "dubla (${DUBLA_DEBIAN_VERSION}) unstable; urgency=medium

  * dubla ${DUBLA_VERSION}, packaged from the project's own build (cpack).

 -- ${DUBLA_MAINTAINER}  ${changelog_date}
")
execute_process(COMMAND gzip -9n -c "${DUBLA_STAGING}/changelog.Debian"
                OUTPUT_FILE "${DUBLA_STAGING}/changelog.Debian.gz" COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL "${DUBLA_STAGING}/changelog.Debian.gz" DESTINATION "${CMAKE_INSTALL_PREFIX}/${DUBLA_DOCDIR}")

# The AppStream file is the show's package's alone.
if(NOT DUBLA_APP_ID)
  return()
endif()
set(metainfo "${DUBLA_STAGING}/${DUBLA_APP_ID}.metainfo.xml")
configure_file("${CMAKE_CURRENT_LIST_DIR}/desktop/dubla.metainfo.xml.in" "${metainfo}" @ONLY)
file(INSTALL "${metainfo}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${DUBLA_DATADIR}/metainfo")
