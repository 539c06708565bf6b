#!/usr/bin/env bash
# Runs scripts/start from a copy of the scripts, with every package installed and a build already
# there, against stand-ins for dpkg-query, apt-get, npm, cmake and the program: the start must ask
# the package database once, install nothing, build only the program and open it.
#   start_queries_once_test.sh ROOT   (ROOT: the project's source folder)
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/scripts" "$work/root/build/app" "$work/bin"
cp "$root"/scripts/start "$root"/scripts/install-deps "$root"/scripts/packages.txt "$work/root/scripts/"
touch "$work/root/build/build.ninja"
log="$work/calls"
: >"$log"
# Every package is installed: dpkg-query answers for each name it is asked about.
cat >"$work/bin/dpkg-query" <<FAKE
#!/usr/bin/env bash
echo dpkg-query >>"$log"
names=()
for a in "\$@"; do case "\$a" in -*) ;; *) names+=("\$a") ;; esac; done
for n in "\${names[@]}"; do printf '%s install ok installed\n' "\$n"; done
FAKE
for tool in apt-get sudo npm cmake; do
  printf '#!/usr/bin/env bash\necho "%s $*" >>"%s"\n' "$tool" "$log" >"$work/bin/$tool"
done
printf '#!/usr/bin/env bash\necho "corvanel $*" >>"%s"\n' "$log" >"$work/root/build/app/corvanel"
chmod +x "$work"/bin/* "$work/root/build/app/corvanel"

PATH="$work/bin:$PATH" "$work/root/scripts/start" --probe
calls=$(cat "$log")
expected="dpkg-query
cmake --build $work/root/build --target corvanel
corvanel --probe"
if [ "$calls" != "$expected" ]; then
  printf 'the start made these calls:\n%s\nexpected:\n%s\n' "$calls" "$expected"
  exit 1
fi
echo "one query of the package database, nothing installed"
