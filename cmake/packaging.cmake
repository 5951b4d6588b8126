# Installation and the release archives.
#
#   cmake --install build --prefix /opt/kavrin    # bin/pbrain-kavrin and the tools
#   cd build && cpack                             # kavrin-<version>-Linux.tar.gz
#   cd build-win && cpack                         # kavrin-<version>-win64.zip
#
# scripts/release.sh does both from a fresh clone. On Linux the engine and the
# tools go to bin/, the two openings files to share/kavrin/ and the README to
# share/doc/kavrin/, under a top directory kavrin-<version>-Linux-<cpu>/. The
# Windows zip holds pbrain-kavrin.exe and the README at its top level, with no
# folder around them: tournament managers look for pbrain-*.exe there. That
# README is the short one for those who enter or run the engine
# (docs/user-readme.md), not the developers' README.md, and cpack strips the
# programs of their symbols and debug sections.
include(GNUInstallDirs)

if(WIN32)
  set(KAVRIN_INSTALL_BINDIR .)
  set(KAVRIN_INSTALL_DOCDIR .)
  # Only the engine is built for Windows (the tools start their brains the
  # POSIX way): the install and cpack must not ask for the whole tree.
  set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
else()
  set(KAVRIN_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(KAVRIN_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()

install(TARGETS pbrain-kavrin RUNTIME DESTINATION ${KAVRIN_INSTALL_BINDIR})
configure_file(docs/user-readme.md ${CMAKE_BINARY_DIR}/README.md @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/README.md DESTINATION ${KAVRIN_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME kavrin)
set(CPACK_PACKAGE_VENDOR "Tobin Ashgrove")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kavrin, a Gomoku brain for 20 x 20 freestyle")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES TRUE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME Linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
include(CPack)
