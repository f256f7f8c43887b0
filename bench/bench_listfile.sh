# listfile against cat, copying the same 1 GiB file to /dev/null.
set -eu
listfile=$BUILD/tools/listfile
file=$(mktemp)
json=$(mktemp)
trap 'rm -f "$file" "$json"' EXIT
head -c 1073741824 /dev/urandom > "$file"
hyperfine --style none --warmup 2 --runs 10 --export-json "$json" \
  "$listfile $file" "cat $file" --output=null > /dev/null
read -r ours peer < <(/usr/bin/python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(r[0]["median"] * 1000, r[1]["median"] * 1000)' "$json")
peak () { /usr/bin/time -f %M "$@" "$file" 2>&1 > /dev/null | tail -n 1; }
printf '%-28s %9.1f ms  %-34s %9.1f ms  %6.2fx  %8.1f MiB %8.1f MiB\n' \
  "listfile 1 GiB" "$ours" "cat" "$peer" "$(echo "$peer / $ours" | bc -l)" \
  "$(echo "$(peak "$listfile") / 1024" | bc -l)" "$(echo "$(peak cat) / 1024" | bc -l)"
