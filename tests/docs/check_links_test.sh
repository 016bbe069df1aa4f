#!/usr/bin/env bash
# check_links.sh on small trees: the broken links it must name, and the links it must let
# through (web and mail addresses, code, headings made anchors).
set -euo pipefail
checker="$(cd "$(dirname "$0")" && pwd)/check_links.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# One folder down, so that a link out of the tree finds nothing above it either.
tree=$scratch/top
mkdir -p "$tree/doc/images"
touch "$tree/doc/images/shot.png"

cat >"$tree/README.md" <<'MD'
# Kesto front page

[a page](doc/a.md), [its heading](doc/a.md#device-simulator-kesto-devsim), [this one](#kesto-front-page),
[the repeated one](doc/a.md#tests-1), [a picture](doc/images/shot.png), [a folder](doc/),
[web](https://example.org/nothing.md), [mail](mailto:someone@example.org),
`[in a code span](doc/code-span.md)`.

```sh
[in a code block](doc/code-block.md)
# a shell comment, no heading
```

[missing page](doc/nothing.md) and [missing heading](doc/a.md#no-such-part).
MD

cat >"$tree/doc/a.md" <<'MD'
# Device simulator (kesto-devsim)

[Back](../README.md), [into the block](../README.md#a-shell-comment-no-heading).

## Tests

## Tests

![picture](images/shot.png) ![missing picture](images/none.png) [up a folder too many](../../README.md)
MD

expected='README.md: doc/nothing.md (no such file)
README.md: doc/a.md#no-such-part (no such heading)
doc/a.md: ../README.md#a-shell-comment-no-heading (no such heading)
doc/a.md: images/none.png (no such file)
doc/a.md: ../../README.md (no such file)'

status=0
actual=$(bash "$checker" "$tree") || status=$?
fail=0
if [ "$actual" != "$expected" ]; then
  echo "broken links reported:"; echo "$actual"; echo "expected:"; echo "$expected"
  fail=1
fi
if [ "$status" -ne 1 ]; then
  echo "status $status with broken links, expected 1"
  fail=1
fi

# The same tree with the broken links taken out passes, silently.
sed -i '$d' "$tree/README.md"
sed -i '3s/, \[into the block\].*//; $d' "$tree/doc/a.md"
status=0
actual=$(bash "$checker" "$tree") || status=$?
if [ "$status" -ne 0 ] || [ -n "$actual" ]; then
  echo "status $status and output on a whole tree:"; echo "$actual"
  fail=1
fi
exit $fail
