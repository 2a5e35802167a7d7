# The serial port, modem control and the modem thread.
add_library(ringvane_modem STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fdio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modem_control.cpp
)
# ringvane_calls links back to this library (call handling hangs up and starts programs): CMake
# repeats the pair of static libraries on the link line.
target_link_libraries(ringvane_modem
  PUBLIC ringvane_calls ringvane_media ringvane_log ringvane_platform Threads::Threads
  PRIVATE ringvane_warnings)
