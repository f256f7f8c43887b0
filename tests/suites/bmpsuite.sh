# dibread and imread against the public BMP conformance suite beside the checkout.
set -u
suite=$TOP/../shared/testdata/bmpsuite
if [ ! -d "$suite" ]; then
  echo "  bmpsuite: skipped (no $suite)"
  echo "0 0 1" >> "$COUNTS"
  exit 0
fi

# The reference pictures as raw 16-bit RGBA, decoded by ImageMagick: some
# references hold 16-bit samples, and Octave's imread misreads 2-bit
# palette PNGs.  (/usr/bin: a convert elsewhere on the PATH may be another
# program.)
rgba=$(mktemp -d)
trap 'rm -rf "$rgba"' EXIT
for ref in "$suite"/ref/*.png "$suite"/ref/*.jpg; do
  [ -e "$ref" ] || continue
  name=$(basename "$ref")
  /usr/bin/identify -format '%w %h\n' "$ref" > "$rgba/$name.size" || exit 1
  /usr/bin/convert "$ref" -depth 16 -endian LSB "rgba:$rgba/$name.rgba" || exit 1
done

octave-cli --no-history --no-init-file --no-window-system \
  --path "$BUILD/modules" "$TOP/tests/bmpsuite/check_bmpsuite.m" \
  "$suite" "$rgba" "$COUNTS"

# imread through the package against the same references, dibread, Octave's
# own imread and Pillow.
pillow=$rgba/pillow
mkdir -p "$pillow"
if ! /usr/bin/python3 "$TOP/tests/bmpsuite/pillow_rgba.py" "$suite" "$pillow" 2> /dev/null; then
  echo "  Pillow is not there: imread is not compared with it"
  pillow=-
fi
octave-cli --no-history --no-init-file --no-window-system \
  --path "$BUILD/modules" "$TOP/tests/bmpsuite/check_imread.m" \
  "$suite" "$rgba" "$pillow" "$COUNTS"
