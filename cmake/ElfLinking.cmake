# How the shared libraries and programs are linked on ELF systems (Linux and the other POSIX
# ones), each with its Windows counterpart beside it: the export marker over hidden visibility,
# the version script that keeps a library's exports exact, the library file names, the run-time
# search paths of a build and of an installation, and the tool that lists a library's dynamic
# symbols for the export and import checks. The CMake files of the targets name only what they
# want; the checks (check-exports.cmake, check-imports.cmake) include this file in script mode
# for veq_nm_names alone.

# veq_nm_names(OUT NM FILE FLAG): the dynamic symbols that `nm -D FLAG` lists for the ELF file
# FILE, without their versions; fails when nm does.
function(veq_nm_names out nm file flag)
    execute_process(COMMAND ${nm} -D ${flag} ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Cannot list the symbols of ${file}")
    endif()
    string(REGEX MATCHALL "[0-9a-f]* [A-Za-z] [^\n@]+" entries "${dump}")
    list(TRANSFORM entries REPLACE "^[0-9a-f]* [A-Za-z] " "")
    set(${out} ${entries} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    return()
endif()

# Nothing leaves a shared library but what its export marker names (ELF; a DLL exports only what
# is marked dllexport).
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# In the build, programs and shared libraries share one folder and find each other there: each
# is linked with exactly the search path "$ORIGIN", the one it keeps when installed. A search path
# that the installation edits would be padded for the edit with empty elements, each of which
# makes the loader search the working folder; so nothing is edited, and a program installed
# elsewhere from its libraries is linked a second time for that (veq_installed_program).
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
set(CMAKE_INSTALL_RPATH "$ORIGIN")

# The export and import checks read an ELF library's dynamic symbols with nm, a DLL's tables
# with objdump: the option to pass to check-exports.cmake and check-imports.cmake.
if(WIN32)
    set(VEQ_BINARY_TOOL -DOBJDUMP=${CMAKE_OBJDUMP})
else()
    set(VEQ_BINARY_TOOL -DNM=${CMAKE_NM})
endif()

# veq_library_file_name(OUT NAME): the file name of the shared library NAME, as the host and
# veqhost look for it: libNAME.so on ELF, NAME.dll on Windows (not MinGW's libNAME.dll).
function(veq_library_file_name out name)
    if(WIN32)
        set(${out} ${name}.dll PARENT_SCOPE)
    else()
        set(${out} lib${name}.so PARENT_SCOPE)
    endif()
endfunction()

# veq_shared_library(TARGET [NAME NAME] [VERSION_SCRIPT MAP] [EXPORT_MARKER]): the shared
# library TARGET gets the file name of veq_library_file_name (NAME, or the target's name).
# VERSION_SCRIPT: on ELF exactly the names MAP makes global are exported, also from a debug,
# sanitizer or coverage build, in which g++ would export weak std:: template instances too.
# EXPORT_MARKER: the sources mark their exports with VEQ_EXPORT (default visibility on ELF,
# dllexport on Windows), so they hold no platform test.
function(veq_shared_library target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "EXPORT_MARKER" "NAME;VERSION_SCRIPT" "")
    if(arg_NAME)
        set_target_properties(${target} PROPERTIES OUTPUT_NAME ${arg_NAME})
    endif()
    if(WIN32)
        set_target_properties(${target} PROPERTIES PREFIX "")
    endif()
    if(arg_EXPORT_MARKER)
        if(WIN32)
            target_compile_definitions(${target} PRIVATE "VEQ_EXPORT=__declspec(dllexport)")
        else()
            target_compile_definitions(${target} PRIVATE
                                       "VEQ_EXPORT=__attribute__((visibility(\"default\")))")
        endif()
    endif()
    if(arg_VERSION_SCRIPT AND NOT WIN32)
        target_link_options(${target} PRIVATE "-Wl,--version-script=${arg_VERSION_SCRIPT}")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_VERSION_SCRIPT})
    endif()
endfunction()

# veq_installed_program(OUT TARGET FOLDER): OUT receives the target to install for the program
# TARGET. On ELF that is TARGET linked once more, under TARGET's file name in the folder
# installed/ of the build, finding the shared libraries it links in FOLDER relative to its own
# folder; TARGET's own search path is its build folder's. On Windows, where a program looks in
# its own folder, it is TARGET itself.
function(veq_installed_program out target folder)
    if(WIN32)
        set(${out} ${target} PARENT_SCOPE)
        return()
    endif()
    set(installed ${target}_installed)
    get_target_property(sources ${target} SOURCES)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    add_executable(${installed} ${sources})
    target_link_libraries(${installed} PRIVATE ${libraries})
    target_compile_definitions(${installed} PRIVATE ${definitions})
    set_target_properties(${installed} PROPERTIES
        OUTPUT_NAME ${target}
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/installed
        INSTALL_RPATH "$ORIGIN/${folder}")
    set(${out} ${installed} PARENT_SCOPE)
endfunction()
