# The Debian package, made by `cpack -G DEB` in the build folder (scripts/package.sh):
# glamber_<version>_<architecture>.deb with the binary, the compressed manual page, and the
# README, the copyright (the MIT licence, in Debian's machine-readable format) and changelog under
# /usr/share/doc/glamber. Its dependencies are computed from the shared libraries the binary
# links; SDL2, which the preview loads only when a window opens, is a recommendation. The
# maintainer is GLAMBER_MAINTAINER (-DGLAMBER_MAINTAINER="Name <address>").

find_program(GLAMBER_GZIP gzip REQUIRED)
# Compressed as Debian asks: the most, and without the name and time of the original file, so
# that the same text always gives the same bytes.
set(glamber_compressed "")
foreach(pair "man/glamber.1|glamber.1.gz" "${CMAKE_CURRENT_BINARY_DIR}/changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  if(NOT IS_ABSOLUTE "${source}")
    set(source "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
  endif()
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}
    COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${GLAMBER_GZIP} ${source}
            ${CMAKE_CURRENT_BINARY_DIR}/${target}
    DEPENDS ${source} VERBATIM)
  list(APPEND glamber_compressed ${CMAKE_CURRENT_BINARY_DIR}/${target})
endforeach()
configure_file(packaging/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
add_custom_target(glamber_documents ALL DEPENDS ${glamber_compressed})

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/glamber.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glamber)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package's maintainer, "Name <address>": one setting for both fields that name it.
set(GLAMBER_MAINTAINER "glamber developers <glamber@example.org>" CACHE STRING
    "The Debian package's maintainer, as \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${GLAMBER_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GLAMBER_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of colored triangle lists into ray tracer scenes")
# The extended description, after the summary line; lines of at most 79 characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "glamber reads a plain-text list of colored triangles and writes a scene
file for the ray tracer: the triangles grouped into a hierarchy of
composites with fitted bounding shapes, optionally as smooth triangles.
It can show a wire-frame preview in a window (with SDL2) and write the
same picture as a PNG file.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(glamber_recommends)
if(SDL2_FOUND)
  list(APPEND glamber_recommends "libsdl2-2.0-0")
endif()
if(assimp_FOUND)
  # Loaded only for a mesh format without a reader of glamber's own.
  list(APPEND glamber_recommends "libassimp5")
endif()
list(JOIN glamber_recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
set(CPACK_STRIP_FILES ON)
include(CPack)
