# What `cmake --install` puts under the prefix besides the programs and their
# man pages, and the Debian package `cpack -G DEB` makes of the same.

# The project's addresses are in addresses.cmake, read before the libraries
# (the GStreamer plugin names its origin).

install(FILES ${PROJECT_SOURCE_DIR}/data/dubla.dat DESTINATION ${CMAKE_INSTALL_DATADIR}/dubla)
# The copyright file holds both licences' texts (the font's by reference to
# Debian's common licences), so no licence file goes beside it.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# On the desktop: the show and the module player in the menus and the file
# manager, the icon in every size of the icon theme, the completions where
# bash-completion loads them (one file for the four programs).
set(desktop ${CMAKE_CURRENT_LIST_DIR}/desktop)
install(FILES ${desktop}/dubla.desktop ${desktop}/dubla-play.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/dubla.svg DESTINATION ${icons}/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/dubla-${size}.png DESTINATION ${icons}/${size}x${size}/apps RENAME dubla.png)
endforeach()
set(completions ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/completions/dubla.bash DESTINATION ${completions} RENAME dubla)
foreach(program dubla-record dubla-play dubla-pack)
  install(CODE "file(CREATE_LINK dubla \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${completions}/${program}\" SYMBOLIC)")
endforeach()

install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME dubla)

# Stripped as Debian's dh_strip strips: without the compilers' names either.
get_property(binaries GLOBAL PROPERTY DUBLA_INSTALLED_BINARIES)
foreach(binary IN LISTS binaries)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${binary}\" COMMAND_ERROR_IS_FATAL ANY)
endif()")
endforeach()

# The files that carry a date, made as they are installed (the Debian
# changelog and the AppStream file with its release): the date is the last
# commit's (packaging/source-date.cmake), so a package made twice from one
# commit is the same to the byte.
set(DUBLA_DEBIAN_RELEASE 1)
install(CODE "set(DUBLA_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
set(DUBLA_STAGING \"${CMAKE_BINARY_DIR}/packaging\")
set(DUBLA_VERSION \"${PROJECT_VERSION}\")
set(DUBLA_DEBIAN_VERSION \"${PROJECT_VERSION}-${DUBLA_DEBIAN_RELEASE}\")
set(DUBLA_MAINTAINER \"${DUBLA_MAINTAINER}\")
set(DUBLA_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
set(DUBLA_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
set(DUBLA_HOMEPAGE \"${DUBLA_HOMEPAGE}\")
set(DUBLA_APP_ID \"${DUBLA_APP_ID}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/dated-files.cmake\")")

set(CPACK_PACKAGE_NAME dubla)
set(CPACK_PACKAGE_VENDOR "the dubla developers")
set(CPACK_PACKAGE_CONTACT "${DUBLA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-running DOS audiovisual show on an emulated PC with a GF1 card")
set(CPACK_PACKAGE_DESCRIPTION
    "dubla plays a self-running DOS show: a text warning, three pictures put on
screen piece by piece with palette effects, a sine plasma and the credits, all
timed by the show's own music, which its module player plays on an emulated
Gravis UltraSound (GF1) wavetable card driven by the emulated PC's timer.

The package holds four programs:
 * dubla shows the show live, in a window with sound;
 * dubla-record records it, on virtual time, into a WAV file, PNG frames,
   a timeline and the console's text (and, with ffmpeg, a video);
 * dubla-play plays any MOD or S3M module through the same player and card,
   live with a status line or into WAV files;
 * dubla-pack builds the show's data file from a module and three pictures,
   and takes one apart.

The show's music and pictures are the project's own, made in code.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DUBLA_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dubla-record --video hands the frames to ffmpeg.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Read by cpack itself: the package's own dates from the last commit too.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-config.cmake)
set(CPACK_DUBLA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/components.cmake)
include(CPack)

# The build tree laid out as an installed one, so build/bin/dubla finds the
# show's data file from any folder.
configure_file(${PROJECT_SOURCE_DIR}/data/dubla.dat ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_DATADIR}/dubla/dubla.dat COPYONLY)
