# Debian packages made with CPack from this build (`cpack -G DEB` in the build folder):
#   ringvane   the desktop program with its tools (ringvane-lend, -paged, -import, -modemsim), the
#              desktop entry, the icon, the AppStream metadata and the manual pages;
#   ringvaned  the monitor without a window with its system and user units.
# The libraries each needs are found by dpkg-shlibdeps (package dpkg-dev); the programs are
# stripped. tests/packaging builds them and checks what they hold.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ringvane)
set(CPACK_PACKAGE_VENDOR "Ringvane")
set(RINGVANE_PACKAGE_CONTACT "Ringvane developers <ringvane@localhost>" CACHE STRING
  "Maintainer of the Debian packages, as \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${RINGVANE_PACKAGE_CONTACT}")
# The install scripts see the package's prefix (/usr) and the staging folder as DESTDIR, so the
# files written from templates name /usr/bin/ringvane and /usr/sbin/ringvaned, whatever prefix this
# build installs to itself.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
if(TARGET ringvane)
  set(CPACK_COMPONENTS_ALL desktop service)
else()
  set(CPACK_COMPONENTS_ALL service)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME ringvane)
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION "caller-ID monitor for the desktop
 Ringvane holds a modem that shares the telephone line and, for every
 incoming call, shows the caller in its window and a desktop notification,
 plays the caller's sound or says the name, logs the call, hangs up on
 blocked callers, pages a summary and publishes the call over MQTT.
 .
 This package holds the desktop program and its tools: ringvane-lend lends
 the modem to another program, ringvane-paged receives the pages,
 ringvane-import adds vCard contacts, ringvane-modemsim simulates a modem.")
# Qt's platform plugins (X11, offscreen) show the window at all; libqt6gui6 only recommends them.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The icon is an SVG; Wayland desktops need Qt's Wayland plugin; xdg-open opens the logs. eSpeak NG
# speaks callers' names; the programs load it only when they speak, so dpkg-shlibdeps does not see it.
set(ringvane_speech "libespeak-ng1 (>= 1.51)")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "${ringvane_speech}, libqt6svg6, qt6-wayland, xdg-utils")

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME ringvaned)
set(CPACK_COMPONENT_SERVICE_DESCRIPTION "caller-ID monitor without a window, as a service
 The monitor of Ringvane for a machine with no display: it holds the caller-ID
 modem, logs, sounds, pages and publishes each call over MQTT as the desktop
 program does, and writes each call and error to the journal. A system unit
 runs it as its own user in /var/lib/ringvane; a user unit runs it for one
 user.")
# The postinst makes the user and the folder with systemd-sysusers and systemd-tmpfiles.
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "systemd")
set(CPACK_DEBIAN_SERVICE_PACKAGE_RECOMMENDS "${ringvane_speech}")
set(CPACK_DEBIAN_SERVICE_PACKAGE_SUGGESTS "ringvane, mosquitto-clients")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/deb/postinst ${PROJECT_SOURCE_DIR}/packaging/deb/prerm
  ${PROJECT_SOURCE_DIR}/packaging/deb/postrm)

include(CPack)
