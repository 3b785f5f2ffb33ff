# Builds the Debian package, unpacks it with dpkg -x into a temporary root and runs the sorvan
# found there. Run by CTest: cmake -DBINARY_DIR=... -DCPACK=... -DPREFIX=... -DVERSION=...
# -DWITH_GUI=0|1 [-DPYTHON=python3 -DPYTHON_DIR=lib/...] -P DebPackageTest.cmake. Exits 77 (skipped) where dpkg is missing.
find_program(DPKG dpkg)
if(NOT DPKG)
  message("dpkg not found: the Debian package cannot be unpacked here")
  return()
endif()

set(work ${BINARY_DIR}/deb_package_test)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/root)

execute_process(COMMAND ${CPACK} -G DEB -B ${work}/out --config ${BINARY_DIR}/CPackConfig.cmake
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed (${status}):\n${output}")
endif()
file(GLOB packages ${work}/out/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${work}/out, found: ${packages}\n${output}")
endif()

execute_process(COMMAND ${DPKG} -x ${packages} ${work}/root RESULT_VARIABLE status ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg -x ${packages} failed: ${output}")
endif()

set(root ${work}/root${PREFIX})
execute_process(COMMAND ${root}/bin/sorvan --version RESULT_VARIABLE status OUTPUT_VARIABLE version
                ERROR_VARIABLE version)
string(STRIP "${version}" version)
if(NOT status EQUAL 0 OR NOT version STREQUAL "sorvan ${VERSION}")
  message(FATAL_ERROR "the packaged sorvan --version gave status ${status} and \"${version}\"")
endif()

string(REPLACE "|" ";" expected "${EXPECTED}")
foreach(file IN LISTS expected)
  if(NOT EXISTS ${root}/${file})
    message(FATAL_ERROR "the package lacks ${PREFIX}/${file}")
  endif()
endforeach()
# The Python module imports from where the package put it (-DPYTHON, -DPYTHON_DIR under the prefix).
if(PYTHON)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${root}/${PYTHON_DIR} PYTHONDONTWRITEBYTECODE=1
                          ${PYTHON} -c "import sorvan; print(sorvan.__version__, sorvan.__file__)"
                  RESULT_VARIABLE status OUTPUT_VARIABLE imported ERROR_VARIABLE imported)
  string(STRIP "${imported}" imported)
  if(NOT status EQUAL 0 OR NOT imported MATCHES "^${VERSION} ${root}/")
    message(FATAL_ERROR "import sorvan from the package gave status ${status}: ${imported}")
  endif()
endif()
message("${packages}: ${version}; holds ${expected}")
file(REMOVE_RECURSE ${work})
