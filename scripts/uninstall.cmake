# make uninstall: removes each file of the install manifest that `cmake --install` wrote into
# the build tree (its paths are absolute, with the DESTDIR of that install before them).
# Directories are left, since another package may keep files in them.
#
# Usage: cmake -DMANIFEST=BUILD/install_manifest.txt -P scripts/uninstall.cmake
# With DESTDIR set, every listed path must lie under it: an uninstall into one staging folder
# never removes files that an install elsewhere put.
if(NOT DEFINED MANIFEST OR NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "no install manifest ${MANIFEST}: nothing was installed from this build "
                        "tree (make install writes it)")
endif()
file(STRINGS "${MANIFEST}" installed)
set(destdir "$ENV{DESTDIR}")
if(destdir)
    get_filename_component(destdir "${destdir}" ABSOLUTE)
    foreach(path IN LISTS installed)
        string(FIND "${path}" "${destdir}/" at)
        if(NOT at EQUAL 0)
            message(FATAL_ERROR "${path} of the last install does not lie under DESTDIR "
                                "${destdir}: run make uninstall with that install's DESTDIR")
        endif()
    endforeach()
endif()
foreach(path IN LISTS installed)
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
        message(STATUS "Removing ${path}")
        file(REMOVE "${path}")
    endif()
endforeach()
