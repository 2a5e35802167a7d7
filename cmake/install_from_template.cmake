# Writes a file from its template at install time, when the prefix is final (`cmake --install
# --prefix` may change it after configuring), so that the file names the installed programs by
# their absolute paths: they work whether or not the prefix's bin/ is on the desktop's PATH, and a
# service unit needs an absolute ExecStart anyway.
# Set before this script runs: RINGVANE_TEMPLATE, the template; RINGVANE_TARGETS, where to write it
# (one or more paths relative to the prefix); RINGVANE_BINDIR and RINGVANE_SBINDIR, relative to the
# prefix. In the template, @RINGVANE_BINARY@ stands for the desktop program, @RINGVANE_SBINDIR@ for
# the folder of ringvaned.
cmake_policy(VERSION 3.25)
file(READ "${RINGVANE_TEMPLATE}" text)
string(REPLACE "@RINGVANE_BINARY@" "${CMAKE_INSTALL_PREFIX}/${RINGVANE_BINDIR}/ringvane" text "${text}")
string(REPLACE "@RINGVANE_SBINDIR@" "${CMAKE_INSTALL_PREFIX}/${RINGVANE_SBINDIR}" text "${text}")
foreach(target IN LISTS RINGVANE_TARGETS)
  set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${target}")
  message(STATUS "Installing: ${path}")
  file(WRITE "${path}" "${text}")
endforeach()
