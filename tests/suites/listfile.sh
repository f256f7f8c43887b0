# listfile: byte-for-byte copies and its exit statuses.
set -u
. "$TOP/tests/lib.sh"

listfile=$BUILD/tools/listfile
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Files that a line reader gets wrong: empty, no final line end, NUL bytes,
# lines longer than 1023 bytes, "%" characters, CR LF, every byte value.
: > "$work/empty"
printf 'last line without end' > "$work/no-newline"
printf 'a\0b\nc\0\0\n\0' > "$work/nul"
head -c 5000 /dev/zero | tr '\0' 'x' > "$work/long"
printf '%%s %%d %%n 100%%\n' > "$work/percent"
printf 'dos\r\nline\r\n' > "$work/crlf"
for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done > "$work/all-bytes"
head -c 3000000 /dev/urandom > "$work/random"
for f in empty no-newline nul long percent crlf all-bytes random; do
  "$listfile" "$work/$f" > "$work/copy"
  status=$?
  check "$f: status" 0 "$status"
  check_true "$f: identical" cmp -s "$work/$f" "$work/copy"
done

"$listfile" < "$work/crlf" > "$work/out"
check "no argument" "255 0" "$? $(stat -c %s "$work/out")"
"$listfile" "$work/crlf" "$work/crlf" > "$work/out"
check "two arguments" "255 0" "$? $(stat -c %s "$work/out")"
"$listfile" "$work/missing" > "$work/out"
check "missing file" "254 0" "$? $(stat -c %s "$work/out")"
"$listfile" "$work/random" > /dev/full
check "full disk" 252 "$?"
"$listfile" "$work/empty" >&-
check "closed standard output" 252 "$?"
"$listfile" "$work" > /dev/null
check "a directory cannot be read" 253 "$?"
# Standard output that is the file itself is refused, with nothing written:
# appending would copy the file onto its own end until the disk is full.
cp "$work/crlf" "$work/self"
timeout -s KILL 3 "$listfile" "$work/self" >> "$work/self"
status=$?
check "output is the input file" "251 $(stat -c %s "$work/crlf")" "$status $(stat -c %s "$work/self")"
ln -f "$work/self" "$work/hard-link"
timeout -s KILL 3 "$listfile" "$work/hard-link" >> "$work/self"
check "output is the input file under another name" 251 "$?"
"$listfile" "$work/crlf" >> "$work/self"
status=$?
check "another file may be appended to" "0 $((2 * $(stat -c %s "$work/crlf")))" "$status $(stat -c %s "$work/self")"

"$listfile" "$work/random" 2> "$work/err" > /dev/null
check "prints nothing" "" "$(cat "$work/err")"

finish listfile
