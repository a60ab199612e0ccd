#!/usr/bin/env bash
# Places the UI's fonts in assets/ (never committed; .gitignore lists them).
# Idempotent: a font already in place is left alone.
#   assets/InterVariable.ttf  Debian's fonts-inter-variable ("Inter.var.ttf")
#   assets/Orbitron.ttf       Orbitron Black (900) from the npm package
#   assets/Orbitron-Bold.ttf  Orbitron Bold (700), registered beside it: the
#                             package has no variable file
#   assets/Orbitron-OFL.txt   the fonts' SIL Open Font License
# The npm package is pinned by version and by the SHA-256 of its archive;
# an archive with another digest is refused and nothing is placed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
assets="$root/assets"

inter_source=/usr/share/fonts/truetype/inter-vf/Inter.var.ttf
orbitron_package=@expo-google-fonts/orbitron
orbitron_version=0.4.2
orbitron_sha256=d90c299060f8d6affd7ebeba37acdb5f0fd93ac596d7d781cabd70e5623f6bdb

if [ ! -f "$assets/InterVariable.ttf" ]; then
  if [ ! -f "$inter_source" ]; then
    echo "setup-fonts: $inter_source is missing (package fonts-inter-variable)" >&2
    exit 1
  fi
  cp "$inter_source" "$assets/InterVariable.ttf"
fi

if [ -f "$assets/Orbitron.ttf" ] && [ -f "$assets/Orbitron-Bold.ttf" ] && [ -f "$assets/Orbitron-OFL.txt" ]; then
  exit 0
fi

if ! command -v npm >/dev/null 2>&1; then
  echo "setup-fonts: installing npm from Debian"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$orbitron_package@$orbitron_version" >/dev/null)
archive="$work/expo-google-fonts-orbitron-$orbitron_version.tgz"
if [ ! -f "$archive" ]; then
  echo "setup-fonts: npm did not fetch $orbitron_package@$orbitron_version" >&2
  exit 1
fi
actual="$(sha256sum "$archive" | cut -d' ' -f1)"
if [ "$actual" != "$orbitron_sha256" ]; then
  echo "setup-fonts: $archive has SHA-256 $actual, expected $orbitron_sha256; nothing placed" >&2
  exit 1
fi
tar -xzf "$archive" -C "$work" package/900Black/Orbitron_900Black.ttf package/700Bold/Orbitron_700Bold.ttf package/LICENSE_FONT
cp "$work/package/900Black/Orbitron_900Black.ttf" "$assets/Orbitron.ttf"
cp "$work/package/700Bold/Orbitron_700Bold.ttf" "$assets/Orbitron-Bold.ttf"
cp "$work/package/LICENSE_FONT" "$assets/Orbitron-OFL.txt"
echo "setup-fonts: placed the fonts in assets/"
