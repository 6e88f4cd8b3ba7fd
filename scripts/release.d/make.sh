# Making a release: build, stage, sign Updater.exe when asked, sum, archive, publish into $out.
# Sourced by scripts/release after common.sh.

# A private copy of the password for osslsigncode's -readpass: mode 600 in the private work folder,
# removed with it. The first line of a password file is the password, as for openssl.
password_for_osslsigncode() {
  local password file=$work/password
  if [ -n "$password_file" ]; then
    [ -r "$password_file" ] || die "cannot read the password file $password_file"
    IFS= read -r password <"$password_file" || [ -n "$password" ] || die "the password file $password_file is empty"
  elif [ -n "$sign_password_given" ]; then
    password=$sign_password
  else
    die "no signing password: set KORVEL_SIGN_PASSWORD or give --password-file FILE"
  fi
  (umask 077 && printf '%s' "$password" >"$file")
  echo "$file"
}

sign_updater() {
  local exe=$1 args
  [ -r "$sign_cert" ] || die "cannot read the certificate $sign_cert"
  [ -f "$exe" ] || die "the build installed no bin/Updater.exe"
  args=(sign -pkcs12 "$sign_cert" -readpass "$(password_for_osslsigncode)" -h sha256 -n "Korvel 8 Updater")
  [ -z "$timestamp_url" ] || args+=(-ts "$timestamp_url")
  [ -z "$signing_time" ] || args+=(-time "$signing_time")
  echo "== signing Updater.exe with $sign_cert"
  if ! osslsigncode "${args[@]}" -in "$exe" -out "$work/signed.exe" >"$work/sign.log" 2>&1; then
    cat "$work/sign.log" >&2
    die "signing failed (a wrong password, a file that is not PKCS#12, or no answer from the timestamp server?)"
  fi
  rm -f "$work/password"
  # Signing must change nothing but the signature: removing it gives back exactly the build, and
  # --verify, which puts the signature onto a rebuild, must get back exactly the signed file.
  osslsigncode remove-signature -in "$work/signed.exe" -out "$work/unsigned.exe" >/dev/null 2>&1 &&
    cmp -s "$exe" "$work/unsigned.exe" || die "the signed Updater.exe, its signature removed, is not the build"
  attach_signature_of "$work/signed.exe" "$exe" "$work/resigned.exe" &&
    cmp -s "$work/signed.exe" "$work/resigned.exe" ||
    die "the signature of Updater.exe, put onto the build again, does not give the signed file: --verify could never match"
  mv "$work/signed.exe" "$exe"
}

publish() {
  local file=$1 target=$2
  cp "$file" "$target.partial" && mv "$target.partial" "$target"
}

make_release() {
  local name stage archive sum epoch
  if [ -n "$signing_time" ]; then
    [[ $signing_time =~ ^[0-9]+$ ]] || die "--signing-time takes seconds since 1970 (UTC), e.g. \$(date +%s)"
  fi
  epoch=$(source_epoch)
  name=$(archive_name)
  stage=$work/$name
  stage_release "${build_dir:-$root/build/release}" "$stage"
  [ -z "$sign_cert" ] || sign_updater "$stage/bin/Updater.exe"
  write_sums "$stage"
  archive=$work/$name.zip
  python3 "$tools/archive.py" create "$stage" "$archive" "$epoch"
  # Names that differ only in ways Windows ignores (letter case, trailing dots) would unpack as one file.
  python3 "$tools/archive.py" names "$archive" >&2 || die "the release holds files that Windows would take for one"
  sum=$(sha256sum "$archive" | cut -d ' ' -f 1)
  echo "$sum  $name.zip" >"$work/$name.zip.sha256"
  mkdir -p "$out"
  publish "$archive" "$out/$name.zip"
  publish "$work/$name.zip.sha256" "$out/$name.zip.sha256"
  echo "== $out/$name.zip"
  echo "   sha256 $sum"
  echo "   Updater.exe $([ -n "$sign_cert" ] && echo "signed with $sign_cert" || echo "not signed")"
}
