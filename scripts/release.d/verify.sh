# Checking a release against this source: its names and checksums, then the whole archive against one
# packed alike from a rebuild that carries the release's own signature. Sourced by scripts/release
# after common.sh.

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

# Two entries for one file mean that what a user unpacks depends on the tool: such an archive is
# refused whatever else it holds.
check_entry_names() {
  local archive=$1 clashes
  if clashes=$(python3 "$tools/archive.py" names "$archive"); then
    echo "ok: every entry names a file of its own"
    return 0
  fi
  [ -n "$clashes" ] || die "cannot read $archive as a zip archive"
  mismatch "the archive's entries are ambiguous:"$'\n'"$clashes"
  return 1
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

# The signature is the one part of a release that the source cannot make: the rebuilt Updater.exe
# gets the release's own, so that the whole archives can be compared.
sign_like_the_release() {
  local released=$1 rebuilt=$2
  [ -f "$released" ] && [ -f "$rebuilt" ] || return 0
  if ! python3 "$tools/pe.py" signed "$released"; then
    echo "Updater.exe is not signed"
    return 0
  fi
  if attach_signature_of "$released" "$rebuilt" "$work/resigned.exe"; then
    mv "$work/resigned.exe" "$rebuilt"
    echo "Updater.exe is signed; the rebuilt one gets the same signature for the comparison"
  else
    mismatch "the signature of Updater.exe cannot be put onto the rebuilt one:"$'\n'"$(tail -n 5 "$work/signature.log")"
  fi
}

# Packs the rebuild like the release: the same date, order, permissions and compression. The date
# is the archive's own (SOURCE_DATE_EPOCH may have set it); a note says when it is not this source's.
pack_rebuild() {
  local archive=$1 stage=$2 packed=$3 epoch source
  write_sums "$stage"
  source=$(source_epoch)
  epoch=$(python3 "$tools/archive.py" date "$archive") || epoch=$source
  # Zip dates count in steps of two seconds.
  [ $((epoch / 2)) -eq $((source / 2)) ] ||
    echo "note: the archive is dated $(date -u -d "@$epoch"), this source $(date -u -d "@$source")"
  python3 "$tools/archive.py" create "$stage" "$packed" "$epoch"
}

# Where the release and the rebuild differ: by file, PE field or offset; by entry and offset in the
# archive when every file is the same.
describe_differences() {
  local archive=$1 packed=$2 differences
  if ! differences=$(python3 "$tools/compare.py" "$work/release" "$work/rebuilt"); then
    echo "$differences"
  else
    python3 "$tools/archive.py" diff "$archive" "$packed" || true
  fi
}

conclude() {
  local name=$1
  if [ "$mismatches" -eq 0 ]; then
    echo "The release $name.zip matches this source (commit $(source_commit))."
    return 0
  fi
  echo "The release $name.zip does NOT match this source: $mismatches problem(s) above."
  exit 1
}

verify_release() {
  local archive=$1 name rebuilt packed=$work/rebuilt.zip
  [ -f "$archive" ] || die "no archive $archive"
  name=$(basename "$archive" .zip)
  rebuilt=$work/rebuilt/$(archive_name)
  [ "$name" = "$(archive_name)" ] ||
    echo "note: this checkout makes $(archive_name).zip, the archive is $name.zip"
  check_archive_sum "$archive"
  check_entry_names "$archive" || conclude "$name"
  mkdir "$work/release" "$work/rebuilt"
  python3 "$tools/archive.py" extract "$archive" "$work/release" || die "cannot unpack $archive"
  if [ -d "$work/release/$name" ]; then
    check_listed_sums "$work/release/$name"
  else
    mismatch "the archive has no folder $name"
  fi
  stage_release "${build_dir:-$work/build}" "$rebuilt"
  sign_like_the_release "$work/release/$name/bin/Updater.exe" "$rebuilt/bin/Updater.exe"
  pack_rebuild "$archive" "$rebuilt" "$packed"
  if cmp -s "$archive" "$packed"; then
    echo "ok: the archive is byte for byte the one packed from the rebuild"
  else
    mismatch "the archive differs from the one packed from the rebuild:"$'\n'"$(describe_differences "$archive" "$packed")"
  fi
  conclude "$name"
}
