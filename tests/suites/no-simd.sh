# The build without vector instructions (RASTERFNS_SIMD=OFF): the module
# tests, the speed units' tests and every result as committed.
# make check-all only
set -u
. "$TOP/tests/lib.sh"

plain=$BUILD/no-simd
if ! { cmake -S "$TOP" -B "$plain" -DCMAKE_BUILD_TYPE=Release \
         -DBUILD_TESTING=ON -DRASTERFNS_SIMD=OFF \
       && cmake --build "$plain" --parallel "$(nproc)"; } > "$plain.log" 2>&1; then
  cat "$plain.log"
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sources=("$TOP"/modules/*.cc "$TOP"/inst/*.m)
(cd "$scratch" && octave-cli --no-history --no-init-file --no-window-system \
   --path "$plain/modules" "$TOP/tests/run_module_tests.m" "$COUNTS" \
   "${sources[@]}") | sed 's/^/  no SIMD /'

"$plain/tests/unit/speed_units_test" --gtest_brief=1 > "$scratch/units" 2>&1
check_true "speed units without SIMD" grep -q '^\[  PASSED  \]' "$scratch/units" \
  || cat "$scratch/units"
"$TOP/scripts/compare-builds" --digests "$plain" > "$scratch/digests" 2> /dev/null
check_true "every result as in tests/golden without SIMD" \
  cmp -s "$TOP/tests/golden/compare-builds.digests" "$scratch/digests"
finish no-simd
