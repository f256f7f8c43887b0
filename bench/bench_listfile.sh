# listfile against cat, copying the same 1 GiB file to /dev/null.
#
# hyperfine times every run of one command before it starts on the next, so
# the runs are alternated here by hand, the first of each pair swapped every
# round, to let changes in the machine's load fall on both alike.
set -eu
listfile=$BUILD/tools/listfile
file=$(mktemp)
trap 'rm -f "$file"' EXIT
# Seeded, so that every run copies the same bytes.
/usr/bin/python3 -c '
import random, sys
r = random.Random(42)
for _ in range(1024):
    sys.stdout.buffer.write(r.randbytes(1 << 20))' > "$file"

usec () {
  local start=${EPOCHREALTIME/[.,]/}
  "$@" "$file" > /dev/null
  echo $(( ${EPOCHREALTIME/[.,]/} - start ))
}
median_ms () {
  printf '%s\n' "$@" | sort -n |
    awk '{ t[NR] = $1 } END { print (t[int ((NR + 1) / 2)] + t[int (NR / 2) + 1]) / 2000 }'
}

for round in 1 2; do
  "$listfile" "$file" > /dev/null
  cat "$file" > /dev/null
done
t_ours=()
t_peer=()
for round in $(seq 10); do
  if (( round % 2 )); then
    t_ours+=("$(usec "$listfile")")
    t_peer+=("$(usec cat)")
  else
    t_peer+=("$(usec cat)")
    t_ours+=("$(usec "$listfile")")
  fi
done
ours=$(median_ms "${t_ours[@]}")
peer=$(median_ms "${t_peer[@]}")
peak () { /usr/bin/time -f %M "$@" "$file" 2>&1 > /dev/null | tail -n 1; }
printf '%-28s %9.1f ms  %-34s %9.1f ms  %6.2fx  %8.1f MiB %8.1f MiB\n' \
  "listfile 1 GiB" "$ours" "cat" "$peer" "$(echo "$peer / $ours" | bc -l)" \
  "$(echo "$(peak "$listfile") / 1024" | bc -l)" "$(echo "$(peak cat) / 1024" | bc -l)"
