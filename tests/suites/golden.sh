# Every result as committed: what each writer writes and each reader returns
# on the seeded cases of scripts/compare-builds, against their digests in
# tests/golden (made again, after a change meant to change results, with
# scripts/compare-builds --digests BUILD > tests/golden/compare-builds.digests).
set -u
. "$TOP/tests/lib.sh"

golden=$TOP/tests/golden/compare-builds.digests
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! "$TOP/scripts/compare-builds" --digests "$BUILD" > "$work/now" 2> "$work/log"; then
  cat "$work/log"
  exit 1
fi

# The cases whose digests differ, or that one side lacks; readers' names
# hold an "@".
diff "$golden" "$work/now" | sed -n 's/^[<>] [^ ]* //p' | sort -u > "$work/differ"
for kind in writers readers; do
  if [ "$kind" = readers ]; then
    grep '@' "$work/differ" > "$work/these"
  else
    grep -v '@' "$work/differ" > "$work/these"
  fi
  check "$kind: every result as in tests/golden" 0 "$(wc -l < "$work/these")"
  head -n 20 "$work/these" | sed 's/^/      differs: /'
done
finish golden
