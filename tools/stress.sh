#!/usr/bin/env bash
# Runs one test N times beside K busy loops, as a loaded machine runs it, and
# tells how often it passed; a test that only fails under load fails here.
#
#   tools/stress.sh [-n N] [-k K] [--wm] [--build DIR] TEST
#
# TEST is one of
#   a CTest entry            tools/stress.sh e2e_openbox
#   a GoogleTest filter      tools/stress.sh e2e_tests 'NudgePopup.*'
#                            (of a test binary in the build folder, run as CTest
#                            runs it: under tests/with-desktop-session.sh where
#                            its entry is; --wm picks the entry under openbox)
#   a node test file         tools/stress.sh web/e2e/tooltips.test.mjs
#                            tools/stress.sh tests/fake-service/server.test.mjs
#   a Vitest file            tools/stress.sh web/src/app/boot.test.ts
# N defaults to 10, K to 16. The busy loops end with the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=10
loops=16
wm=0
build=${TALLOMER_BUILD_DIR:-build}
usage() { sed -n '2,17s/^# \{0,1\}//p' "$0" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs=$2; shift 2 ;;
    -k) loops=$2; shift 2 ;;
    --wm) wm=1; shift ;;
    --build) build=$2; shift 2 ;;
    -h | --help) usage ;;
    -*) echo "stress: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || usage
case "$build" in /*) ;; *) build="$root/$build" ;; esac

# The command of one run, in `command` (an array), run from `where`.
where=$root
command=()
target=$1
file=$target
[ -e "$file" ] || file="$root/$target"
if [ -f "$file" ]; then
  file=$(realpath "$file")
  case "$file" in
    "$root"/web/src/*.test.ts | "$root"/web/src/*.test.tsx)
      where="$root/web"
      command=(npx vitest run "${file#"$root/web/"}") ;;
    "$root"/web/*.mjs)
      where="$root/web"
      command=(node --test "${file#"$root/web/"}") ;;
    "$root"/tests/*.mjs)
      where="$root/tests"
      command=(node --test "${file#"$root/tests/"}") ;;
    *) echo "stress: $target is neither a node test file nor a Vitest file" >&2; exit 2 ;;
  esac
elif [ $# -ge 2 ]; then
  # A GoogleTest binary: run it with the wrapper its CTest entry uses.
  binary=$target
  [ -x "$binary" ] || binary=$(find "$build" -maxdepth 3 -type f -perm -u+x -name "$target" -print -quit)
  [ -n "$binary" ] && [ -x "$binary" ] || { echo "stress: no test binary $target in $build" >&2; exit 2; }
  binary=$(realpath "$binary")
  mapfile -t prefix < <(ctest --test-dir "$build" --show-only=json-v1 | node -e '
    const [binary, wm] = process.argv.slice(1);
    const tests = JSON.parse(require("fs").readFileSync(0, "utf8")).tests;
    const commands = tests.map((t) => t.command ?? []).filter((c) => c.includes(binary));
    const chosen = commands.find((c) => c.includes("--wm") === (wm === "1")) ?? commands[0] ?? [binary];
    for (const word of chosen.slice(0, chosen.indexOf(binary))) console.log(word);
  ' "$binary" "$wm")
  command=("${prefix[@]}" "$binary" --gtest_brief=1 "--gtest_filter=$2")
else
  ctest --test-dir "$build" -N -R "^$target\$" | grep -q "Total Tests: 1" ||
    { echo "stress: no CTest entry named $target in $build" >&2; exit 2; }
  command=(ctest --test-dir "$build" -R "^$target\$" --output-on-failure --timeout 900)
fi

logs=$(mktemp -d /tmp/tallomer-stress.XXXXXX)
busy=()
stop() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
for ((i = 0; i < loops; i++)); do
  (while :; do :; done) &
  busy+=($!)
done

echo "stress: ${command[*]}  (in .${where#"$root"}; $runs runs beside $loops busy loops)"
passes=0
failures=0
first=
for ((i = 1; i <= runs; i++)); do
  start=$SECONDS
  if (cd "$where" && "${command[@]}") >"$logs/run-$i.log" 2>&1 </dev/null; then
    passes=$((passes + 1))
    echo "run $i/$runs: pass ($((SECONDS - start)) s)"
    rm -f "$logs/run-$i.log"
  else
    failures=$((failures + 1))
    echo "run $i/$runs: FAIL ($((SECONDS - start)) s)"
    [ -n "$first" ] || first="$logs/run-$i.log"
  fi
done

echo "stress: $passes passed, $failures failed of $runs"
if [ -n "$first" ]; then
  echo "---- first failure ($first) ----"
  cat "$first"
  exit 1
fi
rm -rf "$logs"
