# Unit tests of the C++ code below the modules (GoogleTest programs).
# Counts each test case; a program that crashes counts as a failure.
# Under make check-all, each program also runs as built with ASan and UBSan.
set -u
shopt -s nullglob
# The sanitized copies under make check-all (TESTS_ALL) alone: a build
# configured for it once keeps them.
programs=()
for program in "$BUILD"/tests/unit/*_test; do
  case $program in
    *_sanitized_test) [ -n "${TESTS_ALL:-}" ] || continue ;;
  esac
  programs+=("$program")
done
if [ ${#programs[@]} -eq 0 ]; then
  echo "  no unit tests in $BUILD (configure it with -DBUILD_TESTING=ON)"
  exit 1
fi
for program in "${programs[@]}"; do
  log=$(mktemp)
  "$program" --gtest_brief=1 > "$log" 2>&1
  status=$?
  passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log")
  failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$log")
  passed=${passed:-0}
  failed=${failed:-0}
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
    failed=1
  fi
  [ "$failed" -eq 0 ] || cat "$log"
  printf '  %-28s %3d passed, %d failed\n' "$(basename "$program")" "$passed" "$failed"
  echo "$passed $failed 0" >> "$COUNTS"
  rm -f "$log"
done
