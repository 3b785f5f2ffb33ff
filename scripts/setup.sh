#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), then configures and builds.
# Usage: scripts/setup.sh [build-dir] [extra cmake args...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
shift || true

packages=(build-essential cmake ninja-build pkg-config
          libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
          qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-svg-dev libgl-dev
          libeigen3-dev liblbfgspp-dev
          libboost-math-dev  # Boost.Math special functions: the incomplete beta of the photon-counting model
          nlohmann-json3-dev libhdf5-dev libcairo2-dev fonts-dejavu-core
          zlib1g-dev  # the kinetics figures' PNG encoding
          xvfb xauth
          file      # cpack's Debian package generator reads the programs' library needs with it
          parallel   # GNU parallel: the guide's batch example, run by the readme_commands_guide test
          man-db     # man: the README and the reference check that the installed manual pages read
          pybind11-dev python3-dev python3-numpy  # the Python module, import sorvan: pybind11 and numpy arrays
          python3-pytest python3-matplotlib       # its tests run by CTest, and the figures of its plot and example
          python3)   # bench/kinsoft_benchmark.py, the public benchmark run before every change to the analysis
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "These Debian packages are missing and there is no sudo to install them with." >&2
      echo "As root, run:  apt-get install --no-install-recommends ${missing[*]}" >&2
      echo "then run $0 again." >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$here" -B "$build" -G Ninja "$@"
cmake --build "$build"
