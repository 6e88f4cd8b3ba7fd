# What making and checking a release share: the name, the source's identity and the staged build.
# Sourced by scripts/release, which sets root, tools, work, build_dir, out, verify_archive and die.

"$root/scripts/setup"

# The version the executable's resources carry, e.g. 8.0.1.1.
release_version() {
  sed -n 's/^ *VALUE "FileVersion", "\([0-9.]*\)".*/\1/p' "$root/os/win32/Updater.rc" | head -n 1 | grep . ||
    die "no FileVersion in os/win32/Updater.rc"
}

git_here() { git -C "$root" -c safe.directory="$root" "$@"; }

# Dates in the archive: SOURCE_DATE_EPOCH when set, otherwise the time of the commit being built, so
# that the same commit always gives the same archive and the date still says when the source was made.
# Outside a git checkout, without SOURCE_DATE_EPOCH, the earliest date a zip archive can hold.
source_epoch() {
  if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || die "SOURCE_DATE_EPOCH is not a number of seconds"
    echo "$SOURCE_DATE_EPOCH"
  elif ! git_here log -1 --format=%ct 2>/dev/null; then
    echo "release: warning: not a git checkout and no SOURCE_DATE_EPOCH: files dated 1 Jan 1980" >&2
    echo 315532800
  fi
}

# PATH relative to the checkout when it lies inside it; fails for a path outside it or the checkout itself.
inside_checkout() {
  local path top
  path=$(realpath -m "$1") top=$(realpath -m "$root")
  case $path in "$top"/*) echo "${path#"$top"/}" ;; *) return 1 ;; esac
}

# A build folder must be one of its own: building into the checkout, or into a folder that holds it,
# would mix the build with the source.
check_build_dir() {
  local path top
  [ -n "$build_dir" ] || return 0
  path=$(realpath -m "$build_dir") top=$(realpath -m "$root")
  case $top/ in "$path"/*) die "--build-dir $build_dir is the checkout or holds it: name a folder of its own" ;; esac
}

# What this run builds, writes or checks is never a change to the source, wherever it lies, and
# neither is any build folder (one that holds a CMakeCache.txt). Prints those inside the checkout,
# relative to it.
own_paths() {
  local path cache
  for path in "${build_dir:-$root/build/release}" "$work" "$out" \
              ${verify_archive:+"$verify_archive" "$verify_archive.sha256"}; do
    inside_checkout "$path" || true
  done
  while IFS= read -r -d '' cache; do
    [ "$cache" = CMakeCache.txt ] || echo "${cache%/CMakeCache.txt}"
  done < <(git_here ls-files --others --exclude-standard -z -- ':(glob)**/CMakeCache.txt')
}

# Changes to tracked files count wherever they are; new files count outside this run's own paths.
source_changes() {
  local relative excluded=()
  while IFS= read -r relative; do
    excluded+=(":(exclude,literal)$relative")
  done < <(own_paths)
  git_here status --porcelain --untracked-files=no
  git_here status --porcelain -- . "${excluded[@]}" | grep '^??' || true
}

source_commit() {
  local commit
  commit=$(git_here rev-parse HEAD 2>/dev/null) || { echo "unknown (not a git checkout)"; return; }
  if [ -n "$(source_changes 2>/dev/null)" ]; then
    echo "release: warning: the checkout has uncommitted changes" >&2
    commit="$commit (with uncommitted changes)"
  fi
  echo "$commit"
}

package_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo "not installed as a package"; }

# The tools whose versions decide the bytes of the build.
toolchain_versions() {
  echo "  $(i686-w64-mingw32-g++-posix --version | sed -n 1p) (package $(package_version g++-mingw-w64-i686-posix))"
  echo "  $(i686-w64-mingw32-ld --version | sed -n 1p) (package $(package_version binutils-mingw-w64-i686))"
  echo "  MinGW-w64 headers and libraries (package $(package_version mingw-w64-i686-dev))"
  echo "  $(cmake --version | sed -n 1p)"
  # The archive's compressed bytes come from zlib, whichever Python drives it.
  echo "  zlib $(python3 -c 'import zlib; print(zlib.ZLIB_RUNTIME_VERSION)') (compresses the archive)"
}

