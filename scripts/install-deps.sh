#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Ringvane need, only when some are
# missing. Safe to run again. Uses sudo when not root.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev
  qt6-base-dev libqt6svg6 qt6-wayland
  libasound2-dev libsndfile1-dev
  socat
  desktop-file-utils
  # Speaking callers (eSpeak NG and its voices) and importing vCards (evolution-data-server's
  # vCard library).
  libespeak-ng-dev espeak-ng-data libebook-contacts1.2-dev
  # The notification test runs a real server: dunst on Xvfb, on a session bus of its own.
  dbus dunst xvfb
  # Calls over MQTT: the client library and the JSON reader; the tests run a real broker.
  libmosquitto-dev nlohmann-json3-dev mosquitto mosquitto-clients
  # mqtts://: OpenSSL for the TLS context the link builds; the tests make their certificates with openssl.
  libssl-dev openssl
  # The Debian packages: CPack finds their dependencies with dpkg-shlibdeps (dpkg-dev); the test
  # that checks them runs appstreamcli, man and systemd-analyze (no running systemd needed).
  dpkg-dev appstream man-db systemd
)
if [ "${RINGVANE_EXTRA_PACKAGES:-}" != "" ]; then
  # shellcheck disable=SC2206
  packages+=(${RINGVANE_EXTRA_PACKAGES})
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
