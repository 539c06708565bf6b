#!/usr/bin/env bash
# Fails when an object of the given static libraries calls a removal of the system's itself: in the
# store, the archives and the commands every removal goes through the removal module's verbs
# (core/src/removal/removal.h), where the rules on links, mounts and proofs live, so a removal made
# anywhere else does not build.
#   check_removals.sh NM STAMP LIBRARY...   (STAMP is written once every library passes)
set -euo pipefail
nm=$1
stamp=$2
shift 2
banned='^(unlink|unlinkat|rmdir|remove|std::filesystem::remove[(]|std::filesystem::remove_all[(]|corvanel::removal_detail::)'
found=0
for library in "$@"; do
  while IFS=$'\t' read -r member symbol; do
    echo "$(basename "$library"): $member calls $symbol; remove through core/src/removal/removal.h instead" >&2
    found=1
  done < <("$nm" -C -u "$library" | awk -v banned="$banned" '
      /:$/ { member = substr($0, 1, length($0) - 1); next }
      $1 == "U" { sub(/^ *U /, ""); if ($0 ~ banned) print member "\t" $0 }')
done
[ "$found" -eq 0 ] || exit 1
touch "$stamp"
