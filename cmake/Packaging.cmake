# The Debian package: `cpack -G DEB` in a build folder (scripts/package.sh
# makes a Release one) writes pelorvane-sound-editor_<version>_<arch>.deb with
# everything `cmake --install` puts in place, stripped, under /usr. The Debian
# documentation files are added to the staged tree by DebianDocs.cmake.
set(CPACK_PACKAGE_NAME pelorvane-sound-editor)
set(CPACK_PACKAGE_VENDOR "The Pelorvane Sound Editor developers")
set(CPACK_PACKAGE_CONTACT "Pelorvane Sound Editor maintainers <maintainers@users.noreply.c-seed-26d8600d.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The first line is the summary; cpack indents the rest and marks the empty
# line that parts the paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[editor for a game client's sound archive
A desktop editor for a sound archive made of an index file of 4096 entries
and a data file of named 16-bit mono PCM records at 22050 Hz: list, play,
export, import, rename and delete the sounds, find them by ID or by name, and
write the archive back byte for byte or compacted.

The package also holds soundmul, a command-line tool for the same work in
scripts, which can convert WAVE, FLAC and Ogg files on import.]=])
# The libraries the programs link come from dpkg-shlibdeps. The programs open
# libsndfile and libsoxr only when they convert (dlopen), where dpkg-shlibdeps
# cannot see them, so they are named here, with the lowest versions that
# have every function they open.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsndfile1 (>= 1.0.20), libsoxr0 (>= 0.1.0)")
# What makes the editor better on a desktop; the README says why.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, qt6-wayland, pipewire-pulse | pulseaudio")

set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake)
# The changelog and the copyright file; CPackConfig.cmake hands every CPACK_
# variable on to that script.
set(CPACK_PELORVANE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

include(CPack)
