#!/usr/bin/env bash
# Builds the Debian package of the program: build/default/package/cinlume_<version>_<arch>.deb,
# holding cinlume and cinlume-release in /usr/bin, their manual pages, bash completion and the
# documentation. Its version is the build's (CINLUME_VERSION); its dependencies are computed
# from the programs' shared libraries, plus opencv-data for the face models.
# Usage: scripts/package.sh   (then: sudo apt-get install ./build/default/package/cinlume_*.deb)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default --target cinlume cinlume-release cinlume_manual_files
rm -f build/default/package/cinlume_*.deb
(cd build/default && cpack -G DEB >cpack.log 2>&1) || { cat build/default/cpack.log >&2; exit 1; }
deb=$(ls build/default/package/cinlume_*.deb)
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Installed-Size
