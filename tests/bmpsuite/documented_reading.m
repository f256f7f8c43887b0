## The files of the suite that the package reads as its manual documents,
## which their reference pictures show otherwise: the levels may be
## TOLERANCE apart, and the reference's red, green and blue are ours in
## the order ORDER.
##
## - q/rgba64.bmp: the suite's generator rounded its picture once to the
##   8-bit reference and once to the file's 16-bit linear samples, and the
##   second, turned to sRGB, may land one level from the first (96 pixels:
##   red 40 in the reference, 40.54 from the file).
## - q/rgb32-111110.bmp: channels of 11 and 10 bits are scaled to 8 bits
##   by rounding (doc/formats.md); the reference drops their low bits.
## - q/rgb24prof2.bmp: pixels are returned as stored, as Octave's own
##   imread and Pillow return them; the file's embedded profile, which
##   imfinfo gives, swaps red and green back.
function [tolerance, order] = documented_reading (file)
  tolerance = 0;
  order = 1:3;
  switch (file)
    case {"q/rgba64.bmp", "q/rgb32-111110.bmp"}
      tolerance = 1;
    case "q/rgb24prof2.bmp"
      order = [2 1 3];
  endswitch
endfunction
