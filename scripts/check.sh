#!/usr/bin/env bash
# The checks that keep the code in shape: formatting (Prettier, clang-format),
# lint (ESLint) and types (the page's TypeScript, the tests' JavaScript).
# Runs them all and fails when one fails:
#   scripts/check.sh [report.json]   (the report counts the checks passed and failed)
set -uo pipefail
cd "$(dirname "$0")/.."
report="${1:-}"
passed=0
failed=()

check() {
  local name=$1; shift
  printf '\033[1m==> %s\033[0m\n' "$name" >&2
  if "$@"; then passed=$((passed + 1)); else failed+=("$name"); fi
}

# Names the C++ files clang-format would change (`clang-format -i <file>` mends one).
cpp_format() {
  local file bad=0
  while IFS= read -r -d '' file; do
    clang-format --dry-run --Werror "$file" 2>/dev/null || { echo "[warn] $file"; bad=1; }
  done < <(git ls-files -z 'host/*.cpp' 'host/*.h')
  return $bad
}

check "Prettier" npx prettier --check '**/*.{ts,tsx,mts,js,mjs,cjs,css,json}'
check "ESLint" npx eslint --max-warnings 0 .
check "TypeScript of the page" npx tsc --noEmit -p tsconfig.json
check "TypeScript of the tests" npx tsc -p tsconfig.tests.json
check "clang-format" cpp_format

if [ -n "$report" ]; then
  printf '{"numPassedTests":%d,"numFailedTests":%d,"testResults":[]}\n' "$passed" "${#failed[@]}" > "$report"
fi
if [ ${#failed[@]} -gt 0 ]; then
  printf 'failed checks: %s\n' "${failed[*]}" >&2
  exit 1
fi
