## The reference picture NAME, as the suite's runner left it in RGBA_DIR
## (raw 16-bit RGBA, little-endian, and its width and height in NAME.size):
## height x width x 4, 8-bit values.
function ref = reference_rgba (rgba_dir, name)
  base = fullfile (rgba_dir, name);
  size_wh = str2num (fileread ([base ".size"]));
  fid = fopen ([base ".rgba"], "rb");
  ref16 = fread (fid, Inf, "uint16=>double", 0, "ieee-le");
  fclose (fid);
  ref = permute (reshape (round (ref16 / 257), [4 size_wh]), [3 2 1]);
endfunction
