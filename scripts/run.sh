#!/usr/bin/env bash
# The main job: installs what the build needs, builds everything and says
# what there is to run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build

cat <<'TEXT'

Built: the platform layers and the first pieces of Discwright's engine, all
as libraries with their tests (see README.md).

Nothing runs on its own yet: the DVD-Video engine and the programs come next.
Run the tests with scripts/test.sh.
TEXT
