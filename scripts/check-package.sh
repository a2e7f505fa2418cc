#!/usr/bin/env bash
# Checks the package as npm would publish it: publint (package.json fields,
# the exports map, files) and @arethetypeswrong/cli (the types each entry
# resolves to under node10, node16 from CommonJS and from ESM, and bundlers).
# Both pack the package themselves; either one failing prints its report.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

report=$(mktemp)
trap 'rm -f "$report"' EXIT
for check in "publint --strict" "attw --pack . --format ascii"; do
  if ! npx --no-install $check >"$report" 2>&1; then
    cat "$report" >&2
    echo "check-package: $check failed" >&2
    exit 1
  fi
  echo "check-package: ${check%% *} passed"
done
