# Shared by the export and import checks: compares the names a tool listed with a list kept in
# the repository (one name a line; lines starting with # are comments), both ways.
function(veq_compare_names actual expected_file what)
    file(STRINGS ${expected_file} expected REGEX "^[A-Za-z_]")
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
