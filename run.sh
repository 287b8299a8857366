#!/usr/bin/env bash
# The main job: installs what is missing, builds, makes a folder of generated sample pictures
# (or takes yours), runs the plugin in the project's FFGL host (vexo-host) as a 10 s slide show
# with auto play and scripted changes, then once per transition kind, then "Vexo PDF" on a
# generated multi-page PDF, and puts chosen frames side by side, labelled, into
# out/contact-sheet.png.
#
#   ./run.sh                        the generated sample folder (out/samples)
#   ./run.sh ~/Pictures             your folder (its first picture by name starts the show)
#   ./run.sh ~/Pictures/x.jpg       your folder, starting at that picture
#   ./run.sh ~/Pictures --set "Fit=Fill" --size 1280x720
#                                   extra arguments go to vexo-host for the 10 s show
#
# Exit code: 0 when every host run was clean and every frame is on the sheet, else 1.
set -euo pipefail

source_arg=""
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  source_arg=$(realpath -m -- "$1")
  shift
  if [ ! -e "$source_arg" ]; then
    echo "run.sh: no such folder or picture: $source_arg" >&2
    exit 2
  fi
fi
cd "$(dirname "$0")"
./scripts/setup.sh

export MESA_GL_VERSION_OVERRIDE=4.1
build=${VEXO_BUILD_DIR:-build}
out=${VEXO_OUT_DIR:-out}
fps=30

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target vexo-host vexo_slides vexo_pdf vexo-samplegen vexo-pdfgen vexo-contactsheet
host="$build/tools/host/vexo-host"
plugin="$build/src/plugin/Vexo Slides.so"
pdf_plugin="$build/src/plugin/Vexo PDF.so"
pdfgen="$build/tools/pdfgen/vexo-pdfgen"
samplegen="$build/tools/samplegen/vexo-samplegen"
contactsheet="$build/tools/contactsheet/vexo-contactsheet"
start_seconds=$SECONDS
failed=0

# --- The pictures ------------------------------------------------------------------------

# The extensions of src/doc/PictureTypes.cpp, which the plugin's folder scan takes.
picture_pattern='.*\.\(jpg\|jpeg\|jpe\|png\|gif\|bmp\|tga\|psd\|webp\|heic\|heif\|hif\|avif\)'
list_pictures() {  # the folder's pictures, in name order
  find "$1" -maxdepth 1 -type f -iregex "$picture_pattern" | LC_ALL=C sort
}

if [ -z "$source_arg" ]; then
  folder="$out/samples"
  if [ ! -f "$folder/.generated" ] || [ "$samplegen" -nt "$folder/.generated" ]; then
    "$samplegen" "$folder"
    touch "$folder/.generated"
  fi
  folder=$(realpath "$folder")
elif [ -d "$source_arg" ]; then
  folder="$source_arg"
else
  folder=$(dirname "$source_arg")
