# Installing: the programs in bin/, and the desktop entry and the icon where desktops look for them.
# The desktop entry starts the monitor in ~/.local/share/ringvane, its working directory, which it
# makes on the first start.
include(GNUInstallDirs)

foreach(program ringvane-lend ringvane-paged ringvane-modemsim)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

if(TARGET ringvane)
  install(TARGETS ringvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/resources/ringvane.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/ringvane.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
