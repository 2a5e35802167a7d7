# The serial port, the simulated modem's scripts, starting commands, and modem control against the
# simulated modem.
ringvane_gtest(serial_port_test SOURCES serial_port_test.cpp
  LIBS ringvane_modem ringvane_modemsim_lib)
ringvane_gtest(modemsim_test SOURCES modemsim_test.cpp
  LIBS ringvane_modemsim_lib)
ringvane_gtest(process_test SOURCES process_test.cpp
  LIBS ringvane_platform)
ringvane_gtest(modem_control_test SOURCES modem_control_test.cpp
  LIBS ringvane_modem ringvane_calls ringvane_modemsim_lib TIMEOUT 90)
add_dependencies(modemsim_test ringvane-modemsim)
