# Installing: the programs in bin/ (the service in sbin/), and the desktop entry and the icon where
# desktops look for them. The desktop entry starts the monitor in $XDG_DATA_HOME/ringvane, its
# working folder, which it makes on the first start. Each rule belongs to the component of the
# package that ships it (cmake/Packaging.cmake): desktop (the desktop program and its tools) or
# service (ringvaned); packaging/ adds the units, manual pages and metadata.
include(GNUInstallDirs)

# Writes `template` at install time to each path that follows, relative to the prefix, naming the
# installed programs by their final absolute paths (cmake/install_from_template.cmake).
function(ringvane_install_from_template template component)
  install(CODE "
    set(RINGVANE_TEMPLATE \"${template}\")
    set(RINGVANE_TARGETS \"${ARGN}\")
    set(RINGVANE_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(RINGVANE_SBINDIR \"${CMAKE_INSTALL_SBINDIR}\")" COMPONENT ${component})
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_from_template.cmake COMPONENT ${component})
endfunction()

foreach(program ringvane-lend ringvane-paged ringvane-modemsim)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
endforeach()
install(TARGETS ringvaned RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT service)

if(TARGET ringvane)
  install(TARGETS ringvane ringvane-import RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
  # The same entry serves the menu and, copied into ~/.config/autostart by whoever wants it, the
  # start at login.
  ringvane_install_from_template(${PROJECT_SOURCE_DIR}/resources/ringvane.desktop.in desktop
    ${CMAKE_INSTALL_DATADIR}/applications/ringvane.desktop
    ${CMAKE_INSTALL_DATADIR}/ringvane/autostart/ringvane.desktop)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/ringvane.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT desktop)
endif()
