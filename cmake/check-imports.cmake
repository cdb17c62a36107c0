# Checks that a shared library takes from zCommon exactly the names of a list, one name a line.
#   cmake -DLIBRARY=FILE -DZCOMMON=FILE -DEXPECTED=LIST -DOBJDUMP=TOOL|-DNM=TOOL -P check-imports.cmake
# A DLL: the names its import table takes from ZCOMMON's file name. An ELF library: its undefined
# symbols that ZCOMMON defines.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/name-lists.cmake)
get_filename_component(zcommon_name ${ZCOMMON} NAME)
set(actual "")
if(OBJDUMP)
    # "\tDLL Name: zCommon.dll", a heading line, then "\t<vma>\t <hint>  name" up to a blank line.
    veq_objdump_table(table ${OBJDUMP} ${LIBRARY} "DLL Name: ${zcommon_name}\n")
    string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_][A-Za-z0-9_]*" actual "${table}")
    list(TRANSFORM actual REPLACE "^.* " "")
else()
    veq_nm_names(wanted ${NM} ${LIBRARY} --undefined-only)
    veq_nm_names(provided ${NM} ${ZCOMMON} --defined-only)
    foreach(name IN LISTS wanted)
        if(name IN_LIST provided)
            list(APPEND actual ${name})
        endif()
    endforeach()
endif()
veq_compare_names("${actual}" ${EXPECTED} "imports of ${LIBRARY} from ${zcommon_name}")
