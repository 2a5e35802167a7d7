# The port-sharing control socket (<rundir>/RINGVANE) and its thread.
add_library(ringvane_portshare STATIC
  ${CMAKE_CURRENT_LIST_DIR}/control_socket.cpp
)
target_link_libraries(ringvane_portshare PUBLIC ringvane_log ringvane_platform PRIVATE ringvane_warnings)
