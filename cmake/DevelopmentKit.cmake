# What the development kit (the component dev) holds beyond the headers and the library's link,
# for builds against an installed veqappfuncs: a CMake package configuration with imported
# targets, a pkg-config file, and on Windows the library's .def and an import library that
# Microsoft's linker takes (veqappfuncs.lib). Every path in them is relative to where they are
# installed, so the archives work from any prefix.
include(CMakePackageConfigHelpers)
set(VEQ_CMAKE_DESTINATION ${VEQ_LIBDIR}/cmake/veqappfuncs)
install(EXPORT veqappfuncs NAMESPACE veqappfuncs:: FILE veqappfuncsTargets.cmake
        DESTINATION ${VEQ_CMAKE_DESTINATION} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/veqappfuncsConfig.cmake.in
    ${CMAKE_BINARY_DIR}/veqappfuncsConfig.cmake INSTALL_DESTINATION ${VEQ_CMAKE_DESTINATION})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/veqappfuncsConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/veqappfuncsConfig.cmake
              ${CMAKE_BINARY_DIR}/veqappfuncsConfigVersion.cmake
        DESTINATION ${VEQ_CMAKE_DESTINATION} COMPONENT dev)

# pkg-config: on ELF the libraries are in the private folder, which the program then searches
# at run time too; on Windows the import libraries are in lib/.
set(pkgconfig_destination ${VEQ_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VEQ_PC_TO_PREFIX /prefix/${pkgconfig_destination} /prefix)
string(REGEX REPLACE "/$" "" VEQ_PC_TO_PREFIX "${VEQ_PC_TO_PREFIX}")
if(WIN32)
    set(VEQ_PC_LIBDIR lib)
    set(VEQ_PC_RUNPATH "")
else()
    set(VEQ_PC_LIBDIR ${VEQ_LIBRARY_DESTINATION})
    set(VEQ_PC_RUNPATH "-Wl,-rpath,\${libdir} ")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/veqappfuncs.pc.in
               ${CMAKE_BINARY_DIR}/veqappfuncs.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/veqappfuncs.pc DESTINATION ${pkgconfig_destination}
        COMPONENT dev)

# Windows: the exports as a .def, and an import library made from it by dlltool, whose archive
# Microsoft's linker reads as it reads its own.
if(WIN32)
    set(def ${CMAKE_BINARY_DIR}/veqappfuncs.def)
    set(import_library ${CMAKE_BINARY_DIR}/veqappfuncs.lib)
    target_link_options(veqappfuncs PRIVATE "-Wl,--output-def,${def}")
    # Made in the build folder under its own name, which its archive members are named after.
    add_custom_command(OUTPUT ${import_library}
        COMMAND ${CMAKE_DLLTOOL} --input-def veqappfuncs.def --dllname veqappfuncs.dll
                --output-lib veqappfuncs.lib
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        DEPENDS veqappfuncs
        COMMENT "Making veqappfuncs.lib, the import library for Microsoft's linker")
    add_custom_target(veqappfuncs_import_library ALL DEPENDS ${import_library})
    install(FILES ${def} ${import_library} DESTINATION lib COMPONENT dev)
endif()
