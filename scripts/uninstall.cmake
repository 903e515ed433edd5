# make uninstall: removes each file of the install manifest that `cmake --install` wrote into
# the build tree. The manifest holds the installed paths without DESTDIR, so the DESTDIR of the
# environment goes before each, as for the install. Directories are left, since another
# package may keep files in them.
#
# Usage: [DESTDIR=...] cmake -DMANIFEST=BUILD/install_manifest.txt -P scripts/uninstall.cmake
if(NOT DEFINED MANIFEST OR NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "no install manifest ${MANIFEST}: nothing was installed from this build "
                        "tree (make install writes it)")
endif()
file(STRINGS "${MANIFEST}" installed)
foreach(path IN LISTS installed)
    set(file "$ENV{DESTDIR}${path}")
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
        message(STATUS "Removing ${file}")
        file(REMOVE "${file}")
    endif()
endforeach()
