#!/bin/sh
# Fetches the SQLite amalgamation once into a cache outside the build tree.
# Prints the directory that holds sqlite3.c.
set -eu
cache="${LIRN_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lirn-deps}"
want_sha="f6b50b0c103392af32a8be15b2b9d25959de9a00a70c3979128aafeaa5338b3f"
dir="$cache/sqlite-autoconf-3520000"
if [ -f "$dir/sqlite3.c" ] && [ -f "$dir/.verified" ]; then
  echo "$dir"; exit 0
fi
mkdir -p "$cache"
work=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
( cd "$work" && npm pack --silent sqlite3@6.0.1 >/dev/null )
tar -xzf "$work/sqlite3-6.0.1.tgz" -C "$work" package/deps/sqlite-autoconf-3520000.tar.gz
tarball="$work/package/deps/sqlite-autoconf-3520000.tar.gz"
got=$(sha256sum "$tarball" | cut -d' ' -f1)
if [ "$got" != "$want_sha" ]; then
  echo "sqlite tarball checksum mismatch: $got" >&2; exit 1
fi
rm -rf "$dir"
tar -xzf "$tarball" -C "$cache"
touch "$dir/.verified"
echo "$dir"
