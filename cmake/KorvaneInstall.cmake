# Installation of the GIF component for other projects: the public headers
# (gif/GIFImage.h and everything it includes, under include/korvane), the
# static libraries of the component and the platform layers beneath it, a CMake
# package (find_package(korvane_gif) gives korvane::gif) and a pkg-config file
# (korvane_gif). All of it is the install component "Development", so that
#   cmake --install build --component Development --prefix /some/where
# installs the component alone; a plain `cmake --install` installs it beside
# the program and gifkit.
include(CMakePackageConfigHelpers)

set(_korvane_libraries korvane_rtl korvane_gdi korvane_vcl korvane_gif)
set(KORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/korvane_gif)

install(TARGETS ${_korvane_libraries} EXPORT korvane_gif_targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvane)

# The headers keep their folders, so that "gif/GIFImage.h" and the
# "platform/..." headers it includes resolve against include/korvane.
foreach(_dir gif platform/rtl platform/gdi platform/vcl)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${_dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvane/${_dir}
          COMPONENT Development FILES_MATCHING PATTERN "*.h")
endforeach()

# What the installed libraries link, for find_package (find_dependency calls
# that give the same imported targets again) and for pkg-config (Requires).
set(KORVANE_CONFIG_DEPENDENCIES "find_dependency(Threads)")
set(KORVANE_PC_REQUIRES "")
set(_linked "")
foreach(_library ${_korvane_libraries})
  get_target_property(_libs ${_library} LINK_LIBRARIES)
  get_target_property(_interface ${_library} INTERFACE_LINK_LIBRARIES)
  foreach(_lib ${_libs} ${_interface})
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _lib "${_lib}")
    if(_lib AND NOT _lib MATCHES "^korvane_|^\\$<BUILD_INTERFACE:|^Threads::Threads$")
      list(APPEND _linked ${_lib})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES _linked)
foreach(_lib ${_linked})
  if(_lib STREQUAL "PNG::PNG")
    string(APPEND KORVANE_CONFIG_DEPENDENCIES "\nfind_dependency(PNG)")
    list(APPEND KORVANE_PC_REQUIRES libpng)
  elseif(_lib STREQUAL "JPEG::JPEG")
    string(APPEND KORVANE_CONFIG_DEPENDENCIES "\nfind_dependency(JPEG)")
    list(APPEND KORVANE_PC_REQUIRES libjpeg)
  elseif(_lib STREQUAL "PkgConfig::KORVANE_WEBP")
    string(APPEND KORVANE_CONFIG_DEPENDENCIES "\nfind_dependency(PkgConfig)"
           "\npkg_check_modules(KORVANE_WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)")
    list(APPEND KORVANE_PC_REQUIRES libwebp libwebpdemux)
  else()
    message(WARNING "cmake/KorvaneInstall.cmake does not know how users find ${_lib}, which the component "
                    "links: the installed package cannot give it to them")
  endif()
endforeach()
list(JOIN KORVANE_PC_REQUIRES " " KORVANE_PC_REQUIRES)

install(EXPORT korvane_gif_targets NAMESPACE korvane:: FILE korvane_gifTargets.cmake
        DESTINATION ${KORVANE_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/korvane_gifConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/korvane_gifConfig.cmake INSTALL_DESTINATION ${KORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/korvane_gifConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korvane_gifConfig.cmake ${PROJECT_BINARY_DIR}/korvane_gifConfigVersion.cmake
        DESTINATION ${KORVANE_CMAKE_DIR} COMPONENT Development)

# The .pc file names its prefix relative to its own folder, so that the tree
# can be installed with `cmake --install --prefix` anywhere and moved.
file(RELATIVE_PATH KORVANE_PC_PREFIX_FROM_PCFILEDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" KORVANE_PC_PREFIX_FROM_PCFILEDIR "${KORVANE_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/korvane_gif.pc.in ${PROJECT_BINARY_DIR}/korvane_gif.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korvane_gif.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT Development)