fi
mapfile -t pictures < <(list_pictures "$folder")
if [ ${#pictures[@]} -eq 0 ]; then
  echo "run.sh: no pictures (JPG PNG GIF BMP TGA PSD WEBP HEIC AVIF) in $folder" >&2
  exit 2
fi
first=${pictures[0]}
if [ -f "$source_arg" ]; then first="$source_arg"; fi
echo "Pictures: ${#pictures[@]} in $folder, starting at $(basename "$first")"

mkdir -p "$out/logs"
rm -rf "$out/show" "$out/transitions" "$out/pdf"

# --- The show: 10 s with auto play and scripted changes ------------------------------------

# frame|label of each frame on the sheet
show_shots=(
  "0|0.0 s start" "20|0.7 s" "50|1.7 s fade" "62|2.1 s Next Slide" "75|2.5 s"
  "105|3.5 s Two Up" "135|4.5 s Two Up" "165|5.5 s Color BG" "195|6.5 s shadow, corners"
  "225|7.5 s Ken Burns, no." "262|8.7 s transparent" "299|10.0 s end"
)
show_changes=(
  --set "File=$first" --set "Auto Play=on" --set "Seconds=1.5" --set "Transition=Fade"
  --at 60 "Next Slide=on"
  --at 90 "Layout=Two Up"
  --at 150 "Layout=Single" --at 150 "Background=Color" --at 150 "BG Color=0.6"
  --at 150 "BG Color_Sat=0.5" --at 150 "BG Color_Bri=0.25" --at 150 "Margin=0.08"
  --at 150 "Shadow=0.6" --at 150 "Corners=0.5"
  --at 210 "Slide Number=on" --at 210 "Motion=Ken Burns"
  --at 255 "Background=Transparent"
)

frames_of() {  # "12|label" ... -> 12,...
  local list="" shot
  for shot in "$@"; do list+="${list:+,}${shot%%|*}"; done
  echo "$list"
}

# NAME DETAIL LOG CMD...: runs CMD with its output in LOG; reports "NAME: OK (DETAIL)", or the
# failure with the log's last lines.
run_logged() {
  local name=$1 detail=$2 log=$3
  shift 3
  if "$@" >"$log" 2>&1; then
    echo "$name: OK ($detail)"
  else
    echo "$name: FAILED, see $log" >&2
    tail -n 5 "$log" >&2
    failed=1
  fi
}

sheet_args=(--row "Show")
add_tiles() {  # DIR SHOT...: the shots' frames as contact sheet tiles
  local dir=$1 shot frame
  shift
  for shot in "$@"; do
    frame=${shot%%|*}
    sheet_args+=("$(printf '%s/frame-%05d.png' "$dir" "$frame"):${shot#*|}")
  done
}

echo "Show: 10 s at $fps fps, auto play every 1.5 s, scripted changes"
if ! "$host" "$plugin" --size 640x360 --frames $((10 * fps)) --fps "$fps" \
    "${show_changes[@]}" --png "$(frames_of "${show_shots[@]}")" --out "$out/show" "$@" \
    | tee "$out/logs/show.log"; then
  failed=1
fi
add_tiles "$out/show" "${show_shots[@]}"

# --- One short run per transition kind -----------------------------------------------------

# "Next Slide" just before frame `press`; the transition takes 3 s (90 frames at 30 fps). A long
# transition keeps the shots inside it even when software GL draws below the frame rate.
press=36
transition_shots=(
  "$((press - 1))|before" "$((press + 18))|20 %" "$((press + 36))|40 %" "$((press + 54))|60 %"
  "$((press + 72))|80 %" "$((press + 99))|after"
)
transitions=("Fade" "Slide" "Push" "Zoom" "Wipe" "Flip" "Page Curl" "Blur")
for i in "${!transitions[@]}"; do
  kind=${transitions[$i]}
  dir="$out/transitions/$(echo "$kind" | tr 'A-Z ' 'a-z-')"
  log="$out/logs/transition-$(basename "$dir").log"
  start=${pictures[$((i % ${#pictures[@]}))]}
  run_logged "Transition $kind" "from $(basename "$start")" "$log" \
    "$host" "$plugin" --no-table --size 640x360 --frames $((press + 100)) --fps "$fps" \
    --set "File=$start" --set "Auto Play=off" --set "Transition=$kind" --set "Duration=3" \
    --at "$press" "Next Slide=on" --png "$(frames_of "${transition_shots[@]}")" --out "$dir"
  sheet_args+=(--row "$kind")
  add_tiles "$dir" "${transition_shots[@]}"
done

# --- "Vexo PDF": a generated multi-page PDF ----------------------------------------------------

# 12 pages (landscape slides, every fifth page portrait): page turns with Page Curl, "Two
# Pages", then one page zoomed in and panned to its corner.
pdf="$out/pdf/talk.pdf"
mkdir -p "$out/pdf"
"$pdfgen" "$pdf" 12
pdf_shots=(
  "20|page 1" "40|Next Page" "75|page 3" "105|Two Pages" "135|Two Pages, next"
  "175|zoomed page"
)
run_logged "Vexo PDF" "$(basename "$pdf"), 12 pages" "$out/logs/pdf.log" \
  "$host" "$pdf_plugin" --no-table --size 640x360 --frames 180 --fps "$fps" \
  --set "File=$(realpath "$pdf")" --set "Transition=Page Curl" --set "Duration=0.6" \
  --at 30 "Next Page=on" --at 60 "Next Page=on" \
  --at 90 "Layout=Two Pages" --at 120 "Next Page=on" \
  --at 150 "Layout=Single Page" --at 150 "Zoom=2.5" --at 150 "Pan X=-0.8" \
  --at 150 "Pan Y=-0.8" \
  --png "$(frames_of "${pdf_shots[@]}")" --out "$out/pdf/frames"
sheet_args+=(--row "Vexo PDF")
add_tiles "$out/pdf/frames" "${pdf_shots[@]}"

# --- The contact sheet ---------------------------------------------------------------------

sheet="$out/contact-sheet.png"
if ! "$contactsheet" "$sheet" --cols 6 --tile 256x144 \
    --title "Vexo Slides: $(basename "$folder") (${#pictures[@]} pictures), 640x360 at $fps fps" \
    "${sheet_args[@]}"; then
  failed=1
fi

echo
echo "Contact sheet:     $(realpath "$sheet")"
echo "Show frames:       $(realpath "$out/show")"
echo "Transition frames: $(realpath "$out/transitions")/<kind>"
echo "Vexo PDF frames:   $(realpath "$out/pdf/frames")"
echo "Host logs:         $(realpath "$out/logs")"
echo "Took $((SECONDS - start_seconds)) s after the build."
if [ "$failed" -ne 0 ]; then
  echo "run.sh: a host run or the contact sheet reported a failure (see above)" >&2
fi
exit "$failed"
