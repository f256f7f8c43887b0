# Writers never lose the old file: a full disk, a kill, links, permissions.
# Each writer overwrites an old file with an image too large for the file
# size limit (the disk is full) or is killed by that limit midway, and must
# leave the old file byte for byte; it follows symbolic links, keeps
# permission bits, and writes a FIFO in place without waiting when refused.
set -u
. "$TOP/tests/lib.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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

# Files in the folder other than those named.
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

  # A kill midway: the size limit's signal ends Octave while it writes.
  (cd "$work" && bash -c "ulimit -f 200; exec \"\$@\"" sh "${octave[@]}" \
     --eval "$big_write $writer ('old', map, X);" > /dev/null 2>&1)
  check_true "$writer: a kill leaves the old file" cmp -s "$work/old" "$work/expected"
  (cd "$work" && find . -mindepth 1 -maxdepth 1 -name ".old.*" -delete)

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

finish safe-writes
