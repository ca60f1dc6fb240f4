#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, configures a Release
# build of the editor and soundmul (no tests) in build-package/ with Debian's
# hardening flags, and runs cpack there. Prints the package's path:
#   build-package/pelorvane-sound-editor_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >&2

# Debian's build flags with all its hardening (stack protector, fortified
# functions, read-only relocations bound at start).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DPELORVANE_CORE_ONLY=OFF -DPELORVANE_SANITIZE=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >&2
cmake --build build-package --parallel "$(nproc)" >&2
rm -f build-package/*.deb
(cd build-package && cpack -G DEB >&2)
ls "$PWD"/build-package/*.deb
