# Writers never lose the old file: a full disk, a kill, links, permissions.
# Each writer overwrites an old file with an image too large for the file
# size limit (the disk is full) or is killed by that limit midway, and must
# leave the old file byte for byte; it follows symbolic links, keeps
# permission bits, and writes a FIFO in place without waiting when refused.
# Then what a replaced file stays: its other links, owner, group, ACL and
# attributes, a sticky folder, a bind mount, the kernel's rules on links,
# long names and a file system that is full or has no inodes left.
set -u
. "$TOP/tests/lib.sh"

work=$(mktemp -d)
trace=$(mktemp)
trap 'rm -rf "$work" "$trace"' EXIT
octave=(octave-cli --no-history --no-init-file --no-window-system
        --path "$BUILD/modules")

writers=(dibwrite anymapwrite postwrite mtxwrite)

# in_octave CODE: runs CODE in a fresh Octave in the work folder; prints what
# it prints.
in_octave () {
  (cd "$work" && "${octave[@]}" --eval "$1" 2>&1)
}

# The old file: a small image, written by the writer itself.
make_old () {
  in_octave "$1 ('$2', [0 0 0; 1 1 1], [1 2; 2 1]);" > /dev/null
}

big_write="rand ('seed', 1); map = rand (256, 3); X = randi (256, 700, 700);"

# Whether the files named on standard input include one in the work folder
# other than the old file.
beside_old () {
  grep -F "$work/" | grep -qvFx "$work/old"
}

# Hidden files in the folder.
leftovers () {
  (cd "$work" && find . -mindepth 1 -maxdepth 1 -name ".*" -print | sort)
}

for writer in "${writers[@]}"; do
  make_old "$writer" old
  cp "$work/old" "$work/expected"

  # A full disk: writes beyond the size limit fail (SIGXFSZ ignored).
  message=$(cd "$work" && bash -c "trap '' XFSZ; ulimit -f 200; exec \"\$@\"" \
              sh "${octave[@]}" --eval \
              "$big_write try, $writer ('old', map, X); disp ('written'); catch e, disp (e.message); end" 2>&1)
  check "$writer: a full disk is an error" 1 \
    "$(grep -c "^$writer: error writing" <<< "$message")"
  check_true "$writer: a full disk leaves the old file" cmp -s "$work/old" "$work/expected"
  check "$writer: a full disk leaves no new file" "" "$(leftovers)"

  # The new file is on disk before it takes the name, and the rename after.
  (cd "$work" && strace -f -o "$trace" -e trace=fsync,fdatasync,rename,renameat,renameat2 \
     "${octave[@]}" --eval "$writer ('old', [0 0 0; 1 1 1], [2 1; 1 2]);" > /dev/null 2>&1)
  check "$writer: the new file is synced, renamed, and the folder synced" \
    "fsync renameat fsync" \
    "$(sed -nE 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/p' "$trace" | paste -sd ' ')"
  cp "$work/expected" "$work/old"

  # kill -9 midway, once the new file is open: nothing is left behind.
  (cd "$work" && exec "${octave[@]}" --eval \
     "X = randi (256, 8192, 8192); $writer ('old', rand (256, 3), X);" \
     > /dev/null 2>&1) &
  pid=$!
  if stop_when_holding "$pid" beside_old; then
    kill -9 "$pid"
    wait "$pid" 2> /dev/null
    check_true "$writer: kill -9 leaves the old file" cmp -s "$work/old" "$work/expected"
    check "$writer: kill -9 leaves no new file" "" "$(leftovers)"
  else
    check "$writer: a new file is opened beside the old one" opened "ended first"
  fi

  # A symbolic link stays a link to the file it names, which is replaced;
  # permission bits stay; a new file gets what the umask allows.
  rm -f "$work/old" "$work/link" "$work/new"
  make_old "$writer" old
  chmod 640 "$work/old"
  ln -s old "$work/link"
  in_octave "$writer ('link', [1 0 0; 0 1 0], [1 2; 2 1]);" > /dev/null
  check_true "$writer: a link stays a link" test -L "$work/link"
  check_true "$writer: the file it names is replaced" test ! "$work/old" -ef "$work/expected"
  check_true "$writer: the new contents are there" test ! -z "$(cmp "$work/old" "$work/expected")"
  check "$writer: permission bits are kept" 640 "$(stat -c %a "$work/old")"
  (cd "$work" && umask 027 && "${octave[@]}" --eval \
     "$writer ('new', [0 0 0], 1);" > /dev/null 2>&1)
  check "$writer: a new file follows the umask" 640 "$(stat -c %a "$work/new")"
  rm -f "$work/link" "$work/new" "$work/old" "$work/expected"

  # A FIFO is written in place; a refused call does not wait for a reader.
  mkfifo "$work/fifo"
  message=$(cd "$work" && timeout -s KILL 60 "${octave[@]}" \
              --eval "try, $writer ('fifo', [1 2], 1); catch e, disp (e.message); end" 2>&1)
  check "$writer: a refused call on a FIFO returns at once" 1 \
    "$(grep -c "^$writer: .*colormap" <<< "$message")"
  cat "$work/fifo" > "$work/from-fifo" &
  reader=$!
  in_octave "$writer ('fifo', [0 0 0; 1 1 1], [1 2]);" > /dev/null
  wait "$reader"
  check_true "$writer: a FIFO is written in place" test -s "$work/from-fifo"
  rm -f "$work/fifo" "$work/from-fifo"
