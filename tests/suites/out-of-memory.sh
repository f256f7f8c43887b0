# Running out of memory is reported as such, whichever step runs out, and
# leaves nothing behind.  A bitmap of 32768 x 32768 pixels in 4 MiB of RLE8
# data is read with the address space limited to what Octave takes plus
# 400 MB: the library's 1 GiB pixel buffer cannot be had, and the reader
# must say so, not call the file bad.  With 1.5 GB more, the pixels are
# read but the 8 GiB matrix cannot be had: the pixel buffer must go too.
# Running out of memory has Octave's own identifier for it.
# make check-all only
set -u
. "$TOP/tests/lib.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
octave=(octave-cli --no-history --no-init-file --no-window-system
        --path "$BUILD/modules")

/usr/bin/python3 - "$work/big.bmp" << 'PYTHON'
import struct, sys
side = 32768
data = bytes (4 << 20)  # end-of-line codes: every pixel is index 0
palette = bytes ([0, 0, 0, 0, 255, 255, 255, 0])
offset = 14 + 40 + len (palette)
header = (b"BM" + struct.pack ("<IHHI", offset + len (data), 0, 0, offset)
          + struct.pack ("<IiiHHIIiiII", 40, side, side, 1, 8, 1, len (data),
                         2835, 2835, 2, 0))
open (sys.argv[1], "wb").write (header + palette + data)
PYTHON

# What Octave's address space takes once dibread is loaded.
baseline=$(cd "$work" && "${octave[@]}" --eval "
  try, dibread ('/dev/null'); end
  s = fileread ('/proc/self/status');
  printf ('%s\n', regexp (s, 'VmSize:\s*(\d+)', 'tokens', 'once'){1});")
message=$(cd "$work" && bash -c "ulimit -v $((baseline + 400000)); exec \"\$@\"" sh \
            "${octave[@]}" --eval "try, dibread ('big.bmp'); disp ('read'); catch e, disp ([e.identifier ' ' e.message]); end" 2>&1)
check "no memory for the pixels is reported as such" \
  "Octave:bad-alloc dibread: out of memory or dimension too large for Octave's index type" \
  "$(tail -n 1 <<< "$message")"

message=$(cd "$work" && bash -c "ulimit -v $((baseline + 1500000)); exec \"\$@\"" sh \
            "${octave[@]}" --eval "
  try, dibread ('big.bmp'); disp ('read'); catch e, disp (e.message); end
  s = fileread ('/proc/self/status');
  printf ('%s\n', regexp (s, 'VmSize:\s*(\d+)', 'tokens', 'once'){1});" 2>&1)
check "no memory for the matrix is reported as such" \
  "dibread: out of memory or dimension too large for Octave's index type" \
  "$(tail -n 2 <<< "$message" | head -n 1)"
after=$(tail -n 1 <<< "$message")
check_true "the pixel buffer is released (${after:-?} kB in use, baseline $baseline kB)" \
  test "${after:-99999999}" -lt $((baseline + 200000))

# An anymap whose header claims more than the file holds is truncated, and
# found so before anything is allocated for it: through imread, whether it
# is the only image or the second of a stream.
printf 'P5 46340 46340 255\n%080d' 0 > "$work/claims.pgm"
printf 'P5 2 1 255\n\1\2P5 46340 46340 255\n%080d' 0 > "$work/second.pgm"
message=$(cd "$work" && bash -c "ulimit -v $((baseline + 400000)); exec \"\$@\"" sh \
            "${octave[@]}" --eval "
  rasterfns_imformats ('register');
  try, imread ('claims.pgm'); catch e, printf ('%s %s\n', e.identifier, e.message); end
  try, imread ('second.pgm', 2); catch e, printf ('%s %s\n', e.identifier, e.message); end" 2>&1)
check "a file shorter than its header claims is truncated, not out of memory" \
  "rastkit:truncated imread: $work/claims.pgm: file is truncated
rastkit:truncated imread: $work/second.pgm: file is truncated" "$message"
finish out-of-memory
