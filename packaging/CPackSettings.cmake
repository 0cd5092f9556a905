# The Debian package: `cpack -G DEB` in the build folder (scripts/build-deb.sh does it from a
# clean clone).
set(GSM_PACKAGE_MAINTAINER "gsm-service maintainers <maintainers@gsm-service.invalid>"
    CACHE STRING "Maintainer field of the Debian package (Name <address>)")

set(CPACK_PACKAGE_NAME gsm-service)
set(CPACK_PACKAGE_VENDOR "gsm-service")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${GSM_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for the GSM modem module of electricity meters")
set(CPACK_PACKAGE_DESCRIPTION
    "A field engineer's desktop tool that configures the GSM modem extension module of a
three-phase electricity meter (and the meter's other extension modules) over a serial line,
a TCP converter, a dial-up modem or a meter test-bench server. The package also holds
meterctl, the meter link on the command line, and meter-sim, a virtual meter to try the
program on without hardware.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${GSM_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are those of the linked libraries, as dpkg-shlibdeps finds them; without
# it, the Qt 6 runtime of Debian 12 that the program links.
find_program(GSM_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(GSM_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), libstdc++6 (>= 12), libc6 (>= 2.36)")
endif()
# Qt's own Russian texts for the dialogs Qt builds itself.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")

include(CPack)
