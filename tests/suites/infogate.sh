# infogate: options, texts, the search path and the command it runs.
set -u
. "$TOP/tests/lib.sh"

infogate=$BUILD/tools/infogate
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# The stand-in INF viewer records what it was given.
cat > "$work/bin/view" <<'VIEW'
#!/bin/sh
{
  printf 'BOOKSHELF=%s\n' "${BOOKSHELF-<unset>}"
  for a in "$@"; do printf 'arg=%s\n' "$a"; done
} > "$VIEW_LOG"
VIEW
chmod +x "$work/bin/view"

# run [VAR=VALUE...] -- ARGS...: runs infogate from inside $work, leaving
# out, err, status and viewed (what view recorded, or "not run").
run () {
  local env=()
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  rm -f "$work/view.log"
  (cd "$work" && env -u BOOKSHELF -u POSIXLY_CORRECT PATH="$work/bin:$PATH" \
     VIEW_LOG="$work/view.log" "${env[@]}" "$infogate" "$@" \
     > "$work/out" 2> "$work/err")
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  viewed=$( [ -e "$work/view.log" ] && cat "$work/view.log" || echo "not run")
}

banner=$'\nInfoGate, Version 1.0 for OS/2 2.x and Warp.'
no_file="$banner"$'\nError: No file to visit.'
usage="$banner
Usage: infogate -f INF-file [-d dir] [-o outfile-file] [-n node-name]...
               [--directory dir] [--file INF-file] [--node node-name]...
               [--help] [--output output-file] [--subnodes] [--version]
               [--dribble dribble-file] [--restore from-file]
               [--index-search string] [menu-selection ...]"
help=$(printf '%s\n' \
  "Here is a quick description of InfoGate's options.  For a more complete" \
  "description of how to use InfoGate, type \`infogate infogate options'." \
  "" \
  $'   --directory DIR\t\tAdd DIR to BOOKSHELF.' \
  $'   --file FILENAME\t\tSpecify INF file to visit.' \
  "   --index-search STRING        Specify STRING to search for in the index." \
  $'   --node NODENAME\t\tSpecify nodes in first visited INF file.' \
  $'   --output FILENAME\t\tOutput selected nodes to FILENAME.' \
  $'   --dribble FILENAME\t\tRemember user keystrokes in FILENAME.' \
  $'   --restore FILENAME\t\tRead initial keystrokes from FILENAME.' \
  $'   --subnodes\t\t\tRecursively output menu items.' \
  $'   --help\t\t\tGet this help message.' \
  $'   --version\t\t\tDisplay InfoGate\'s version information.' \
  "" \
  "Remaining arguments to InfoGate are treated as the names of menu" \
  "items in the initial node visited.  You can easily move to the" \
  "node of your choice by specifying the menu names which describe" \
  "the path to that node.  For example, \`infogate emacs buffers'.")

# The two worked examples.
run -- -d c:/books -d e:/more -f d:/doc/guide.inf --index-search plot
check "example 1" $'BOOKSHELF=d:\\doc\\;e:\\more;c:\\books\narg=--\narg=d:\\doc\\guide.inf\narg=plot' "$viewed"
check "example 1 status" 0 "$status"
run -- -f guide.inf
check "example 2, BOOKSHELF unset" $'BOOKSHELF=.;h:\\data\\info\narg=--\narg=guide.inf' "$viewed"

# BOOKSHELF: empty, set, ignored once a directory is named, even an empty
# one.
run BOOKSHELF= -- -f guide.inf
check "BOOKSHELF empty" $'BOOKSHELF=\narg=--\narg=guide.inf' "$viewed"
run BOOKSHELF="x:/a;y:/b" -- -f guide.inf
check "BOOKSHELF set" $'BOOKSHELF=x:\\a;y:\\b\narg=--\narg=guide.inf' "$viewed"
run BOOKSHELF="x:/a" -- -d z -f guide.inf
check "BOOKSHELF ignored" $'BOOKSHELF=z\narg=--\narg=guide.inf' "$viewed"
run BOOKSHELF="x:/a" -- --directory= -f guide.inf
check "empty directory counts" $'BOOKSHELF=\narg=--\narg=guide.inf' "$viewed"
run BOOKSHELF="x:/a" -- --directory= -d q -f c:/x/y.inf
check "book directory first" $'BOOKSHELF=c:\\x\\;q\narg=--\narg=c:\\x\\y.inf' "$viewed"

# Repeated options: the last file, the index topic before the apropos one.
run -- -f a.inf -f b.inf
check "-f twice" $'BOOKSHELF=.;h:\\data\\info\narg=--\narg=b.inf' "$viewed"
run -- -f a.inf --index-search x --apropos y
check "--index-search wins" "arg=x" "$(echo "$viewed" | tail -n 1)"
run -- -f a.inf --apropos y --apropos z
check "--apropos" "arg=z" "$(echo "$viewed" | tail -n 1)"

# Options of the Info reader, abbreviations and menu items change nothing.
run -- -f a.inf
plain=$viewed
run -- -n node -o out -s --dribble d --restore r --subn --ind topic -f a.inf menu1 menu2
check "ignored options" "$plain"$'\narg=topic' "$viewed"

