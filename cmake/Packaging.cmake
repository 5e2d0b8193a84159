# The Debian packages, built by "make deb" (cpack -G DEB in the build folder), one
# per install component, split as Debian splits a program with a library:
#
#   vemtix              the programs, the desktop entry, the icons, the manual pages
#   libvemtix-capi0     the library alone, named after its soname, with its shlibs
#   libvemtix-capi-dev  its headers, the .so link and its pkg-config file
#   vemtix-dev          the driver module header and its pkg-config file (one for
#                       every architecture)
#   libcapi20-vemtix    libcapi20's backend, in libcapi20's module folder (component
#                       capi20)
#
# Each package has the licence and the changelog in its own documentation folder.
set(VEMTIX_PACKAGES
    vemtix vemtix
    lib libvemtix-capi0
    dev libvemtix-capi-dev
    sdk vemtix-dev
    capi20 libcapi20-vemtix)

# Debian wants a changelog beside the copyright file, compressed; -n keeps the
# build's time out of it.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in changelog @ONLY)
add_custom_command(OUTPUT changelog.gz
    COMMAND sh -c "gzip -9n < changelog > changelog.gz"
    DEPENDS ${PROJECT_BINARY_DIR}/changelog
    VERBATIM)
add_custom_target(vemtix_changelog ALL DEPENDS changelog.gz)

# Only the components that the build installs something of become packages.
get_cmake_property(VEMTIX_COMPONENTS COMPONENTS)
set(VEMTIX_PACKAGED_COMPONENTS)
set(pairs ${VEMTIX_PACKAGES})
while(pairs)
    list(POP_FRONT pairs component package)
    if(component IN_LIST VEMTIX_COMPONENTS)
        list(APPEND VEMTIX_PACKAGED_COMPONENTS ${component})
        string(TOUPPER ${component} COMPONENT)
        set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
        install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            COMPONENT ${component})
        install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            RENAME copyright COMPONENT ${component})
    endif()
endwhile()
set(CPACK_COMPONENTS_ALL ${VEMTIX_PACKAGED_COMPONENTS})

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME vemtix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vemtix developers <vemtix@users.noreply.example>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The library's own package of the same build satisfies the programs' and the
# backend's need of it: dpkg-shlibdeps finds the library there (relative to each
# package's folder), and the dependency on it is written out below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../lib/usr/${CMAKE_INSTALL_LIBDIR})
set(VEMTIX_LIBRARY_DEPENDS "libvemtix-capi0 (= ${PROJECT_VERSION})")

# Lines of the long descriptions as dpkg shows them: the summary first, at most 80
# columns, "." for the empty line between paragraphs.
set(CPACK_DEBIAN_VEMTIX_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_VEMTIX_PACKAGE_DEPENDS ${VEMTIX_LIBRARY_DEPENDS})
# The window on a Wayland desktop.
set(CPACK_DEBIAN_VEMTIX_PACKAGE_RECOMMENDS qt6-wayland)
string(JOIN "\n" CPACK_DEBIAN_VEMTIX_DESCRIPTION
    "host of a CAPI 1.1 ISDN driver and its terminal adapter"
    "vemtix hosts a CAPI 1.1 ISDN driver library: it serves the driver's"
    "requests, opens and configures the serial port, brings the ISDN terminal"
    "adapter up and down with AT commands, runs the driver's tick and timers,"
    "shows and logs its trace lines, and reads and writes the subscriber"
    "numbers (MSN) stored in the adapter."
    "."
    "A stand-in driver and a terminal adapter simulator, ta-sim, come with it,"
    "so that it does its whole job without ISDN hardware."
    "."
    "vemtix-msn reads and writes the adapter's numbers from a shell, with the"
    "number dialog's own code and without a display. vemtix-capi is a CAPI 1.1"
    "application from the shell, through the running program's local socket.")

