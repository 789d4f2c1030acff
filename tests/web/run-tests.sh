#!/usr/bin/env bash
# Tests korven.html in Debian's Chromium, headless, against the Linux
# program: tests/web/page_test.mjs, driven by puppeteer-core, which is
# installed from the npm registry into a cache folder of its own (never
# with a browser of its own).
# Usage: tests/web/run-tests.sh [PAGE [KORVEN]]
#   PAGE    korven.html (default build-web/korven.html)
#   KORVEN  the Linux program (default build/korven)
set -euo pipefail
cd "$(dirname "$0")/../.."
page=${1:-build-web/korven.html}
korven=${2:-build/korven}
for file in "$page" "$korven" /usr/bin/chromium; do
  [ -e "$file" ] || { echo "missing: $file" >&2; exit 1; }
done
cache=${KORVEN_WEB_TEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korven-web-tests}
puppeteer_version=24
mkdir -p "$cache"
if [ ! -e "$cache/node_modules/puppeteer-core/package.json" ]; then
  PUPPETEER_SKIP_DOWNLOAD=1 npm install --prefix "$cache" --no-audit --no-fund \
    --no-save "puppeteer-core@$puppeteer_version" >/dev/null
fi
PUPPETEER_SKIP_DOWNLOAD=1 node tests/web/page_test.mjs "$page" "$korven" "$cache/node_modules"
