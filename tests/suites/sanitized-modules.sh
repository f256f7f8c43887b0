# The module tests again, on modules built with ASan and UBSan.
# (AddressSanitizer and UndefinedBehaviorSanitizer; Octave itself is not
# rebuilt.)
# make check-all only
set -u
sanitized=$BUILD/sanitized
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
if ! { cmake -S "$TOP" -B "$sanitized" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS="$flags" \
         -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
       && cmake --build "$sanitized" --parallel "$(nproc)"; } > "$sanitized.log" 2>&1; then
  cat "$sanitized.log"
  exit 1
fi

# The modules are loaded into an uninstrumented Octave, so the runtime must
# come first.  Octave frees what it still holds only at exit, which is not
# a leak of ours.
runtime=$(c++ -print-file-name=libasan.so)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sources=("$TOP"/modules/*.cc "$TOP"/inst/*.m)
(cd "$scratch" && RASTERFNS_SANITIZED=1 ASAN_OPTIONS=detect_leaks=0 \
   LD_PRELOAD=$runtime \
   octave-cli --no-history --no-init-file --no-window-system \
   --path "$sanitized/modules" "$TOP/tests/run_module_tests.m" "$COUNTS" \
   "${sources[@]}") | sed 's/^/  sanitized /'
exit "${PIPESTATUS[0]}"
