# Checking a release against this source: its checksums, then every file against a rebuild, with the
# signature removed from Updater.exe. Sourced by scripts/release after common.sh.

mismatches=0
mismatch() { echo "MISMATCH: $*"; mismatches=$((mismatches + 1)); }

check_archive_sum() {
  local archive=$1 expected actual
  if [ ! -f "$archive.sha256" ]; then
    echo "note: no $(basename "$archive").sha256 beside the archive; the archive's own checksum is not checked"
    return
  fi
  expected=$(awk 'NR == 1 { print $1 }' "$archive.sha256")
  actual=$(sha256sum "$archive" | cut -d ' ' -f 1)
  if [ "$expected" = "$actual" ]; then
    echo "ok: the archive's SHA-256 is the one in $(basename "$archive").sha256"
  else
    mismatch "the archive's SHA-256 is $actual, $(basename "$archive").sha256 says $expected"
  fi
}

# Every file of the release is listed in SHA256SUMS, and every listed file has that checksum.
check_listed_sums() {
  local top=$1 listed present failed
  [ -f "$top/SHA256SUMS" ] || { mismatch "the archive has no SHA256SUMS"; return; }
  listed=$(sed -E 's/^[0-9a-f]{64} [ *]//' "$top/SHA256SUMS" | LC_ALL=C sort)
  present=$(cd "$top" && find . -type f ! -path ./SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)
  [ "$listed" = "$present" ] ||
    mismatch "SHA256SUMS does not list exactly the archive's files:"$'\n'"$(diff <(echo "$listed") <(echo "$present") | grep '^[<>]')"
  if failed=$(cd "$top" && sha256sum --strict --quiet -c SHA256SUMS 2>&1); then
    echo "ok: every file has the SHA-256 listed in SHA256SUMS"
  else
    mismatch "checksums in SHA256SUMS do not match:"$'\n'"$failed"
  fi
}

unsign_updater() {
  local exe=$1/bin/Updater.exe
  [ -f "$exe" ] || return 0
  if python3 "$tools/pe.py" signed "$exe"; then
    osslsigncode remove-signature -in "$exe" -out "$work/unsigned.exe" >/dev/null ||
      die "osslsigncode could not remove the signature from Updater.exe"
    mv "$work/unsigned.exe" "$exe"
    echo "Updater.exe is signed; its signature is removed for the comparison"
  else
    echo "Updater.exe is not signed"
  fi
}

verify_release() {
  local archive=$1 name rebuilt_dir differences
  [ -f "$archive" ] || die "no archive $archive"
  name=$(basename "$archive" .zip)
  [ "$name" = "$(archive_name)" ] ||
    echo "note: this checkout makes $(archive_name).zip, the archive is $name.zip"
  check_archive_sum "$archive"
  mkdir "$work/release" "$work/rebuilt"
  python3 "$tools/archive.py" extract "$archive" "$work/release" || die "cannot unpack $archive"
  if [ -d "$work/release/$name" ]; then
    check_listed_sums "$work/release/$name"
    unsign_updater "$work/release/$name"
  else
    mismatch "the archive has no folder $name"
  fi
  rebuilt_dir=${build_dir:-$work/build}
  stage_release "$rebuilt_dir" "$work/rebuilt/$(archive_name)"
  if differences=$(python3 "$tools/compare.py" "$work/release" "$work/rebuilt" --skip "$name/SHA256SUMS"); then
    echo "ok: every file is byte for byte the rebuild's"
  else
    mismatch "the release and the rebuild differ:"$'\n'"$differences"
  fi
  if [ "$mismatches" -eq 0 ]; then
    echo "The release $name.zip matches this source (commit $(source_commit))."
    return 0
  fi
  echo "The release $name.zip does NOT match this source: $mismatches problem(s) above."
  exit 1
}
