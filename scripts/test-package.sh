#!/usr/bin/env bash
# Installs the Debian package in a fresh Debian 12 root, as a new user's machine would: apt-get
# resolves its dependencies, `cinlume --version` and a short footage run work from /usr/bin, and
# `apt-get purge` (with autoremove) leaves no file of it and the package set as it was. In the
# same root, before that, the bootstrap meets a user without sudo rights and a sudo user without
# a terminal: both get the one command to run as root, at once and without a prompt.
# Usage: scripts/test-package.sh [DEB]   (default: build/default/package/cinlume_*.deb, made by
# scripts/package.sh). Runs as root (debootstrap, chroot). The minimal root is cached as a
# tarball in ~/.cache/cinlume/package-root (CINLUME_PACKAGE_ROOT_CACHE moves it).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "test-package: needs root (debootstrap and chroot); run it as root" >&2
  exit 1
fi
deb=${1:-$(ls build/default/package/cinlume_*.deb 2>/dev/null | head -n 1)}
[ -f "$deb" ] || { echo "test-package: no package: run scripts/package.sh first" >&2; exit 1; }
version=$(dpkg-deb --field "$deb" Version)

started=$SECONDS
step() { printf 'test-package: [%3ds] %s\n' $((SECONDS - started)) "$1"; }
fail() { echo "test-package: FAIL: $*" >&2; exit 1; }

