# What `cmake --install` puts where, and the Debian package that CPack builds from it.
# Each program is installed only when this configuration builds it (SORVAN_BUILD_GUI=OFF leaves
# out the windows). The colour table is installed by the density core, into the data folder the
# programs search.
#
# The package installs under CMAKE_INSTALL_PREFIX, the prefix the programs were built for (they
# look for the installed colour table there): configure with -DCMAKE_INSTALL_PREFIX=/usr for a
# package that installs into /usr.
include(GNUInstallDirs)

foreach(program sorvan sorvan-gui Orvik)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The front door and the documentation beside it, with their pictures (the windows' Help opens the guide).
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(_sorvan_icon_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
if(TARGET sorvan-gui)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/sorvan-gui.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/sorvan-gui.svg DESTINATION ${_sorvan_icon_dir})
endif()
if(TARGET Orvik)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/orvik.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/orvik.svg DESTINATION ${_sorvan_icon_dir})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvan)
set(CPACK_PACKAGE_VENDOR "Sorvan developers")
set(CPACK_PACKAGE_CONTACT "Sorvan developers <sorvan@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Hidden Markov model fits of single-molecule FRET traces and transition density maps")
set(CPACK_PACKAGE_DESCRIPTION
    "sorvan fits an N-state hidden Markov model to each FRET trace and writes the idealised
path, the dwells and a transition report; sorvan tdp and the Orvik window pool many
reports into a transition density map and fit the rate of each transition. sorvan
simulate writes traces of a known kinetic model for checking an analysis.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends: from the libraries the programs link (Qt, libstdc++)
if(TARGET _core)
  # The module is built for one Python's ABI and hands numpy arrays over; matplotlib only draws.
  math(EXPR _sorvan_python_next "${SORVAN_PYTHON_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3 (>= 3.${SORVAN_PYTHON_MINOR}), python3 (<< 3.${_sorvan_python_next}), python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS python3-matplotlib)
endif()
include(CPack)

# The package builds, unpacks into a temporary root and its sorvan runs; every installed program,
# desktop entry and icon of this configuration must be in it.
if(BUILD_TESTING)
  set(_sorvan_packaged bin/sorvan share/sorvan/shrcol.tbl share/man/man1/sorvan.1
      share/man/man1/sorvan-kinetics.1 share/doc/sorvan/README.md share/doc/sorvan/docs/guide.md)
  if(TARGET sorvan-gui)
    list(APPEND _sorvan_packaged bin/sorvan-gui share/applications/sorvan-gui.desktop
         share/icons/hicolor/scalable/apps/sorvan-gui.svg)
  endif()
  if(TARGET Orvik)
    list(APPEND _sorvan_packaged bin/Orvik share/applications/orvik.desktop
         share/icons/hicolor/scalable/apps/orvik.svg)
  endif()
  set(_sorvan_python_check)
  if(TARGET _core)
    list(APPEND _sorvan_packaged ${SORVAN_PYTHON_INSTALL_DIR}/sorvan/__init__.py
         ${SORVAN_PYTHON_INSTALL_DIR}/sorvan/py.typed ${SORVAN_PYTHON_INSTALL_DIR}/sorvan/$<TARGET_FILE_NAME:_core>)
    set(_sorvan_python_check -DPYTHON=${SORVAN_PYTHON_EXECUTABLE} -DPYTHON_DIR=${SORVAN_PYTHON_INSTALL_DIR})
  endif()
  string(REPLACE ";" "|" _sorvan_packaged "${_sorvan_packaged}")
  add_test(NAME deb_package_installs
           COMMAND ${CMAKE_COMMAND} -DBINARY_DIR=${PROJECT_BINARY_DIR} -DCPACK=${CMAKE_CPACK_COMMAND}
                   -DPREFIX=${CMAKE_INSTALL_PREFIX} -DVERSION=${PROJECT_VERSION} "-DEXPECTED=${_sorvan_packaged}"
                   ${_sorvan_python_check} -P ${PROJECT_SOURCE_DIR}/cmake/DebPackageTest.cmake)
  set_tests_properties(deb_package_installs PROPERTIES SKIP_REGULAR_EXPRESSION "dpkg not found"
                       RUN_SERIAL TRUE TIMEOUT 600)
endif()

# Desktop entries follow the freedesktop.org rules, where the checker is installed.
find_program(SORVAN_DESKTOP_FILE_VALIDATE desktop-file-validate)
if(BUILD_TESTING AND SORVAN_DESKTOP_FILE_VALIDATE)
  add_test(NAME desktop_entries_valid
           COMMAND ${SORVAN_DESKTOP_FILE_VALIDATE} ${PROJECT_SOURCE_DIR}/packaging/sorvan-gui.desktop
                   ${PROJECT_SOURCE_DIR}/packaging/orvik.desktop)
endif()
