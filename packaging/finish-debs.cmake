# Run by cpack once the packages are built (CPACK_POST_BUILD_SCRIPTS), with their
# files in CPACK_PACKAGE_FILES.
#
# CPack gives a package with a shared library maintainer scripts that call
# ldconfig; dpkg's ldconfig trigger does that job, as Debian's packages have it.
# Such a package is unpacked, its two scripts replaced by the trigger, and packed
# again.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    set(scripts "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
    set(ldconfig_only TRUE)
    foreach(script IN LISTS scripts)
        if(NOT EXISTS "${script}")
            set(ldconfig_only FALSE)
            continue()
        endif()
        file(STRINGS "${script}" commands REGEX "^[ \t]*[^#i f]")
        foreach(command IN LISTS commands)
            string(STRIP "${command}" command)
            if(NOT command MATCHES "^(set -e|ldconfig)$")
                set(ldconfig_only FALSE)
            endif()
        endforeach()
    endforeach()
    if(ldconfig_only)
        file(REMOVE ${scripts})
        file(WRITE "${tree}/DEBIAN/triggers" "activate-noawait ldconfig\n")
        file(CHMOD "${tree}/DEBIAN/triggers" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build "${tree}" "${package}"
            OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    endif()
    file(REMOVE_RECURSE "${tree}")
endforeach()
