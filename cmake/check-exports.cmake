# Checks that a shared library exports exactly the names of a list, one name a line, and of a
# second list when ALSO_EXPECTED names one.
#   cmake -DLIBRARY=FILE -DEXPECTED=LIST [-DALSO_EXPECTED=LIST] -DOBJDUMP=TOOL|-DNM=TOOL
#         -P check-exports.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/name-lists.cmake)
if(OBJDUMP)
    # The export table of a DLL: lines "\t[   3] name" after "[Ordinal/Name Pointer] Table".
    veq_objdump_table(table ${OBJDUMP} ${LIBRARY} "[Ordinal/Name Pointer] Table")
    string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_]*" actual "${table}")
    list(TRANSFORM actual REPLACE "^\\[ *[0-9]+\\] " "")
else()
    veq_nm_names(actual ${NM} ${LIBRARY} --defined-only)
endif()
veq_compare_names("${actual}" ${EXPECTED} "exports of ${LIBRARY}" ${ALSO_EXPECTED})
