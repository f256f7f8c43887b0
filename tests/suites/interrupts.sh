# Ctrl-C: every long call stops, and Octave goes on, old files intact.
# One Octave session reads commands from a FIFO; each function is started on
# a large input and sent SIGINT while it is at work: the session runs a few
# milliseconds at a time until it holds the call's file open (the input, or
# the file written), and the signal comes while it is stopped there, so
# that neither a quick call nor a loaded machine lets the signal fall after
# the call.  The call must not have finished (its result unassigned), must
# leave a writer's old file as it was and no new file beside it, and the
# session must carry on to the next function.
# make check-all only
set -u
. "$TOP/tests/lib.sh"

work=$(mktemp -d)
session=
trap '[ -n "$session" ] && kill -9 "$session" 2> /dev/null; rm -rf "$work"' EXIT
mkfifo "$work/commands"
out=$work/output

octave-cli --no-history --no-init-file --no-window-system --interactive \
  --no-line-editing --path "$BUILD/modules" \
  < "$work/commands" > "$out" 2>&1 &
session=$!
exec 7> "$work/commands"

say () { printf '%s\n' "$1" >&7; }

# wait_for PATTERN: until the output holds PATTERN (false after 5 minutes,
# which only a hang reaches).
wait_for () {
  local i
  for ((i = 0; i < 30000; i++)); do
    grep -q -- "$1" "$out" && return 0
    kill -0 "$session" 2> /dev/null || return 1
    sleep 0.01
  done
  return 1
}

# Whether the files named on standard input include one of the work
# folder (other than the session's commands and output) or /dev/zero.
at_work () {
  grep -vFx -e "$work/commands" -e "$out" | grep -qE "^($work/|/dev/zero$)"
}

# Whether process PID waits for its next command (reads standard input).
waits_for_command () {
  [ "$(cut -d' ' -f1-2 "/proc/$1/syscall" 2> /dev/null)" = "0 0x0" ]
}

say "PS1 (''); d = '$work'; cd (d); rand ('seed', 1);
     map = rand (256, 3); X = randi (256, 16384, 16384);
     dibwrite ('in.bmp', map, X, 'windows'); anymapwrite ('in.pgm', repmat ((0:255)'/255, 1, 3), X);
     mtxwrite ('in.mtx', map, X(1:8192,1:8192));
     disp ('ready'); fflush (stdout);"
check_true "the inputs are made" wait_for 'ready$'

# name|call|[file written]|[how the old file is made]; a call without a
# result ends with ";", and x is set after it.
cases=(
  "bareread|bareread (0, 16384, 32768, 8, '/dev/zero')|"
  "mtxread|mtxread ('in.mtx')|"
  "dibread|dibread ('in.bmp')|"
  "anymapread|anymapread ('in.pgm')|"
  "imread|imread ('in.pgm')|"
  "mtxwrite|mtxwrite ('out', map, X(1:8192,1:8192))|out"
  "dibwrite|dibwrite ('out', map, X)|out"
  "anymapwrite|anymapwrite ('out', map, X)|out"
  "postwrite|postwrite ('out', map, X)|out"
  "imwrite append|imwrite (uint8 (X - 1), 'out', 'pgm', 'WriteMode', 'append');|out|imwrite (uint8 (magic (4)), 'out', 'pgm')"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name call file make_old <<< "$entry"
  if [ -n "$file" ]; then
    say "${make_old:-mtxwrite ('$file', [0 0 0], 1)}; old = fileread ('$file');"
  fi
  statement="x = $call;"
  [ "${call: -1}" = ";" ] && statement="$call x = true;"
  say "clear x; disp ('start $name'); fflush (stdout); $statement"
  if ! wait_for "start $name$"; then
    check "$name: started" started "not started"
    break
  fi
  if ! stop_when_holding "$session" at_work waits_for_command; then
    check "$name: interrupted at work" "at work" "ended first"
    continue
  fi
  kill -INT "$session"
  kill -CONT "$session"
  if [ -n "$file" ]; then
    say "printf ('after $name %d %d %d\n', exist ('x'), strcmp (fileread ('$file'), old), numel (glob ('.rasterfns-*'))); fflush (stdout);"
    expected="after $name 0 1 0"
  else
    say "printf ('after $name %d\n', exist ('x')); fflush (stdout);"
    expected="after $name 0"
  fi
  wait_for "after $name " || true
  check "$name: stopped (result unassigned, old file kept, nothing new)" \
    "$expected" "$(grep -o "after $name .*" "$out" | head -n 1)"
done

say "exit (3)"
exec 7>&-
wait "$session"
check "Octave carries on after the interrupts" 3 "$?"
session=
finish interrupts
