#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, configures a Release
# build of the editor and soundmul (no tests) in build-package/, with Debian's
# hardening flags as every plain build (cmake/Hardening.cmake), and runs cpack
# there. Prints the package's path:
#   build-package/pelorvane-sound-editor_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >&2

cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DPELORVANE_CORE_ONLY=OFF -DPELORVANE_SANITIZE=OFF -DPELORVANE_HARDENING=ON >&2
cmake --build build-package --parallel "$(nproc)" >&2
rm -f build-package/*.deb
(cd build-package && cpack -G DEB >&2)
ls "$PWD"/build-package/*.deb
