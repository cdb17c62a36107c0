# The Debian package (CPack's DEB generator) beside the tarball: what it holds beyond the install
# rules (its copyright file, its changelog, the manual page compressed as Debian wants it), its
# control fields, and which components go into the user's and the development package
# (package-variant.cmake picks them per generator).

# The files are made when configuring, in the build's debian/ folder, from packaging/debian/, the
# licence and the manual page; each is remade when its source changes.
set(VEQ_RELEASE_DATE "Sun, 03 Jan 2027 00:00:00 +0000")
set(debian ${CMAKE_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${debian})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${PROJECT_SOURCE_DIR}/LICENSE
    ${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${PROJECT_SOURCE_DIR}/veqhost/share/veqhost.1
    ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

# copyright: the machine-readable header, then the licence's text as its stand-alone paragraph.
file(READ ${PROJECT_SOURCE_DIR}/packaging/debian/copyright copyright)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines)
string(APPEND copyright "\nLicense: MIT\n")
foreach(line IN LISTS licence_lines)
    if(line STREQUAL "")
        string(APPEND copyright " .\n")
    else()
        string(APPEND copyright " ${line}\n")
    endif()
endforeach()
file(WRITE ${debian}/copyright "${copyright}")

configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${debian}/changelog @ONLY)

# gzip -9n: the best compression, without a name or time in the header, as Debian checks.
function(veq_gzip source target)
    execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Cannot compress ${source}")
    endif()
endfunction()
veq_gzip(${debian}/changelog ${debian}/changelog.gz)
veq_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${debian}/CHANGELOG.md.gz)
veq_gzip(${PROJECT_SOURCE_DIR}/veqhost/share/veqhost.1 ${debian}/veqhost.1.gz)

# Only for the Debian packages, not in a plain `cmake --install`, which takes the archives' files.
install(FILES ${debian}/copyright ${debian}/changelog.gz ${debian}/CHANGELOG.md.gz
        DESTINATION ${VEQ_DOC_DESTINATION} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${debian}/copyright ${debian}/changelog.gz
        DESTINATION share/doc/veqappfuncs-dev COMPONENT debian-dev EXCLUDE_FROM_ALL)
# The manual page, installed by veqhost's rules.
set(VEQ_MANUAL_PAGE ${debian}/veqhost.1.gz)

set(CPACK_DEBIAN_PACKAGE_NAME veqappfuncs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the veqappfuncs developers <veqappfuncs@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies come from the binaries (dpkg-shlibdeps), our private folder searched too.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
