# Tests of the port-sharing control socket, its private folder, and ringvane-lend.
ringvane_gtest(portshare_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/control_socket_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rundir_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lend_tool_test.cpp
  LIBS ringvane_portshare)
add_dependencies(portshare_test ringvane-lend)
