# Debian's hardening flags, as dpkg-buildflags gives them with every hardening
# feature on: stack protector, fortified functions, format checks, and
# relocations read-only and bound at start (full RELRO with BIND_NOW); the
# compiler makes position-independent programs by default. Every build that is
# neither sanitized nor fuzzed takes them, so that the package cpack makes of
# any build folder, build/ and build-package/ alike, is the hardened one.
# Optimization and debug information stay the build type's, and the
# reproducibility flags (file-prefix maps) are left to Debian's own builds.
option(PELORVANE_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
if(NOT PELORVANE_HARDENING OR PELORVANE_SANITIZE OR PELORVANE_FUZZ)
  return()
endif()

find_program(PELORVANE_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
function(debian_build_flags flag out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
            "DEB_CXXFLAGS_MAINT_STRIP=-g -O2" ${PELORVANE_DPKG_BUILDFLAGS} --get ${flag}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

debian_build_flags(CPPFLAGS preprocessor_flags)
debian_build_flags(CXXFLAGS compiler_flags)
debian_build_flags(LDFLAGS linker_flags)
# _FORTIFY_SOURCE works only when optimizing, and warns without it.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${preprocessor_flags}>" ${compiler_flags})
add_link_options(${linker_flags})