done

# --- What a replaced file stays -------------------------------------------
# Each case runs through one writer of each kind: the raster writers' common
# path (anymapwrite), mtxwrite, and imwrite, which gives the system's reason.
chmod 755 "$work"
nobody=$(id -u nobody) nogroup=$(id -g nobody)
team=4321 stranger=5555
root=$([ "$(id -u)" -eq 0 ] && echo yes)

# write_image WRITER FILE [SIZE [USER GROUPS]]: writes an image of three
# colours (SIZE: a 256 x 300 one of 256 colours) to FILE in the work
# folder, as USER with the supplementary GROUPS when given; prints
# "written" or the error message.
write_image () {
  local writer=$1 file=$2 size=${3-} user=${4-} groups=${5-}
  local data="map = [0 0 0; 1 0 0; 0 1 0]; X = [1 2 3];"
  [ "$size" = big ] && data="rand ('seed', 2); map = rand (256, 3); X = randi (256, 256, 300);"
  local call="$writer ('$file', map, X)"
  [ "$writer" = imwrite ] && call="imwrite (uint8 (X - 1), map, '$file')"
  local as=()
  if [ -n "$user" ]; then
    as=(setpriv --reuid="$user" --regid="$nogroup" --clear-groups)
    [ -n "$groups" ] && as=(setpriv --reuid="$user" --regid="$nogroup" --groups="$groups")
  fi
  (cd "$work" && HOME=$work "${as[@]}" "${octave[@]}" --eval \
     "$data try, $call; disp ('written'); catch e, disp (e.message); end" 2>&1)
}

# The old file FILE: another image, written by WRITER.
write_old () {
  (cd "$work" && "${octave[@]}" --eval \
     "$1 ('$2', [0 0 0; 1 1 1], [1 2; 2 1]);" > /dev/null 2>&1)
  [ "$1" != imwrite ] || (cd "$work" && "${octave[@]}" --eval \
     "imwrite (uint8 ([0 1; 1 0]), [0 0 0; 1 1 1], '$2');" > /dev/null 2>&1)
}

# refusal WRITER FILE REASON: the message of a file that may not be written.
refusal () {
  if [ "$1" = imwrite ]; then
    echo "imwrite: $2: $3"
  else
    echo "$1: unable to open \"$2\""
  fi
}

# fresh: an empty work folder, but for the reference image ref.ppm that
# WRITER writes for the new image.
fresh () {
  find "$work" -mindepth 1 -maxdepth 1 ! -name 'expected' -exec rm -rf {} +
  write_image "$1" ref.ppm > /dev/null
}

