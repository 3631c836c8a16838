# The Debian packages beside dubla, one cpack component each: the library
# (libdubla0), what building against it needs (libdubla-dev) and the GStreamer
# element (gstreamer1.0-dubla). Each has its doc folder with the copyright
# file and the changelog, and its lintian override for the first upload.
set(DUBLA_LIBRARY_PACKAGES libdubla0 libdubla-dev)
if(TARGET gstdubla)
  list(APPEND DUBLA_LIBRARY_PACKAGES gstreamer1.0-dubla)
endif()
foreach(package IN LISTS DUBLA_LIBRARY_PACKAGES)
  set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${doc} COMPONENT ${package})
  install(CODE "set(DUBLA_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
set(DUBLA_STAGING \"${CMAKE_BINARY_DIR}/packaging/${package}\")
set(DUBLA_VERSION \"${PROJECT_VERSION}\")
set(DUBLA_DEBIAN_VERSION \"${PROJECT_VERSION}-${DUBLA_DEBIAN_RELEASE}\")
set(DUBLA_MAINTAINER \"${DUBLA_MAINTAINER}\")
set(DUBLA_DOCDIR \"${doc}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/dated-files.cmake\")" COMPONENT ${package})
  set(override ${CMAKE_BINARY_DIR}/packaging/${package}.lintian-overrides)
  set(text "# Made by the project's own build (cpack) and uploaded nowhere: no bug to close.
${package}: initial-upload-closes-no-bugs [usr/share/doc/${package}/changelog.Debian.gz:1]\n")
  if(package STREQUAL libdubla0)
    string(APPEND text "# cpack writes these ldconfig calls itself; the package has the trigger too.
libdubla0: maintscript-calls-ldconfig [postinst]
libdubla0: maintscript-calls-ldconfig [postrm]\n")
  endif()
  file(WRITE ${override} "${text}")
  install(FILES ${override} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
          COMPONENT ${package})
endforeach()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL dubla ${DUBLA_LIBRARY_PACKAGES})
set(CPACK_DEBIAN_DUBLA_PACKAGE_NAME dubla)
# Each package's first line is its own synopsis: CPack would put the one
# summary in front of every package's description.
set(CPACK_DEBIAN_DUBLA_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
# ffmpeg is for the recorder, the show's package alone.
set(CPACK_DEBIAN_DUBLA_PACKAGE_SUGGESTS ${CPACK_DEBIAN_PACKAGE_SUGGESTS})
unset(CPACK_DEBIAN_PACKAGE_SUGGESTS)
# dubla-play loads libpulse to play live on the sound server's own stream
# (SDL otherwise); no link names it, so the package does.
if(PULSE_FOUND)
  set(CPACK_DEBIAN_DUBLA_PACKAGE_RECOMMENDS libpulse0)
endif()
set(library_text "libdubla plays MOD and S3M modules the way dubla-play does: through the
module player of the dubla show, on an emulated PC with an emulated Gravis
UltraSound (GF1) card, one fresh PC per module. Its C API is shaped like
libopenmpt's and libxmp's: a module from memory, interleaved stereo at any
rate, seeking, the song's length, its metadata and settings by key.")

set(CPACK_DEBIAN_LIBDUBLA0_PACKAGE_NAME libdubla0)
set(CPACK_DEBIAN_LIBDUBLA0_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBDUBLA0_DESCRIPTION "MOD and S3M player on an emulated GF1 card (library)
${library_text}

This package holds the shared library.")
# The shlibs file for the library (the only file with a soname), and ldconfig
# run by trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBDUBLA0_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/libdubla0/triggers)

set(CPACK_DEBIAN_LIBDUBLA-DEV_PACKAGE_NAME libdubla-dev)
set(CPACK_DEBIAN_LIBDUBLA-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBDUBLA-DEV_PACKAGE_DEPENDS "libdubla0 (= ${PROJECT_VERSION}-${DUBLA_DEBIAN_RELEASE})")
set(CPACK_DEBIAN_LIBDUBLA-DEV_DESCRIPTION "MOD and S3M player on an emulated GF1 card (development files)
${library_text}

This package holds the header, the pkg-config file and the library's page
with a complete example.")

set(CPACK_DEBIAN_GSTREAMER1.0-DUBLA_PACKAGE_NAME gstreamer1.0-dubla)
set(CPACK_DEBIAN_GSTREAMER1.0-DUBLA_PACKAGE_SECTION sound)
# dpkg-shlibdeps finds libdubla.so.0 in the build; the package it comes from
# is this build's own, so that dependency is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_GSTREAMER1.0-DUBLA_PACKAGE_DEPENDS "libdubla0 (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_GSTREAMER1.0-DUBLA_DESCRIPTION "MOD and S3M player on an emulated GF1 card (GStreamer element)
The GStreamer element dubladec decodes MOD and S3M modules through libdubla:
the module player of the dubla show on an emulated Gravis UltraSound (GF1)
card. Its rank is below GStreamer's own module decoders; the library's page
in libdubla-dev says how to prefer it.")
