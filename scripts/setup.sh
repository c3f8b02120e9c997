#!/usr/bin/env bash
# Installs every Debian package Orbweave needs to build, test and run.
# Safe to run again: it installs only what is missing and asks nothing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git
  ccache              # compiler cache for rebuilds
  libcli11-dev        # command-line parsing
  libtbb-dev          # worker pool
  libpng-dev          # PNG writing
  zlib1g-dev          # gzip volumes
  libqd-dev           # double-double Langevin function
  libalglib-dev       # SVD, and the reference transform
  libfftw3-dev        # FFT of long series
  libhdf5-dev hdf5-tools   # MDF files (HDF5); h5dump shows their layout
  libopenmpi-dev openmpi-bin   # system matrices and data sets across machines (MPI)
  python3-dev pybind11-dev python3-numpy   # the Python module
  python3-pytest python3-matplotlib        # its tests and examples
  python3-h5py                # MDF files written by an independent writer in the tests
  libgtest-dev libgmock-dev   # tests
  libbenchmark-dev            # benchmarks
  clang libclang-rt-14-dev   # the sanitizer pass and the fuzz targets (libFuzzer)
  clang-format               # the layout check of the sources
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev   # desktop program
  libgl1-mesa-dri xvfb xauth fonts-dejavu-core   # software OpenGL, a virtual X server, a font
  xdg-utils libglib2.0-bin shared-mime-info      # file-type registration and its test
  chromium                   # renders report.html in its browser test
  librsvg2-bin               # the icon and textures, drawn as SVG, rendered to PNG
  desktop-file-utils man-db  # the install test: menu database, manual pages
  dpkg-dev lintian           # the Debian package: its dependencies (dpkg-shlibdeps), its check
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
