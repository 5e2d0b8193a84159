# The Debian package, built by "make deb" (cpack -G DEB in the build folder).

# Debian wants a changelog beside the copyright file, compressed; -n keeps the
# build's time out of it.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in changelog @ONLY)
add_custom_command(OUTPUT changelog.gz
    COMMAND sh -c "gzip -9n < changelog > changelog.gz"
    DEPENDS ${PROJECT_BINARY_DIR}/changelog
    VERBATIM)
add_custom_target(vemtix_changelog ALL DEPENDS changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vemtix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vemtix developers <vemtix@users.noreply.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "host of a CAPI 1.1 ISDN driver and its terminal adapter")
# Lines of the long description as dpkg shows them: at most 80 columns, "." for
# the empty line between paragraphs.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "vemtix hosts a CAPI 1.1 ISDN driver library: it serves the driver's"
    "requests, opens and configures the serial port, brings the ISDN terminal"
    "adapter up and down with AT commands, runs the driver's tick and timers,"
    "shows and logs its trace lines, and reads and writes the subscriber"
    "numbers (MSN) stored in the adapter."
    "."
    "A stand-in driver and a terminal adapter simulator, ta-sim, come with it,"
    "so that it does its whole job without ISDN hardware. Driver modules of"
    "other projects build against its header through pkg-config (vemtix-capi)."
    "."
    "vemtix-msn reads and writes the adapter's numbers from a shell, with the"
    "number dialog's own code and without a display."
    "."
    "Programs of the same user become CAPI 1.1 applications of the hosted driver"
    "through the running program's local socket, with the library"
    "libvemtix-capi (pkg-config libvemtix-capi) or the tool vemtix-capi.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The build keeps its debug information; the package does not.
set(CPACK_STRIP_FILES ON)
# Debian's strip also drops the compilers' notes (.comment), CMake's does not. This
# runs after every other install rule, so the programs are in place.
install(CODE "
if(CMAKE_INSTALL_DO_STRIP)
    foreach(program vemtix ta-sim vemtix-msn vemtix-capi)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
            COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()")
# Modes of the files and folders in the package as Debian's policy has them,
# whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# cpack installs what make deb has built (the programs), without building the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