cache=${CINLUME_PACKAGE_ROOT_CACHE:-$HOME/.cache/cinlume/package-root}
tarball=$cache/bookworm-minbase.tar.gz
root=$PWD/build/package-root
mirror=$(sed -n 's/^URIs: *\(http[^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}

cleanup() {
  if mountpoint -q "$root/proc"; then umount "$root/proc" || umount -l "$root/proc"; fi
  # Never remove through a mount that is still there.
  if grep -qF " $root/" /proc/mounts; then
    echo "test-package: $root still has mounts; left in place" >&2
    return
  fi
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
cleanup

mkdir -p "$cache" "$root"
if [ -f "$tarball" ]; then
  step "unpacking the cached minimal Debian 12 root ($tarball)"
  tar -C "$root" -xzf "$tarball"
else
  step "debootstrap --variant=minbase bookworm from $mirror (cached for the next run)"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log" >&2; fail "debootstrap"; }
  tar -C "$root" -czf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
fi
# The root's own /dev (debootstrap's device nodes) serves; /proc for the maintainer scripts.
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }

step "apt-get update"
in_root apt-get update -q >"$root/tmp/update.log" 2>&1 || { cat "$root/tmp/update.log" >&2; fail "apt-get update"; }

# The bootstrap and users without root rights: one line with the command, no prompt, exit 1.
step "the bootstrap as a user without sudo rights, and as a sudo user without a terminal"
in_root apt-get install -y -q --no-install-recommends sudo >"$root/tmp/sudo.log" 2>&1 || fail "installing sudo"
in_root useradd -m plain
in_root useradd -m -G sudo helper
for user in plain helper; do
  mkdir -p "$root/home/$user/cinlume/scripts"
  cp scripts/bootstrap.sh "$root/home/$user/cinlume/scripts/"
  in_root chown -R "$user:$user" "/home/$user/cinlume"
  # setsid: no controlling terminal, as in CI; a prompt would fail instead of waiting.
  out=$(timeout 60 setsid -w chroot "$root" su "$user" -c "cd ~/cinlume && ./scripts/bootstrap.sh" </dev/null 2>&1) &&
    fail "bootstrap as $user succeeded: $out"
  grep -q "as root, run: apt-get update && apt-get install -y --no-install-recommends" <<<"$out" ||
    fail "bootstrap as $user printed no root command: $out"
  [ "$user" = helper ] || ! grep -qi "password" <<<"$out" || fail "bootstrap as $user asked for a password: $out"
  echo "  $user: $(grep -o '^bootstrap: packages are missing and [^;]*' <<<"$out")"
done
in_root env SUDO_FORCE_REMOVE=yes apt-get purge -y -q sudo >/dev/null 2>&1  # sudo refuses without a root password
# What an install pulled in goes with it, also what the root's own packages merely recommend
# (apt keeps those by default: apt recommends ca-certificates).
autoremove() { in_root apt-get autoremove --purge -y -q -o APT::AutoRemove::RecommendsImportant=false; }
autoremove >/dev/null 2>&1
in_root userdel -r plain 2>/dev/null || true
in_root userdel -r helper 2>/dev/null || true

in_root dpkg-query -W -f '${Package}\n' | sort >"$root/tmp/before.txt"
cp "$deb" "$root/tmp/"
step "apt-get install ./$(basename "$deb") (dependencies resolved by apt)"
t0=$SECONDS
in_root sh -c "cd /tmp && apt-get install -y -q ./$(basename "$deb")" >"$root/tmp/install.log" 2>&1 ||
  { tail -n 30 "$root/tmp/install.log" >&2; fail "apt-get install"; }
echo "  installed in $((SECONDS - t0)) s; $(grep -c '^Setting up' "$root/tmp/install.log") packages set up"

step "the installed programs"
[ "$(in_root sh -c 'command -v cinlume')" = /usr/bin/cinlume ] || fail "cinlume is not /usr/bin/cinlume"
[ -x "$root/usr/bin/cinlume-release" ] || fail "no /usr/bin/cinlume-release"
got=$(in_root cinlume --version) || fail "cinlume --version"
[ "$got" = "cinlume $version" ] || fail "cinlume --version said '$got', not 'cinlume $version'"
in_root cinlume-release --help | grep -q '^Usage:' || fail "cinlume-release --help"
for f in /usr/share/man/man1/cinlume.1.gz /usr/share/man/man1/cinlume-release.1.gz \
         /usr/share/bash-completion/completions/cinlume /usr/share/doc/cinlume/README.md; do
  [ -s "$root$f" ] || fail "no $f"
done

# A short footage run: eight grey 64x48 frames through the cascade detector, whose models come
# from opencv-data, to a 4:4:4 stream.
{
  printf 'YUV4MPEG2 W64 H48 F25:1 Ip C420jpeg\n'
  for _ in 1 2 3 4 5 6 7 8; do printf 'FRAME\n'; head -c 4608 /dev/zero | tr '\0' '\200'; done
} >"$root/tmp/in.y4m"
in_root cinlume --input /tmp/in.y4m --face-detector cascade --y4m /tmp/out.y4m --y4m-chroma 444 \
  >"$root/tmp/run.log" 2>&1 || { cat "$root/tmp/run.log" >&2; fail "the footage run"; }
grep -q "End of footage after 8 frames" "$root/tmp/run.log" || { cat "$root/tmp/run.log" >&2; fail "footage summary"; }
head -c 9 "$root/tmp/out.y4m" | grep -q YUV4MPEG2 || fail "no stream written"
[ "$(grep -c FRAME "$root/tmp/out.y4m")" -eq 8 ] || fail "the stream does not hold 8 frames"
echo "  footage run: 8 frames in, 8 frames out ($(stat -c %s "$root/tmp/out.y4m") bytes)"

step "apt-get purge cinlume, then autoremove what it pulled in"
in_root dpkg -L cinlume >"$root/tmp/files.txt"
in_root apt-get purge -y -q cinlume >/dev/null 2>&1 || fail "apt-get purge"
autoremove >/dev/null 2>&1 || fail "apt-get autoremove"
in_root dpkg-query -W -f '${Package}\n' | sort >"$root/tmp/after.txt"
diff "$root/tmp/before.txt" "$root/tmp/after.txt" >/dev/null ||
  fail "the package set differs after the purge: $(diff "$root/tmp/before.txt" "$root/tmp/after.txt" | tr '\n' ' ')"
while read -r f; do
  [ "$f" = /. ] || [ -d "$root$f" ] || [ ! -e "$root$f" ] || fail "$f is left after the purge"
done <"$root/tmp/files.txt"
left=$(find "$root" -xdev -path "$root/tmp" -prune -o -path "$root/proc" -prune -o -iname '*cinlume*' -print)
[ -z "$left" ] || fail "left after the purge: $left"
step "passed: installed, ran and purged without a trace"
