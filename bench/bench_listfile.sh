# listfile against cat, copying the same 1 GiB file to /dev/null; the floor
# is reading the file, a MiB at a time (dd).
#
# hyperfine times every run of one command before it starts on the next, so
# the runs go round by hand here, the first of each round moving on every
# round, to let changes in the machine's load fall on all alike.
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

read_file () { dd bs=1M status=none if="$1"; }
commands=("$listfile" cat read_file)

usec () {
  local start=${EPOCHREALTIME/[.,]/}
  "$@" "$file" > /dev/null
  echo $(( ${EPOCHREALTIME/[.,]/} - start ))
}
median_seconds () {
  printf '%s\n' "$@" | sort -n |
    awk '{ t[NR] = $1 } END { print (t[int ((NR + 1) / 2)] + t[int (NR / 2) + 1]) / 2e6 }'
}
peak_mib () {
  local kib
  kib=$(/usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -n 1)
  echo "$kib / 1024" | bc -l
}

for command in "${commands[@]}"; do
  "$command" "$file" > /dev/null
done
times=([0]= [1]= [2]=)
for round in $(seq 0 8); do
  for step in 0 1 2; do
    k=$(( (round + step) % 3 ))
    times[k]+=" $(usec "${commands[k]}")"
  done
done
octave-cli --no-history --no-init-file --no-window-system \
  --path "$(dirname "$0")" --eval "print_row ('listfile 1 GiB', \
    $(median_seconds ${times[0]}), 'cat', $(median_seconds ${times[1]}), \
    $(median_seconds ${times[2]}), $(peak_mib "$listfile" "$file"), \
    $(peak_mib cat "$file"), $(peak_mib dd bs=1M status=none if="$file"))"
