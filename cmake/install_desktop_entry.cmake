# Writes the desktop entry at install time, when the prefix is final (`cmake --install --prefix`
# may change it after configuring): the entry starts the installed binary by its absolute path, so
# it works whether or not the prefix's bin/ is on the desktop's PATH.
# Set before this script runs: RINGVANE_DESKTOP_TEMPLATE, RINGVANE_BINDIR, RINGVANE_APPLICATIONS_DIR.
file(READ "${RINGVANE_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@RINGVANE_BINARY@" "${CMAKE_INSTALL_PREFIX}/${RINGVANE_BINDIR}/ringvane" entry "${entry}")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${RINGVANE_APPLICATIONS_DIR}/ringvane.desktop")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${entry}")
