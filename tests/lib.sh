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
