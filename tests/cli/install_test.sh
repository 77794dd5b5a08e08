#!/usr/bin/env bash
# cmake --install into a fresh prefix: penu-cli and its two manual pages
# where a Linux user's PATH and man find them, the pages rendered without a
# warning and naming every option the help names.
# Usage: install_test.sh CMAKE BUILD_DIR [EMULATOR...]
# PENU_VERSION: the version the project declares.
set -u
cmake=$1 build=$2
shift 2
emulator=("$@")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
source "$(dirname "$0")/lib.sh"

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
check "installs the program and its pages, nothing else" "bin/penu-cli
share/man/ja/man1/penu-cli.1
share/man/man1/penu-cli.1" "$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
check "the program runs from there" "penu-cli ${PENU_VERSION:-(PENU_VERSION unset)}" \
  "$("${emulator[@]}" "$prefix/bin/penu-cli" --version 2>&1)"

if ! command -v man >/dev/null; then
  echo "skipped: the pages as man shows them (no man here)"
else
  # man finds the pages from PATH alone, in the language of the locale.
  export PATH="$prefix/bin:$PATH"
  unset MANPATH
  check "man finds the page from PATH" "$prefix/share/man/man1/penu-cli.1" "$(LC_ALL=C.UTF-8 man -w penu-cli 2>&1)"
  if locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
    check "under a Japanese locale, the Japanese page" "$prefix/share/man/ja/man1/penu-cli.1" \
      "$(LC_ALL=ja_JP.UTF-8 man -w penu-cli 2>&1)"
  else
    echo "skipped: the Japanese page by the locale (no ja_JP.UTF-8 locale)"
  fi
  # Every option the help shows, as the page must show it too.
  options=$("${emulator[@]}" "$prefix/bin/penu-cli" --help | grep -oE -- '(^|[ [])--?[a-z]+' | tr -d ' [' | sort -u)
  for page in man1 ja/man1; do
    rendered=$(LC_ALL=ja_JP.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/$page/penu-cli.1" 2>"$prefix/warnings")
    check "$page: man renders the page without warnings" "" "$(cat "$prefix/warnings")"
    missing=""
    for option in $options; do
      grep -qE -- "(^|[^-a-z])$option([^-a-z]|$)" <<<"$rendered" || missing+="$option "
    done
    check "$page: the page names every option of the help" "" "$missing"
  done
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
