# The Octave package: built twice to the same bytes, installed with pkg
# into a scratch home, every module's tests run against the installed copy
# (by our runner and by pkg test), the manual in the package's folder, every
# demo, the programs on Octave's executable path, and uninstalled without a
# trace.
# make check-all only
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

# The manual: every page in doc/ of the installed package, as in the tree.
package_dir=$("${octave[@]}" --eval 'p = pkg ("list", "rasterfns"); printf ("%s", p{1}.dir)' 2> /dev/null)
pages=(README formats errors bareread mtxwrite mtxread dibwrite dibread
       anymapwrite anymapread postwrite oscillator rasterfns_imformats
       infogate picshow listfile development speed troubleshooting)
for page in "${pages[@]}"; do
  check_true "manual: doc/$page.md installed as written" \
    cmp -s "$TOP/doc/$page.md" "${package_dir:-/no/package}/doc/$page.md"
done

# Every function's demos run on the installed package, one at a time (demo
# NAME waits for a key between several).  Octave's demo () reports a failing
# demo as "NAME example N: failed" and goes on, and only warns of a function
# without one, so its output is read: each function must have started its
# first demo and none may have failed.  Their temporary files go to a folder
# of their own, which they must leave empty.
mkdir "$work/tmp"
(cd "$work" && TMPDIR=$work/tmp "${octave[@]}" --eval "
  pkg load rasterfns
  for name = strsplit ('${names[*]}')
    [~, idx] = test (name{1}, 'grabdemo');
    for k = 1:numel (idx) - 1
      demo (name{1}, k);
    endfor
  endfor") < /dev/null > "$work/demo.log" 2>&1
for name in "${names[@]}"; do
  check_true "demo $name runs" grep -qxF "$name example 1:" "$work/demo.log"
  check "demo $name: none failed" "" "$(grep -E "^$name example [0-9]+: failed" "$work/demo.log")"
done
grep -A 1 -E '^[a-z_]+ example [0-9]+: failed' "$work/demo.log"
check "the demos leave no temporary file" "" "$(ls -A "$work/tmp")"

# lookfor searches the installed package's first help sentences.
check "lookfor bitmap finds rasterfns_imformats" rasterfns_imformats \
  "$("${octave[@]}" --eval "pkg load rasterfns; disp (strjoin (lookfor ('bitmap'), ' '))" 2> /dev/null \
     | grep -ow rasterfns_imformats | head -n 1)"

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
