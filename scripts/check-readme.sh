#!/usr/bin/env bash
# Fails when a count of tests the README states differs from what CTest lists in the build (BUILD_DIR, default
# ./build): each figure below is found by the words around it and compared with `ctest -N` over the same labels.
# It says nothing about how many tests there should be; it keeps the README's sentence true. A figure that is
# reworded must be reworded here too (the check fails when it cannot find one).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
[ -f "$BUILD_DIR/CTestTestfile.cmake" ] || { echo "check-readme: no tests in $BUILD_DIR (build first)" >&2; exit 1; }

# The words around the figure (a sed regular expression whose one group is the number) | the ctest label arguments.
figures=(
  'The whole suite (\([0-9]\+\) tests without the compatibility table)|-LE fbcompat'
  'The compatibility table (label `fbcompat`, \([0-9]\+\) tests)|-L fbcompat'
  'runs the \([0-9]\+\) tests that need nothing|-L unit'
  'ThreadSanitizer over the \([0-9]\+\) tests of the app|-L ^(app|ui|sync)\+'
)

# The README's lines are wrapped: a figure's words may stand on two lines.
text=$(tr '\n' ' ' <README.md | tr -s ' ')
bad=0
for figure in "${figures[@]}"; do
  words=${figure%%|*}
  read -r -a labels <<<"${figure#*|}"
  stated=$(sed -n "s/.*${words}.*/\1/p" <<<"$text")
  listed=$(cd "$BUILD_DIR" && ctest -N "${labels[@]}" 2>/dev/null | sed -n 's/^Total Tests: //p')
  if [ -z "$stated" ]; then
    echo "check-readme: README.md no longer says \"${words//\\/}\" (reword scripts/check-readme.sh with it)" >&2
    bad=1
  elif [ "$stated" != "$listed" ]; then
    echo "check-readme: README.md says $stated where ctest -N ${labels[*]} lists $listed: \"${words//\\/}\"" >&2
    bad=1
  fi
done
[ $bad -eq 0 ] && echo "check-readme: the README's ${#figures[@]} test counts match ctest -N"
exit $bad
