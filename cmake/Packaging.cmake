# The Debian package (cpack -G DEB, `make package`): the three programs, their manual pages
# made from --help, a desktop entry with the window's icon, udev rules for USB serial adapters
# and the documents Debian asks of every package.

set(ORVIX_PACKAGE_MAINTAINER "Orvix Developers <orvix-dev@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(orvix_packaging_dir ${CMAKE_SOURCE_DIR}/packaging)
set(orvix_package_build_dir ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${orvix_package_build_dir})
set(orvix_docdir ${CMAKE_INSTALL_DATADIR}/doc/orvix)

find_program(GZIP_EXECUTABLE gzip REQUIRED)

# Manual pages from each program's own --help and --version, so they never drift from the
# options the program takes. A sanitizer build ships nothing and skips them.
find_program(HELP2MAN_EXECUTABLE help2man)
set(orvix_manpages)
function(orvix_manpage target whatis)
  if(NOT TARGET ${target})
    return()
  endif()
  set(page ${orvix_package_build_dir}/${target}.1)
  # The window parses its options after the toolkit has started; the offscreen platform lets
  # it print its help on a build machine without a display.
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${HELP2MAN_EXECUTABLE} --no-info
            --name=${whatis} --output=${page} $<TARGET_FILE:${target}>
    COMMAND ${GZIP_EXECUTABLE} -9nf ${page}
    DEPENDS ${target}
    COMMENT "Manual page for ${target}"
    VERBATIM)
  set(orvix_manpages ${orvix_manpages} ${page}.gz PARENT_SCOPE)
endfunction()

if(HELP2MAN_EXECUTABLE AND NOT ORVIX_SANITIZE)
  orvix_manpage(orvix "window for tuning, programming and testing touch-controller chips")
  orvix_manpage(orvix-cli "touch-controller bridge tool for scripts and production lines")
  orvix_manpage(orvix-sim "virtual bridge box with a simulated touch-controller chip")
  add_custom_target(manpages ALL DEPENDS ${orvix_manpages})
  install(FILES ${orvix_manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
elseif(NOT ORVIX_SANITIZE)
  message(WARNING "help2man not found: the package is built without manual pages")
endif()

if(TARGET orvix)
  install(FILES ${orvix_packaging_dir}/orvix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${orvix_packaging_dir}/orvix.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
# udev reads its rules from /usr/lib/udev whatever the architecture's library folder is.
install(FILES ${orvix_packaging_dir}/udev/60-orvix-serial.rules DESTINATION lib/udev/rules.d)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ORVIX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tool for capacitive touch-controller chips")
# Debian shows the description as it stands: lines within 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Orvix tunes, programs and tests capacitive touch-controller chips through\n"
       "a serial bridge box that reaches the chip over I2C: live channel values and\n"
       "charts, recordings, flash programming, the register map, I2C scripts and a\n"
       "touch-panel test.\n"
       "\n"
       "The package holds the window (orvix), the same operations for scripts and\n"
       "production lines (orvix-cli), a virtual bridge on a pseudo-terminal\n"
       "(orvix-sim) and udev rules that give the dialout group the common USB serial\n"
       "adapters and set their latency timer to 1 ms.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORVIX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libpq and libcrypto are loaded on first use, so dpkg-shlibdeps does not see them: the packages
# that ship the SONAMEs the programs load are named here, with the oldest versions that have
# every function the programs use (from the packages' symbols files).
if(NOT ORVIX_LIBPQ_SONAME STREQUAL "libpq.so.5" OR NOT ORVIX_LIBCRYPTO_SONAME STREQUAL
                                                   "libcrypto.so.3")
  message(FATAL_ERROR "The build loads ${ORVIX_LIBPQ_SONAME} and ${ORVIX_LIBCRYPTO_SONAME}: "
                      "name their packages in CPACK_DEBIAN_PACKAGE_DEPENDS")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpq5 (>= 9.2~beta3), libssl3 (>= 3.0.0)")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Directories as Debian expects them whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Built straight from this source, the package is native (no Debian revision), so its one
# changelog is changelog.gz.
configure_file(${orvix_packaging_dir}/changelog.in ${orvix_package_build_dir}/changelog @ONLY)
add_custom_command(
  OUTPUT ${orvix_package_build_dir}/changelog.gz
  COMMAND ${GZIP_EXECUTABLE} -9nkf ${orvix_package_build_dir}/changelog
  DEPENDS ${orvix_package_build_dir}/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${orvix_package_build_dir}/changelog.gz)
install(FILES ${orvix_packaging_dir}/copyright ${orvix_package_build_dir}/changelog.gz
        DESTINATION ${orvix_docdir})

include(CPack)
