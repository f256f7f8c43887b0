# Ctrl-C: the time from SIGINT to Octave's prompt, 0.1 s into each long
# call on a large input (16384 x 16384, 8192 x 8192 for the text format,
# 16384 x 32768 for bareread), in one Octave session.  The quickest calls
# take some 0.3 s; a call that ends before its SIGINT is reported as such
# (the signal then finds the session waiting for input).
set -eu
work=$(mktemp -d)
session=
trap '[ -n "$session" ] && kill -9 "$session" 2> /dev/null; rm -rf "$work"' EXIT
mkfifo "$work/commands"
out=$work/output
octave-cli --no-history --no-init-file --no-window-system --interactive \
  --no-line-editing --path "$BUILD/modules" < "$work/commands" > "$out" 2>&1 &
session=$!
exec 7> "$work/commands"
say () { printf '%s\n' "$1" >&7; }
# wait_for PATTERN: until the output holds PATTERN; false after a minute.
wait_for () {
  local i
  for ((i = 0; i < 30000; i++)); do
    grep -q -- "$1" "$out" && return 0
    sleep 0.002
  done
  return 1
}

say "PS1 (''); cd ('$work'); rand ('seed', 1);
     map = rand (256, 3); X = randi (256, 16384, 16384);
     dibwrite ('in.bmp', map, X, 'windows'); anymapwrite ('in.pgm', repmat ((0:255)'/255, 1, 3), X);
     mtxwrite ('in.mtx', map, X(1:8192,1:8192)); disp ('ready'); fflush (stdout);"
wait_for 'ready$'
for entry in \
    "bareread|bareread (0, 16384, 32768, 8, '/dev/zero')" \
    "mtxread|mtxread ('in.mtx')" \
    "dibread|dibread ('in.bmp')" \
    "anymapread|anymapread ('in.pgm')" \
    "mtxwrite|mtxwrite ('out', map, X(1:8192,1:8192))" \
    "dibwrite|dibwrite ('out', map, X)" \
    "anymapwrite|anymapwrite ('out', map, X)" \
    "postwrite|postwrite ('out', map, X)"; do
  IFS='|' read -r name call <<< "$entry"
  say "clear x; disp ('start $name'); fflush (stdout); x = $call;"
  wait_for "start $name\$"
  sleep 0.1
  start=${EPOCHREALTIME/[.,]/}
  kill -INT "$session"
  say "printf ('after $name %d\\n', exist ('x')); fflush (stdout);"
  if wait_for "after $name [01]\$"; then
    end=${EPOCHREALTIME/[.,]/}
    if grep -q "after $name 0\$" "$out"; then
      printf '%-28s %9.1f ms  from SIGINT to the prompt\n' "Ctrl-C in $name" \
        "$(echo "($end - $start) / 1000" | bc -l)"
      continue
    fi
  else
    # The signal came at the prompt and took the line with it.
    say "disp ('after $name'); fflush (stdout);"
    wait_for "after $name\$" || break
  fi
  printf '%-28s %12s  the call ended before its SIGINT\n' "Ctrl-C in $name" -
done
say "exit"
exec 7>&-
wait "$session"
session=