# --version, --help, and the missing file.
run -- --ver
check "--version" "InfoGate, Version 1.0 for OS/2 2.x and Warp." "$out"
check "--version without --file" "$no_file" "$err"
check "--version status" "0 not run" "$status $viewed"
run -- --version --help -f a.inf
check "--version beats --help" "InfoGate, Version 1.0 for OS/2 2.x and Warp." "$out"
check "--version with --file: no error" "" "$err"
run -- --help -f a.inf
check "--help text" "$help" "$out"
check "--help status" "0 not run" "$status $viewed"
run -- -h
check "-h" "$help" "$out"
run --
check "no file" "$no_file" "$err"
check "no file status" "1 not run" "$status $viewed"

# Usage errors: getopt's message (naming the program with backslashes),
# then the usage text; -? alone gives no getopt message.
run -- --d x -f a.inf
check "ambiguous --d" "${infogate//\//\\}: option '--d' is ambiguous; possibilities: '--directory' '--dribble'
$usage" "$err"
check "ambiguous status" "1 not run" "$status $viewed"
run -- --bogus -f a.inf
check "unknown option" "${infogate//\//\\}: unrecognized option '--bogus'
$usage" "$err"
run -- -f
check "missing argument" "${infogate//\//\\}: option requires an argument -- 'f'
$usage" "$err"
check "missing argument status" 1 "$status"
run -- -? -f a.inf
check "-?" "$usage" "$err"
check "-? status" "1 not run" "$status $viewed"

# POSIXLY_CORRECT: options end at the first menu item.
run -- menu -f a.inf
check "options after a menu item" "0" "$status"
run POSIXLY_CORRECT=1 -- menu -f a.inf
check "POSIXLY_CORRECT" "1 not run" "$status $viewed"

# Names full of shell metacharacters reach view as text; nothing else runs.
run -- -d '$(touch made-by-dir) & touch made-by-and' \
       -f 'a;touch made-by-semicolon|`touch made-by-backquote`.inf' \
       --index-search '$(touch made-by-topic)'
check "metacharacters" $'BOOKSHELF=$(touch made-by-dir) & touch made-by-and\narg=--\narg=a;touch\narg=made-by-semicolon|`touch\narg=made-by-backquote`.inf\narg=$(touch\narg=made-by-topic)' "$viewed"
# A directory holding " & view " stays in BOOKSHELF, and only view runs.
touch "$work/book.inf"
run -- -d 'x & view extra' -f 'b & rm book.inf'
check "only view runs" $'BOOKSHELF=x & view extra\narg=--\narg=b\narg=&\narg=rm\narg=book.inf' "$viewed"
check_true "the book is still there" test -e "$work/book.inf"
check "nothing else ran" "" "$(ls "$work" | grep made-by)"

# Words of a book name or topic that look like options or commands (Vim,
# often installed as view, runs "+!cmd" and takes "-x" as encryption) reach
# view only after "--"; BOOKSHELF arrives whole whatever it holds, so no
# " & view -x" in it can put "-x" among view's arguments.
# viewed_after NAME EXPECTED [VAR=VALUE...] -- ARGS...
viewed_after () {
  local name=$1 expected=$2
  shift 2
  run "$@"
  check "$name" "$expected" "$viewed"
}
default_shelf='BOOKSHELF=.;h:\data\info'
viewed_after "topic words starting with +" \
  "$default_shelf"$'\narg=--\narg=guide.inf\narg=+!touch${IFS}pwned\narg=+qa!' \
  -- -f guide.inf --index-search '+!touch${IFS}pwned +qa!'
viewed_after "topic words starting with -" \
  "$default_shelf"$'\narg=--\narg=guide.inf\narg=-x\narg=--cmd\narg=q' \
  -- -f guide.inf --apropos '-x --cmd q'
viewed_after "book name starting with -" \
  "$default_shelf"$'\narg=--\narg=-x.inf\narg=+q' \
  -- -f -x.inf --index-search +q
viewed_after "directory holding ' & view -x'" \
  $'BOOKSHELF=a & view -x;b\narg=--\narg=guide.inf' \
  -- -d b -d 'a & view -x' -f guide.inf
viewed_after "BOOKSHELF holding ' & view -x'" \
  $'BOOKSHELF=a & view -x;b\narg=--\narg=guide.inf' \
  BOOKSHELF='a & view -x;b' -- -f guide.inf
viewed_after "book directory holding ' & view -x'" \
  $'BOOKSHELF=c:\\a & view -x\\;.;h:\\data\\info\narg=--\narg=c:\\a\narg=&\narg=view\narg=-x\\b.inf' \
  -- -f 'c:/a & view -x/b.inf'

# --version and --help exist to write their text: failing to is an error.
for option in --version --help; do
  (cd "$work" && LC_ALL=C "$infogate" "$option" -f a.inf > /dev/full 2> "$work/err")
  status=$?
  check "$option to a full disk" \
    "1 infogate: write error: No space left on device" "$status $(cat "$work/err")"
done

finish infogate
