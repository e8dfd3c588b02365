# What the program's packages hold and how they are made: the .deb, the
# static tarball, the Windows zip and the source release (CPack).

# Folders 0755 whatever the packager's umask (files are 0644 and programs
# 0755 by install() already), both those that install() makes and those
# that CPack makes around them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

include(GNUInstallDirs)
configure_file(doc/upcheat.1.in upcheat.1 @ONLY)
if(WIN32 OR UPCHEAT_STATIC)
  # The zip and the tarball hold the program, the README and the licence
  # at their top (and the tarball the manual page).
  install(TARGETS upcheat RUNTIME DESTINATION .)
  if(WIN32)
    # For Windows users, with the line ends Notepad expects.
    configure_file(doc/README-windows.txt README.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES "${PROJECT_BINARY_DIR}/README.txt" LICENSE DESTINATION .)
  else()
    install(FILES README.md LICENSE DESTINATION .)
  endif()
  if(UPCHEAT_STATIC)
    install(FILES "${PROJECT_BINARY_DIR}/upcheat.1" DESTINATION .)
  endif()
else()
  # The manual page and the changelog compressed as Debian keeps them
  # (gzip -n: no name or time in the file, so every build gives the same
  # bytes); the copyright file says the licence in Debian's format.
  file(STRINGS doc/changelog changelog_head LIMIT_COUNT 1)
  if(NOT changelog_head MATCHES "^upcheat \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "doc/changelog does not begin with version ${PROJECT_VERSION}")
  endif()
  add_custom_command(OUTPUT upcheat.1.gz changelog.gz
    COMMAND gzip -9nc upcheat.1 > upcheat.1.gz
    COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/doc/changelog" > changelog.gz
    DEPENDS "${PROJECT_BINARY_DIR}/upcheat.1" doc/changelog
    WORKING_DIRECTORY "${PROJECT_BINARY_DIR}")
  add_custom_target(compressed_docs ALL DEPENDS upcheat.1.gz changelog.gz)
  install(TARGETS upcheat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The compilers' version notes are of no use to the installed program.
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/upcheat\"
    COMMAND_ERROR_IS_FATAL ANY)")
  install(FILES "${PROJECT_BINARY_DIR}/upcheat.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES "${PROJECT_BINARY_DIR}/changelog.gz" doc/copyright README.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME upcheat)
set(CPACK_PACKAGE_VENDOR "upcheat developers")
set(CPACK_PACKAGE_CONTACT "upcheat developers <upcheat@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert cheat files from the old line format to the new one")
set(CPACK_PACKAGE_DESCRIPTION
  "A cheat file is a text file in which each line describes one cheat for a\n"
  "game, as emulators use them: a change to a value in the game's memory,\n"
  "given by the game's name, a processor, an address, a value and a type.\n"
  "upcheat reads a cheat file in the old line format, where the cheat type is\n"
  "a small decimal number, and writes the new line format, where it is a\n"
  "32-bit type word in hexadecimal followed by an extended value word.\n"
  "Comment, empty and already converted lines are copied unchanged.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# CPack has no field of its own for Multi-Arch (the program serves any
# architecture's users alike: foreign); it goes in as a line after the
# section's.
set(CPACK_DEBIAN_PACKAGE_SECTION "utils\nMulti-Arch: foreign")
set(CPACK_STRIP_FILES ON)
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  # dpkg-shlibdeps cannot read the libraries of another processor. The
  # program needs only libc (libstdc++ and libgcc are linked in), so its
  # dependency is the newest glibc symbol version it uses, read at packing.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${UPCHEAT_DEB_ARCHITECTURE})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(cpack_extra "set(UPCHEAT_OBJDUMP \"${CMAKE_OBJDUMP}\")
set(UPCHEAT_PROGRAM \"$<TARGET_FILE:upcheat>\")
include(\"${PROJECT_SOURCE_DIR}/cmake/libc_dependency.cmake\")
")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(cpack_extra "")
endif()
include(cmake/release_date.cmake)
upcheat_cpack_config("${cpack_extra}")
if(WIN32)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/archive_rebuild.cmake")
elseif(UPCHEAT_STATIC)
  # The processor's name as Debian writes it, which the cross toolchain
  # files give; the build machine's own otherwise (x86_64).
  if(UPCHEAT_DEB_ARCHITECTURE)
    set(CPACK_SYSTEM_NAME "linux-${UPCHEAT_DEB_ARCHITECTURE}")
  else()
    set(CPACK_SYSTEM_NAME "linux-${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/archive_rebuild.cmake")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/deb_rebuild.cmake")
endif()
include(CPack)

# The source release, upcheat-VERSION.tar.gz: exactly the files that git
# holds in the commit checked out (git archive; no locale needed, and the
# same bytes from any machine).
find_program(GIT git)
if(GIT)
  add_custom_target(source_release
    COMMAND "${GIT}" -C "${PROJECT_SOURCE_DIR}" archive --format=tar.gz
      "--prefix=upcheat-${PROJECT_VERSION}/"
      -o "${PROJECT_BINARY_DIR}/upcheat-${PROJECT_VERSION}.tar.gz" HEAD
    COMMENT "The source release: build/.../upcheat-${PROJECT_VERSION}.tar.gz" VERBATIM)
endif()

