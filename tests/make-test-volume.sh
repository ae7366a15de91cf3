#!/usr/bin/env bash
# Backs drive T: of the build's Wine prefix with a small FAT disk image, so the disk metrics read a
# volume whose contents the tests know; and makes \\metrics-server\metrics-share a folder of the build
# (Wine reaches a UNC path through the prefix's dosdevices/unc), so a program can run from a share
# without any network. Usage: make-test-volume.sh <wine-run.sh> <prefix> <work dir>
set -eu
wine_run=$1 prefix=$2 work=$3
"$wine_run" cmd.exe /c exit 0 >/dev/null 2>&1 || true  # makes the prefix on first use
mkdir -p "$work/mount"
image="$work/volume.img"
if [ ! -f "$image" ]; then
  dd if=/dev/zero of="$image.tmp" bs=1M count=32 status=none
  mkfs.vfat -n METRICS "$image.tmp" >/dev/null
  mv "$image.tmp" "$image"
fi
ln -sfn "$work/mount" "$prefix/dosdevices/t:"
ln -sfn "$image" "$prefix/dosdevices/t::"
mkdir -p "$work/share" "$prefix/dosdevices/unc/metrics-server"
ln -sfn "$work/share" "$prefix/dosdevices/unc/metrics-server/metrics-share"
