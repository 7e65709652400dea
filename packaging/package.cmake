# Desktop integration files and the Debian package (CPack DEB): quarnel, quarnel-sim, the desktop
# entry and icon, AppStream metainfo, manual pages, the udev rule for MTK loggers and their
# USB-serial adapters, and the maintainer scripts that let udev take it.
#
# Included from the top CMakeLists.txt after the programs are defined.

set(QUARNEL_APP_ID "io.github.quarnel.Quarnel" CACHE STRING "AppStream component id")
set(QUARNEL_MAINTAINER "Quarnel developers <quarnel@users.noreply.github.com>"
    CACHE STRING "Maintainer of the Debian package")

# The release date of the AppStream data and the changelog: the build's date, or the date that
# SOURCE_DATE_EPOCH gives (scripts/package sets it to the last commit's, so that a build of the
# same commit is the same package).
string(TIMESTAMP QUARNEL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP QUARNEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(CPACK_PACKAGE_CONTACT "${QUARNEL_MAINTAINER}")

set(_pkg ${CMAKE_CURRENT_BINARY_DIR}/packaging)
configure_file(packaging/quarnel.metainfo.xml ${_pkg}/${QUARNEL_APP_ID}.metainfo.xml @ONLY)
configure_file(packaging/changelog.in ${_pkg}/changelog @ONLY)

# Manual pages and the changelog are installed compressed (gzip -9n: no name or time stamp, so
# the same text gives the same bytes). They are compressed when CMake configures, which it does
# again whenever one of them changes, so that installing needs no build target.
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(_page quarnel.1 quarnel-sim.1)
  configure_file(packaging/${_page} ${_pkg}/${_page} @ONLY)
endforeach()
foreach(_file quarnel.1 quarnel-sim.1 changelog)
  execute_process(COMMAND ${GZIP_PROGRAM} -9nkf ${_pkg}/${_file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

install(FILES ${_pkg}/${QUARNEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_pkg}/quarnel.1.gz ${_pkg}/quarnel-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${_pkg}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quarnel)
# udev reads rules from lib/udev/rules.d under /usr and /usr/local alike.
install(FILES packaging/60-quarnel.rules DESTINATION lib/udev/rules.d)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarnel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quarnel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "utility for MTK-chipset GPS data loggers")
# The synopsis line is the summary above; this is the extended description.
set(CPACK_PACKAGE_DESCRIPTION "Quarnel talks to GPS data loggers and receivers built on MTK chipsets
(Holux, i-Blue, QStarz and others) over a USB serial adapter, a Bluetooth
serial port or a pseudo-terminal. It downloads the track memory into CSV,
NMEA and GPX files, configures the logger and the receiver, uploads AGPS
(EPO) data and shows the live fix, in a desktop window or unattended from
the command line.
.
The package includes quarnel-sim, a virtual logger for trying it without
hardware, and a udev rule that gives the logged-in user access to MTK
loggers and their USB-serial adapters and keeps ModemManager away from
them.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/postinst
                                       ${CMAKE_CURRENT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
