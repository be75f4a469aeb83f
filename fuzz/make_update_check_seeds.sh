#!/usr/bin/env bash
# Makes the seeds of the update check fuzz target (fuzz/corpus/api_update_check/)
# from the sample data a build makes, with the project's own tools: each seed
# is an update package (Update.qzd) carrying whole update sets as a data set
# holds them (a form with the manager and settings records, a theme picture
# as its source with its settings and as the cache file qvimage builds, a
# small JPEG, a font record with a small TrueType font, the other two sets'
# records, the installed records replaced under names in other letter case,
# library files the merge leaves out, a member under the longest name),
# plus the update package target's hostile seed.
#   fuzz/make_update_check_seeds.sh [build folder, default build/test]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
qzip=$build/tools/qzip
qvimage=$build/tools/qvimage/qvimage
themes=$build/sample/themes
out=fuzz/corpus/api_update_check
for tool in "$qzip" "$qvimage"; do
  [ -x "$tool" ] || { echo "build $tool first (and the sample data: target sample_data)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The members' dates are fixed, so that the seeds made again are the same bytes.
stamp() { find "$1" -exec touch -d "2001-01-01 00:00:00" {} +; }
# set_of <package> <set name> <file in the set>=<source>...: adds an update set
# "<set name>.upd" holding the files to the package's folder.
set_of() {
  local package=$1 set=$2
  shift 2
  local folder=$work/$package/sets/$set
  mkdir -p "$folder"
  for pair in "$@"; do
    mkdir -p "$(dirname "$folder/${pair%%=*}")"
    cp "${pair#*=}" "$folder/${pair%%=*}"
  done
  mkdir -p "$work/$package/package"
  stamp "$folder"
  "$qzip" create "$work/$package/package/$set.upd" "$folder" >/dev/null
}
# package <name>: the package of the sets added, with a note beside them.
package() {
  printf 'notes' >"$work/$1/package/ReadMe.txt"
  stamp "$work/$1/package"
  "$qzip" create "$out/$1.qzd" "$work/$1/package" >/dev/null
  "$qzip" check "$out/$1.qzd" >/dev/null
}

mkdir -p "$out"
data=sample/data
version="Resources/Lumaro.version.txt=$data/Lumaro/Resources/Lumaro.version.txt"

set_of form Lumaro "$version" \
  "Resources/QVCatalogueFooter.guiform.txt=sample/catalogue/Resources/QVCatalogueFooter.guiform.txt" \
  "Resources/QVManagerData.managerinfo.txt=sample/catalogue/Resources/QVManagerData.managerinfo.txt" \
  "Resources/Lumaro.nameval.txt=$data/Lumaro/Resources/Lumaro.nameval.txt"
package form

texture="Plain Button Texture"
"$qvimage" build "$themes/art/$texture.tga" -o "$work/$texture.Frame"
set_of picture Lumaro "$version" \
  "Resources/Frames/$texture.tga=$themes/art/$texture.tga" \
  "Resources/Frames/$texture.txt=$themes/art/$texture.txt" \
  "Cache/Resources/Frames/$texture.Frame=$work/$texture.Frame" \
  "Resources/Frames/Notice.jpg=fuzz/corpus/image_jpeg/colour.jpg"
package picture

set_of font Lumaro "$version" \
  "Resources/Fonts/Plain Text.FONT.TXT=$themes/data/Resources/Fonts/Plain Text.FONT.TXT" \
  "Resources/Fonts/Tiny.ttf=fuzz/corpus/truetype/tiny.ttf"
package font

set_of sets Application \
  "Resources/Application.version.txt=$data/Application/Resources/Application.version.txt" \
  "Resources/Application.nameval.txt=$data/Application/Resources/Application.nameval.txt"
set_of sets Channel \
  "Resources/Channel.version.txt=$data/Channel/Resources/Channel.version.txt" \
  "Resources/Channel.nameval.txt=$data/Channel/Resources/Channel.nameval.txt"
package sets

# The installed set's records replaced by members whose names differ from
# theirs only in letter case, beside a note: one member each in the merged set.
printf 'Plain notes.\n' >"$work/Notes.txt"
set_of othercase Lumaro \
  "resources/LUMARO.version.txt=$data/Lumaro/Resources/Lumaro.version.txt" \
  "RESOURCES/lumaro.nameval.txt=$data/Lumaro/Resources/Lumaro.nameval.txt" \
  "Resources/Notes.txt=$work/Notes.txt"
package othercase

# Library files in the "Lumaro" set beside its version record, the rest of
# the package acceptable: the merge leaves them out, under their own names
# and in other letter case alike, and the package is staged.
printf '\177ELF not a library' >"$work/Library"
set_of library Lumaro "$version" \
  "NimbrelSolution.so=$work/Library" \
  "OrvaneLumaro.dll=$work/Library"
package library
set_of library-othercase Lumaro "$version" \
  "nimbrelsolution.SO=$work/Library" \
  "orvaneLUMARO.DLL=$work/Library"
package library-othercase

# A note under the longest name an archive serves (1,023 bytes), and one a
# byte longer, which refuses the package: the limit on a name's length from
# either side, which no mutation reaches by growing a name. No file path
# holds such a name with a folder before it, so Python's zipfile writes
# these sets, their members stored, with the same fixed date.
# long_name_set <package> <length of the note's name>
long_name_set() {
  local part name
  part=$(printf 'n%.0s' {1..250})
  name="Resources/Notes/$part/$part/$part/$(printf 'n%.0s' $(seq $(($2 - 773)))).txt"
  mkdir -p "$work/$1/package"
  python3 - "$work/$1/package/Lumaro.upd" "$2" "$name" "$work/Notes.txt" \
    "Resources/Lumaro.version.txt" "$data/Lumaro/Resources/Lumaro.version.txt" <<'PYTHON'
import sys, zipfile
archive, length, pairs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
assert len(pairs[0]) == length
with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as out:
    for name, source in zip(pairs[0::2], pairs[1::2]):
        with open(source, "rb") as f:
            out.writestr(zipfile.ZipInfo(name, (2001, 1, 1, 0, 0, 0)), f.read())
PYTHON
}
long_name_set longname 1023
package longname
long_name_set toolong 1024
package toolong

cp fuzz/corpus/api_update_package/hostile.qzd "$out/hostile.qzd"
ls -l "$out"
