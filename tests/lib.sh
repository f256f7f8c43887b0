# A small harness for the tests of the console programs: each check is a
# test; finish writes the counts for tests/run.

passed=0
failed=0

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

finish () {
  printf '  %-28s %3d passed, %d failed\n' "$1" "$passed" "$failed"
  echo "$passed $failed 0" >> "$COUNTS"
}
