#!/usr/bin/env bash
# Places the UI's fonts in assets/ (never committed; .gitignore lists them).
# Idempotent: a font already in place is left alone, and the prompt font is
# rebuilt only when its sources changed.
#   assets/InterVariable.ttf          Debian's fonts-inter-variable ("Inter.var.ttf")
#   assets/Orbitron.ttf               Orbitron Black (900) from the npm package
#   assets/Orbitron-Bold.ttf          Orbitron Bold (700), registered beside it:
#                                     the package has no variable file
#   assets/Orbitron-OFL.txt           the fonts' SIL Open Font License
#   assets/NotoEmoji-Regular.ttf      the UI's fallback face for emoji, Noto
#                                     Emoji Regular (400) from the npm package
#   assets/NotoEmoji-OFL.txt          its SIL Open Font License
#   assets/promptfont/promptfont.ttf  the prompt font (keys and controller
#                                     buttons), built from tools/promptfont/
#                                     with Debian's python3-fonttools
#   assets/promptfont/promptfont.sources.sha256
#                                     the digest of the sources it was built
#                                     from; another digest means a rebuild
# The npm packages are pinned by version and by the SHA-256 of their
# archives; an archive with another digest is refused and nothing is placed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
assets="$root/assets"

inter_source=/usr/share/fonts/truetype/inter-vf/Inter.var.ttf
orbitron_package=@expo-google-fonts/orbitron
orbitron_version=0.4.2
orbitron_sha256=d90c299060f8d6affd7ebeba37acdb5f0fd93ac596d7d781cabd70e5623f6bdb
emoji_package=@expo-google-fonts/noto-emoji
emoji_version=0.4.7
emoji_sha256=6a25fd5a4da5bb34bbc2d300531bbf32de86afd866e119314d7e358f61a6104d
promptfont_sources="$root/tools/promptfont"
# Debian's interpreter, where python3-fonttools lives (a python3 earlier in
# PATH may be another installation without it).
debian_python=/usr/bin/python3

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
install_debian_package() {
  echo "setup-fonts: installing $1 from Debian"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$1" >/dev/null
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# fetch_npm <package> <version> <sha256>: the package's archive in $work,
# unpacked under $work/<version>/package; refuses another digest.
fetch_npm() {
  local package="$1" version="$2" sha256="$3"
  if ! command -v npm >/dev/null 2>&1; then
    install_debian_package npm
  fi
  local into="$work/$version-$(basename "$package")"
  mkdir -p "$into"
  if ! (cd "$into" && npm pack --silent "$package@$version" >/dev/null); then
    echo "setup-fonts: npm could not fetch $package@$version (its message is above); nothing placed" >&2
    exit 1
  fi
  local archive
  archive="$into/$(echo "${package#@}" | tr / -)-$version.tgz"
  if [ ! -f "$archive" ]; then
    echo "setup-fonts: npm did not fetch $package@$version" >&2
    exit 1
  fi
  local actual
  actual="$(sha256sum "$archive" | cut -d' ' -f1)"
  if [ "$actual" != "$sha256" ]; then
    echo "setup-fonts: $archive has SHA-256 $actual, expected $sha256; nothing placed" >&2
    exit 1
  fi
  tar -xzf "$archive" -C "$into"
  fetched="$into/package"
}

placed=()

if [ ! -f "$assets/InterVariable.ttf" ]; then
  if [ ! -f "$inter_source" ]; then
    echo "setup-fonts: $inter_source is missing (package fonts-inter-variable)" >&2
    exit 1
  fi
  cp "$inter_source" "$assets/InterVariable.ttf"
  placed+=(InterVariable.ttf)
fi

if [ ! -f "$assets/Orbitron.ttf" ] || [ ! -f "$assets/Orbitron-Bold.ttf" ] || [ ! -f "$assets/Orbitron-OFL.txt" ]; then
  fetch_npm "$orbitron_package" "$orbitron_version" "$orbitron_sha256"
  cp "$fetched/900Black/Orbitron_900Black.ttf" "$assets/Orbitron.ttf"
  cp "$fetched/700Bold/Orbitron_700Bold.ttf" "$assets/Orbitron-Bold.ttf"
  cp "$fetched/LICENSE_FONT" "$assets/Orbitron-OFL.txt"
  placed+=(Orbitron.ttf Orbitron-Bold.ttf)
fi

if [ ! -f "$assets/NotoEmoji-Regular.ttf" ] || [ ! -f "$assets/NotoEmoji-OFL.txt" ]; then
  fetch_npm "$emoji_package" "$emoji_version" "$emoji_sha256"
  cp "$fetched/400Regular/NotoEmoji_400Regular.ttf" "$assets/NotoEmoji-Regular.ttf"
  cp "$fetched/LICENSE_FONT" "$assets/NotoEmoji-OFL.txt"
  placed+=(NotoEmoji-Regular.ttf)
fi

# The prompt font: the digest covers every source file's name and content.
sources_digest="$(cd "$promptfont_sources" && find . -type f -name '*.py' -print0 | LC_ALL=C sort -z |
  xargs -0 sha256sum | sha256sum | cut -d' ' -f1)"
stamp="$assets/promptfont/promptfont.sources.sha256"
if [ ! -f "$assets/promptfont/promptfont.ttf" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$sources_digest" ]; then
  if ! "$debian_python" -c 'import fontTools' >/dev/null 2>&1; then
    install_debian_package python3-fonttools
  fi
  mkdir -p "$assets/promptfont"
  if ! PYTHONDONTWRITEBYTECODE=1 "$debian_python" "$promptfont_sources/build.py" "$work/promptfont.ttf"; then
    echo "setup-fonts: $promptfont_sources/build.py could not build the prompt font (its message is above); nothing placed" >&2
    exit 1
  fi
  mv "$work/promptfont.ttf" "$assets/promptfont/promptfont.ttf"
  echo "$sources_digest" >"$stamp"
  placed+=(promptfont/promptfont.ttf)
fi

if [ "${#placed[@]}" -gt 0 ]; then
  echo "setup-fonts: placed ${placed[*]} in assets/"
fi
