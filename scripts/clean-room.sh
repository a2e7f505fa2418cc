#!/usr/bin/env bash
# Clean-room check of the published package, as a new user on a bare
# Debian 12 machine would meet it:
#   1. makes the prebuilt binary (scripts/prebuild.sh) and packs the tarball
#      with `npm pack`, and a second tarball without prebuilds/;
#   2. makes a fresh Debian 12 root file system holding only Debian's nodejs
#      and npm (debootstrap; cached in $SEGUE_CLEAN_ROOM_CACHE, by default
#      /var/cache/segue-clean-room, so reruns skip it; delete its
#      bookworm-nodejs folder to make it anew) and runs each check
#      in a throw-away copy of it (an overlay), in a mount namespace of its
#      own so that nothing stays mounted;
#   3. inside, with no network use, installs the tarball into a new project
#      (its dependencies come from an npm cache that the root's own npm
#      version fills on the host, kept in the cache folder), loads
#      the addon with require and import, renders a transition between two
#      generated tracks through the API and through the `segue` command;
#   4. installs the tarball without prebuilds/ and checks that the install
#      step fails with its message naming the missing Debian packages.
# Needs root (debootstrap, chroot, mounts). Prints the tarball's size, the
# time `npm install` took inside and the time of the whole check.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
started=$SECONDS

if [[ $(id -u) -ne 0 ]]; then
  echo "clean-room: needs root (debootstrap, chroot and mounts)" >&2
  exit 1
fi

cache=${SEGUE_CLEAN_ROOM_CACHE:-/var/cache/segue-clean-room}
mirror=${SEGUE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=bookworm
rootfs=$cache/$suite-nodejs

say() { echo "clean-room: $*"; }

bash scripts/setup.sh debootstrap >/dev/null
bash scripts/prebuild.sh

work=$(mktemp -d /tmp/segue-clean-room.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The tarballs.
tarball=$(npm pack --silent --pack-destination "$work" | tail -1)
mkdir "$work/unpacked"
tar -xzf "$work/$tarball" -C "$work/unpacked"
rm -rf "$work/unpacked/package/prebuilds"
tar -czf "$work/no-prebuild.tgz" -C "$work/unpacked" package
say "tarball $tarball: $(du -h "$work/$tarball" | cut -f1) ($(stat -c %s "$work/$tarball") bytes), $(tar -tzf "$work/$tarball" | wc -l) files"

# The root file system: debootstrap's minimal base, then apt installs nodejs
# and npm (debootstrap alone cannot resolve npm's virtual dependencies),
# without recommended packages, so no compiler comes along.
if [[ ! -f $rootfs/.complete ]]; then
  say "making the Debian $suite root file system in $rootfs (once)"
  rm -rf "$rootfs.partial"
  mkdir -p "$cache/debs"
  unshare --mount bash -euo pipefail -c '
    debootstrap --variant=minbase --cache-dir="$3/debs" "$4" "$1" "$5" >"$3/debootstrap.log" 2>&1 ||
      { tail -20 "$3/debootstrap.log" >&2; exit 1; }
    cp /etc/resolv.conf "$1/etc/resolv.conf"
    mount -t proc proc "$1/proc"
    chroot "$1" /bin/sh -ec "
      export DEBIAN_FRONTEND=noninteractive
      apt-get update -qq
      apt-get install -y -qq -o Dpkg::Use-Pty=0 --no-install-recommends nodejs npm
      apt-get clean
      rm -rf /var/lib/apt/lists/*" >"$3/apt.log" 2>&1 || { tail -20 "$3/apt.log" >&2; exit 1; }
    umount "$1/proc"
  ' _ "$rootfs.partial" "$rootfs" "$cache" "$suite" "$mirror"
  touch "$rootfs.partial/.complete"
  rm -rf "$rootfs"
  mv "$rootfs.partial" "$rootfs"
fi

# The dependencies, fetched on the host by the npm version the root has (so
# that the root's npm finds them in the cache offline).
npm_version=$(node -p 'require(process.argv[1]).version' "$rootfs/usr/share/nodejs/npm/package.json")
npm_cache=$cache/npm-$npm_version
mkdir -p "$work/prefetch" "$npm_cache"
(cd "$work/prefetch" && npm init -y >/dev/null &&
  npx --yes "npm@$npm_version" install --cache "$npm_cache" --prefer-offline --ignore-scripts \
    --no-audit --no-fund --loglevel=error "$work/$tarball" >/dev/null)

# What goes into the root: the tarballs, the npm cache and the checks.
stage=$work/stage/clean-room
mkdir -p "$stage"
cp "$work/$tarball" "$stage/segue.tgz"
cp "$work/no-prebuild.tgz" "$stage/segue-no-prebuild.tgz"
cp scripts/clean-room/* "$stage/"

# Every check runs in a fresh overlay over the cached root file system (a
# copy where overlays are not available), mounted in this namespace alone.
unshare --mount bash -euo pipefail -c '
  work=$1 rootfs=$2 npm_cache=$3
  root=$work/root
  mkdir -p "$root" "$work/upper" "$work/overlay-work"
  if ! mount -t overlay overlay -o "lowerdir=$rootfs,upperdir=$work/upper,workdir=$work/overlay-work" "$root" 2>/dev/null; then
    cp -a "$rootfs/." "$root/"
  fi
  cp -a "$work/stage/." "$root/"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mkdir -p "$root/clean-room/npm-cache"
  mount --bind "$npm_cache" "$root/clean-room/npm-cache"
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb \
    /bin/bash /clean-room/inside.sh
' _ "$work" "$rootfs" "$npm_cache"

say "passed in $((SECONDS - started)) s"
