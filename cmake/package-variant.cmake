# Read by cpack before it packages: `cpack -D VEQ_DEV_PACKAGE=ON` makes the development kit, the
# archive NAME-dev of the component dev (headers and import libraries), in place of the archive a
# user unpacks.
if(VEQ_DEV_PACKAGE)
    set(CPACK_COMPONENTS_ALL dev)
    string(APPEND CPACK_PACKAGE_FILE_NAME -dev)
endif()