# Builds the release configuration in $1 and installs it into the folder $2.
build_and_install() {
  local dir=$1 stage=$2 log=$work/build.log
  echo "== building the release configuration in $dir"
  if ! (cd "$root" && cmake --preset release -B "$dir" && cmake --build "$dir" &&
        cmake --install "$dir" --prefix "$stage") >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    die "the build failed"
  fi
}

write_readme() {
  local stage=$1 version=$2 name=$3
  {
    echo "Korvel 8 Updater $version for 32-bit Windows"
    echo
    echo "Contents:"
    (cd "$stage" && find . -type f | sed 's|^\./|  |' | LC_ALL=C sort)
    echo "  README.txt"
    echo "  SHA256SUMS          the SHA-256 of every other file; check with: sha256sum -c SHA256SUMS"
    echo
    echo "bin/Updater.exe goes into the folder of Korvel8.Exe. The application delivers the new"
    echo "version there as Korvel8.Exe.new and then starts Updater.exe; while it runs, it keeps its own"
    echo "executable open so that an exclusive open of it fails. Started with \"/runaw\" and no new file,"
    echo "the updater only waits for the application to exit and starts it again."
    if [ -f "$stage/include/KorvelUpdate.h" ]; then
      echo
      echo "include/KorvelUpdate.h and lib/libKorvelUpdateClient.a do the application's part: hold its"
      echo "executable, deliver Korvel8.Exe.new complete and checked, start Updater.exe. Link the static"
      echo "library with find_package(KorvelUpdateClient CONFIG) and the target Korvel::UpdateClient (it"
      echo "needs bcrypt, a system DLL); KorvelUpdate.h says which calls to make, in which order."
    fi
    echo
    echo "Built from commit $(source_commit) with:"
    toolchain_versions
    echo
    echo "Anyone can check this release against its source: in a checkout of that commit, on Debian with"
    echo "the same tool versions, run"
    echo "  scripts/release --verify $name.zip"
    echo "It rebuilds the updater, puts this archive's signature onto the rebuilt Updater.exe, packs it"
    echo "alike and compares the two archives byte for byte."
  } >"$work/README.txt"
  mv "$work/README.txt" "$stage/README.txt"
}

write_sums() {
  local stage=$1
  (cd "$stage" && find . -type f ! -path ./SHA256SUMS -print0 | sed -z 's|^\./||' | LC_ALL=C sort -z |
     xargs -0 sha256sum) >"$work/SHA256SUMS"
  mv "$work/SHA256SUMS" "$stage/SHA256SUMS"
}

# Builds into $1 and stages the release's folder $2 (named like the archive), without SHA256SUMS.
stage_release() {
  local dir=$1 stage=$2
  build_and_install "$dir" "$stage"
  local version
  version=$(release_version)
  write_readme "$stage" "$version" "$(basename "$stage")"
}

# Puts the signature of the signed PE file $1 onto $2, giving $3 (osslsigncode's log in
# $work/signature.log). attach-signature verifies what it wrote and exits 1 when no trusted root
# vouches for the certificate (a self-signed one) although the file is right: what it wrote decides,
# a signed image, which the caller compares.
attach_signature_of() {
  local signed=$1 unsigned=$2 result=$3 signature=$work/signature.der
  rm -f "$signature" "$result"
  osslsigncode extract-signature -in "$signed" -out "$signature" >"$work/signature.log" 2>&1 || return 1
  osslsigncode attach-signature -sigin "$signature" -in "$unsigned" -out "$result" >>"$work/signature.log" 2>&1 ||
    true
  [ -s "$result" ] && python3 "$tools/pe.py" signed "$result"
}

archive_name() {
  local version
  version=$(release_version)
  echo "korvel-updater-$version-win32"
}
