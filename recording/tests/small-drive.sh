#!/usr/bin/env bash
# Small disks for the recording tests that fill one, next to the Wine prefix of the running harness ($WINEPREFIX):
# `small-drive.sh up` mounts and maps them, `small-drive.sh down` removes them.
#   X:  a 96 MiB tmpfs: room for a second of colour and depth frames beyond the recorder's 64 MiB skeleton reserve.
#   Y:  a tmpfs of six inodes: its root, KinectData, the three kind folders and the run's manifest, and no file more.
# Without the rights to mount, or without a prefix, it does nothing and the tests that need the drives skip.
set -u

prefix="${WINEPREFIX:-}"
[ -n "$prefix" ] && [ -d "$prefix/dosdevices" ] || exit 0

drives=("x:small-drive:size=96m" "y:no-inodes-drive:size=8m,nr_inodes=6")

case "${1:-}" in
  up)
    for drive in "${drives[@]}"; do
      IFS=: read -r letter name options <<<"$drive"
      mountpoint="$prefix/../$name"
      mkdir -p "$mountpoint"
      if mountpoint -q "$mountpoint"; then
        # Every run starts on an empty disk of the size it expects.
        find "$mountpoint" -mindepth 1 -delete 2>/dev/null
        mount -o "remount,$options" "$mountpoint" 2>/dev/null || continue
      else
        mount -t tmpfs -o "$options,mode=0777" "pavoret-$name" "$mountpoint" 2>/dev/null || continue
      fi
      ln -sfn "$mountpoint" "$prefix/dosdevices/$letter:"
    done
    ;;
  down)
    for drive in "${drives[@]}"; do
      IFS=: read -r letter name _ <<<"$drive"
      mountpoint="$prefix/../$name"
      rm -f "$prefix/dosdevices/$letter:"
      if mountpoint -q "$mountpoint" 2>/dev/null; then umount "$mountpoint" 2>/dev/null; fi
      rmdir "$mountpoint" 2>/dev/null
    done
    ;;
  *)
    echo "usage: $0 up|down" >&2
    exit 2
    ;;
esac
exit 0
