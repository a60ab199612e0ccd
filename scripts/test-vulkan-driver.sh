#!/usr/bin/env bash
# The tests' Vulkan driver: Mesa 25.0.7's lavapipe from Debian's
# bookworm-backports (Vulkan 1.4, with descriptor indexing and ray tracing,
# the paths the users' graphics cards take), where Debian 12's own Mesa 22.3
# has neither. The three packages are downloaded with apt, pinned by version
# and checked by their SHA-256, and unpacked (not installed) into the user's
# cache folder, where they stay for the next run. The system's apt (its
# sources, lists, cache, installed packages) and its Mesa, which the program
# runs on, stay as they are: apt runs here on a sources list and state and
# cache folders of its own. scripts/virtual-display.sh selects this driver
# for the tests (TALVEX_TEST_VULKAN=system keeps the system's there).
#
#   scripts/test-vulkan-driver.sh            downloads and unpacks the driver
#                                            unless it is in place; prints
#                                            its folder
#   scripts/test-vulkan-driver.sh --folder   prints the folder when the driver
#                                            is in place; status 1 when not
#
# The folder holds lvp_icd.json (the ICD file, naming the driver library by
# its absolute path) and lib/ (the library path the driver needs: its libdrm
# is newer than the system's).
set -euo pipefail

suite="bookworm-backports"
archive="http://deb.debian.org/debian"
keyring="/usr/share/keyrings/debian-archive-keyring.gpg"
mesa_version="25.0.7-2~bpo12+1"
drm_version="2.4.123-1~bpo12+1"
# package, version, SHA-256 of its .deb as the archive holds it
packages=(
  "mesa-vulkan-drivers $mesa_version 3899f1800424c60a05df5d6913076a526ca8fdbabec43672cd397563d1ca3263"
  "libdrm2 $drm_version 9cc2f341964286295124a32d3625edb76730500625e54a1e682761f883064d7b"
  "libdrm-amdgpu1 $drm_version 334e2ae389af0e9cb607c2ccfbbf7ae9feb34131ff998550baeffeeae6cda296"
)
multiarch="x86_64-linux-gnu"

cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/talvex/test-vulkan"
folder="$cache_root/mesa-${mesa_version//[~+]/-}"
# Written last: its content names what the folder was made from, so a
# change of the pins above makes it again.
stamp="$folder/.complete"
expected_stamp="$(printf '%s\n' "${packages[@]}")"

in_place() {
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$expected_stamp" ] && [ -f "$folder/lvp_icd.json" ]
}

if [ "${1:-}" = "--folder" ]; then
  in_place || exit 1
  echo "$folder"
  exit 0
fi
if [ $# -gt 0 ]; then
  sed -n '2,21p' "$0" >&2
  exit 2
fi

mkdir -p "$cache_root"
# One set-up at a time for this user (test runs may start side by side).
exec 8>"$cache_root/.lock"
flock 8
if in_place; then
  echo "$folder"
  exit 0
fi

# apt works in a folder of its own outside the home, which its unprivileged
# download user can reach; the driver is made beside its final place.
work="$(mktemp -d "${TMPDIR:-/tmp}/talvex-test-vulkan.XXXXXX")"
made="$(mktemp -d "$cache_root/.made.XXXXXX")"
trap 'rm -rf "$work" "$made"' EXIT
echo "test-vulkan-driver: downloading Mesa $mesa_version's lavapipe from $suite into $folder" >&2

mkdir -p "$work/etc/sources.list.d" "$work/etc/preferences.d" "$work/state/lists/partial" "$work/cache/archives/partial" "$work/debs"
echo "deb [signed-by=$keyring] $archive $suite main" >"$work/etc/sources.list"
apt_private=(
  -o "Dir::Etc::SourceList=$work/etc/sources.list"
  -o "Dir::Etc::SourceParts=$work/etc/sources.list.d"
  -o "Dir::Etc::Preferences=$work/etc/preferences"
  -o "Dir::Etc::PreferencesParts=$work/etc/preferences.d"
  -o "Dir::State=$work/state"
  -o "Dir::State::Lists=$work/state/lists"
  -o "Dir::Cache=$work/cache"
  -o "APT::Architecture=amd64"
  -o "APT::Architectures::=amd64"
)
# As root apt downloads as its own unprivileged user, which needs to write
# where the files go.
if [ "$(id -u)" -eq 0 ] && getent passwd _apt >/dev/null; then
  chmod 755 "$work"
  chown -R _apt:root "$work/state/lists/partial" "$work/cache/archives/partial" "$work/debs"
fi

apt_log="$work/apt.log"
if ! apt-get "${apt_private[@]}" -q update >"$apt_log" 2>&1; then
  cat "$apt_log" >&2
  echo "test-vulkan-driver: the package lists of $suite could not be read from $archive (see apt's messages above)" >&2
  exit 1
fi
wanted=()
for entry in "${packages[@]}"; do
  read -r name version _ <<<"$entry"
  wanted+=("$name=$version")
done
if ! (cd "$work/debs" && apt-get "${apt_private[@]}" -q download "${wanted[@]}") >"$apt_log" 2>&1; then
  cat "$apt_log" >&2
  echo "test-vulkan-driver: ${wanted[*]} could not be downloaded from $suite (see apt's messages above)" >&2
  exit 1
fi

mkdir -p "$made/root"
for entry in "${packages[@]}"; do
  read -r name version digest <<<"$entry"
  deb="$(find "$work/debs" -maxdepth 1 -name "${name}_*_amd64.deb" | head -n 1)"
  if [ -z "$deb" ]; then
    echo "test-vulkan-driver: apt reported $name=$version downloaded, but no ${name}_*_amd64.deb is in $work/debs" >&2
    exit 1
  fi
  actual="$(sha256sum "$deb" | cut -d ' ' -f 1)"
  if [ "$actual" != "$digest" ]; then
    echo "test-vulkan-driver: $(basename "$deb") has SHA-256 $actual, not the pinned $digest: not unpacked" >&2
    exit 1
  fi
  dpkg-deb -x "$deb" "$made/root"
done

library="$made/root/usr/lib/$multiarch/libvulkan_lvp.so"
package_icd="$made/root/usr/share/vulkan/icd.d/lvp_icd.json"
if [ ! -f "$library" ] || [ ! -f "$package_icd" ]; then
  echo "test-vulkan-driver: mesa-vulkan-drivers $mesa_version holds no usr/lib/$multiarch/libvulkan_lvp.so or lavapipe ICD file" >&2
  exit 1
fi
# The library path holds only the driver's libraries (the driver, its
# libdrm), not the package's other drivers and layers.
mkdir -p "$made/lib"
for file in libvulkan_lvp.so libdrm.so.2; do
  ln -s "$folder/root/usr/lib/$multiarch/$file" "$made/lib/$file"
done
api_version="$(sed -n 's/.*"api_version": *"\([0-9.]*\)".*/\1/p' "$package_icd")"
cat >"$made/lvp_icd.json" <<ICD
{
    "file_format_version": "1.0.0",
    "ICD": {
        "library_path": "$folder/root/usr/lib/$multiarch/libvulkan_lvp.so",
        "api_version": "${api_version:-1.4.305}"
    }
}
ICD
echo "$expected_stamp" >"$made/.complete"

chmod 755 "$made"
rm -rf "$folder"
mv -T "$made" "$folder"
echo "test-vulkan-driver: lavapipe of Mesa $mesa_version in $folder" >&2
echo "$folder"
