# check-on-debian as root: roots only where root alone can change them, no
# deletion of what it did not make or through a mount, no write through a
# link planted in a root, and none of the caller's variables under sudo.
# Each case stops before debootstrap would run (a stand-in fails at once)
# or before the chroot (the root has no /dev).
set -u
. "$TOP/tests/lib.sh"

script=$TOP/scripts/check-on-debian
work=$(mktemp -d)
mounts=()
trap 'for m in "${mounts[@]}"; do umount --lazy "$m" 2> /dev/null; done
      rm -rf --one-file-system "$work"' EXIT
if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs tmpfs "$work" 2> /dev/null; then
  skip "check-on-debian" "needs root and mounts"
  finish check-on-debian
  exit 0
fi
umount "$work"
chmod 755 "$work"
mkdir "$work/bin"
cat > "$work/bin/debootstrap" << 'STANDIN'
#!/bin/sh
echo "debootstrap stand-in: $*" >&2
exit 1
STANDIN
cat > "$work/bin/sudo" << 'STANDIN'
#!/bin/sh
printf '%s\n' "$@" > "$SUDO_ARGS"
STANDIN
chmod 755 "$work/bin/debootstrap" "$work/bin/sudo"

# run ROOTS SUITE: the script with RASTERFNS_ROOTS=ROOTS; prints its
# status and its last line.
run () {
  local out status
  out=$(PATH=$work/bin:$PATH RASTERFNS_ROOTS=$1 "$script" "$2" 2>&1)
  status=$?
  printf '%s %s\n' "$status" "$(tail -n 1 <<< "$out")"
}

# Roots in a folder another user may change are refused.
mkdir -p "$work/theirs/roots/trixie"
chown -R nobody "$work/theirs"
touch "$work/theirs/roots/trixie/keep"
check "roots another user owns are refused" \
  "1 check-on-debian: $work/theirs/roots, or a folder above it, is not root's alone; choose RASTERFNS_ROOTS" \
  "$(run "$work/theirs/roots" trixie)"
check_true "and nothing in them is deleted" test -e "$work/theirs/roots/trixie/keep"

# A folder of the suite's name that the script did not make is left alone.
mkdir -p "$work/roots/trixie"
touch "$work/roots/trixie/keep"
check "a folder it did not make is refused" \
  "1 check-on-debian: $work/roots/trixie was not made by this script; remove it yourself" \
  "$(run "$work/roots" trixie)"
check_true "and kept" test -e "$work/roots/trixie/keep"

# A root of its own that a killed debootstrap left with mounts inside: they
# are unmounted before the root is deleted, and nothing mounted in it is
# deleted with it.
mkdir -p "$work/roots/sid/proc" "$work/roots/sid/mnt" "$work/elsewhere"
touch "$work/roots/sid/.made-by-check-on-debian" "$work/elsewhere/keep"
mount --bind "$work/elsewhere" "$work/roots/sid/mnt" && mounts+=("$work/roots/sid/mnt")
mount -t tmpfs tmpfs "$work/roots/sid/proc" && mounts+=("$work/roots/sid/proc")
outcome=$(run "$work/roots" sid)
check "an unfinished root of its own is made again" \
  "1 debootstrap stand-in: --variant=minbase --include=make,git,ca-certificates sid $work/roots/sid" \
  "${outcome% *}"
check_true "what was mounted in it is not deleted" test -e "$work/elsewhere/keep"
check "nothing is left mounted in it" "" \
  "$(awk -v inside="$work/roots/" 'index ($5, inside) == 1' /proc/self/mountinfo)"

# A link planted in a finished root does not lead the copy of resolv.conf
# out of it.
mkdir -p "$work/roots/bookworm/etc"
touch "$work/roots/bookworm/.made-by-check-on-debian" "$work/roots/bookworm/.ready"
echo "the host's" > "$work/host-file"
ln -s "$work/host-file" "$work/roots/bookworm/etc/resolv.conf"
run "$work/roots" bookworm > /dev/null
check "a link in a root leads nowhere outside" "the host's" "$(cat "$work/host-file")"

# Under sudo, none of the caller's variables.
mkdir -m 777 "$work/out"
SUDO_ARGS=$work/out/sudo-args PATH=$work/bin:$PATH \
  setpriv --reuid=nobody --regid=nogroup --clear-groups "$script" trixie
check "sudo is asked without the caller's variables" "$script
trixie" "$(cat "$work/out/sudo-args")"

finish check-on-debian
