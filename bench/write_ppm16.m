## Writes the rows x columns x 3 array RGB of 16-bit samples as a raw PPM
## of maxval 65535, the file the 16-bit benchmarks read.
function write_ppm16 (file, rgb)
  fid = fopen (file, "wb");
  fprintf (fid, "P6\n%d %d\n65535\n", columns (rgb), rows (rgb));
  fwrite (fid, permute (rgb, [3 2 1])(:), "uint16", 0, "ieee-be");
  fclose (fid);
endfunction
