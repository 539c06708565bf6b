#!/usr/bin/env bash
# Builds the carried page files of a small page in a project of its own, then checks that a build
# with nothing changed compresses nothing, and that one changed file is compressed once: by the
# next build alone, never again by the one after it.
#   carried_files_rebuild_test.sh ROOT   (ROOT: the project's source folder)
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
project="$work/project"
mkdir -p "$project/page" "$project/cmake"
cp "$root"/cmake/CarriedFiles.cmake "$root"/cmake/carried_files.cpp.in "$project/cmake/"
printf '<!doctype html><title>t</title>\n' >"$project/page/index.html"
printf 'console.log("one");\n' >"$project/page/app.js"
printf 'body { margin: 0; }\n' >"$project/page/style.css"
cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(carried_rebuild NONE)
list(APPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake)
include(CarriedFiles)
corvanel_carried_page_files(${CMAKE_BINARY_DIR}/carried_files.cpp ${PROJECT_SOURCE_DIR}/page "")
CMAKE
cmake -S "$project" -B "$work/build" -G Ninja >/dev/null
build() { cmake --build "$work/build" --target corvanel_carried_files 2>&1; }
compressed() { grep -o 'Compressing page file [^ ]*' <<<"$1" | sort | tr '\n' ' ' || true; }

first=$(build)
[ "$(compressed "$first")" = "Compressing page file app.js Compressing page file index.html Compressing page file style.css " ] ||
  { echo "the first build compressed: $(compressed "$first")"; exit 1; }
again=$(build)
[ -z "$(compressed "$again")" ] || { echo "a build with nothing changed compressed: $(compressed "$again")"; exit 1; }

printf 'console.log("two");\n' >"$project/page/app.js"
changed=$(build)
[ "$(compressed "$changed")" = "Compressing page file app.js " ] ||
  { echo "the build after a change compressed: $(compressed "$changed")"; exit 1; }
after=$(build)
[ -z "$(compressed "$after")" ] || { echo "the build after that compressed again: $(compressed "$after")"; exit 1; }
echo "one change, one compression"
