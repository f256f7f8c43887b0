## bareread against Octave's own fread of the same raw file: 8-bit,
## 16-bit little-endian and 16-bit big-endian samples.

1;

function img = read_with_fread (file, rows, cols, precision, arch)
  fid = fopen (file, "r", arch);
  img = fread (fid, [cols rows], [precision "=>double"]).';
  fclose (fid);
endfunction

rand ("seed", 42);
file = [tempname() ".raw"];
unwind_protect
  for n = image_sizes ()
    for bits = [8 16 -16]
      if (bits == 8)
        [precision, arch, range] = deal ("uint8", "native", [0 255]);
      else
        [precision, range] = deal ("int16", [-32768 32767]);
        arch = merge (bits > 0, "ieee-le", "ieee-be");
      endif
      samples = randi (range, n, n);
      fid = fopen (file, "wb", arch);
      fwrite (fid, samples, precision);
      fclose (fid);
      clear samples;

      ours = @() bareread (0, n, n, bits, file);
      peer = @() read_with_fread (file, n, n, precision, arch);
      [img, map] = ours ();
      assert (img, peer ());
      report_row (sprintf ("bareread %dx%d %d-bit", n, n, bits), ours,
                  sprintf ("fread (\"%s=>double\")'", precision), peer,
                  read_floor (file, img, map), runs_for_size (n));
      clear img;
    endfor
  endfor
unwind_protect_cleanup
  unlink (file);
end_unwind_protect