for writer in anymapwrite mtxwrite imwrite; do
  # A file that its owner made read-only is refused, as cp refuses it.
  if [ -n "$root" ]; then
    fresh "$writer"
    mkdir "$work/mine" && chown "$nobody" "$work/mine"
    write_old "$writer" mine/ro.ppm
    chown "$nobody" "$work/mine/ro.ppm" && chmod 444 "$work/mine/ro.ppm"
    cp "$work/mine/ro.ppm" "$work/expected"
    check "$writer: a read-only file is refused with the reason" \
      "$(refusal "$writer" mine/ro.ppm "Permission denied")" \
      "$(write_image "$writer" mine/ro.ppm "" "$nobody")"
    check_true "$writer: a read-only file stays as it was" \
      cmp -s "$work/mine/ro.ppm" "$work/expected"
  else
    skip "$writer: a read-only file" "needs root to act as another user"
  fi

  # Hard links all see the new image.
  fresh "$writer"
  write_old "$writer" h1.ppm
  ln "$work/h1.ppm" "$work/h2.ppm"
  write_image "$writer" h1.ppm > /dev/null
  check_true "$writer: the file written has the new image" \
    cmp -s "$work/h1.ppm" "$work/ref.ppm"
  check_true "$writer: its other link has it too" test "$work/h1.ppm" -ef "$work/h2.ppm"

  # An ACL and extended attributes stay.
  fresh "$writer"
  write_old "$writer" acl.ppm
  if setfacl -m "u:$nobody:rw" "$work/acl.ppm" 2> /dev/null \
       && python3 -c 'import os, sys; os.setxattr (sys.argv[1], "user.note", b"kept")' \
            "$work/acl.ppm" 2> /dev/null; then
    acl_before=$(getfacl -cp "$work/acl.ppm")
    write_image "$writer" acl.ppm > /dev/null
    check_true "$writer: a file with an ACL gets the new image" \
      cmp -s "$work/acl.ppm" "$work/ref.ppm"
    check "$writer: its ACL stays" "$acl_before" "$(getfacl -cp "$work/acl.ppm")"
    check "$writer: its extended attributes stay" "b'kept'" \
      "$(python3 -c 'import os, sys; print (os.getxattr (sys.argv[1], "user.note"))' "$work/acl.ppm" 2>&1)"
  else
    skip "$writer: ACLs" "the file system of $work has no ACLs or user attributes"
  fi

  if [ -n "$root" ]; then
    # A member of the file's group writes it: owner and group stay.
    fresh "$writer"
    mkdir "$work/team" && chgrp "$team" "$work/team" && chmod 2775 "$work/team"
    write_old "$writer" team/g.ppm
    chmod 664 "$work/team/g.ppm"
    check "$writer: a group member may write the group's file" written \
      "$(write_image "$writer" team/g.ppm "" "$nobody" "$team")"
    check "$writer: its owner, group and mode stay" "0:$team:664" \
      "$(stat -c %u:%g:%a "$work/team/g.ppm")"
    check_true "$writer: it has the new image" cmp -s "$work/team/g.ppm" "$work/ref.ppm"

    # Another user's world-writable file in a sticky folder, as in /tmp.
    fresh "$writer"
    mkdir "$work/sticky" && chmod 1777 "$work/sticky"
    write_old "$writer" sticky/w.ppm
    chown "$stranger" "$work/sticky/w.ppm" && chmod 666 "$work/sticky/w.ppm"
    check "$writer: a world-writable file in a sticky folder is written" written \
      "$(write_image "$writer" sticky/w.ppm "" "$nobody")"
    check "$writer: its owner stays" "$stranger" "$(stat -c %u "$work/sticky/w.ppm")"
    check_true "$writer: it has the new image" cmp -s "$work/sticky/w.ppm" "$work/ref.ppm"
  else
    skip "$writer: group and sticky folder" "needs root to act as other users"
  fi

  # A file bind-mounted over another is written where it is mounted.
  fresh "$writer"
  write_old "$writer" src.ppm
  touch "$work/dst.ppm"
  if [ -n "$root" ] && mount --bind "$work/src.ppm" "$work/dst.ppm" 2> /dev/null; then
    check "$writer: a bind-mounted file is written" written \
      "$(write_image "$writer" dst.ppm)"
    umount "$work/dst.ppm"
    check_true "$writer: the mounted file has the new image" \
      cmp -s "$work/src.ppm" "$work/ref.ppm"
  else
    skip "$writer: a bind-mounted file" "cannot bind-mount here"
  fi

  # The kernel follows links: a loop is an error, not a file replaced.
  fresh "$writer"
  ln -s b.ppm "$work/a.ppm"
  ln -s a.ppm "$work/b.ppm"
  check "$writer: a link loop is refused" \
    "$(refusal "$writer" a.ppm "Too many levels of symbolic links")" \
    "$(write_image "$writer" a.ppm)"
  check_true "$writer: the loop stays links" test -L "$work/a.ppm" -a -L "$work/b.ppm"

  # A link to a file not there yet makes it.
  fresh "$writer"
  ln -s made.ppm "$work/dangling.ppm"
  write_image "$writer" dangling.ppm > /dev/null
  check_true "$writer: a link to no file makes the file" cmp -s "$work/made.ppm" "$work/ref.ppm"
  check_true "$writer: and stays a link" test -L "$work/dangling.ppm"

  # A link planted by another user in a sticky folder is not followed, when
  # the kernel protects such links (Debian's default).
  if [ -n "$root" ] && [ "$(cat /proc/sys/fs/protected_symlinks 2> /dev/null)" = 1 ]; then
    fresh "$writer"
    mkdir "$work/public" && chmod 1777 "$work/public"
    echo "notes" > "$work/notes"
    cp "$work/notes" "$work/expected"
    setpriv --reuid="$nobody" --regid="$nogroup" --clear-groups \
      ln -s "$work/notes" "$work/public/out.ppm"
    check "$writer: another user's link in a sticky folder is refused" \
      "$(refusal "$writer" public/out.ppm "Permission denied")" \
      "$(write_image "$writer" public/out.ppm)"
    check_true "$writer: the file it leads to stays" cmp -s "$work/notes" "$work/expected"
  else
    skip "$writer: planted links" "needs root and fs.protected_symlinks = 1"
  fi

  # A folder that takes no new file, and a file in it that may be written:
  # rewritten in place.
  if [ -n "$root" ]; then
    fresh "$writer"
    mkdir "$work/closed"
    write_old "$writer" closed/w.ppm
    chown "$nobody" "$work/closed/w.ppm"
    inode=$(stat -c %i "$work/closed/w.ppm")
    check "$writer: a file in a folder that takes no new one is written" written \
      "$(write_image "$writer" closed/w.ppm "" "$nobody")"
    check_true "$writer: in place" test "$(stat -c %i "$work/closed/w.ppm")" = "$inode"
    check_true "$writer: with the new image" cmp -s "$work/closed/w.ppm" "$work/ref.ppm"
  else
    skip "$writer: a folder that takes no new file" "needs root to act as another user"
  fi

  # A full small file system, a name of 250 bytes over an old file, and a
  # new name of 255 bytes; then one with no inodes left.
  fresh "$writer"
  mkdir "$work/small"
  if [ -n "$root" ] && mount -t tmpfs -o size=64k tmpfs "$work/small" 2> /dev/null; then
    long=small/$(printf 'n%.0s' $(seq 246)).ppm
    write_old "$writer" "$long"
    cp "$work/$long" "$work/expected"
    check_true "$writer: a 250-byte name on a full disk is an error" \
      test "$(write_image "$writer" "$long" big)" != written
    check_true "$writer: and leaves the old file" cmp -s "$work/$long" "$work/expected"
    rm "$work/$long"
    longest=small/$(printf 'm%.0s' $(seq 251)).ppm
    check "$writer: a new 255-byte name is written" written \
      "$(write_image "$writer" "$longest")"
    check "$writer: nothing else is left" "$longest" \
      "$(cd "$work" && find small -mindepth 1)"
    umount "$work/small"

    mount -t tmpfs -o size=64k,nr_inodes=2 tmpfs "$work/small"
    write_old "$writer" small/old.ppm
    cp "$work/small/old.ppm" "$work/expected"
    check_true "$writer: no inodes left is an error" \
      test "$(write_image "$writer" small/old.ppm)" != written
    check_true "$writer: and leaves the old file" cmp -s "$work/small/old.ppm" "$work/expected"
    umount "$work/small"
  else
    skip "$writer: full file systems" "cannot mount a tmpfs here"
  fi
