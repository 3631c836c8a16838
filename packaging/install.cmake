# What `cmake --install` puts under the prefix besides the programs and their
# man pages, and the Debian package `cpack -G DEB` makes of the same.
install(FILES ${PROJECT_SOURCE_DIR}/data/dubla.dat DESTINATION ${CMAKE_INSTALL_DATADIR}/dubla)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The window's font is built into dubla and dubla-record; its licence goes with them.
if(EXISTS /usr/share/common-licenses/GPL-2)
  install(FILES /usr/share/common-licenses/GPL-2 DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME dubla)
set(CPACK_PACKAGE_VENDOR "the dubla authors")
set(CPACK_PACKAGE_CONTACT "the dubla authors <dubla@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-running DOS audiovisual show on an emulated PC with a GF1 card")
set(CPACK_PACKAGE_DESCRIPTION
    "dubla plays a self-running DOS show (a text warning, three pictures put on screen piece \
by piece with palette effects, a sine plasma, credits) on an emulated PC whose GF1 \
wavetable card plays the show's own music. dubla-record records it into files, \
dubla-play plays any MOD or S3M module through the same player, dubla-pack builds \
data files.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The build tree laid out as an installed one, so build/bin/dubla finds the
# show's data file from any folder.
configure_file(${PROJECT_SOURCE_DIR}/data/dubla.dat ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_DATADIR}/dubla/dubla.dat COPYONLY)
