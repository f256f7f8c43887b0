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

export RELEASE=$work/release VIEWER_LOG=$work/viewer.log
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
check "detach status is the copy's process id" "$(( $(field ppid) & 255 ))" "$status"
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
