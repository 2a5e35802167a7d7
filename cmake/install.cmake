# Installing: the programs in bin/, and the desktop entry and the icon where desktops look for them.
# The desktop entry starts the monitor in ~/.local/share/ringvane, its working directory, which it
# makes on the first start.
include(GNUInstallDirs)

foreach(program ringvane-lend ringvane-paged ringvane-modemsim)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

if(TARGET ringvane)
  install(TARGETS ringvane ringvane-import RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(CODE "
    set(RINGVANE_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/resources/ringvane.desktop.in\")
    set(RINGVANE_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(RINGVANE_APPLICATIONS_DIR \"${CMAKE_INSTALL_DATADIR}/applications\")")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_desktop_entry.cmake)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/ringvane.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
