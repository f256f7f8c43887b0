# A small harness for the tests of the console programs: each check is a
# test; finish writes the counts for tests/run.

passed=0
failed=0
skipped=0

# check NAME EXPECTED ACTUAL
check () {
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf '    FAILED %s\n      expected: %q\n      actual:   %q\n' "$1" "$2" "$3"
  fi
}

# check_true NAME COMMAND...: COMMAND succeeds
check_true () {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf '    FAILED %s\n' "$name"
  fi
}

# stop_when_holding PID MATCHES [GIVES_UP]: lets process PID run a few
# milliseconds at a time until the files it holds open (their names, a
# line each, on standard input) satisfy the command MATCHES, and leaves it
# stopped there.  False when PID ends first, or when the command GIVES_UP
# PID says that it never will.  (Looking while it runs would miss a file
# held for less time than the look takes.)
stop_when_holding () {
  local pid=$1 matches=$2 gives_up=${3-} state
  while state=$(awk '{ print $3 }' "/proc/$pid/stat" 2> /dev/null) \
          && [ "$state" != Z ] && kill -STOP "$pid" 2> /dev/null; do
    ls -l "/proc/$pid/fd" 2> /dev/null | sed -n 's/.* -> //p' | "$matches" \
      && return 0
    if [ -n "$gives_up" ] && "$gives_up" "$pid"; then
      kill -CONT "$pid"
      return 1
    fi
    kill -CONT "$pid"
    sleep 0.002
  done
  return 1
}

# skip NAME WHY: a test that this machine cannot run
skip () {
  skipped=$((skipped + 1))
  printf '    skipped %s: %s\n' "$1" "$2"
}

finish () {
  local note=
  [ "$skipped" -eq 0 ] || note=", $skipped skipped"
  printf '  %-28s %3d passed, %d failed%s\n' "$1" "$passed" "$failed" "$note"
  echo "$passed $failed $skipped" >> "$COUNTS"
}
