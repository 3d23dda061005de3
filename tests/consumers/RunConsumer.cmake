# Builds and runs one consumer of the component outside this tree.
#   cmake -DMODE=<install|find_package|subdirectory|pkg-config|deb> -DSOURCE_DIR=... -DBUILD_DIR=...
#         -DWORK_DIR=... -DPREFIX=... -DGENERATOR=... -DCXX=... [-DCXX_FLAGS=...] [-DPKG_CONFIG=...]
#         -DLIBDIR=... -P RunConsumer.cmake
# install:      installs the component of BUILD_DIR (its Development part) into the empty PREFIX
# find_package: a CMake project finds it there (find_package(korvane_gif)) and links korvane::gif
# subdirectory: a CMake project builds the source tree as a subdirectory of its own
# pkg-config:   the compiler alone, with the flags pkg-config gives for korvane_gif
# deb:          the Debian development package made from BUILD_DIR, unpacked, for both of those
cmake_minimum_required(VERSION 3.20)
set(_here ${CMAKE_CURRENT_LIST_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _status EQUAL 0)
    string(REPLACE ";" " " _command "${ARGN}")
    message(FATAL_ERROR "${_command}\nfailed (${_status}):\n${_out}")
  endif()
  set(RUN_OUTPUT "${_out}" PARENT_SCOPE)
endfunction()

# Configures and builds a consumer project into WORK_DIR, from a fresh cache.
function(build_project source)
  file(REMOVE ${WORK_DIR}/CMakeCache.txt)
  run(${CMAKE_COMMAND} -S ${source} -B ${WORK_DIR} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
      "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON ${ARGN})
  run(${CMAKE_COMMAND} --build ${WORK_DIR})
endfunction()

function(run_consumer program)
  run(${program})
  message(STATUS "${RUN_OUTPUT}")
endfunction()

if(MODE STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component Development)
  foreach(_file include/korvane/gif/GIFImage.h include/korvane/gif/image/GIFPainter.h
                include/korvane/platform/gdi/Windows.h ${LIBDIR}/libkorvane_gif.a ${LIBDIR}/libkorvane_rtl.a
                ${LIBDIR}/cmake/korvane_gif/korvane_gifConfig.cmake ${LIBDIR}/pkgconfig/korvane_gif.pc)
    if(NOT EXISTS ${PREFIX}/${_file})
      message(FATAL_ERROR "the install into ${PREFIX} has no ${_file}")
    endif()
  endforeach()
  # Only the component: no program, no gifkit, nothing of the GTK layer.
  file(GLOB_RECURSE _installed RELATIVE ${PREFIX} ${PREFIX}/*)
  list(FILTER _installed INCLUDE REGEX "(^bin/|gifkit|korvane-training|platform/ui/)")
  if(_installed)
    message(FATAL_ERROR "the component's install holds more than the component: ${_installed}")
  endif()
elseif(MODE STREQUAL "find_package")
  build_project(${_here}/find_package -DCMAKE_PREFIX_PATH=${PREFIX})
  run_consumer(${WORK_DIR}/consumer)
elseif(MODE STREQUAL "subdirectory")
  build_project(${_here}/subdirectory -DKORVANE_SOURCE_DIR=${SOURCE_DIR})
  # The including project's choices hold: no build type of ours, no -Werror,
  # and none of the program, the tests or gifkit built.
  file(STRINGS ${WORK_DIR}/CMakeCache.txt _build_type REGEX "^CMAKE_BUILD_TYPE:")
  if(NOT _build_type MATCHES "=$")
    message(FATAL_ERROR "the component set the including project's build type: ${_build_type}")
  endif()
  file(READ ${WORK_DIR}/compile_commands.json _commands)
  if(_commands MATCHES "-Werror")
    message(FATAL_ERROR "the component forced -Werror onto the including project")
  endif()
  if(EXISTS ${WORK_DIR}/korvane/tools/gifkit OR EXISTS ${WORK_DIR}/korvane/tests OR EXISTS ${WORK_DIR}/korvane/app)
    message(FATAL_ERROR "the component built more than its libraries inside the including project")
  endif()
  run_consumer(${WORK_DIR}/consumer)
elseif(MODE STREQUAL "pkg-config")
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
  run(${PKG_CONFIG} --cflags korvane_gif)
  separate_arguments(_cflags UNIX_COMMAND "${RUN_OUTPUT}")
  run(${PKG_CONFIG} --libs korvane_gif)
  separate_arguments(_libs UNIX_COMMAND "${RUN_OUTPUT}")
  separate_arguments(_flags UNIX_COMMAND "${CXX_FLAGS}")
  file(MAKE_DIRECTORY ${WORK_DIR})
  run(${CXX} ${_flags} ${_cflags} ${_here}/consumer.cpp -o ${WORK_DIR}/consumer ${_libs})
  run_consumer(${WORK_DIR}/consumer)
elseif(MODE STREQUAL "deb")
  # The development package (packaging/make-dev-deb.sh), unpacked into a
  # folder of its own, serves a find_package and a pkg-config consumer.
  file(REMOVE_RECURSE ${WORK_DIR})
  run(${SOURCE_DIR}/packaging/make-dev-deb.sh ${BUILD_DIR} ${WORK_DIR}/out)
  string(STRIP "${RUN_OUTPUT}" _deb)
  run(dpkg-deb --field ${_deb} Package Depends)
  if(NOT RUN_OUTPUT MATCHES "Package: libkorvane-gif-dev" OR NOT RUN_OUTPUT MATCHES "Depends: [^\n]*libpng")
    message(FATAL_ERROR "the package's control fields:\n${RUN_OUTPUT}")
  endif()
  run(dpkg-deb -x ${_deb} ${WORK_DIR}/root)
  set(_usr ${WORK_DIR}/root/usr)
  set(WORK_DIR ${WORK_DIR}/find_package)
  build_project(${_here}/find_package -DCMAKE_PREFIX_PATH=${_usr})
  run_consumer(${WORK_DIR}/consumer)
  file(GLOB_RECURSE _pc ${_usr}/korvane_gif.pc)
  get_filename_component(_pcdir "${_pc}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${_pcdir})
  run(${PKG_CONFIG} --cflags --libs korvane_gif)
  separate_arguments(_pkg UNIX_COMMAND "${RUN_OUTPUT}")
  run(${CXX} ${_pkg} ${_here}/consumer.cpp -o ${WORK_DIR}/consumer-pkg-config ${_pkg})
  run_consumer(${WORK_DIR}/consumer-pkg-config)
else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