set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# Its shlibs and symbols files, from the library's exports at each build.
set(VEMTIX_LIB_CONTROL ${PROJECT_BINARY_DIR}/libvemtix-capi0-control)
add_custom_command(OUTPUT ${VEMTIX_LIB_CONTROL}/symbols ${VEMTIX_LIB_CONTROL}/shlibs
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VEMTIX_LIB_CONTROL}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:vemtix_capi_app>
        -DSONAME=$<TARGET_SONAME_FILE_NAME:vemtix_capi_app> -DPACKAGE=libvemtix-capi0
        -DPACKAGE_DEV=libvemtix-capi-dev -DVERSION=${PROJECT_VERSION}
        -DKNOWN=${PROJECT_SOURCE_DIR}/packaging/libvemtix-capi0.symbols -DOUTPUT=${VEMTIX_LIB_CONTROL}
        -P ${PROJECT_SOURCE_DIR}/packaging/symbols.cmake
    DEPENDS vemtix_capi_app ${PROJECT_SOURCE_DIR}/packaging/libvemtix-capi0.symbols
        ${PROJECT_SOURCE_DIR}/packaging/symbols.cmake
    VERBATIM)
add_custom_target(vemtix_lib_control ALL DEPENDS ${VEMTIX_LIB_CONTROL}/symbols ${VEMTIX_LIB_CONTROL}/shlibs)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${VEMTIX_LIB_CONTROL}/shlibs ${VEMTIX_LIB_CONTROL}/symbols)
string(JOIN "\n" CPACK_DEBIAN_LIB_DESCRIPTION
    "CAPI 1.1 applications through the running vemtix - library"
    "libvemtix-capi lets programs of the same user become CAPI 1.1"
    "applications of the ISDN driver that vemtix hosts, through the running"
    "program's local socket: register, release, put and get messages."
    "."
    "This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS ${VEMTIX_LIBRARY_DEPENDS})
string(JOIN "\n" CPACK_DEBIAN_DEV_DESCRIPTION
    "CAPI 1.1 applications through the running vemtix - development files"
    "libvemtix-capi lets programs of the same user become CAPI 1.1"
    "applications of the ISDN driver that vemtix hosts, through the running"
    "program's local socket: register, release, put and get messages."
    "."
    "This package holds the headers, the link to the library and its"
    "pkg-config file (pkg-config libvemtix-capi).")

set(CPACK_DEBIAN_SDK_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_SDK_PACKAGE_ARCHITECTURE all)
string(JOIN "\n" CPACK_DEBIAN_SDK_DESCRIPTION
    "interface of vemtix CAPI 1.1 driver modules"
    "vemtix hosts a CAPI 1.1 ISDN driver library. A driver module of another"
    "project is a shared library that vemtix loads with --driver; it builds"
    "against the header of this package, found through pkg-config"
    "(pkg-config vemtix-capi).")

set(CPACK_DEBIAN_CAPI20_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_CAPI20_PACKAGE_DEPENDS "${VEMTIX_LIBRARY_DEPENDS}, libcapi20-3")
set(CPACK_DEBIAN_CAPI20_PACKAGE_ENHANCES libcapi20-3)
string(JOIN "\n" CPACK_DEBIAN_CAPI20_DESCRIPTION
    "CAPI 2.0 programs on the driver that vemtix hosts"
    "A backend module of libcapi20: programs of the same user that use CAPI 2.0"
    "through libcapi20 reach the CAPI 1.1 driver of the running vemtix, through"
    "its local socket.")

# The build keeps its debug information; the packages do not.
set(CPACK_STRIP_FILES ON)
# Debian's strip also drops the compilers' notes (.comment), CMake's does not. This
# runs after every other install rule of each component, so its files are in place.
string(CONFIGURE [[
if(CMAKE_INSTALL_DO_STRIP)
    # The manifest names the files without DESTDIR.
    foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
        set(file "$ENV{DESTDIR}${installed}")
        if(IS_SYMLINK "${file}" OR NOT EXISTS "${file}")
            continue()
        endif()
        file(READ "${file}" magic LIMIT 4 HEX)
        if(magic STREQUAL "7f454c46")
            execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment "${file}"
                COMMAND_ERROR_IS_FATAL ANY)
        endif()
    endforeach()
endif()]] VEMTIX_STRIP_COMMENTS @ONLY)
install(CODE "${VEMTIX_STRIP_COMMENTS}" ALL_COMPONENTS)
# Modes of the files and folders in the packages as Debian's policy has them,
# whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# cpack installs what make deb has built (the programs), without building the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
# The library's package runs ldconfig through dpkg's trigger rather than through
# maintainer scripts of CPack's; and each package built is named at the end.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/finish-debs.cmake)
include(CPack)
