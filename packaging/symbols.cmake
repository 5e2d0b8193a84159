# Writes the shlibs and symbols control files of the library's package from the
# library's exports, after each build of the library:
#
#     cmake -DNM=... -DLIBRARY=... -DSONAME=libvemtix-capi.so.0 -DPACKAGE=libvemtix-capi0
#           -DPACKAGE_DEV=libvemtix-capi-dev -DVERSION=0.94
#           -DKNOWN=packaging/libvemtix-capi0.symbols -DOUTPUT=dir -P symbols.cmake
#
# An export that KNOWN lists keeps the version it came with; a new one is new in
# VERSION, so that applications built against it ask for this version or later.
# An export KNOWN lists but the library lacks breaks applications built before: the
# soname must change.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${NM}" --dynamic --defined-only --format=posix "${LIBRARY}"
    OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(exports)
foreach(line IN LISTS lines)
    # name type value size: functions and data, not the linker's own marks.
    if(line MATCHES "^([^ ]+) [TDBRVWiu] ")
        list(APPEND exports ${CMAKE_MATCH_1})
    endif()
endforeach()
list(SORT exports)

file(STRINGS "${KNOWN}" known REGEX "^ ")
foreach(entry IN LISTS known)
    if(entry MATCHES "^ ([^@ ]+)@Base ([^ ]+)$")
        set(since_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
        if(NOT CMAKE_MATCH_1 IN_LIST exports)
            message(WARNING "${LIBRARY} no longer exports ${CMAKE_MATCH_1}: its soname must change")
        endif()
    endif()
endforeach()

string(REGEX REPLACE "\\.so\\.([0-9]+)$" "" name "${SONAME}")
string(REGEX REPLACE "^.*\\.so\\." "" major "${SONAME}")
set(symbols "${SONAME} ${PACKAGE} #MINVER#\n* Build-Depends-Package: ${PACKAGE_DEV}\n")
foreach(export IN LISTS exports)
    if(NOT DEFINED since_${export})
        set(since_${export} ${VERSION})
    endif()
    string(APPEND symbols " ${export}@Base ${since_${export}}\n")
endforeach()
file(WRITE "${OUTPUT}/symbols" "${symbols}")
file(WRITE "${OUTPUT}/shlibs" "${name} ${major} ${PACKAGE} (>= ${VERSION})\n")
