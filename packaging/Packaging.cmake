# The Debian package: `cmake --build build --target package` writes
# build/norvane_<version>_amd64.deb from the install rules, with Depends
# worked out by dpkg-shlibdeps from the libraries the programs link.
include(GNUInstallDirs)

set(NRV_PACKAGE_DOCS ${CMAKE_INSTALL_DATADIR}/doc/norvane)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${NRV_PACKAGE_DOCS})
# Debian keeps a native package's changelog compressed, without name or time.
add_custom_command(OUTPUT changelog.gz
                   COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog > changelog.gz
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
                   WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${NRV_PACKAGE_DOCS})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Norvane Software")
set(CPACK_PACKAGE_CONTACT "Norvane Software <packages@norvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "salvage the intact entries of damaged ZIP archives")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Norvane finds every ZIP local file header in a damaged ZIP archive or\n"
    "self-extracting ZIP program, judges each entry by the agreement of its\n"
    "header, name, data extent and data descriptor, and writes the intact\n"
    "entries, byte for byte, into a new archive beside the input. It never\n"
    "reads the damaged central directory, so it also salvages archives whose\n"
    "directory is gone.\n"
    "\n"
    "The package holds the window program nrv and the command-line program\n"
    "nrv-fix, which also writes machine-readable reports.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${NRV_WEB_ADDRESS})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # norvane_<version>_<architecture>.deb
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
