# Readers on a FIFO: read only as far as the image goes, whatever the format.
set -u
. "$TOP/tests/lib.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkfifo fifo

map_1='# name: map\n# name: matrix\n# rows: 1\n# columns: 3\n1 2 3\n'
image_header='# name: X\n# name: matrix\n# rows: %s\n# columns: %s\n'
printf 'P6 2 1 255\n\001\002\003\004\005\006' > raw.ppm
printf 'P2 2 1 9 3 7\n' > plain.pgm
printf "$map_1$image_header"'1 2\n3 4\n' 2 2 > small.mtx
# Counts too large to allocate, which only a pipe can announce.
printf "$map_1$image_header" 2147483647 99999999999 > huge.mtx
printf 'HEADER\001\002\003\004' > frame.raw

# Each row: the reader's call on FILE, the file, and what the FIFO gives
# when it is not the file's own result: the start of an error message.
cat > cases <<'EOF'
dibread (FILE)	raw.bmp
dibread (FILE)	rle8.bmp
anymapread (FILE)	raw.ppm
anymapread (FILE)	plain.pgm
mtxread (FILE)	small.mtx
mtxread (FILE)	huge.mtx	mtxread: out of memory or dimension too large
bareread (6, 2, 2, 8, FILE)	frame.raw
EOF

# The writer of each FIFO sends the file and then far more than any buffer
# holds, and fails once the reader has what it wants and closes the FIFO.
octave-cli --no-history --no-init-file --no-window-system --quiet \
  --path "$BUILD/modules" --eval '
  imwrite (uint8 (reshape (1:12, 2, 2, 3)), "raw.bmp");
  imwrite (uint8 ([0 1; 1 0]), [0 0 0; 1 1 1], "rle8.bmp", "Compression", "rle");
  cases = strsplit (strtrim (fileread ("cases")), "\n");
  for k = 1:numel (cases)
    row = strsplit (cases{k}, "\t");
    [call, file] = deal (row{1:2});
    system (sprintf (["{ (cat %s; head -c 50000000 /dev/zero) > fifo; " ...
                      "echo $? > status; } < /dev/null > /dev/null 2>&1 &"], file));
    outcome = "";
    try
      [a, b] = eval (strrep (call, "FILE", "\"fifo\""));
      [c, d] = eval (strrep (call, "FILE", ["\"" file "\""]));
      if (! isequal ({a, b}, {c, d}))
        outcome = "not the file'"'"'s result";
      endif
    catch err
      if (numel (row) < 3 || ! strncmp (err.message, row{3}, numel (row{3})))
        outcome = err.message;
      endif
    end_try_catch
    for i = 1:400
      if (exist ("status", "file") && ! isempty (fileread ("status")))
        break;
      endif
      pause (0.05);
    endfor
    if (str2double (fileread ("status")) == 0)
      outcome = [outcome " the writer was not cut off"];
    endif
    unlink ("status");
    printf ("%s\t%s\t%s\n", call, file, strtrim (outcome));
  endfor
' > results 2>&1

rows=$(wc -l < cases)
check "every case ran" "$rows" "$(grep -c $'\t' results)"
while IFS=$'\t' read -r call file outcome; do
  check "$call on a FIFO of $file" "" "$outcome"
done < <(grep $'\t' results)
finish pipes
