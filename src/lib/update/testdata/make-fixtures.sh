#!/usr/bin/env bash
# Remakes the update fixtures with the minisign program, a signer independent of ours:
# two key pairs (the second only for "signed with another key"), a small package of
# version 1.7.0 whose top folder is an install tree, its signature in the hashed form
# ("ED", minisign's default) and in the legacy form ("Ed"), and the same package signed
# with the other key. The secret keys are not kept.
#   src/lib/update/testdata/make-fixtures.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

minisign -G -W -p "$here/release.pub" -s "$work/release.key" >/dev/null
minisign -G -W -p "$here/other.pub" -s "$work/other.key" >/dev/null

tree="$work/Quorvalent Desktop"
mkdir -p "$tree/bin" "$tree/resources/worker"
printf '{"version":"1.7.0"}\n' > "$tree/install-tree.json"
printf '#!/bin/sh\necho "version 1.7.0"\n' > "$tree/bin/quorvalent-desktop"
chmod 755 "$tree/bin/quorvalent-desktop"
printf '<!doctype html><title>runtime 1.7.0</title>\n' > "$tree/resources/worker/index.html"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=2026-01-01 -C "$work" -czf "$here/package-1.7.0.tar.gz" "Quorvalent Desktop"

sign() { minisign -S "$@" -t "timestamp:1767225600 file:package-1.7.0.tar.gz" -m "$here/package-1.7.0.tar.gz" >/dev/null; }
sign -s "$work/release.key" -x "$here/package-1.7.0.tar.gz.hashed.minisig"
sign -l -s "$work/release.key" -x "$here/package-1.7.0.tar.gz.legacy.minisig"
sign -s "$work/other.key" -x "$here/package-1.7.0.tar.gz.other-key.minisig"
