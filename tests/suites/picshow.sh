# picshow: the viewer it starts, detaching, deleting the file afterwards.
set -u
. "$TOP/tests/lib.sh"

picshow=$BUILD/tools/picshow
work=$(mktemp -d)
trap 'touch "$work/release"; rm -rf "$work"' EXIT
mkdir "$work/bin"
# The stand-in viewer records its arguments, process id, parent and
# session, then stays until the test releases it.
cat > "$work/bin/viewer" <<'VIEWER'
#!/bin/bash
{
  for a in "$@"; do printf 'arg=%s\n' "$a"; done
  stat=($(cat /proc/$$/stat))
  printf 'pid=%s\nppid=%s\nsession=%s\n' "$$" "$PPID" "${stat[5]}"
} > "$VIEWER_LOG.tmp"
mv "$VIEWER_LOG.tmp" "$VIEWER_LOG"
# (It gives up after 30 s, so that a failed test leaves nothing running.)
for _ in $(seq 600); do [ -e "$RELEASE" ] && break; sleep 0.05; done
VIEWER
chmod +x "$work/bin/viewer"
cp "$work/bin/viewer" "$work/bin/display"   # the built-in default
# A viewer as many GUI viewers are: it records its process id, hands the
# picture to a background process and ends at once.  With HAND_OFFS=2 that
# process hands it on again and ends too (a daemon's double fork).  The
# last one waits for the release and then records whether FILE is still
# there.
cat > "$work/bin/forking-viewer" <<'VIEWER'
#!/bin/bash
exec < /dev/null > /dev/null 2>&1
file=${!#}
printf 'pid=%s\n' "$$" > "$VIEWER_LOG.tmp"
mv "$VIEWER_LOG.tmp" "$VIEWER_LOG"
look () {
  for _ in $(seq 600); do [ -e "$RELEASE" ] && break; sleep 0.05; done
  if [ -e "$file" ]; then echo yes; else echo no; fi > "$SEEN.tmp"
  mv "$SEEN.tmp" "$SEEN"
}
hand_off () {
  if [ "$1" -eq 0 ]; then look; else hand_off $(($1 - 1)) & fi
}
hand_off "${HAND_OFFS:-1}"
VIEWER
chmod +x "$work/bin/forking-viewer"

export RELEASE=$work/release VIEWER_LOG=$work/viewer.log SEEN=$work/seen
export PATH=$work/bin:$PATH
unset OCTAVE_IMAGE_VIEWER OCTAVE_IMAGE_VIEWER_OPT

# wait_for FILE: waits up to 10 s for FILE to appear.
wait_for () {
  for _ in $(seq 200); do [ -e "$1" ] && return 0; sleep 0.05; done
  return 1
}
wait_gone () {
  for _ in $(seq 200); do [ -e "$1" ] || return 0; sleep 0.05; done
  return 1
}
field () { sed -n "s/^$1=//p" "$VIEWER_LOG"; }
# parent_of PID: its parent's process id (the fields after the name, which
# may hold blanks, are: state, parent).
parent_of () {
  local stat
  stat=$(< "/proc/$1/stat")
  stat=(${stat##*) })
  echo "${stat[1]}"
}
args () { grep '^arg=' "$VIEWER_LOG"; }

# view [VAR=VALUE...] -- ARGS: runs picshow in the background, lets the
# viewer go once it has started, and leaves status.
view () {
  local env=()
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  rm -f "$VIEWER_LOG" "$RELEASE"
  env "${env[@]}" "$picshow" "$@" &
  local pid=$!
  wait_for "$VIEWER_LOG"
  still_there=$( [ -e "$image" ] && echo yes || echo no)
  touch "$RELEASE"
  wait "$pid"
  status=$?
}

image=$work/picture.png
my_session=$(cut -d' ' -f6 /proc/$$/stat)

# The three cases of the environment, and an empty option.
touch "$image"
view OCTAVE_IMAGE_VIEWER=viewer -- "$image"
check "viewer, no option" "arg=$image" "$(args)"
check "status is the viewer's process id" "$(( $(field pid) & 255 ))" "$status"
check "file kept while the viewer runs" yes "$still_there"
check_true "file deleted afterwards" test ! -e "$image"
check_true "own session" test "$(field session)" != "$my_session"

touch "$image"
view OCTAVE_IMAGE_VIEWER=viewer OCTAVE_IMAGE_VIEWER_OPT=-fit -- "$image"
check "viewer and option" $'arg=-fit\narg='"$image" "$(args)"
touch "$image"
view OCTAVE_IMAGE_VIEWER=viewer OCTAVE_IMAGE_VIEWER_OPT= -- "$image"
check "empty option" $'arg=\narg='"$image" "$(args)"
touch "$image"
view OCTAVE_IMAGE_VIEWER_OPT=-fit -- "$image"
check "default viewer, option ignored" "arg=$image" "$(args)"

# A viewer that cannot be started: -1, and the file is still deleted.
touch "$image"
OCTAVE_IMAGE_VIEWER=$work/no-such-viewer "$picshow" "$image"
check "unstartable viewer" 255 "$?"
check_true "file deleted anyway" test ! -e "$image"

# A viewer that hands the picture on and ends at once: the file stays until
# the last process it started has ended too.  (The pause after the viewer
# has gone gives a picshow that waits for the viewer alone the time to
# delete the file too early.)
for hand_offs in 1 2; do
  touch "$image"
  rm -f "$VIEWER_LOG" "$RELEASE" "$SEEN"
  OCTAVE_IMAGE_VIEWER=forking-viewer HAND_OFFS=$hand_offs "$picshow" "$image" &
  pid=$!
  wait_for "$VIEWER_LOG"
  wait_gone "/proc/$(field pid)"
  sleep 0.3
  touch "$RELEASE"
  wait_for "$SEEN"
  check "file kept after $hand_offs hand-offs" yes "$(cat "$SEEN")"
  wait "$pid"
  status=$?
  check "status after $hand_offs hand-offs is the viewer's process id" \
    "$(( $(field pid) & 255 ))" "$status"
  check_true "file deleted after $hand_offs hand-offs" test ! -e "$image"
done

# picshow exec'd by a shell that has a child already: picshow ends with its
# viewer and leaves that child alone.
touch "$image"
rm -f "$VIEWER_LOG" "$RELEASE" "$work/ended"
(
  OCTAVE_IMAGE_VIEWER=viewer \
    bash -c 'sleep 30 & echo $! > "$0"; exec "$1" "$2"' \
    "$work/inherited" "$picshow" "$image"
  echo $? > "$work/ended.tmp"
  mv "$work/ended.tmp" "$work/ended"
) &
pid=$!
wait_for "$VIEWER_LOG"
touch "$RELEASE"
check_true "picshow ends before a child it inherited" wait_for "$work/ended"
check_true "the inherited child still runs" kill -0 "$(cat "$work/inherited")"
kill "$(cat "$work/inherited")"
wait "$pid"
check "status beside an inherited child is the viewer's process id" \
  "$(( $(field pid) & 255 ))" "$(cat "$work/ended")"
check_true "file deleted beside an inherited child" test ! -e "$image"

# Wrong argument counts: -1, nothing started, the file untouched.
touch "$image"
rm -f "$VIEWER_LOG"
"$picshow"
check "no argument" 255 "$?"
OCTAVE_IMAGE_VIEWER=viewer "$picshow" "$image" x y
check "three arguments" 255 "$?"
sleep 0.2
check_true "nothing started" test ! -e "$VIEWER_LOG"
check_true "file untouched" test -e "$image"

# Detach: returns while the viewer still runs, with the copy's process id;
# the copy deletes the file only after the viewer has ended.
rm -f "$VIEWER_LOG" "$RELEASE"
start=$(date +%s)
OCTAVE_IMAGE_VIEWER=viewer "$picshow" "$image" ""
status=$?
wait_for "$VIEWER_LOG"
check "detach returns at once" 1 "$(( $(date +%s) - start <= 5 ))"
# The viewer's parent is the copy's keeper, a picshow process itself.
check "detached viewer's parent is picshow" "$(readlink -f "$picshow")" \
  "$(readlink -f "/proc/$(field ppid)/exe")"
check "detach status is the copy's process id" \
  "$(( $(parent_of "$(field ppid)") & 255 ))" "$status"
check "detached viewer gets the file" "arg=$image" "$(args)"
sleep 0.3
check_true "file kept while the detached viewer runs" test -e "$image"
touch "$RELEASE"
check_true "file deleted after the detached viewer" wait_gone "$image"

# Names with blanks and shell metacharacters are one argument; nothing else
# runs.
odd="$work/a b;touch made-1 \$(touch made-2)|\`touch made-3\`.png"
touch "$odd"
rm -f "$VIEWER_LOG" "$RELEASE"
(cd "$work" && OCTAVE_IMAGE_VIEWER=viewer "$picshow" "$odd" x)
wait_for "$VIEWER_LOG"
check "odd name is one argument" "arg=$odd" "$(args)"
touch "$RELEASE"
check_true "odd name deleted" wait_gone "$odd"
check "nothing else ran" "" "$(ls "$work" | grep made-)"

# A name that begins with a dash reaches the viewer as a file, not an
# option, in both modes.
for mode in view detach; do
  touch "$work/-x.eps"
  rm -f "$VIEWER_LOG" "$RELEASE"
  extra=()
  [ "$mode" = detach ] && extra=(x)
  (cd "$work" && OCTAVE_IMAGE_VIEWER=viewer "$picshow" -x.eps "${extra[@]}") &
  pid=$!
  wait_for "$VIEWER_LOG"
  check "$mode: a name with a leading dash is a file" "arg=./-x.eps" "$(args)"
  touch "$RELEASE"
  wait "$pid"
  check_true "$mode: and it is deleted" wait_gone "$work/-x.eps"
done

# The old command line limit: "start /PM /PGM picshow FILE 2>NUL" and its
# NUL must fit in 1024 bytes.
rm -f "$VIEWER_LOG"; touch "$RELEASE"
OCTAVE_IMAGE_VIEWER=viewer "$picshow" "$(printf 'x%.0s' $(seq 995))" x
check "name of 995 bytes refused" 255 "$?"
sleep 0.3
check_true "nothing started for it" test ! -e "$VIEWER_LOG"
OCTAVE_IMAGE_VIEWER=viewer "$picshow" "$(printf 'x%.0s' $(seq 994))" x
check_true "name of 994 bytes shown" wait_for "$VIEWER_LOG"

finish picshow
