# The Debian packages: `cmake --build build --target package` writes, from
# one build and its install rules,
#   build/norvane_<version>_<architecture>.deb      nrv-fix, its manual page and completion (no Qt)
#   build/norvane-gui_<version>_<architecture>.deb  the window nrv, its manual page, desktop entry and icons
# with Depends worked out by dpkg-shlibdeps from the libraries the programs
# link; norvane-gui also depends on norvane of the same version. Install
# rules name their component: cli or gui.
include(GNUInstallDirs)

# Each package carries the copyright and the changelog; Debian keeps a native
# package's changelog compressed, without name or time.
add_custom_command(OUTPUT changelog.gz
                   COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog > changelog.gz
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
                   WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
set(NRV_COMPONENTS cli)
set(NRV_PACKAGE_NAMES norvane)
if(NRV_BUILD_UI)
  list(APPEND NRV_COMPONENTS gui)
  list(APPEND NRV_PACKAGE_NAMES norvane-gui)
endif()
foreach(component package IN ZIP_LISTS NRV_COMPONENTS NRV_PACKAGE_NAMES)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${NRV_COMPONENTS})
set(CPACK_PACKAGE_NAME norvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Norvane Software")
set(CPACK_PACKAGE_CONTACT "Norvane Software <packages@norvane.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${NRV_WEB_ADDRESS})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <package>_<version>_<architecture>.deb
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(NRV_DESCRIPTION_COMMON
    "Norvane finds every ZIP local file header in a damaged ZIP archive or\n"
    "self-extracting ZIP program, judges each entry, and writes the intact\n"
    "entries, byte for byte, into a new archive beside the input. It never\n"
    "reads the damaged central directory, so it also salvages archives whose\n"
    "directory is gone.\n"
    "\n")
set(CPACK_DEBIAN_CLI_PACKAGE_NAME norvane)
set(CPACK_DEBIAN_CLI_DESCRIPTION
    "salvage the intact entries of damaged ZIP archives\n"
    ${NRV_DESCRIPTION_COMMON}
    "This package holds the command-line program nrv-fix, which proves each\n"
    "entry by decoding it and checking its CRC, and also writes\n"
    "machine-readable reports. It needs no graphical toolkit.")
string(JOIN "" CPACK_DEBIAN_CLI_DESCRIPTION ${CPACK_DEBIAN_CLI_DESCRIPTION})
set(CPACK_DEBIAN_GUI_PACKAGE_NAME norvane-gui)
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "norvane (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_GUI_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_GUI_DESCRIPTION
    "salvage the intact entries of damaged ZIP archives (window)\n"
    ${NRV_DESCRIPTION_COMMON}
    "This package holds the window program nrv, offered by the desktop for\n"
    "ZIP archives and self-extracting programs.")
string(JOIN "" CPACK_DEBIAN_GUI_DESCRIPTION ${CPACK_DEBIAN_GUI_DESCRIPTION})
include(CPack)
