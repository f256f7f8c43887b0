## bareread against Octave's own fread of the same raw file, 4096 x 4096.

1;

function img = read_with_fread (file, rows, cols, precision)
  fid = fopen (file, "r");
  img = fread (fid, [cols rows], [precision "=>double"]).';
  fclose (fid);
endfunction

rand ("seed", 42);
rows = 4096;
cols = 4096;
file = [tempname() ".raw"];
unwind_protect
  for bits = [16 8]
    if (bits == 16)
      precision = "int16";
      samples = randi ([-32768 32767], cols, rows);
    else
      precision = "uint8";
      samples = randi ([0 255], cols, rows);
    endif
    fid = fopen (file, "wb");
    fwrite (fid, samples, precision);
    fclose (fid);
    clear samples;

    peer = @() read_with_fread (file, rows, cols, precision);
    assert (bareread (0, rows, cols, bits, file), peer ());
    report_row (sprintf ("bareread %dx%d %d-bit", rows, cols, bits),
               @() bareread (0, rows, cols, bits, file),
               sprintf ("fread (\"%s=>double\")'", precision), peer);
  endfor
unwind_protect_cleanup
  unlink (file);
end_unwind_protect
