#!/usr/bin/env bash
# Installs every Debian package Orvane needs to build, test and run. Idempotent: a machine that
# already has everything only pays for one dpkg query.
set -euo pipefail

PACKAGES=(
  # toolchain and test tools
  g++ cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  # Qt 6 (libqt6opengl6-dev is only a Recommends of qt6-base-dev and must be named)
  qt6-base-dev libqt6opengl6-dev qt6-image-formats-plugins
  # headless GL and windows; xcb asks X11 whether a compositor runs (translucent floaters)
  libgl1-mesa-dri libgl-dev xvfb xauth libxcb1-dev
  # the window manager the journeys run under, so windows get real frames, placement and focus
  openbox
  # using the application by hand as a user does: real mouse and keys (xdotool), screenshots
  # (imagemagick's import) and the size of the screen (x11-utils), stacks of a hung or crashed run (gdb)
  xdotool imagemagick x11-utils gdb
  # fonts named by the palettes, so their pictures are the same everywhere
  fonts-dejavu-core
  # kernel runner and kernel bitcode, fuzzers
  llvm-16-dev clang-16 libclang-rt-16-dev libzstd-dev
  # codecs, movie reading, audio conversion, and the independent readers used by tests
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  ffmpeg mediainfo
  # reads the palettes' PDF grabs back in tests
  poppler-utils
  # FFT, audio output, property lists, capture and FireWire
  libfftw3-dev portaudio19-dev libplist-dev libv4l-dev
  libraw1394-dev libiec61883-dev libavc1394-dev
  # a comma-decimal locale, so the tests can show that text formats ignore the process locale
  locales
  # independent readers of the layout files and the clip list's exports in tests (Python's plistlib,
  # csv and html5lib; xmllint)
  python3 python3-html5lib libxml2-utils
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "bootstrap: all packages present"
else
  export DEBIAN_FRONTEND=noninteractive
  echo "bootstrap: installing ${missing[*]}"
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
  $SUDO apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi

# German numbers use a decimal comma: RectText's test sets this locale and must never be skipped.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  echo "bootstrap: generating the de_DE.UTF-8 locale"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
