# Shared by the export and import checks; an ELF library's symbols are listed by veq_nm_names
# (ElfLinking.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/ElfLinking.cmake)

# veq_objdump_table(OUT OBJDUMP FILE HEADING): the lines of `objdump -p FILE` from HEADING to the
# next blank line (empty when HEADING is missing); fails when objdump does.
function(veq_objdump_table out objdump file heading)
    execute_process(COMMAND ${objdump} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Cannot read the tables of ${file}")
    endif()
    set(table "")
    string(FIND "${dump}" "${heading}" start)
    if(start GREATER_EQUAL 0)
        string(SUBSTRING "${dump}" ${start} -1 table)
        string(FIND "${table}" "\n\n" end)
        string(SUBSTRING "${table}" 0 ${end} table)
    endif()
    set(${out} "${table}" PARENT_SCOPE)
endfunction()

# veq_compare_names(NAMES LIST WHAT [MORE_LIST]): the names a tool listed equal a list kept in the
# repository (one name a line; lines starting with # are comments), together with those of
# MORE_LIST when given, both ways.
function(veq_compare_names actual expected_file what)
    file(STRINGS ${expected_file} expected REGEX "^[A-Za-z_]")
    foreach(more_file ${ARGN})
        file(STRINGS ${more_file} more REGEX "^[A-Za-z_]")
        list(APPEND expected ${more})
        string(APPEND expected_file " and ${more_file}")
    endforeach()
    list(SORT actual)
    list(REMOVE_DUPLICATES actual)
    set(unexpected ${actual})
    list(REMOVE_ITEM unexpected ${expected})
    set(absent ${expected})
    list(REMOVE_ITEM absent ${actual})
    if(unexpected OR absent)
        message(FATAL_ERROR "The ${what} differ from ${expected_file}\n"
            "  found but not listed: ${unexpected}\n  listed but not found: ${absent}")
    endif()
    list(LENGTH actual count)
    message(STATUS "${what}: exactly the ${count} listed names")
endfunction()
