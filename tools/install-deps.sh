#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, benchmark and run.
# Idempotent: packages already present are left alone. Never starts a service.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # Qt 6 and friends
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qcoro-qt6-dev qtkeychain-qt6-dev
  libgl-dev libxkbcommon-dev
  # networking and discovery
  libssl-dev libavahi-client-dev avahi-daemon avahi-utils dbus iproute2 util-linux
  # X11 capture, input and the test X server
  libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev libxcb-damage0-dev libxcb-xfixes0-dev
  libxcb-xtest0-dev libxcb-xinput-dev libxcb-image0-dev libxcb-shape0-dev
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils x11-utils xterm openbox
  # the acceptance harness: X input, a session bus and an unlocked keyring per instance
  xdotool dbus-daemon gnome-keyring
  # video (ffmpeg: the x264 comparison of the end-to-end benchmark)
  libopenh264-dev libyuv-dev libavcodec-dev libavutil-dev ffmpeg
  # fonts
  fonts-material-design-icons-iconfont fonts-font-awesome fonts-inter
  fonts-jetbrains-mono fonts-noto-color-emoji fonts-dejavu-core fontconfig
  # locale test
  locales
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Keep package scripts from starting daemons (avahi-daemon, dbus) on this machine.
  policy_created=0
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod +x /usr/sbin/policy-rc.d
    policy_created=1
  fi
  trap '[ "$policy_created" = 1 ] && $SUDO rm -f /usr/sbin/policy-rc.d' EXIT
  if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
  fi
fi

# The de_DE.UTF-8 locale, for the test that formats numbers under another locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