done
rm -f "$work/expected"

# A file with two links is rewritten in place, but only once there is room
# for the new image beside the work file: on a full disk the rewrite never
# begins, and both links keep the old image.
mkdir -p "$work/small"
if [ -n "$root" ] && mount -t tmpfs -o size=64k tmpfs "$work/small" 2> /dev/null; then
  (cd "$work" && "${octave[@]}" --eval "
     rand ('seed', 3); dibwrite ('small/old.bmp', rand (256, 3), randi (256, 100, 100));" > /dev/null 2>&1)
  ln "$work/small/old.bmp" "$work/small/link.bmp"
  cp "$work/small/old.bmp" "$work/expected"
  message=$(cd "$work" && "${octave[@]}" --eval "
     rand ('seed', 4); try, dibwrite ('small/old.bmp', rand (256, 3), randi (256, 200, 200)); disp ('written');
     catch e, disp (e.message); end" 2>&1)
  check "no room to rewrite a linked file is an error" "dibwrite: error writing bitmap" "$message"
  check_true "and the old image is whole" cmp -s "$work/small/old.bmp" "$work/expected"
  check_true "and both links still name it" test "$work/small/old.bmp" -ef "$work/small/link.bmp"
  umount "$work/small"
else
  skip "no room to rewrite a linked file" "cannot mount a tmpfs here"
fi
rm -f "$work/expected"

# An append that fails cuts the file back to its old end: here a full disk
# (the file size limit); Ctrl-C is in the interrupts suite.
(cd "$work" && "${octave[@]}" --eval "imwrite (uint8 (magic (4)), 'stream.pgm');" > /dev/null 2>&1)
cp "$work/stream.pgm" "$work/expected"
message=$(cd "$work" && bash -c "trap '' XFSZ; ulimit -f 200; exec \"\$@\"" \
            sh "${octave[@]}" --eval \
            "try, imwrite (zeros (700, 700, 'uint8'), 'stream.pgm', 'WriteMode', 'append'); disp ('written');
             catch e, disp (e.message); end" 2>&1)
check "append: a full disk is an error" "imwrite: stream.pgm: error writing the file" "$message"
check_true "append: a full disk leaves the file as it was" cmp -s "$work/stream.pgm" "$work/expected"
rm -f "$work/stream.pgm" "$work/expected"

finish safe-writes
