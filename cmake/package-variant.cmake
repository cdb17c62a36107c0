# Read by cpack before it packages, once for each generator: the components each package holds.
# `cpack -D VEQ_DEV_PACKAGE=ON` makes the development kit (the component dev: headers, the
# library's link, pkg-config and CMake files, import libraries) in place of the user's package:
# the archive NAME-dev, or the Debian package veqappfuncs-dev.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)  # a Debian package holds /usr itself
    if(VEQ_DEV_PACKAGE)
        set(CPACK_COMPONENTS_ALL dev debian-dev)
        set(CPACK_DEBIAN_PACKAGE_NAME veqappfuncs-dev)
        set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "veqappfuncs (= ${CPACK_PACKAGE_VERSION})")
        string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
            "The headers, the library's link, a pkg-config file and a CMake package"
            "configuration, for building a host or a test program against veqappfuncs.")
    else()
        set(CPACK_COMPONENTS_ALL library outside-host docs debian)
    endif()
elseif(VEQ_DEV_PACKAGE)
    set(CPACK_COMPONENTS_ALL dev)
    string(APPEND CPACK_PACKAGE_FILE_NAME -dev)
endif()
