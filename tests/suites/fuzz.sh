# A short bounded run of every fuzz target (make fuzz runs them longer).
# make check-all only
set -u
log=$(mktemp)
"$TOP/tests/fuzz/run" "$BUILD" "${FUZZ_SECONDS:-20}" | tee "$log"
status=${PIPESTATUS[0]}
passed=$(grep -c 'no failure' "$log")
failed=$(grep -c 'FAILED' "$log")
rm -f "$log"
echo "$passed $failed 0" >> "$COUNTS"
[ "$status" -eq 0 ] || [ "$failed" -gt 0 ]
