# Installation: the program with the dictionary beside it, and the library
# for other programs: libkorvanth.a and libkorvanth.so (the archive layer and
# every layer below it), the public headers, the dictionary in
# share/korvanth, a pkg-config file and a CMake package (korvanth::korvanth).
#
# The program's own libraries are built position-dependent when the program
# is static (-fno-pie), so the installed libraries are built from the same
# sources once more as position-independent code. Included at the end of the
# top-level CMakeLists.txt, once every library target exists.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The version the program reports (--version) is the library's too.
file(STRINGS ${CMAKE_SOURCE_DIR}/driver/command_line.h korvanth_version_line
     REGEX "kVersionNumber = \"[0-9.]+\"")
string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" KORVANTH_VERSION "${korvanth_version_line}")
if(NOT KORVANTH_VERSION MATCHES "^[0-9]+\\.[0-9]+")
  message(FATAL_ERROR "cannot read the version from driver/command_line.h")
endif()

set(KORVANTH_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/korvanth)
set(KORVANTH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/korvanth)

# Where the library looks for its dictionary first. Only the one source file
# that reads it gets the definition, so a new prefix rebuilds just that file.
set(KORVANTH_INSTALLED_DICTIONARY ${CMAKE_INSTALL_FULL_DATADIR}/korvanth/tindra.dic)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/driver/archive/public_api.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS "KORVANTH_INSTALLED_DICTIONARY=\"${KORVANTH_INSTALLED_DICTIONARY}\"")

if(EXISTS ${KORVANTH_DICTIONARY})
  install(FILES ${KORVANTH_DICTIONARY} DESTINATION ${KORVANTH_SHARE_DIR})
endif()

# `cmake --build <dir> --target uninstall` (and `make uninstall`): removes
# what the last installation listed in install_manifest.txt.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing the installed files")

option(KORVANTH_LIBRARY "Build and install libkorvanth.a, libkorvanth.so and their headers" ON)
if(NOT KORVANTH_LIBRARY OR KORVANTH_SANITIZE OR KORVANTH_FUZZ)
  return()
endif()

# Every library target that korvanth_driver links, directly or not: the
# layers of the program, whatever targets they are split into.
set(korvanth_layer_targets)
set(korvanth_pending korvanth_driver)
while(korvanth_pending)
  list(POP_FRONT korvanth_pending target)
  if(NOT TARGET ${target} OR target IN_LIST korvanth_layer_targets)
    continue()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(imported OR NOT type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
    continue()
  endif()
  list(APPEND korvanth_layer_targets ${target})
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(links ${target} ${property})
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(TARGET ${link})
        list(APPEND korvanth_pending ${link})
      endif()
    endforeach()
  endforeach()
endwhile()

# A position-independent copy of each: same sources, include folders,
# definitions and options (less -fno-pie), and the same links for their
# usage requirements (an object library takes no objects from them).
set(korvanth_pic_objects)
foreach(target IN LISTS korvanth_layer_targets)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(pic_sources)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${source})
      set(source ${source_dir}/${source})
    endif()
    list(APPEND pic_sources ${source})
  endforeach()
  set(pic ${target}_pic)
  add_library(${pic} OBJECT ${pic_sources})
  set_target_properties(${pic} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_FEATURES)
    get_target_property(values ${target} ${property})
    if(values)
      set_property(TARGET ${pic} PROPERTY ${property} ${values})
    endif()
  endforeach()
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(options)
    list(REMOVE_ITEM options -fno-pie)
    set_property(TARGET ${pic} PROPERTY COMPILE_OPTIONS ${options})
  endif()
  get_target_property(links ${target} LINK_LIBRARIES)
  if(links)
    target_link_libraries(${pic} PRIVATE ${links})
  endif()
  list(APPEND korvanth_pic_objects $<TARGET_OBJECTS:${pic}>)
endforeach()

set(korvanth_public_headers ${CMAKE_SOURCE_DIR}/include/korvanth/korvanth.h ${CMAKE_SOURCE_DIR}/include/korvanth/korvanth.hpp)

add_library(korvanth_shared SHARED ${korvanth_pic_objects})
add_library(korvanth_static STATIC ${korvanth_pic_objects})
foreach(library korvanth_shared korvanth_static)
  set_target_properties(${library} PROPERTIES
    OUTPUT_NAME korvanth
    LINKER_LANGUAGE CXX
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    PUBLIC_HEADER "${korvanth_public_headers}")
  target_include_directories(${library} INTERFACE
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${library} INTERFACE cxx_std_20)
endforeach()
# The SONAME carries major and minor version: the C++ interface's layout may
# change from one minor version to the next.
string(REGEX MATCH "^[0-9]+\\.[0-9]+" korvanth_soversion ${KORVANTH_VERSION})
set_target_properties(korvanth_shared PROPERTIES VERSION ${KORVANTH_VERSION} SOVERSION ${korvanth_soversion}
                      EXPORT_NAME korvanth)
set_target_properties(korvanth_static PROPERTIES EXPORT_NAME korvanth_static)
# A shared library built with -no-pie would still link, but say so: the
# program's link options are not the library's.
get_target_property(shared_link_options korvanth_shared LINK_OPTIONS)
if(shared_link_options)
  list(REMOVE_ITEM shared_link_options -no-pie)
  set_property(TARGET korvanth_shared PROPERTY LINK_OPTIONS ${shared_link_options})
endif()
target_link_options(korvanth_shared PRIVATE -Wl,--no-undefined)
add_library(korvanth::korvanth ALIAS korvanth_shared)
add_library(korvanth::korvanth_static ALIAS korvanth_static)

install(TARGETS korvanth_shared korvanth_static EXPORT korvanthTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvanth)
install(EXPORT korvanthTargets NAMESPACE korvanth:: DESTINATION ${KORVANTH_CMAKE_DIR})

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/korvanthConfig.cmake.in
  ${CMAKE_BINARY_DIR}/korvanthConfig.cmake INSTALL_DESTINATION ${KORVANTH_CMAKE_DIR}
  PATH_VARS KORVANTH_SHARE_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/korvanthConfigVersion.cmake
  VERSION ${KORVANTH_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/korvanthConfig.cmake ${CMAKE_BINARY_DIR}/korvanthConfigVersion.cmake
  DESTINATION ${KORVANTH_CMAKE_DIR})

# The pkg-config file finds its prefix from its own place, so it stays right
# when the tree is installed with `cmake --install --prefix`.
file(RELATIVE_PATH KORVANTH_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KORVANTH_PC_TO_PREFIX "${KORVANTH_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/korvanth.pc.in ${CMAKE_BINARY_DIR}/korvanth.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/korvanth.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
