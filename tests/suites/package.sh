# The Octave package: built twice to the same bytes, installed with pkg
# into a scratch home, every module's tests run against the installed copy
# (by our runner and by pkg test), the programs on Octave's executable path,
# and uninstalled without a trace.
set -u
. "$TOP/tests/lib.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
octave=(octave-cli --no-history --no-init-file --no-window-system)

tarball=$("$TOP/scripts/make-dist" "$work/first")
sleep 1
"$TOP/scripts/make-dist" "$work/second" > /dev/null
check_true "the tarball is reproducible" cmp -s "$tarball" "$work/second/$(basename "$tarball")"

"${octave[@]}" --eval "pkg install -local '$tarball'" > "$work/install.log" 2>&1
status=$?
check "pkg install" 0 "$status"
[ "$status" -eq 0 ] || cat "$work/install.log"

# The module tests, through the project's runner, against the package.
names=()
for source in "$TOP"/modules/*.cc "$TOP"/inst/*.m; do
  names+=("$(basename "${source%.*}")")
done
(cd "$work" && RUN_TESTS_PACKAGE=rasterfns "${octave[@]}" \
   "$TOP/tests/run_module_tests.m" "$work/counts" "${names[@]}") \
  | grep -v '^>>>>>' | sed 's/^/  installed /'
read -r tests_passed tests_failed tests_skipped < "$work/counts"
check "module tests against the installed package: none failed" 0 "$tests_failed"
# As many tests as the tree's modules hold, counted as Octave's test ()
# counts them: a block starts at a line of "%!" and a keyword, and these
# keywords are the tests (skipped or not).  A test that did not reach the
# package shows here.
tree_tests=$(cat "$TOP"/modules/*.cc "$TOP"/inst/*.m \
  | grep -cE '^%!(test|testif|xtest|assert|fail|error|warning)([^a-z]|$)')
check "module tests against the installed package: all ran" "$tree_tests" \
  "$((tests_passed + tests_failed + tests_skipped))"

# Octave's own runner on the installed package; it exits 0 whatever the
# outcome, so its summary is read.
(cd "$work" && "${octave[@]}" --eval "pkg load rasterfns; pkg test rasterfns") \
  > "$work/pkg-test.log" 2>&1
summary=$(sed -n '/^Summary:/,$p' "$work/pkg-test.log")
pkg_passed=$(awk '$1 == "PASS" { print $2 }' <<< "$summary")
pkg_failed=$(awk '$1 == "FAIL" { print $2 }' <<< "$summary")
check "pkg test rasterfns: passed" "$tests_passed" "${pkg_passed:-none}"
check "pkg test rasterfns: failed" 0 "${pkg_failed:-0}"
[ "${pkg_passed:-none}" = "$tests_passed" ] && [ "${pkg_failed:-0}" = 0 ] \
  || cat "$work/pkg-test.log"

printf 'one\0two\n' > "$work/listed"
"${octave[@]}" --eval "
  pkg load rasterfns
  [text, format] = get_help_text ('mtxwrite');
  assert (text, sprintf ('mtxwrite (FILE, COLORMAP, IMG)\n\nWrite the image in Octaves IMG format to the file FILE.'));
  [status, output] = system ('listfile $work/listed');
  assert (status, 0);
  assert (double (output), double (sprintf ('one\0two\n')));
  for tool = {'infogate', 'picshow', 'listfile'}
    assert (! isempty (file_in_path (EXEC_PATH (), tool{1})));
  endfor
  assert (func2str (imformats ('dib').read), '__rasterfns_imread__');
  assert (numfields (imformats ('pam')) > 0);
  pkg unload rasterfns
  assert (func2str (imformats ('bmp').read), '__imread__');
  assert (numfields (imformats ('dib')), 0);
  assert (numfields (imformats ('pam')), 0);
  pkg load rasterfns
  pkg uninstall -local rasterfns
  assert (! any (cellfun (@(p) strcmp (p.name, 'rasterfns'), pkg ('list'))));
" > "$work/use.log" 2>&1
status=$?
check "help texts, programs on the path, formats registered while loaded, uninstall" 0 "$status"
[ "$status" -eq 0 ] || cat "$work/use.log"
check "nothing left behind" "" "$(find "$HOME" -path '*rasterfns*' | head -n 3)"

finish package
