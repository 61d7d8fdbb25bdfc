#!/usr/bin/env bash
# A small disk for the recording tests that fill one: `small-drive.sh up` mounts an 8 MiB tmpfs next to the Wine
# prefix of the running harness ($WINEPREFIX) and maps it as drive X:; `small-drive.sh down` removes both. Without
# the rights to mount, or without a prefix, it does nothing and the tests that need the drive skip.
set -u

prefix="${WINEPREFIX:-}"
[ -n "$prefix" ] && [ -d "$prefix/dosdevices" ] || exit 0
mountpoint="$prefix/../small-drive"
link="$prefix/dosdevices/x:"

case "${1:-}" in
  up)
    mkdir -p "$mountpoint"
    if ! mountpoint -q "$mountpoint"; then
      mount -t tmpfs -o size=8m,mode=0777 pavoret-small-drive "$mountpoint" 2>/dev/null || exit 0
    fi
    # Every run starts on an empty disk.
    find "$mountpoint" -mindepth 1 -delete 2>/dev/null
    ln -sfn "$mountpoint" "$link"
    ;;
  down)
    rm -f "$link"
    if mountpoint -q "$mountpoint" 2>/dev/null; then umount "$mountpoint" 2>/dev/null; fi
    rmdir "$mountpoint" 2>/dev/null
    ;;
  *)
    echo "usage: $0 up|down" >&2
    exit 2
    ;;
esac
exit 0
