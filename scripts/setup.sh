#!/usr/bin/env bash
# Installs whatever the build, the app and the tests need and is not there yet.
# Safe to run again: every step checks first.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(
  build-essential cmake pkg-config ccache git
  juce-modules-source
  libfftw3-dev libflac-dev libvorbis-dev libogg-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb jackd2 xdotool x11-apps x11-utils imagemagick python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm may come from Debian or from another Node.js install: only the command matters.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  # jackd2 asks about realtime priority; answer it without a prompt
  echo "jackd2 jackd/tweak_rt_limits boolean false" | as_root debconf-set-selections
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

# The typeface is an open font taken from its npm package, never committed.
font_pkg="@expo-google-fonts/barlow-semi-condensed@0.4.1"
regular="$here/resources/BarlowSemiCondensed-Regular.ttf"
semibold="$here/resources/BarlowSemiCondensed-SemiBold.ttf"
if [ ! -s "$regular" ] || [ ! -s "$semibold" ]; then
  echo "setup: fetching the Barlow Semi Condensed fonts"
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --silent "$font_pkg" >/dev/null)
  tar -xzf "$tmp"/*.tgz -C "$tmp" \
    package/400Regular/BarlowSemiCondensed_400Regular.ttf \
    package/600SemiBold/BarlowSemiCondensed_600SemiBold.ttf
  cp "$tmp/package/400Regular/BarlowSemiCondensed_400Regular.ttf" "$regular.part"
  cp "$tmp/package/600SemiBold/BarlowSemiCondensed_600SemiBold.ttf" "$semibold.part"
  mv "$regular.part" "$regular"
  mv "$semibold.part" "$semibold"
fi
