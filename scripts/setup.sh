#!/usr/bin/env bash
# Installs what is missing, and only that.
#   scripts/setup.sh app   what building and running the app needs
#   scripts/setup.sh       (or "all") that, and the tools of the tests and benchmarks
# Every need is checked by what it gives (a command, a pkg-config module, a
# file), so a machine that has it all passes without dpkg or apt. Only what is
# missing goes to apt-get, with --no-upgrade (a named package already installed
# stays as it is); apt still upgrades installed packages the new ones need in a
# newer version. Without apt-get the missing ones are named and the script
# fails. Safe to run again.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-all}"
case "$mode" in
    app | all) ;;
    *) echo "usage: $0 [app|all]" >&2; exit 2 ;;
esac

missing=()   # what is missing, as the user reads it
packages=()  # the Debian packages that bring it
need() { missing+=("$1"); packages+=("$2"); }
have_command() { command -v "$1" >/dev/null 2>&1; }
need_command() { have_command "$1" || need "the command $1" "$2"; }
need_module() {
    if ! have_command pkg-config || ! pkg-config --exists "$1" 2>/dev/null; then
        need "the library $1 (pkg-config)" "$2"
    fi
}

# The build: a C++20 compiler, CMake, JUCE 7.0.5 and the libraries JUCE and
# the program link.
need_command c++ build-essential
need_command make build-essential
need_command cmake cmake
need_command pkg-config pkg-config
# ccache only speeds rebuilds: installed where apt-get can, never asked for elsewhere.
have_command ccache || ! have_command apt-get || need "ccache (faster rebuilds)" ccache
juce_found=""
for config in /usr/lib/*/cmake/JUCE-7.0.5/JUCEConfig.cmake /usr/lib/cmake/JUCE-7.0.5/JUCEConfig.cmake \
              /usr/local/lib/cmake/JUCE-7.0.5/JUCEConfig.cmake /usr/local/lib/*/cmake/JUCE-7.0.5/JUCEConfig.cmake \
              ${JUCE_DIR:+"$JUCE_DIR/JUCEConfig.cmake"}; do
    [ -f "$config" ] && { juce_found="$config"; break; }
done
[ -n "$juce_found" ] || need "JUCE 7.0.5 (its CMake package JUCE-7.0.5)" juce-modules-source
need_module fftw3f libfftw3-dev
need_module flac libflac-dev
need_module vorbisfile libvorbis-dev
need_module vorbisenc libvorbis-dev
need_module ogg libogg-dev
need_module alsa libasound2-dev
need_module jack libjack-jackd2-dev
need_module freetype2 libfreetype-dev
need_module fontconfig libfontconfig1-dev
need_module x11 libx11-dev
need_module xrandr libxrandr-dev
need_module xinerama libxinerama-dev
need_module xcursor libxcursor-dev
need_module xext libxext-dev
need_module xcomposite libxcomposite-dev
need_module gl libgl-dev

if [ "$mode" = all ]; then
    # GoogleTest, Google Benchmark, and what the app tests drive the app with.
    need_module gtest libgtest-dev
    need_module gmock libgmock-dev
    need_module benchmark libbenchmark-dev
    need_command Xvfb xvfb
    need_command jackd jackd2
    need_command jack_lsp jackd2
    need_command jack_rec jackd2
    need_command xdotool xdotool
    need_command xwd x11-apps
    need_command xdpyinfo x11-utils
    need_command convert imagemagick
    need_command compare imagemagick
    need_command python3 python3
    need_command desktop-file-validate desktop-file-utils
fi

# The typeface is an open font taken from its npm package, never committed.
regular="$here/resources/BarlowSemiCondensed-Regular.ttf"
semibold="$here/resources/BarlowSemiCondensed-SemiBold.ttf"
fonts_missing=""
if [ ! -s "$regular" ] || [ ! -s "$semibold" ]; then
    fonts_missing=1
    # npm may come from Debian or from another Node.js install: only the command matters.
    need_command npm npm
fi

if [ "${#missing[@]}" -gt 0 ]; then
    mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)
    if ! have_command apt-get; then
        echo "setup: these are missing and there is no apt-get to install them:" >&2
        printf '  %s\n' "${missing[@]}" >&2
        echo "setup: (Debian names them ${packages[*]}); install them, or see README.md for the plain CMake build." >&2
        exit 1
    fi
    as_root() {
        if [ "$(id -u)" -eq 0 ]; then "$@"
        elif have_command sudo; then sudo "$@"
        else echo "setup: installing needs root (or sudo): $*" >&2; exit 1
        fi
    }
    echo "setup: missing: ${missing[*]}"
    echo "setup: installing ${packages[*]}"
    as_root apt-get update -qq
    if printf '%s\n' "${packages[@]}" | grep -qx jackd2; then
        # jackd2 asks about realtime priority; answer it without a prompt
        echo "jackd2 jackd/tweak_rt_limits boolean false" | as_root debconf-set-selections
    fi
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-upgrade "${packages[@]}"
fi

if [ -n "$fonts_missing" ]; then
    font_pkg="@expo-google-fonts/barlow-semi-condensed@0.4.1"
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
